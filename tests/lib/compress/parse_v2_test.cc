// The forward arrival parser on hand-made match lists, and on lists of a small stand-in match
// finder for whole-block checks.
#include <gtest/gtest.h>

#include <set>

#include "parser_fixture.h"

namespace {

using brev_test::parser_tables;

bool row_has(parser_tables &t, int row_pos, int from_pos, int rep_offset, int match_len) {
  const auto row = t.row(row_pos);
  for (int k = 0; k < BREV_ARRIVALS_PER_ROW && row[k].from_slot != 0; k++) {
    if (row[k].from_pos == from_pos && row[k].rep_offset == rep_offset &&
        row[k].match_len == match_len)
      return true;
  }
  return false;
}

void parse_raw(parser_tables &t, int start, int end, int n = 32) {
  brev_optimize_forward_v2(&t.c, t.window.data(), t.chosen.data(), start, end, n, 1, 1);
}

TEST(ParseV2, EmptyBlockWritesNothing) {
  parser_tables t;
  t.set_window("abc", "");
  std::fill(t.chosen.begin(), t.chosen.end(), brev_match{7, 7});
  parse_raw(t, t.start, t.end);
  EXPECT_EQ(t.chosen[0].length, 7);
  EXPECT_EQ(t.chosen[0].offset, 7);
}

TEST(ParseV2, OneByteBlockIsOneLiteral) {
  parser_tables t;
  t.set_window("abc", "a");
  t.add_match(t.start, 1, 3);
  std::fill(t.chosen.begin(), t.chosen.end(), brev_match{7, 7});
  parse_raw(t, t.start, t.end);
  EXPECT_EQ(t.chosen[0].length, 0);
  EXPECT_EQ(t.chosen[0].offset, 0);
  EXPECT_EQ(t.chosen[1].length, 7);
  EXPECT_EQ(t.row(t.end)[0].cost, 8 + 3);
}

TEST(ParseV2, BlockOverTheLimitChangesNothing) {
  parser_tables t;
  t.set_window("", std::string(BREV_BLOCK_SIZE + 1, 'a'));
  t.add_match(1, 100, 1);
  std::fill(t.chosen.begin(), t.chosen.end(), brev_match{7, 7});
  memset(t.c.arrivals, 0xab, 4 * BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival));
  memset(t.c.pos_scratch_b, 0xab, 16);
  parse_raw(t, 0, BREV_BLOCK_SIZE + 1);
  for (const brev_match &m : t.chosen) ASSERT_EQ(m.length, 7);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(t.c.arrivals);
  for (size_t k = 0; k < 4 * BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival); k++)
    ASSERT_EQ(bytes[k], 0xab);
  EXPECT_EQ(t.c.pos_scratch_b[0], (int32_t)0xabababab);
  EXPECT_EQ(t.list(1)[1].length, 0);
}

TEST(ParseV2, LiteralRunCosts) {
  // 8 bits a literal, 4 more from the 3rd, 8 more from the 18th, 16 more from the 256th, and
  // the command bias once.
  for (const uint32_t flags : {0u, (uint32_t)BREV_FLAG_RATIO_FIRST}) {
    const int bias = flags ? 0 : 3;
    for (const int size : {1, 2, 3, 4, 17, 18, 19, 255, 256, 257, 1000}) {
      parser_tables t;
      t.c.flags = flags;
      t.set_window("", brev_test::random_text(size, 11));
      t.parse(32, true, true);
      const int expected =
          8 * size + (size >= 3 ? 4 : 0) + (size >= 18 ? 8 : 0) + (size >= 256 ? 16 : 0) + bias;
      EXPECT_EQ(t.row(t.end)[0].cost, expected) << size << " bias " << bias;
      for (int p = 0; p < size; p++) ASSERT_EQ(t.chosen[p].length, 0);
    }
  }
}

TEST(ParseV2, MatchesAreCutAtTheBlockEnd) {
  parser_tables t;
  t.set_window("", "xyzxyzxyzxyz");
  t.add_match(3, 100, 3);  // longer than the 9 bytes left: used as 9
  t.add_match(11, 40, 3);  // at the last position: cut to 1, so no match at all
  t.parse(32, true, true);
  EXPECT_EQ(t.chosen[3].length, 9);
  EXPECT_EQ(t.chosen[3].offset, 3);
  // Three literals (8 + 3, 8, 12), then a match of 9 (token and nibble 12, offset 4).
  EXPECT_EQ(t.row(t.end)[0].cost, 31 + 16);
  t.set_window("", "xyzxyzxy");
  t.add_match(7, 40, 3);
  t.parse(32, false, false);
  EXPECT_EQ(t.chosen[7].length, 0);
  for (int k = 0; k < BREV_ARRIVALS_PER_ROW && t.row(t.end)[k].from_slot != 0; k++)
    EXPECT_EQ(t.row(t.end)[k].match_len, 0);
}

TEST(ParseV2, MinimumMatchBelowTwoIsTakenAsTwo) {
  // Lengths 0 and 1 would be steps into the row being walked.
  std::vector<brev_match> expected;
  for (const int min_match : {2, 1, 0}) {
    parser_tables t;
    t.c.min_match_size = min_match;
    t.set_window("", "abababababXab");
    t.find_matches();
    t.parse(32, true, true);
    ASSERT_EQ(brev_test::cover_error(t), "");
    std::vector<brev_match> got(t.chosen.begin(), t.chosen.begin() + 13);
    if (expected.empty()) expected = got;
    for (int p = 0; p < 13; p++) {
      EXPECT_EQ(got[p].length, expected[p].length) << min_match << " at " << p;
      EXPECT_EQ(got[p].offset, expected[p].offset) << min_match << " at " << p;
    }
  }
}

TEST(ParseV2, LongEntriesAreTriedAtTheirFullLengthOnly) {
  struct test_case {
    int arrivals;
    int length;
    bool every_length;
  };
  const test_case cases[] = {{32, 299, true}, {32, 300, false}, {9, 999, true}, {9, 1000, false}};
  const std::string x = brev_test::random_text(1100, 5);
  for (const test_case &c : cases) {
    parser_tables t;
    t.set_window("", x + x);
    t.add_match(1100, (unsigned)c.length, 1100);
    t.parse(c.arrivals, false, false);
    // Row 1356 is left out: the 255-byte match and a literal (20 + 11 bits) cost less than the
    // 256-byte match (36), and being of the same repeat offset they replace it there.
    int shorter = 0;
    for (int j = 2; j < c.length; j++) shorter += j != 256 && row_has(t, 1100 + j, 1100, 1100, j);
    EXPECT_EQ(shorter, c.every_length ? c.length - 3 : 0) << c.arrivals << " " << c.length;
    EXPECT_TRUE(row_has(t, 1100 + c.length, 1100, 1100, c.length));
  }
}

TEST(ParseV2, ListIsCutAfterALongEntryUnlessTheNextIsLongToo) {
  struct test_case {
    const char *name;
    int block_size;
    unsigned first_word, second_word;
    bool second_read;
  };
  const test_case cases[] = {
      {"1022 after 1023", 1100, 1023, 1022, false},
      {"1022 after a longer entry", 1100, 5000, 1022, false},
      {"1023 after 1023", 1100, 1023, 1023, true},
      {"marked short entry", 1100, 1023, 0x8000 | 5, true},
      {"short after 1022", 1100, 1022, 5, true},
      // The length that counts is the one cut at the block's end.
      {"1023 cut to 900", 900, 1023, 5, true},
  };
  const std::string x = brev_test::random_text(1100, 9);
  for (const test_case &c : cases) {
    parser_tables t;
    t.set_window(x + x, x.substr(0, c.block_size));
    t.add_match(t.start, c.first_word, 1100);
    t.add_match(t.start, c.second_word, 2200);
    t.parse(32, false, false);
    bool seen = false;
    for (int p = t.start + 2; p <= t.end; p++) {
      const auto row = t.row(p);
      for (int k = 0; k < 32 && row[k].from_slot != 0; k++)
        seen |= row[k].from_pos == t.start && row[k].rep_offset == 2200;
    }
    EXPECT_EQ(seen, c.second_read) << c.name;
  }
}

TEST(ParseV2, EqualCostTiesGoToTheNewestOrTheLowerScore) {
  // "abab" then "ab": at position 4 offsets 2 and 4 both give a 2-byte match of equal cost.
  struct test_case {
    bool initial;
    unsigned word2, word4;
    int chosen_offset;
  };
  const test_case cases[] = {
      {false, 2, 2, 2},                            // equal scores: the earlier entry stays first
      {false, 0x8000 | 2, 2, 4},                   // the marked entry scores one more
      {false, 2, 0x8000 | 2, 2}, {true, 2, 2, 4},  // initial pass: the newest first
      {true, 0x8000 | 2, 2, 4},  {true, 2, 0x8000 | 2, 4},
  };
  for (const test_case &c : cases) {
    parser_tables t;
    t.set_window("", "ababab");
    t.add_match(4, c.word2, 2);
    t.add_match(4, c.word4, 4);
    t.parse(32, c.initial, false);
    EXPECT_EQ(t.chosen[4].length, 2);
    EXPECT_EQ(t.chosen[4].offset, c.chosen_offset) << c.initial << " " << c.word2 << " " << c.word4;
  }
}

TEST(ParseV2, MatchAtTheRepeatOffsetIsARepeatStep) {
  // "abcd" X "abcd" Y "abcd" Z: the third "abcd" repeats offset 5 for its token alone.
  parser_tables t;
  t.set_window("", "abcdXabcdYabcdZ");
  t.add_match(5, 4, 5);
  t.add_match(10, 4, 5);
  t.parse(32, false, false);
  EXPECT_EQ(t.chosen[5].length, 4);
  EXPECT_EQ(t.chosen[10].length, 4);
  EXPECT_EQ(t.chosen[10].offset, 5);
  // Literals a-d and X (11 + 8 + 12 + 8 + 8), match (8 + 4), Y (11), repeat (8), Z (11).
  const brev_arrival repeat = t.row(14)[0];
  EXPECT_EQ(repeat.from_pos, 10);
  EXPECT_EQ(repeat.cost, 47 + 12 + 11 + 8);
  EXPECT_EQ(repeat.score, 5 + 3 + 1 + 2);
  EXPECT_EQ(t.row(t.end)[0].cost, 47 + 12 + 11 + 8 + 11);
}

// Whole blocks: every parse is a valid cover of the block, and its bits by the cost model are
// what the trace-back's arrival says.
struct parse_input {
  const char *name;
  std::string history, block;
};

std::vector<parse_input> whole_block_data() {
  const std::string text = brev_test::read_text_file(BREV_CORPUS_DIR "/canterbury/alice29.txt");
  const std::string code = brev_test::read_text_file(BREV_CORPUS_DIR "/calgary/progc");
  std::string periodic, mixed;
  for (int k = 0; k < 3000; k++) periodic += "abcabd"[k % 6];
  const std::string r = brev_test::random_text(3000, 1);
  mixed =
      r.substr(0, 1000) + std::string(700, 'z') + r.substr(200, 900) + r.substr(100, 600) + "zz";
  return {
      {"text", "", text.substr(0, 12000)},
      {"text with history", text.substr(0, 9000), text.substr(9000, 9000)},
      {"code", "", code.substr(0, 8000)},
      {"periodic", "", periodic},
      {"run", "x", std::string(3000, 'a')},
      {"mixed", r.substr(2000, 1000), mixed},
  };
}

TEST(ParseV2, WholeBlocksAreValidCoversAtTheirTracedCost) {
  BREV_SKIP_WITHOUT_CORPUS();
  for (const parse_input &d : whole_block_data()) {
    for (const int min_match : {2, 3}) {
      for (const uint32_t flags : {0u, (uint32_t)BREV_FLAG_RATIO_FIRST}) {
        parser_tables t;
        t.c.min_match_size = min_match;
        t.c.flags = flags;
        t.set_window(d.history, d.block);
        t.find_matches();
        const int bias = flags ? 0 : 3;
        struct parse_pass {
          int n;
          bool initial, forward_insertion;
        };
        for (const parse_pass p : {parse_pass{32, true, true}, parse_pass{32, false, false},
                                   parse_pass{9, true, false}}) {
          t.parse(p.n, p.initial, p.forward_insertion);
          const std::string where = std::string(d.name) + " min " + std::to_string(min_match) +
                                    " bias " + std::to_string(bias) + " n " + std::to_string(p.n) +
                                    (p.initial ? " initial" : " refinement");
          ASSERT_EQ(brev_test::cover_error(t), "") << where;
          EXPECT_EQ(brev_test::path_cost(t, bias), t.row(t.end)[0].cost) << where;
        }
      }
    }
  }
}

TEST(ParseV2, ForwardInsertionGivesLaterPassesNewEntries) {
  BREV_SKIP_WITHOUT_CORPUS();
  parser_tables t;
  const std::string text = brev_test::read_text_file(BREV_CORPUS_DIR "/canterbury/alice29.txt");
  t.set_window("", text.substr(0, 8000));
  t.find_matches();
  std::vector<brev_match> before(t.c.match_table, t.c.match_table + 8000 * 64);
  t.parse(32, true, false);
  EXPECT_TRUE(std::equal(
      before.begin(), before.end(), t.c.match_table,
      [](brev_match a, brev_match b) { return a.length == b.length && a.offset == b.offset; }));
  t.parse(32, true, true);
  int added = 0;
  for (int k = 0; k < 8000 * 64; k++) {
    const brev_match m = t.c.match_table[k];
    if (before[k].length == m.length && before[k].offset == m.offset) continue;
    ASSERT_EQ(before[k].length, 0);  // only free entries are written
    added++;
  }
  EXPECT_GT(added, 0);
  t.parse(32, false, false);
  EXPECT_EQ(brev_test::cover_error(t), "");
}

// The chosen arrays of a few corpus blocks, as the block driver's passes produce them, pinned by
// checksum: a change in any tie-break or cost shows here even when every parse stays valid.
// After a deliberate change of the parser's rules, print the new values and review them.
uint64_t chosen_checksum(const parser_tables &t) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int p = 0; p < t.end - t.start; p++) {
    h = (h ^ t.chosen[p].length) * 0x100000001b3ull;
    h = (h ^ t.chosen[p].offset) * 0x100000001b3ull;
  }
  return h;
}

TEST(ParseV2, ChosenArraysOfCorpusBlocksArePinned) {
  BREV_SKIP_WITHOUT_CORPUS();
  struct test_case {
    const char *file;
    size_t history, size;
    uint64_t first, second, third;  // first is the only pass of a full block
  };
  const test_case cases[] = {
      {"calgary/paper4", 0, 13286, 0xf464eabf5e36036e, 0x250e37a765f72a3b, 0x250e37a765f72a3b},
      {"canterbury/grammar.lsp", 0, 3721, 0xd81d479ea524ed06, 0x35a0741a751212c8,
       0x35a0741a751212c8},
      {"calgary/obj1", 0, 21504, 0x06762981e2e5a4f0, 0x2d15432a63e8c5e7, 0x2d15432a63e8c5e7},
      {"calgary/book1", 65536, 65536, 0xfea2bdb253d2da17, 0, 0},
  };
  for (const test_case &c : cases) {
    const std::string data = brev_test::read_text_file(std::string(BREV_CORPUS_DIR) + "/" + c.file);
    ASSERT_GE(data.size(), c.history + c.size) << c.file;
    parser_tables t;
    t.c.min_match_size = 3;
    t.set_window(data.substr(0, c.history), data.substr(c.history, c.size));
    t.find_matches();
    std::vector<uint64_t> got;
    if (c.size == BREV_BLOCK_SIZE) {
      t.parse(9, true, false);
      got = {chosen_checksum(t), 0, 0};
    } else {
      t.parse(32, true, true);
      got.push_back(chosen_checksum(t));
      t.parse(32, false, false);
      got.push_back(chosen_checksum(t));
      t.parse(32, false, false);
      got.push_back(chosen_checksum(t));
    }
    EXPECT_EQ(got, (std::vector<uint64_t>{c.first, c.second, c.third}))
        << c.file << std::hex << " 0x" << got[0] << ", 0x" << got[1] << ", 0x" << got[2];
  }
}
}  // namespace
