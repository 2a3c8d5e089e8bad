// The format-2 writer on hand-made chosen-command arrays: exact bytes of the layout, room checks,
// statistics, safe_distance and the literal-only block.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "decompress/brev_blockdec_internal.h"
#include "writer_test_support.h"

namespace {

using brev_test::bytes;
using brev_test::copy_back;
using brev_test::shared_compressor;

bytes bytes_of(const std::string &s) {
  return bytes(s.begin(), s.end());
}

// A chosen-command array for a block of block_size bytes, all literals until set.
struct chosen_commands {
  explicit chosen_commands(int block_size) : entries(BREV_BLOCK_SIZE) { (void)block_size; }
  chosen_commands &match(int block_pos, int length, int offset) {
    entries[(size_t)block_pos] = brev_match{(uint16_t)length, (uint16_t)offset};
    return *this;
  }
  std::vector<brev_match> entries;
};

struct write_result {
  int result;
  bytes out;
};

// Writes with the given room into a larger buffer and checks that nothing lands past the room.
write_result write_block(brev_compressor *c, const bytes &window, int start,
                         const chosen_commands &chosen, int capacity) {
  bytes buffer((size_t)capacity + 64, 0xA5);
  const int result = brev_write_block_v2(c, window.data(), chosen.entries.data(), start,
                                         (int)window.size(), buffer.data(), capacity);
  for (size_t k = (size_t)capacity; k < buffer.size(); k++) EXPECT_EQ(buffer[k], 0xA5) << k;
  if (result >= 0) buffer.resize((size_t)result);
  return {result, buffer};
}

bytes decode(const bytes &block, const bytes &window, int start) {
  bytes out(window.begin(), window.begin() + start);
  out.resize((size_t)start + BREV_BLOCK_SIZE + 16);
  const int n = brev_decompressor_expand_block_v2(block.data(), (int)block.size(), out.data(),
                                                  start, (int)out.size(), 0);
  if (n < 0) return {};
  out.resize((size_t)start + (size_t)n);
  return out;
}

// Worked example of the layout: ABC, match 9 at offset 3; Q, repeat match 3; Z.
const bytes kExample = bytes_of("ABCABCABCABCQBCQZ");
chosen_commands example_commands() {
  return chosen_commands(17).match(3, 9, 3).match(13, 3, 3);
}

TEST(BlockWriter, WorkedExampleFramedAndBare) {
  const bytes framed = {0x1F, 0x0E, 0x41, 0x42, 0x43, 0x00, 0xE9, 0x51, 0x08, 0x5A};
  const bytes bare = {0x1F, 0x0E, 0x41, 0x42, 0x43, 0x0F, 0xE9, 0x51, 0xEF, 0x5A, 0xE8};
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    auto &c = shared_compressor(flags);
    const bytes &expected = flags ? bare : framed;
    write_result w = write_block(c.get(), kExample, 0, example_commands(), 64);
    EXPECT_EQ(w.out, expected) << flags;
    EXPECT_EQ(c->command_count, 3);
    EXPECT_EQ(c->safe_distance, flags ? 8 : 0);
    EXPECT_EQ(brev_get_compressed_size_v2(c.get(), example_commands().entries.data(), 0, 17),
              flags ? 88 : 76);
    EXPECT_EQ(decode(w.out, kExample, 0), kExample);
  }
}

TEST(BlockWriter, EmptyBlock) {
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    auto &c = shared_compressor(flags);
    write_result w = write_block(c.get(), bytes{}, 0, chosen_commands(0), 16);
    EXPECT_EQ(w.out, flags ? bytes({0xE7, 0xF0, 0xE8}) : bytes({0x00}));
    EXPECT_EQ(c->command_count, 1);
    EXPECT_EQ(c->stats.literal_min, 0);
    EXPECT_EQ(c->stats.literal_command_count, 1);
    EXPECT_EQ(brev_get_compressed_size_v2(c.get(), nullptr, 5, 5), flags ? 20 : 8);
  }
}

// Every room below the block's size fails without writing past the room; the exact size works.
TEST(BlockWriter, RoomIsCheckedPerCommand) {
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    const int size = flags ? 11 : 10;
    for (int capacity = 0; capacity < size; capacity++) {
      auto &c = shared_compressor(flags);
      EXPECT_EQ(write_block(c.get(), kExample, 0, example_commands(), capacity).result, -1)
          << flags << " room " << capacity;
    }
    auto &c = shared_compressor(flags);
    EXPECT_EQ(write_block(c.get(), kExample, 0, example_commands(), size).result, size);
  }
  // Nothing is rolled back: framed with room 9, two commands were written before the last one
  // failed its check.
  auto &c = shared_compressor(0);
  EXPECT_EQ(write_block(c.get(), kExample, 0, example_commands(), 9).result, -1);
  EXPECT_EQ(c->command_count, 2);
  EXPECT_EQ(c->stats.match_command_count, 2);
}

// A room check asks for the command's size in bits rounded up, which the bytes appended fall short
// of by one when a nibble fills a byte opened before: so a framed block needs at most one byte of
// room beyond its size, and the threaded compressor recompresses only a block that fills its room
// exactly. Here A, match 7 at offset 1 (its offset nibble opens a byte), then the last command's
// four literals, whose run nibble fills that byte: 8 bytes written, but the last check asks for 9.
TEST(BlockWriter, RoomCheckAsksOneByteBeyondTheBlockAtMost) {
  const bytes window = bytes_of("AAAAAAAAWXYZ");
  const chosen_commands chosen = chosen_commands(12).match(1, 7, 1);
  auto &c = shared_compressor(0);
  const write_result roomy = write_block(c.get(), window, 0, chosen, 64);
  ASSERT_EQ(roomy.result, 8);
  EXPECT_EQ(decode(roomy.out, window, 0), window);
  EXPECT_EQ(write_block(c.get(), window, 0, chosen, 8).result, -1);
  EXPECT_EQ(write_block(c.get(), window, 0, chosen, 9).out, roomy.out);
}

// The offset forms at their boundaries: a 2-byte match at offset O from the block's start,
// framed. Expected bytes worked out by hand from the forms' definitions.
TEST(BlockWriter, OffsetFormsAtTheirBoundaries) {
  struct test_case {
    int offset;
    bytes expected;
  };
  const test_case cases[] = {
      {1, {0x00, 0xF0, 0x00}},          {32, {0x20, 0x00, 0x00}},
      {33, {0x40, 0xDF, 0x00}},         {512, {0x60, 0x00, 0x00}},
      {513, {0x80, 0xF0, 0xFF, 0x00}},  {8704, {0xA0, 0x00, 0x00, 0x00}},
      {8705, {0xC0, 0xDD, 0xFF, 0x00}}, {65535, {0xC0, 0x00, 0x01, 0x00}},
  };
  for (const test_case &t : cases) {
    bytes window = brev_test::random_bytes((size_t)t.offset + 2, (uint32_t)t.offset);
    copy_back(window, t.offset, t.offset, 2);
    auto &c = shared_compressor(0);
    write_result w =
        write_block(c.get(), window, t.offset, chosen_commands(2).match(0, 2, t.offset), 16);
    EXPECT_EQ(w.out, t.expected) << "offset " << t.offset;
    EXPECT_EQ(decode(w.out, window, t.offset), window) << "offset " << t.offset;
  }
}

// Match-length extension at its boundaries: one match at offset 1 (offset nibble 15 opens a
// byte, the length nibble fills it), then the framed end token.
TEST(BlockWriter, MatchLengthsAtTheirBoundaries) {
  struct test_case {
    int length;
    bytes expected;
  };
  const test_case cases[] = {
      {2, {0x00, 0xF0, 0x00}},
      {8, {0x06, 0xF0, 0x00}},
      {9, {0x07, 0xF0, 0x00}},
      {23, {0x07, 0xFE, 0x00}},
      {24, {0x07, 0xFF, 0x00, 0x00}},
      {255, {0x07, 0xFF, 0xE7, 0x00}},
      {256, {0x07, 0xFF, 0xE9, 0x00, 0x01, 0x00}},
      {65535, {0x07, 0xFF, 0xE9, 0xFF, 0xFF, 0x00}},
  };
  for (const test_case &t : cases) {
    const bytes window((size_t)t.length + 1, 'x');
    auto &c = shared_compressor(0);
    const chosen_commands chosen = chosen_commands(t.length).match(0, t.length, 1);
    write_result w = write_block(c.get(), window, 1, chosen, 64);
    EXPECT_EQ(w.out, t.expected) << "length " << t.length;
    EXPECT_EQ(decode(w.out, window, 1), window) << "length " << t.length;
    EXPECT_EQ(
        (brev_get_compressed_size_v2(c.get(), chosen.entries.data(), 1, t.length + 1) + 7) / 8,
        (int)w.out.size());
  }
}

// Literal runs in front of a match, across the boundaries of the run extension: the decoder
// gets the block back and the size is the estimate rounded up to whole bytes.
TEST(BlockWriter, LiteralRunsAcrossTheirBoundaries) {
  for (int literals : {0, 1, 2, 3, 17, 18, 255, 256, 1000}) {
    for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
      // One byte of history, the literals, then 20 repeats of the byte before them.
      bytes window = brev_test::random_bytes((size_t)literals + 21, (uint32_t)literals);
      copy_back(window, literals + 1, 1, 20);
      auto &c = shared_compressor(flags);
      const chosen_commands chosen = chosen_commands(literals + 20).match(literals, 20, 1);
      write_result w = write_block(c.get(), window, 1, chosen, 2048);
      ASSERT_GT(w.result, 0);
      EXPECT_EQ(decode(w.out, window, 1), window) << literals;
      EXPECT_EQ(
          (brev_get_compressed_size_v2(c.get(), chosen.entries.data(), 1, literals + 21) + 7) / 8,
          w.result)
          << literals;
      EXPECT_EQ(c->stats.literal_max, literals);
      EXPECT_EQ(w.out[0] & BREV_V2_LITERALS_MASK, (literals < 3 ? literals : 3) << 3);
    }
  }
}

// The literal-only bare block, byte for byte; the general writer produces the same bytes for
// an array without matches.
TEST(BlockWriter, LiteralOnlyBlock) {
  struct test_case {
    int n;
    bytes head;  // bytes in front of the literals
    int size;
  };
  const test_case cases[] = {
      {0, {0xE7}, 3},
      {1, {0xEF}, 4},
      {2, {0xF7}, 5},
      {3, {0xFF, 0x0F}, 6},
      {5, {0xFF, 0x2F}, 8},
      {17, {0xFF, 0xEF}, 20},
      {18, {0xFF, 0xFF, 0x00}, 22},
      {255, {0xFF, 0xFF, 0xED}, 259},
      {256, {0xFF, 0xFF, 0xEF, 0x00, 0x01}, 262},
      {65535, {0xFF, 0xFF, 0xEF, 0xFF, 0xFF}, 65541},
  };
  for (const test_case &t : cases) {
    const bytes window = brev_test::random_bytes((size_t)t.n + 3, (uint32_t)t.n);
    bytes expected = t.head;
    expected.insert(expected.end(), window.begin() + 3, window.end());
    if (t.n <= 2) expected.push_back(0xF0);
    expected.push_back(0xE8);
    ASSERT_EQ((int)expected.size(), t.size);

    auto &c = shared_compressor(BREV_FLAG_BARE_BLOCK);
    c->command_count = 7;
    bytes out((size_t)t.size);
    EXPECT_EQ(brev_write_literal_block_v2(c.get(), window.data(), 3, t.n, out.data(), t.size - 1),
              -1);
    EXPECT_EQ(c->command_count, 7);
    ASSERT_EQ(brev_write_literal_block_v2(c.get(), window.data(), 3, t.n, out.data(), t.size),
              t.size);
    EXPECT_EQ(out, expected) << t.n;
    EXPECT_EQ(c->command_count, 1);

    write_result w = write_block(c.get(), window, 3, chosen_commands(t.n), t.size);
    EXPECT_EQ(w.out, expected) << t.n;
  }
}

// 65,536 literals need a run count that 16 bits cannot hold: never written, whatever the room.
TEST(BlockWriter, FullBlockOfLiteralsNeverFits) {
  const bytes window = brev_test::random_bytes(BREV_BLOCK_SIZE, 1);
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    auto &c = shared_compressor(flags);
    EXPECT_EQ(write_block(c.get(), window, 0, chosen_commands(BREV_BLOCK_SIZE), 1 << 20).result,
              -1);
  }
  auto &c = shared_compressor(BREV_FLAG_BARE_BLOCK);
  bytes out(1 << 20);
  EXPECT_EQ(brev_write_literal_block_v2(c.get(), window.data(), 0, BREV_BLOCK_SIZE, out.data(),
                                        (int)out.size()),
            -1);
}

// A known block: every counter, the repeat form (with and without literals in between) and the
// first match of a block, which never repeats.
TEST(BlockWriter, StatisticsOfAKnownBlock) {
  // ab | 5 x b (offset 1) | 3 at offset 2 | c, 4 at offset 2 (repeat) | 10 at offset 1 | xyz
  bytes window = bytes_of("ab");
  window.resize(28);
  copy_back(window, 2, 1, 5);
  copy_back(window, 7, 2, 3);
  window[10] = 'c';
  copy_back(window, 11, 2, 4);
  copy_back(window, 15, 1, 10);
  window[25] = 'x', window[26] = 'y', window[27] = 'z';
  const chosen_commands chosen =
      chosen_commands(28).match(2, 5, 1).match(7, 3, 2).match(11, 4, 2).match(15, 10, 1);

  auto &c = shared_compressor(0);
  write_result w = write_block(c.get(), window, 0, chosen, 64);
  EXPECT_EQ(decode(w.out, window, 0), window);
  // Tokens: the third command is in the repeat form, the second (offset 2 after offset 1) not.
  EXPECT_EQ(w.out[0] & BREV_V2_TOKEN_MODE_MASK, BREV_V2_MODE_5BIT);
  const brev_stats &s = c->stats;
  const std::vector<int32_t> got = {s.literal_min,
                                    s.literal_max,
                                    s.literal_total,
                                    s.offset_min,
                                    s.offset_max,
                                    s.repeat_offset_count,
                                    s.offset_total,
                                    s.match_len_min,
                                    s.match_len_max,
                                    s.match_len_total,
                                    s.offset1_len_min,
                                    s.offset1_len_max,
                                    s.offset1_len_total,
                                    s.offset2_len_min,
                                    s.offset2_len_max,
                                    s.offset2_len_total,
                                    s.literal_command_count,
                                    s.match_command_count,
                                    s.offset1_match_count,
                                    s.offset2_match_count};
  const std::vector<int32_t> expected = {0, 3,  6,  1, 2, 1, 6, 3, 10, 22,
                                         5, 10, 15, 3, 4, 7, 5, 4, 2,  2};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(c->command_count, 5);

  // The repeat form needs no literals in between either, and it never crosses blocks: the same
  // commands written again start with a repeat offset of 0.
  const chosen_commands back_to_back = chosen_commands(28).match(2, 5, 1).match(7, 3, 1);
  bytes run(28, 'q');
  write_result w2 = write_block(c.get(), run, 0, back_to_back, 64);
  EXPECT_EQ(w2.out[0] & BREV_V2_TOKEN_MODE_MASK, BREV_V2_MODE_5BIT);
  EXPECT_EQ(c->stats.repeat_offset_count, 2);
  EXPECT_EQ(decode(w2.out, run, 0), run);
}

// Bare mode: safe_distance is the largest lead of decoded over written bytes at a command
// boundary, and it only grows.
TEST(BlockWriter, SafeDistanceOnlyGrows) {
  auto &c = shared_compressor(BREV_FLAG_BARE_BLOCK);
  c->safe_distance = 20;
  write_block(c.get(), kExample, 0, example_commands(), 64);
  EXPECT_EQ(c->safe_distance, 20);
  const bytes run(1000, 'r');
  write_block(c.get(), run, 1, chosen_commands(999).match(0, 999, 1), 64);
  // 999 bytes decoded from token, offset nibble, length nibble, 233, 2 bytes: 5 bytes.
  EXPECT_EQ(c->safe_distance, 999 - 5);
}

}  // namespace
