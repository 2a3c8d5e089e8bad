// The format-2 block decoder against hand-written golden blocks, the layout's boundaries,
// damaged blocks, and random command lists written by the test encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decompress/brev_blockdec_internal.h"
#include "tests/lib/decompress/v2_command_encoder.h"

namespace {

using brev_test::encode_v2_block;
using brev_test::expand_v2_commands;
using brev_test::text_bytes;
using brev_test::v2_command;
using bytes = std::vector<unsigned char>;

// Decodes `block` behind `history` into a window of exactly `capacity` bytes (room for history
// and output), so that the sanitizer sees any write past it. Returns the decoded bytes, or
// nothing with ok = false.
struct decode_result {
  bool ok;
  bytes out;
};

decode_result decode(const bytes &block, const bytes &history, size_t room) {
  std::vector<uint8_t> window(history);
  window.resize(history.size() + room, 0xCC);
  // An exact-size copy of the block lets the sanitizer catch a read past its end.
  std::vector<uint8_t> in(block);
  const int r = brev_decompressor_expand_block_v2(in.data(), (int)in.size(), window.data(),
                                                  (int)history.size(), (int)window.size(), 0);
  if (r < 0) return {false, {}};
  EXPECT_TRUE(std::equal(history.begin(), history.end(), window.begin()));
  return {true, bytes(window.begin() + (std::ptrdiff_t)history.size(),
                      window.begin() + (std::ptrdiff_t)history.size() + r)};
}

bytes decode_ok(const bytes &block, const bytes &history = {}, size_t room = 70000) {
  decode_result d = decode(block, history, room);
  EXPECT_TRUE(d.ok);
  return d.out;
}

bytes seq(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes v(n);
  for (auto &b : v) b = (uint8_t)rng();
  return v;
}

const std::vector<v2_command> kWorkedExample = {
    {text_bytes("ABC"), 3, 9}, {text_bytes("Q"), 3, 3}, {text_bytes("Z")}};

TEST(BlockDecoderV2, WorkedExampleFramedAndBare) {
  const bytes framed = {0x1F, 0x0E, 0x41, 0x42, 0x43, 0x00, 0xE9, 0x51, 0x08, 0x5A};
  const bytes bare = {0x1F, 0x0E, 0x41, 0x42, 0x43, 0x0F, 0xE9, 0x51, 0xEF, 0x5A, 0xE8};
  EXPECT_EQ(encode_v2_block(kWorkedExample, false), framed);
  EXPECT_EQ(encode_v2_block(kWorkedExample, true), bare);
  EXPECT_EQ(decode_ok(framed), text_bytes("ABCABCABCABCQBCQZ"));
  EXPECT_EQ(decode_ok(bare), text_bytes("ABCABCABCABCQBCQZ"));
}

TEST(BlockDecoderV2, LiteralOnlyBlocks) {
  struct test_case {
    bytes block;
    bytes plain;
  };
  const std::vector<test_case> cases = {
      {{0x00}, {}},
      {{0xE7, 0xF0, 0xE8}, {}},
      {{0x08, 0x41}, text_bytes("A")},
      {{0xEF, 0x41, 0xF0, 0xE8}, text_bytes("A")},
      {{0xFF, 0x2F, 'a', 'b', 'c', 'd', 'e', 0xE8}, text_bytes("abcde")},
  };
  for (const test_case &c : cases) {
    EXPECT_EQ(decode_ok(c.block), c.plain);
    EXPECT_EQ(encode_v2_block({{c.plain}}, c.block.back() == 0xE8), c.block);
  }

  // The bare literal-only table: what follows the token, and the block's size, by run length.
  for (size_t n : {0, 1, 2, 3, 17, 18, 255, 256, 65535}) {
    SCOPED_TRACE(n);
    const bytes plain = seq(n, (uint32_t)n);
    const bytes block = encode_v2_block({{plain}}, true);
    bytes head;
    if (n <= 2) head = {};
    if (n >= 3 && n <= 17) head = {(uint8_t)((n - 3) * 16 + 15)};
    if (n >= 18 && n <= 255) head = {0xFF, (uint8_t)(n - 18)};
    if (n >= 256) head = {0xFF, 0xEF, (uint8_t)(n & 0xFF), (uint8_t)(n >> 8)};
    const size_t extra = n <= 17 ? 3 : n <= 255 ? 4 : 6;
    ASSERT_EQ(block.size(), n + extra);
    EXPECT_EQ(block[0], 8 * std::min<size_t>(n, 3) + 0xE7);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin() + 1));
    EXPECT_EQ(decode_ok(block), plain);
    EXPECT_EQ(decode_ok(encode_v2_block({{plain}}, false)), plain);
  }
}

// The offset forms, pinned byte for byte at the edges of their ranges: token and offset field of
// a first match with no literals and length 2, behind enough history.
TEST(BlockDecoderV2, OffsetFormsAtTheirBoundaries) {
  struct test_case {
    int offset;
    bytes head;  // token and offset field
  };
  const std::vector<test_case> cases = {
      {1, {0x00, 0xF0}},          {32, {0x20, 0x00}},          {33, {0x40, 0xDF}},
      {512, {0x60, 0x00}},        {513, {0x80, 0xF0, 0xFF}},   {8704, {0xA0, 0x00, 0x00}},
      {8705, {0xC0, 0xDD, 0xFF}}, {65535, {0xC0, 0x00, 0x01}},
  };
  const bytes history = seq(65535, 7);
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.offset);
    const std::vector<v2_command> commands = {{{}, c.offset, 2}, {}};
    const bytes block = encode_v2_block(commands, false);
    bytes expected = c.head;
    expected.push_back(0x00);  // the framed last token
    EXPECT_EQ(block, expected);
    EXPECT_EQ(decode_ok(block, history), expand_v2_commands(commands, history));
  }
}

// Run and length boundaries, a repeat match straight after a match, a nibble byte completed by
// a later command, and offsets into the history: the encoder's block decodes to the reference.
TEST(BlockDecoderV2, LayoutBoundariesRoundTrip) {
  const bytes history = seq(9000, 3);
  std::vector<std::vector<v2_command>> lists;
  for (size_t lit : {0, 2, 3, 17, 18, 255, 256, 1000}) lists.push_back({{seq(lit, 1), 40, 4}, {}});
  for (int len : {2, 8, 9, 23, 24, 255, 256, 4000})
    lists.push_back({{{}, 5, len}, {text_bytes("x")}});
  for (int off : {1, 32, 33, 512, 513, 8704, 8705, 9000}) lists.push_back({{{}, off, 3}, {}});
  lists.push_back({{text_bytes("ab"), 2, 6}, {{}, 2, 5}, {{}, 2, 30}, {}});  // repeat right after
  lists.push_back(
      {{{}, 7, 3}, {text_bytes("abcd"), 700, 3}, {text_bytes("hello")}});  // nibbles shared
  lists.push_back(
      {{text_bytes("A"), 1, 300}, {text_bytes("BC"), 2, 65535 - 400}, {}});  // overlapping runs
  for (const auto &commands : lists) {
    const bytes plain = expand_v2_commands(commands, history);
    for (bool bare : {false, true}) {
      EXPECT_EQ(decode_ok(encode_v2_block(commands, bare), history), plain);
    }
  }

  // Two nibble bytes completed by a later command: the first command's offset nibble (12, for
  // offset 7) waits for the second command's literal nibble (1), and the second command's
  // 13-bit offset nibble (15, for 700) waits for the last command's literal nibble (2).
  const bytes expected = {0x01, 0xC1, 0x99, 'a', 'b', 'c', 'd', 0xF2,
                          0x44, 0x18, 'h',  'e', 'l', 'l', 'o'};
  EXPECT_EQ(encode_v2_block(lists[lists.size() - 2], false), expected);
}

// A long match of a short offset repeats a pattern: every period from 1 to 17, with lengths of a
// length byte and of 16 bits, after literals that put it at every phase of a 16-byte stride, and
// with room to spare or none at all.
TEST(BlockDecoderV2, LongMatchesOfShortOffsets) {
  const bytes history = seq(40, 9);
  for (int offset = 1; offset <= 17; offset++) {
    for (int len : {24, 25, 31, 100, 255, 256, 1000, 4001}) {
      for (size_t lit : {0, 1, 5}) {
        const std::vector<v2_command> commands = {{seq(lit, 2), offset, len}, {text_bytes("z")}};
        const bytes plain = expand_v2_commands(commands, history);
        const bytes block = encode_v2_block(commands, false);
        SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << len);
        const decode_result exact = decode(block, history, plain.size());
        ASSERT_TRUE(exact.ok);
        EXPECT_EQ(exact.out, plain);
        EXPECT_EQ(decode_ok(block, history), plain);
      }
    }
  }
}

TEST(BlockDecoderV2, RandomCommandListsRoundTripWithExactRoom) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; round++) {
    const bytes history = seq(rng() % 3 == 0 ? 0 : rng() % 70000, (uint32_t)round);
    std::vector<v2_command> commands;
    size_t produced = history.size();
    size_t total = 0;
    const int count = 1 + (int)(rng() % 60);
    int previous = 0;
    for (int i = 0; i < count && total < 60000; i++) {
      v2_command c;
      const int lit_kind = (int)(rng() % 8);
      c.literals = seq(lit_kind < 5 ? rng() % 4 : lit_kind < 7 ? rng() % 40 : rng() % 600, rng());
      produced += c.literals.size();
      total += c.literals.size();
      if (produced == 0) continue;
      const int off_kind = (int)(rng() % 6);
      int limit = (int)std::min<size_t>(produced, 65535);
      int offset = off_kind == 0 && previous != 0 && previous <= limit ? previous
                   : off_kind < 3                                      ? 1 + (int)(rng() % 16)
                   : off_kind < 5                                      ? 1 + (int)(rng() % 600)
                                                                       : 1 + (int)(rng() % 65535);
      c.offset = std::min(offset, limit);
      const int len_kind = (int)(rng() % 8);
      c.length = len_kind < 5   ? 2 + (int)(rng() % 7)
                 : len_kind < 7 ? 2 + (int)(rng() % 300)
                                : 2 + (int)(rng() % 3000);
      produced += (size_t)c.length;
      total += (size_t)c.length;
      previous = c.offset;
      commands.push_back(c);
    }
    commands.push_back({seq(rng() % 20, rng())});
    const bytes plain = expand_v2_commands(commands, history);
    ASSERT_LE(plain.size(), 65536u);
    for (bool bare : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " bare " << bare);
      const bytes block = encode_v2_block(commands, bare);
      decode_result exact = decode(block, history, plain.size());
      ASSERT_TRUE(exact.ok);
      ASSERT_EQ(exact.out, plain);
      EXPECT_EQ(decode_ok(block, history), plain);
      if (!plain.empty()) {
        EXPECT_FALSE(decode(block, history, plain.size() - 1).ok);
      }
    }
  }
}

TEST(BlockDecoderV2, DamagedBlocksAreRefused) {
  struct test_case {
    const char *what;
    bytes block;
    size_t history;
  };
  const std::vector<test_case> cases = {
      {"empty block", {}, 0},
      {"literal byte 238 after nibble 15", {0x18, 0xF0, 0xEE, 0x00}, 0},
      {"literal byte 240 after nibble 15", {0x18, 0xF0, 0xF0, 0x00}, 0},
      {"literal byte 255 after nibble 15", {0x18, 0xF0, 0xFF, 0x00}, 0},
      {"match byte 234 after nibble 15", {0x07, 0xEF, 0xEA, 0x00}, 8},
      {"match byte 255 after nibble 15", {0x07, 0xEF, 0xFF, 0x00}, 8},
      {"repeat match before the first match", {0xE0, 0x00}, 8},
      {"repeat match before the first match, after literals", {0xE8, 'a', 0x00}, 8},
      {"offset before the window", {0x00, 0xE0, 0x00}, 2},  // offset 3
      {"offset before the window, 16-bit", {0xC0, 0x00, 0x01, 0x00}, 100},
      {"16-bit offset field of 0", {0xC0, 0x00, 0x00, 0x00}, 65536},
      {"16-bit match length below 2", {0x07, 0xEF, 0xE9, 0x01, 0x00, 0x00}, 8},
      {"stops after a token", {0x08}, 0},
      {"stops inside the literal extension", {0x18, 0xF0}, 0},
      {"stops inside a 16-bit literal count", {0x18, 0xF0, 0xEF, 0x10}, 0},
      {"stops inside the offset field", {0x40}, 8},
      {"stops inside the 13-bit offset", {0x80, 0xF0}, 600},
      {"stops inside the match extension", {0x07, 0xEF}, 8},
      {"stops after a match, before the last command", {0x00, 0xE0}, 8},
      {"match token at the end of a framed block", {0x09, 'a'}, 8},
      {"bare block without its marker", {0xEF, 0x41}, 0},
      {"bare block without the marker byte", {0xEF, 0x41, 0xF0}, 0},
      {"bytes after the marker", {0xE7, 0xF0, 0xE8, 0x00}, 0},
      {"marker carried by a non-repeat mode", {0x07, 0xEF, 0xE8}, 8},
      {"more than 65,536 bytes in one block", {0x07, 0xFF, 0xE9, 0xFF, 0xFF, 0x07, 0x00, 0x00}, 1},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode(c.block, seq(c.history, 9), 200000).ok);
  }
}

TEST(BlockDecoderV2, EveryTruncationOfTheWorkedExampleIsRefused) {
  for (bool bare : {false, true}) {
    const bytes block = encode_v2_block(kWorkedExample, bare);
    for (size_t n = 0; n < block.size(); n++) {
      SCOPED_TRACE(testing::Message() << "bare " << bare << " length " << n);
      EXPECT_FALSE(decode(bytes(block.begin(), block.begin() + (std::ptrdiff_t)n), {}, 100).ok);
    }
  }
}

TEST(BlockDecoderV2, OffsetReachingExactlyToTheWindowStart) {
  const bytes history = text_bytes("xyz");
  EXPECT_EQ(decode_ok({0x00, 0xE0, 0x00}, history), text_bytes("xy"));   // offset 3, length 2
  EXPECT_EQ(decode_ok({0x08, 'a', 0xF0, 0x00}, {}), text_bytes("aaa"));  // offset 1 after 'a'
}

// The reach of a match, in the fast loop (a command at the start of a long block) and in the
// careful step (the last match of a block) alike, with and without history: a match may copy
// from the output's first byte and from the window's first byte, and one byte further back is
// damage, whatever lies in memory there.
TEST(BlockDecoderV2, OffsetsAtTheReachInBothPaths) {
  const v2_command filler = {text_bytes("f"), 1, 4};
  for (const size_t history_size : {size_t{0}, size_t{100}}) {
    const bytes history = seq(history_size, 5);
    for (const bool careful : {false, true}) {
      for (const size_t literals : {size_t{1}, size_t{2}, size_t{5}}) {
        std::vector<v2_command> front(careful ? 30 : 0, filler);
        size_t produced = 0;
        for (const v2_command &c : front) produced += c.literals.size() + (size_t)c.length;
        const int output_start = (int)(produced + literals);
        const int window_start = (int)(history_size + produced + literals);
        for (const int offset : {output_start, window_start, window_start + 1}) {
          std::vector<v2_command> commands = front;
          commands.push_back({seq(literals, 9), offset, 5});
          if (!careful) commands.insert(commands.end(), 30, filler);
          commands.push_back({text_bytes("end")});
          SCOPED_TRACE(testing::Message()
                       << (careful ? "careful" : "fast") << ", history " << history_size << ", "
                       << literals << " literals, offset " << offset);
          for (const bool bare : {false, true}) {
            const bytes block = encode_v2_block(commands, bare);
            if (offset > window_start) {
              EXPECT_FALSE(decode(block, history, 70000).ok);
            } else {
              EXPECT_EQ(decode_ok(block, history), expand_v2_commands(commands, history));
            }
          }
        }
      }
    }
  }
}

// The 16-bit offset field of 0 (65,536, one past the largest offset) in the fast loop, inside
// the window: right after a match of the largest offset, behind a history that reaches that far
// from the start of the block, or only from that match on.
TEST(BlockDecoderV2, SixteenBitOffsetFieldOfZeroInTheFastLoop) {
  const v2_command filler = {text_bytes("f"), 1, 4};
  for (const size_t history_size : {size_t{65536}, size_t{65534}}) {
    const bytes history = seq(history_size, 6);
    const auto block_with = [&](int offset) {
      std::vector<v2_command> commands = {{seq(3, 7), 65535, 5}, {{}, offset, 5}};
      commands.insert(commands.end(), 30, filler);
      commands.push_back({text_bytes("end")});
      return encode_v2_block(commands, false);
    };
    bytes block = block_with(65534);
    const bytes other = block_with(65533);
    ASSERT_EQ(block.size(), other.size());
    size_t low = 0;
    while (low < block.size() && block[low] == other[low]) low++;
    ASSERT_LT(low, block.size());
    ASSERT_EQ(block[low - 2] >> 5, 6);  // the token of the 16-bit form, then its two bytes
    SCOPED_TRACE(testing::Message() << "history " << history_size);
    EXPECT_TRUE(decode(block, history, 70000).ok);
    block[low - 1] = 0;
    block[low] = 0;
    EXPECT_FALSE(decode(block, history, 70000).ok);
  }
}

// Commands of the kinds that the decoder takes in its fast loop (short runs, every offset form,
// offsets below 8 and 16 that overlap the match they copy) mixed with long runs that it hands to
// its careful step, ending with a tail of short commands that crosses from the one to the other.
std::vector<v2_command> mixed_commands(std::mt19937 &rng, size_t history, size_t target) {
  std::vector<v2_command> commands;
  size_t produced = history;
  int previous = 0;
  while (produced < history + target) {
    v2_command c;
    const int lit_kind = (int)(rng() % 16);
    c.literals = seq(lit_kind < 10   ? rng() % 3
                     : lit_kind < 15 ? 3 + rng() % 15
                                     : 18 + rng() % 300,
                     rng());
    produced += c.literals.size();
    if (produced == 0) continue;
    const int limit = (int)std::min<size_t>(produced, 65535);
    const int off_kind = (int)(rng() % 8);
    const int offset = off_kind == 0 && previous != 0 ? previous
                       : off_kind == 1                ? 1 + (int)(rng() % 7)
                       : off_kind == 2                ? 8 + (int)(rng() % 8)
                       : off_kind == 3                ? 1 + (int)(rng() % 32)
                       : off_kind == 4                ? 33 + (int)(rng() % 480)
                       : off_kind == 5                ? 513 + (int)(rng() % 8192)
                                                      : 1 + (int)(rng() % 65535);
    c.offset = std::min(offset, limit);
    const int len_kind = (int)(rng() % 16);
    // Lengths from 3: no match command then has match field 0, so none reads as a framed end.
    c.length = len_kind < 10   ? 3 + (int)(rng() % 6)
               : len_kind < 15 ? 9 + (int)(rng() % 15)
                               : 24 + (int)(rng() % 400);
    produced += (size_t)c.length;
    previous = c.offset;
    commands.push_back(c);
  }
  commands.push_back({seq(rng() % 20, rng())});
  return commands;
}

// Blocks long enough for the fast loop, checked where it hands over to the careful step: with
// the room exact and every room up to 100 bytes short (the sanitizer sees any write past the
// window), and cut at every length within 100 bytes of its end (it sees any read past the
// block). No match command here can pass for a framed end, so every cut is refused.
TEST(BlockDecoderV2, FastAndCarefulDecodingMeetAtTheEnds) {
  std::mt19937 rng(777);
  for (int round = 0; round < 24; round++) {
    const bytes history = seq(round % 2 == 0 ? 0 : 66000, (uint32_t)round);
    const std::vector<v2_command> commands =
        mixed_commands(rng, history.size(), 300 + rng() % 3000);
    const bytes plain = expand_v2_commands(commands, history);
    ASSERT_LE(plain.size(), 65536u);
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (bool bare : {false, true}) {
      const bytes block = encode_v2_block(commands, bare);
      EXPECT_EQ(decode(block, history, plain.size()).out, plain);
      for (size_t shortfall = 1; shortfall <= std::min<size_t>(100, plain.size()); shortfall++) {
        ASSERT_FALSE(decode(block, history, plain.size() - shortfall).ok) << shortfall;
      }
      for (size_t cut = 1; cut <= std::min<size_t>(100, block.size()); cut++) {
        const bytes part(block.begin(), block.end() - (std::ptrdiff_t)cut);
        ASSERT_FALSE(decode(part, history, plain.size() + 100).ok) << cut;
      }
    }
  }
}

// Every form of a command that the fast loop decodes (literal field or nibble-form run, each
// offset form and the repeat form, with offsets under 16 that overlap their copy, match field,
// nibble-form length or a length byte), once behind a command that leaves the nibble state as it
// was and once behind one that flips it, so that each form is read in both states; literals
// behind them keep the fast loop's margins.
TEST(BlockDecoderV2, EveryFastFormInBothNibbleStates) {
  const bytes history = seq(20000, 11);
  std::vector<v2_command> commands;
  uint32_t seed = 0;
  for (const int before : {100, 7}) {  // 9-bit offset (no nibble), 5-bit offset (one nibble)
    for (const size_t literals : {0, 1, 2, 3, 9, 17}) {
      for (const int offset : {0, 1, 5, 12, 16, 100, 1000, 10000}) {  // 0: the repeat form
        for (const int length : {2, 8, 9, 23, 24, 255}) {
          commands.push_back({seq(1, seed++), before, 3});
          commands.push_back({seq(literals, seed++), offset == 0 ? before : offset, length});
        }
      }
    }
  }
  commands.push_back({seq(64, seed)});
  const bytes plain = expand_v2_commands(commands, history);
  ASSERT_LE(plain.size(), 65536u);
  for (bool bare : {false, true}) {
    const bytes block = encode_v2_block(commands, bare);
    EXPECT_EQ(decode(block, history, plain.size()).out, plain);
    EXPECT_FALSE(decode(block, history, plain.size() - 1).ok);
  }
}

// Damage at the start of a long block, where the fast loop reads it.
TEST(BlockDecoderV2, DamageInsideALongBlockIsRefused) {
  struct test_case {
    const char *what;
    bytes command;
    size_t history;
  };
  const std::vector<test_case> cases = {
      {"repeat match before the first match", {0xE0}, 100},
      {"repeat match before the first match, after literals", {0xF0, 'a', 'b'}, 100},
      {"5-bit offset before the window", {0x00, 0xE0}, 2},           // offset 3
      {"9-bit offset before the window", {0x40, 0x00}, 100},         // offset 256
      {"13-bit offset before the window", {0x80, 0xF0, 0xFF}, 512},  // offset 513
      {"16-bit offset before the window", {0xC0, 0x00, 0x01}, 65534},
      {"16-bit offset field of 0", {0xC0, 0x00, 0x00}, 65536},
      {"offset reaching behind the literals into nothing", {0x10, 'a', 'b', 0xD0}, 0},  // offset 3
      {"literal byte 238 after nibble 15", {0x18, 0xF0, 0xEE}, 100},
      {"match byte 234 after nibble 15", {0x07, 0xEF, 0xEA}, 100},
      {"end-of-data marker before the end", {0xE7, 0xF0, 0xE8}, 0},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.what);
    bytes block = c.command;
    // The rest: literal runs of 2 with matches of offset 1, valid once the damage is passed.
    for (int i = 0; i < 40; i++) block.insert(block.end(), {0x10, 'x', 'y', 0xF0});
    block.push_back(0x00);
    EXPECT_FALSE(decode(block, seq(c.history, 9), 200000).ok);
  }

  // No block decodes to more than 65,536 bytes, even with room for more: one literal and 2,850
  // matches of 23 bytes make 65,551; with 2,849 of them and one of 8, exactly 65,536.
  auto run_of_a = [](int matches_of_23, bool tail_of_8) {
    // Offset 1 (mode 000, Z = 0, offset nibble 15) and length nibble 14 share one byte.
    bytes block = {0x0F, 'a', 0xFE};
    for (int i = 1; i < matches_of_23; i++) block.insert(block.end(), {0x07, 0xFE});
    if (tail_of_8) block.insert(block.end(), {0x06, 0xF0});
    block.push_back(0x00);
    return block;
  };
  EXPECT_FALSE(decode(run_of_a(2850, false), {}, 200000).ok);
  const decode_result full = decode(run_of_a(2849, true), {}, 200000);
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.out, bytes(65536, 'a'));
}

TEST(BlockDecoderV2, ArgumentsOutsideTheContract) {
  bytes window(16);
  const bytes block = {0x00};
  EXPECT_EQ(brev_decompressor_expand_block_v2(block.data(), 1, window.data(), 0, 16, 0), 0);
  EXPECT_EQ(brev_decompressor_expand_block_v2(block.data(), 1, window.data(), 8, 4, 0), -1);
  EXPECT_EQ(brev_decompressor_expand_block_v2(block.data(), 1, window.data(), -1, 16, 0), -1);
  EXPECT_EQ(brev_decompressor_expand_block_v2(block.data(), -1, window.data(), 0, 16, 0), -1);
  EXPECT_EQ(brev_decompressor_expand_block_v2(nullptr, 1, window.data(), 0, 16, 0), -1);
  EXPECT_EQ(brev_decompressor_expand_block_v1(block.data(), 1, window.data(), 0, 16, 0), -1);
}

}  // namespace
