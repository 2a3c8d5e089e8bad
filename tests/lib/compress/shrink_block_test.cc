// The block compression step: dispatch by format, reverse mode on success and on failure, and
// the long repeats that the match finder must let the parser continue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/brev_compress_internal.h"

namespace {

using bytes = std::vector<unsigned char>;

struct context {
  context(int format, uint32_t flags) {
    EXPECT_EQ(brev_compressor_init(&c, BREV_WINDOW_SIZE, 3, format, flags), 0);
  }
  ~context() { brev_compressor_destroy(&c); }
  brev_compressor c;
};

bytes text_window(size_t size) {
  std::mt19937 rng(5);
  const char *words[] = {"the ", "cat ", "sat ", "on ", "a ", "mat, ", "and ", "dog. "};
  bytes b;
  while (b.size() < size) {
    const char *w = words[rng() % 8];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(size);
  return b;
}

int shrink(brev_compressor *c, bytes &window, int history, bytes &out) {
  return brev_compressor_shrink_block(c, window.data(), history, (int)window.size() - history,
                                      out.data(), (int)out.size());
}

// Decodes a forward block after its history and compares it with the original.
void expect_decodes_to(bytes block, const bytes &window, int history, uint32_t flags = 0) {
  bytes decoded(window.begin(), window.begin() + history);
  decoded.resize(window.size() + 64);
  const int size = brev_decompressor_expand_block(block.data(), (int)block.size(), decoded.data(),
                                                  history, (int)decoded.size(), 2, flags);
  ASSERT_EQ(size, (int)window.size() - history);
  EXPECT_TRUE(std::equal(window.begin() + history, window.end(), decoded.begin() + history));
}

// A format without a block compressor is refused before any work: the lists stay as they were.
TEST(ShrinkBlock, UnknownFormatFailsBeforeMatchingAndLeavesTheWindow) {
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_REVERSE}) {
    context ctx(3, flags);
    bytes window = text_window(3000);
    const bytes original = window;
    std::fill((unsigned char *)ctx.c.match_table, (unsigned char *)(ctx.c.match_table + 65536 * 8),
              0xAB);
    bytes out(4000);
    EXPECT_EQ(shrink(&ctx.c, window, 1000, out), -1);
    EXPECT_EQ(window, original);
    const auto *lists = (const unsigned char *)ctx.c.match_table;
    EXPECT_TRUE(std::all_of(lists, lists + 65536 * 8 * sizeof(brev_match),
                            [](unsigned char b) { return b == 0xAB; }));
  }
}

// Reverse mode compresses the reversed block and stores the result back to front; the caller's
// window comes back unchanged, also when the block does not fit.
TEST(ShrinkBlock, ReverseModeReversesTheBlockAndItsCompressedBytes) {
  for (const auto &[history, block] : {std::pair{0, 1}, {0, 2}, {0, 5000}, {2000, 3001}}) {
    SCOPED_TRACE("history " + std::to_string(history) + " block " + std::to_string(block));
    bytes window = text_window(history + block);
    const bytes original = window;
    bytes flipped = window;
    std::reverse(flipped.begin() + history, flipped.end());

    context forward(2, 0), backward(2, BREV_FLAG_REVERSE);
    bytes expected(block + 64), out(block + 64);
    const int expected_size = shrink(&forward.c, flipped, history, expected);
    ASSERT_GT(expected_size, 0);
    expected.resize(expected_size);
    std::reverse(expected.begin(), expected.end());

    ASSERT_EQ(shrink(&backward.c, window, history, out), expected_size);
    out.resize(expected_size);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(window, original);

    bytes tight(expected_size - 1);
    if (expected_size > 1) {
      EXPECT_EQ(shrink(&backward.c, window, history, tight), -1);
      EXPECT_EQ(window, original);
    }
  }
}

// A 65,536-byte run of one byte, or of a 2- to 8-byte period, is continued by match after match
// (offset 1 then 2, d then 2d; the match finder lists the long candidate): a handful of bytes,
// framed or bare, with or without the same run as history. Without history it is one literal run
// of a period and one long match.
struct long_repeat_case {
  int period;
  int history;
  uint32_t flags;
  int max_size;
};

std::vector<long_repeat_case> long_repeat_cases() {
  std::vector<long_repeat_case> cases;
  for (int period = 1; period <= 8; period++) {
    cases.push_back({period, 0, 0, 12 + period});
    cases.push_back({period, 0, BREV_FLAG_BARE_BLOCK, 12 + period});
    cases.push_back({period, 65536, 0, 24});
  }
  return cases;
}

class LongRepeat : public ::testing::TestWithParam<long_repeat_case> {
 protected:
  // A context takes about 74 MiB of tables: one per set of flags, for the whole table.
  static brev_compressor *context_for(uint32_t flags) {
    static context framed(2, 0), bare(2, BREV_FLAG_BARE_BLOCK);
    return flags & BREV_FLAG_BARE_BLOCK ? &bare.c : &framed.c;
  }
};

TEST_P(LongRepeat, CompressesToAHandfulOfBytes) {
  const long_repeat_case &t = GetParam();
  bytes window((size_t)t.history + 65536);
  for (size_t i = 0; i < window.size(); i++) window[i] = (unsigned char)("qwertyui"[i % t.period]);
  bytes out(65536);
  const int size = shrink(context_for(t.flags), window, t.history, out);
  ASSERT_GT(size, 0);
  EXPECT_LE(size, t.max_size);
  out.resize(size);
  expect_decodes_to(out, window, t.history, t.flags);
}

INSTANTIATE_TEST_SUITE_P(ShrinkBlock, LongRepeat, ::testing::ValuesIn(long_repeat_cases()),
                         [](const ::testing::TestParamInfo<long_repeat_case> &info) {
                           const long_repeat_case &t = info.param;
                           return "period" + std::to_string(t.period) + "_history" +
                                  std::to_string(t.history) +
                                  (t.flags & BREV_FLAG_BARE_BLOCK ? "_bare" : "_framed");
                         });

}  // namespace
