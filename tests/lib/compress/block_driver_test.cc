// The block driver end to end, on match lists that the test builds itself (every earlier
// occurrence of a position's first two bytes, nearest first), so that it depends on the parser
// but not on the match finder.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compress/brev_block_internal.h"
#include "compress/brev_parse_internal.h"
#include "decompress/brev_blockdec_internal.h"
#include "writer_test_support.h"

namespace {

using brev_test::bytes;
using brev_test::test_compressor;

// Lists up to 8 earlier occurrences (history included) of each block position's first two
// bytes, nearest first, measured up to 2,048 bytes or the end of the window.
void fill_lists(test_compressor &c, const bytes &w, int start) {
  const int end = (int)w.size();
  c.clear_lists(end - start);
  std::vector<int> last(65536, -1), prev((size_t)end, -1);
  for (int p = 0; p + 1 < end; p++) {
    const int key = w[(size_t)p] | w[(size_t)p + 1] << 8;
    if (p >= start) {
      brev_match *list = c.list(p - start);
      int n = 0;
      for (int q = last[(size_t)key]; q >= 0 && n < 8 && p - q <= 65535; q = prev[(size_t)q]) {
        int len = 2;
        while (len < 2048 && p + len < end && w[(size_t)(p + len)] == w[(size_t)(q + len)]) len++;
        list[n++] = brev_match{(uint16_t)len, (uint16_t)(p - q)};
      }
    }
    prev[(size_t)p] = last[(size_t)key];
    last[(size_t)key] = p;
  }
}

// Text-like bytes: words of a small vocabulary in random order, so that matches of many
// offsets and lengths compete.
bytes word_text(size_t n, uint32_t seed) {
  static const char *const words[] = {"the ",   "quick ", "brown ", "fox ",  "jumps ", "over ",
                                      "lazy ",  "dog",    ". ",     "and ",  "then ",  "some ",
                                      "more\n", "of ",    "it, ",   "again "};
  std::mt19937 rng(seed);
  bytes out;
  while (out.size() < n) {
    const char *word = words[rng() % 16];
    out.insert(out.end(), word, word + strlen(word));
    if (rng() % 7 == 0) out.push_back((unsigned char)('A' + rng() % 26));
  }
  out.resize(n);
  return out;
}

struct call_result {
  int size;
  bytes out;
};

call_result compress(test_compressor &c, const bytes &w, int start, int capacity) {
  fill_lists(c, w, start);
  bytes out((size_t)std::max(capacity, 0) + 16, 0xA5);
  const int r = brev_optimize_and_write_block_v2(c.get(), w.data(), start, (int)w.size() - start,
                                                 out.data(), capacity);
  out.resize(r >= 0 ? (size_t)r : 0);
  return {r, out};
}

bytes decode(const bytes &block, const bytes &w, int start) {
  bytes out(w.begin(), w.begin() + start);
  out.resize(w.size() + 64);
  const int n = brev_decompressor_expand_block_v2(block.data(), (int)block.size(), out.data(),
                                                  start, (int)out.size(), 0);
  if (n < 0) return {};
  out.resize((size_t)(start + n));
  return out;
}

TEST(BlockDriver, WorkedExample) {
  const std::string text = "ABCABCABCABCQBCQZ";
  const bytes w(text.begin(), text.end());
  auto &framed = brev_test::shared_compressor(0);
  EXPECT_EQ(compress(framed, w, 0, 64).out,
            bytes({0x1F, 0x0E, 0x41, 0x42, 0x43, 0x00, 0xE9, 0x51, 0x08, 0x5A}));
  EXPECT_EQ(framed->command_count, 3);

  auto &bare = brev_test::shared_compressor(BREV_FLAG_BARE_BLOCK);
  EXPECT_EQ(compress(bare, w, 0, 64).out,
            bytes({0x1F, 0x0E, 0x41, 0x42, 0x43, 0x0F, 0xE9, 0x51, 0xEF, 0x5A, 0xE8}));
  EXPECT_EQ(bare->safe_distance, 8);
  EXPECT_EQ(bare->command_count, 3);
}

TEST(BlockDriver, EmptyBlock) {
  const bytes w = word_text(100, 1);
  auto &framed = brev_test::shared_compressor(0);
  EXPECT_EQ(compress(framed, w, 100, 16).out, bytes({0x00}));
  auto &bare = brev_test::shared_compressor(BREV_FLAG_BARE_BLOCK);
  EXPECT_EQ(compress(bare, w, 100, 16).out, bytes({0xE7, 0xF0, 0xE8}));
  EXPECT_EQ(bare->stats.literal_min, 0);
}

// One byte short of the compressed size: a framed block fails; a bare one falls back to the
// literal-only block where that fits, which for compressible text it does not.
TEST(BlockDriver, RoomOneByteShort) {
  const bytes text = word_text(3000, 2);
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    auto &c = brev_test::shared_compressor(flags);
    const call_result full = compress(c, text, 0, 4096);
    ASSERT_GT(full.size, 0);
    EXPECT_LT(full.size, 1500);
    EXPECT_EQ(decode(full.out, text, 0), text);
    EXPECT_EQ(compress(c, text, 0, full.size - 1).size, -1) << flags;
  }
  // Random bytes: the parse is all literals, which is the literal-only block itself.
  const bytes noise = brev_test::random_bytes(300, 3);
  auto &c = brev_test::shared_compressor(BREV_FLAG_BARE_BLOCK);
  bytes expected = {0xFF, 0xFF, 0xEF, 0x2C, 0x01};
  expected.insert(expected.end(), noise.begin(), noise.end());
  expected.push_back(0xE8);
  EXPECT_EQ(compress(c, noise, 0, 306).out, expected);
  EXPECT_EQ(compress(c, noise, 0, 305).size, -1);
}

// Sentinels in the tables that only the second and third parses and forward insertion touch.
struct footprint_probe {
  explicit footprint_probe(test_compressor &c, int block_size) : c_(c), block_size_(block_size) {
    for (int k = 0; k < BREV_BLOCK_SIZE; k++) c->alt_best_match[k] = brev_match{7, 7};
    std::fill(c->pair_first, c->pair_first + 65536, -7);
    lists_.assign(c.list(0), c.list(block_size));
  }
  bool second_parse_ran() const { return c_->alt_best_match[0].length != 7; }
  bool pair_chains_built() const {
    return std::any_of(c_->pair_first, c_->pair_first + 65536, [](int32_t h) { return h != -7; });
  }
  bool lists_changed() const {
    return memcmp(lists_.data(), c_.list(0), lists_.size() * sizeof(brev_match)) != 0;
  }
  // The most slots used in any row of the last parse, whose rows were `lanes` wide.
  int max_arrivals(int lanes) const {
    int most = 0;
    for (int row = 0; row <= block_size_; row++) {
      int used = 0;
      auto slot = [&](int k) {
        return lanes == 10 ? brev_get_arrival_v2(brev_arrival_row_at_v2<10>(c_->arrivals, row), k)
                           : brev_get_arrival_v2(brev_arrival_row_at_v2<32>(c_->arrivals, row), k);
      };
      while (used < lanes && slot(used).from_slot != 0) used++;
      most = std::max(most, used);
    }
    return most;
  }

 private:
  test_compressor &c_;
  int block_size_;
  std::vector<brev_match> lists_;
};

// A full block is parsed once, with 9 arrivals per position and no forward insertion; one byte
// less gets 32 arrivals, forward insertion and the later parses.
TEST(BlockDriver, FullBlockIsParsedOnceWithNineArrivals) {
  for (int block_size : {BREV_BLOCK_SIZE, BREV_BLOCK_SIZE - 1}) {
    const bytes w = word_text((size_t)block_size, 4);
    auto &c = brev_test::shared_compressor(0);
    fill_lists(c, w, 0);
    footprint_probe footprint(c, block_size);
    bytes out(BREV_BLOCK_SIZE);
    const int r = brev_optimize_and_write_block_v2(c.get(), w.data(), 0, block_size, out.data(),
                                                   (int)out.size());
    ASSERT_GT(r, 0);
    out.resize((size_t)r);
    EXPECT_EQ(decode(out, w, 0), w);
    const bool full = block_size == BREV_BLOCK_SIZE;
    EXPECT_EQ(footprint.second_parse_ran(), !full);
    EXPECT_EQ(footprint.lists_changed(), !full);
    if (full) {
      EXPECT_FALSE(footprint.pair_chains_built());
      EXPECT_EQ(footprint.max_arrivals(10), 9);  // a full block's rows are narrow
    } else {
      EXPECT_GT(footprint.max_arrivals(32), 9);
    }
  }
}

// A full block without a single match cannot be written (its literal run needs 65,536), not
// even with more room than a block ever gets.
TEST(BlockDriver, FullBlockWithoutMatchesNeverFits) {
  const bytes noise = brev_test::random_bytes(BREV_BLOCK_SIZE, 5);
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_BARE_BLOCK}) {
    auto &c = brev_test::shared_compressor(flags);
    c.clear_lists(BREV_BLOCK_SIZE);
    bytes out(1 << 18);
    EXPECT_EQ(brev_optimize_and_write_block_v2(c.get(), noise.data(), 0, BREV_BLOCK_SIZE,
                                               out.data(), (int)out.size()),
              -1)
        << flags;
  }
}

TEST(BlockDriver, BlockSizesOutsideTheContractFail) {
  const bytes w(BREV_BLOCK_SIZE + 2, 'a');
  auto &c = brev_test::shared_compressor(BREV_FLAG_BARE_BLOCK);
  bytes out(1 << 18);
  EXPECT_EQ(brev_optimize_and_write_block_v2(c.get(), w.data(), 0, BREV_BLOCK_SIZE + 1, out.data(),
                                             (int)out.size()),
            -1);
  EXPECT_EQ(brev_optimize_and_write_block_v2(c.get(), w.data(), 0, -1, out.data(), (int)out.size()),
            -1);
}

}  // namespace
