// The command-count reduction on constructed windows and chosen-command arrays: each case is
// built so that one rule decides it, next to a neighbour that the rule decides the other way.
#include <gtest/gtest.h>

#include <vector>

#include "compress/brev_compress_internal.h"
#include "writer_test_support.h"

namespace {

using brev_test::bytes;
using brev_test::copy_back;

struct chosen_array {
  chosen_array() : entries(BREV_BLOCK_SIZE) {}
  chosen_array &set(int block_pos, int length, int offset) {
    entries[(size_t)block_pos] = brev_match{(uint16_t)length, (uint16_t)offset};
    return *this;
  }
  const brev_match &at(int block_pos) const { return entries[(size_t)block_pos]; }
  std::vector<brev_match> entries;
};

::testing::AssertionResult entry_is(const chosen_array &a, int block_pos, int length, int offset) {
  const brev_match &m = a.at(block_pos);
  if (m.length == length && m.offset == offset) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "entry " << block_pos << " is (" << m.length << ", " << m.offset << "), expected ("
         << length << ", " << offset << ")";
}

int reduce(const bytes &w, chosen_array &a, int start) {
  return brev_optimize_command_count_v2(w.data(), a.entries.data(), start, (int)w.size());
}

TEST(Reduce, EmptyRange) {
  chosen_array a;
  const bytes w(10, 'a');
  EXPECT_EQ(brev_optimize_command_count_v2(w.data(), a.entries.data(), 5, 5), 0);
  EXPECT_EQ(brev_optimize_command_count_v2(w.data(), a.entries.data(), 6, 5), 0);
}

// A literal joins the match behind it when that offset covers it too, unless the match is 255
// bytes long (256 needs the 16-bit length), nor into one of 65,535 (the longest length). A byte
// of history and a block of one byte, all 'a': the literal at block position 0, the match at 1
// with offset 1.
TEST(Reduce, LiteralAbsorption) {
  struct test_case {
    int match_length;
    bool absorbed;
  };
  for (const test_case t :
       {test_case{2, true}, test_case{254, true}, test_case{255, false}, test_case{256, true},
        test_case{65534, true}, test_case{65535, false}}) {
    const bytes w((size_t)t.match_length + 2, 'a');
    chosen_array a;
    a.set(1, t.match_length, 1);
    EXPECT_EQ(reduce(w, a, 1), t.absorbed ? 1 : 0) << t.match_length;
    if (t.absorbed) {
      EXPECT_TRUE(entry_is(a, 0, t.match_length + 1, 1));
      EXPECT_TRUE(entry_is(a, 1, 0, 0));
    } else {
      EXPECT_TRUE(entry_is(a, 0, 0, 0));
      EXPECT_TRUE(entry_is(a, 1, t.match_length, 1));
    }
  }
}

TEST(Reduce, LiteralOfLengthOneIsNeverAbsorbed) {
  bytes w(12, 'a');
  w.back() = 'c';
  chosen_array a;
  a.set(0, 1, 0).set(1, 5, 1);
  EXPECT_EQ(reduce(w, a, 2), 0);
  EXPECT_TRUE(entry_is(a, 0, 1, 0));
  EXPECT_TRUE(entry_is(a, 1, 5, 1));
}

// Two adjacent long matches are joined when together they reach 300 bytes and the first one's
// offset covers the second. The window: 1000 random bytes, then a copy of bytes 500..799 at
// offset 500, the second half of it optionally from elsewhere (offset 950).
TEST(Reduce, JoiningLongMatches) {
  struct test_case {
    int first, second;
    bool second_elsewhere;
    int joined_length;  // 0: not joined
  };
  for (const test_case t : {test_case{150, 149, false, 0}, test_case{150, 150, false, 300},
                            test_case{150, 150, true, 0}, test_case{200, 150, false, 350}}) {
    bytes w = brev_test::random_bytes(1000 + t.first + t.second + 1, 7);
    w[999] = (unsigned char)(w[499] ^ 1);  // the literal in front stays a literal
    copy_back(w, 1000, 500, t.first);
    copy_back(w, 1000 + t.first, t.second_elsewhere ? 950 : 500, t.second);
    chosen_array a;
    a.set(1000, t.first, 500).set(1000 + t.first, t.second, t.second_elsewhere ? 950 : 500);
    EXPECT_EQ(reduce(w, a, 0), t.joined_length ? 1 : 0) << t.first << "+" << t.second;
    if (t.joined_length) {
      EXPECT_TRUE(entry_is(a, 1000, t.joined_length, 500));
      EXPECT_TRUE(entry_is(a, 1000 + t.first, 65535, 0));
    } else {
      EXPECT_TRUE(entry_is(a, 1000, t.first, 500));
    }
  }
}

// A 2-byte match at the start of the block (no literals, no repeat offset) followed right away
// by a 4-byte match at offset 300. As literals it costs 16 bits and saves its token and offset:
// with an offset of 33..512 (8 bits) the costs are equal and the literals win; at offset 32 the
// match stays, and a 3-byte match costs 8 bits more as literals.
TEST(Reduce, ShortMatchIntoLiterals) {
  struct test_case {
    int length, offset;
    bool removed;
  };
  for (const test_case t : {test_case{2, 40, true}, test_case{2, 32, false},
                            test_case{2, 600, true}, test_case{3, 600, false}}) {
    const int start = 600;
    bytes w = brev_test::random_bytes(start + t.length + 5, 11);
    copy_back(w, start, t.offset, t.length);
    const int n = start + t.length;
    copy_back(w, n, 300, 4);
    // Keep the next offset from covering this match and the literal in front of the next match
    // from being absorbed.
    w[(size_t)(start - 300)] = (unsigned char)(w[(size_t)(start - t.offset)] ^ 1);
    w[(size_t)(n - 1 - 300)] = (unsigned char)(w[(size_t)(n - 1)] ^ 1);
    chosen_array a;
    a.set(0, t.length, t.offset).set(t.length, 4, 300);
    EXPECT_EQ(reduce(w, a, start), t.removed ? 1 : 0) << t.length << "@" << t.offset;
    EXPECT_EQ(a.at(0).length, t.removed ? 0 : t.length);
    EXPECT_TRUE(entry_is(a, t.length, 4, 300));
  }
}

// A cut by the next offset and what follows it: 18 literals, a 3-byte match at offset 600 whose
// first 2 bytes also stand at offset 100, 235 literals, a 4-byte match at offset 100. The cut
// pays (its offset field is 12 bits), and the 2-byte match left is then weighed with the 235
// literals counted before the cut: together with the 18 in front they make 255, which still
// fits the 8-bit run, so the match goes into literals. (With the 236 literals really in between
// after the cut, the run would need the 16-bit count and the match would stay.)
TEST(Reduce, CutThenShortMatchSeesTheLiteralCountBeforeTheCut) {
  const int start = 700;
  const int i = start + 18;
  const int n = i + 3 + 235;
  bytes w = brev_test::random_bytes((size_t)n + 6, 21);
  copy_back(w, i, 600, 3);
  w[(size_t)(i - 100)] = w[(size_t)(i - 600)];
  w[(size_t)(i - 99)] = w[(size_t)(i - 599)];
  w[(size_t)(i - 98)] = (unsigned char)(w[(size_t)(i - 598)] ^ 1);
  copy_back(w, n, 100, 4);
  w[(size_t)(i - 1)] = (unsigned char)(w[(size_t)(i - 601)] ^ 1);
  w[(size_t)(n - 1)] = (unsigned char)(w[(size_t)(n - 101)] ^ 1);
  chosen_array a;
  a.set(i - start, 3, 600).set(n - start, 4, 100);
  EXPECT_EQ(reduce(w, a, start), 1);
  for (int p = start; p < n; p++) ASSERT_LT(a.at(p - start).length, 2) << p;
  EXPECT_TRUE(entry_is(a, n - start, 4, 100));
}

// A match moves onto the repeat offset or the next match's offset only when that offset
// covers it, and never when the next match already has its offset.
//   previous match: 10 bytes at offset 50 (the repeat offset afterwards);
//   this match: 12 bytes at offset `offset`, whose bytes also stand 50 back;
//   next match: 12 bytes at `next_offset`.
TEST(Reduce, MovingAMatchOntoACheaperOffset) {
  struct test_case {
    const char *what;
    int offset, next_offset;
    bool also_at_next;  // this match's bytes also stand next_offset back
    int expected_offset;
    bool changed;
  };
  const test_case cases[] = {
      {"repeat offset", 400, 700, false, 50, true},
      {"next shares the offset", 400, 400, false, 400, false},
      {"repeat offset, then the next offset covers it all", 400, 700, true, 700, true},
  };
  for (const test_case &t : cases) {
    const int start = 1000;
    const int i = start + 10;
    const int n = i + 12 + 3;
    bytes w = brev_test::random_bytes((size_t)n + 12 + 2, 5);
    copy_back(w, start, 50, 10);
    // Bytes of this match: the same at i - offset and at i - 50 (and at i - next_offset).
    for (int k = 0; k < 12; k++) {
      w[(size_t)(i - t.offset + k)] = w[(size_t)(i - 50 + k)];
      if (t.also_at_next) w[(size_t)(i - t.next_offset + k)] = w[(size_t)(i - 50 + k)];
    }
    copy_back(w, i, t.offset, 12);
    copy_back(w, n, t.next_offset, 12);
    chosen_array a;
    a.set(0, 10, 50).set(10, 12, t.offset).set(n - start, 12, t.next_offset);
    EXPECT_EQ(reduce(w, a, start), t.changed ? 1 : 0) << t.what;
    EXPECT_EQ(a.at(10).offset, t.expected_offset) << t.what;
    EXPECT_EQ(a.at(10).length, 12) << t.what;
  }
}

// Without a repeat offset, a match whose bytes all stand at the next match's offset takes that
// offset, so that the next match becomes a repeat match.
TEST(Reduce, TakingTheNextOffset) {
  const int start = 1000;
  bytes w = brev_test::random_bytes((size_t)start + 30, 9);
  for (int k = 0; k < 12; k++) w[(size_t)(start - 700 + k)] = w[(size_t)(start - 400 + k)];
  copy_back(w, start, 400, 12);
  copy_back(w, start + 15, 700, 12);
  chosen_array a;
  a.set(0, 12, 400).set(15, 12, 700);
  EXPECT_EQ(reduce(w, a, start), 1);
  EXPECT_TRUE(entry_is(a, 0, 12, 700));
}

// A short match after a match at offset R, followed by a match at offset 300 that the previous
// match could also use: when turning the short match into literals pays once the next match
// becomes a repeat match, the previous match takes offset 300. The saving is R's offset field:
// 8 bits at R = 40 is enough, 4 bits at R = 20 is not (and then nothing changes at all).
TEST(Reduce, MovingThePreviousMatch) {
  for (int rep : {40, 20}) {
    const int start = 1000;
    const int i = start + 4;
    const int n = i + 2;
    bytes w = brev_test::random_bytes((size_t)n + 4, 13);
    // Previous match: 4 bytes at offset rep, which also stand 300 back.
    for (int k = 0; k < 4; k++) w[(size_t)(start - 300 + k)] = w[(size_t)(start - rep + k)];
    copy_back(w, start, rep, 4);
    // This match: 2 bytes at offset rep (a repeat match); offset 300 does not cover it.
    copy_back(w, i, rep, 2);
    w[(size_t)(i - 300)] = (unsigned char)(w[(size_t)(i - rep)] ^ 1);
    // Next match: 3 bytes at offset 300; the literal in front of it is not absorbed.
    copy_back(w, n, 300, 3);
    w[(size_t)(n - 1 - 300)] = (unsigned char)(w[(size_t)(n - 1)] ^ 1);
    chosen_array a;
    a.set(0, 4, rep).set(4, 2, rep).set(6, 3, 300);
    const bool moved = rep == 40;
    EXPECT_EQ(reduce(w, a, start), moved ? 1 : 0) << rep;
    EXPECT_TRUE(entry_is(a, 0, 4, moved ? 300 : rep));
    EXPECT_EQ(a.at(4).length, moved ? 0 : 2) << rep;
    EXPECT_TRUE(entry_is(a, 6, 3, 300));
  }
}

// The estimate against the writer's element sizes: 3 literals and a match of 9 at offset 3,
// 1 literal and a repeat match of 3, 1 literal (the worked example of the layout).
TEST(SizeEstimate, CountsEveryElement) {
  chosen_array a;
  a.set(3, 9, 3).set(13, 3, 3);
  brev_compressor c{};
  EXPECT_EQ(brev_get_compressed_size_v2(&c, a.entries.data(), 0, 17), 44 + 16 + 16);
  c.flags = BREV_FLAG_BARE_BLOCK;
  EXPECT_EQ(brev_get_compressed_size_v2(&c, a.entries.data(), 0, 17), 44 + 16 + 16 + 12);
  EXPECT_EQ(brev_get_compressed_size_v2(&c, a.entries.data(), 4, 4), 20);
  c.flags = 0;
  EXPECT_EQ(brev_get_compressed_size_v2(&c, a.entries.data(), 4, 4), 8);
  // A literal entry of length 1 counts as a literal; 256 literals need the 16-bit count.
  chosen_array lits;
  lits.set(0, 1, 0);
  EXPECT_EQ(brev_get_compressed_size_v2(&c, lits.entries.data(), 0, 256), 8 + 28 + 8 * 256);
}

}  // namespace
