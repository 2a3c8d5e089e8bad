// Shared by the writer tests: a compressor record whose tables the test allocates itself, so
// that the block compressor's steps can run on hand-made match lists and chosen-command arrays,
// and a small window builder for constructed inputs.
#ifndef BREV_WRITER_TEST_SUPPORT_H
#define BREV_WRITER_TEST_SUPPORT_H

#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "compress/brev_compress_internal.h"
#include "tests/support/brev_test_support.h"

namespace brev_test {

// A format-2 record with every table at full size (arrivals included), without the match
// finder: the tests fill the match lists themselves.
class test_compressor {
 public:
  explicit test_compressor(uint32_t flags, int window_size = 2 * BREV_BLOCK_SIZE)
      : pos_a_(window_size),
        pos_b_(window_size),
        matches_((size_t)BREV_BLOCK_SIZE * 64),
        best_(BREV_BLOCK_SIZE),
        alt_(BREV_BLOCK_SIZE),
        arrivals_((size_t)(BREV_BLOCK_SIZE + 1) * 32),
        aux_(4096),
        pair_first_(65536),
        pair_next_(65536) {
    c_ = brev_compressor{};
    c_.pos_scratch_a = pos_a_.data();
    c_.pos_scratch_b = pos_b_.data();
    c_.match_table = matches_.data();
    c_.best_match = best_.data();
    c_.alt_best_match = alt_.data();
    c_.arrivals = arrivals_.data();
    c_.aux_4k = aux_.data();
    c_.pair_first = pair_first_.data();
    c_.pair_next = pair_next_.data();
    reset(flags);
  }
  // Counters and flags as brev_compressor_init leaves them.
  void reset(uint32_t flags, int min_match_size = 3) {
    c_.min_match_size = min_match_size;
    c_.format_version = 2;
    c_.flags = flags;
    c_.safe_distance = 0;
    c_.command_count = 0;
    c_.stats = brev_stats{-1, 0, 0, -1, 0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0};
  }
  brev_compressor *get() { return &c_; }
  brev_compressor *operator->() { return &c_; }
  brev_match *list(int block_pos) const {
    return const_cast<brev_match *>(matches_.data()) + (size_t)block_pos * 64;
  }
  void clear_lists(int block_size) {
    std::fill(matches_.begin(), matches_.begin() + (size_t)block_size * 64, brev_match{0, 0});
  }

 private:
  brev_compressor c_;
  std::vector<int32_t> pos_a_, pos_b_;
  std::vector<brev_match> matches_, best_, alt_;
  std::vector<brev_arrival> arrivals_;
  std::vector<unsigned char> aux_;
  std::vector<int32_t> pair_first_, pair_next_;
};

// One record for a whole test program: its tables take about 75 MiB.
inline test_compressor &shared_compressor(uint32_t flags, int min_match_size = 3) {
  static test_compressor compressor(0);
  compressor.reset(flags, min_match_size);
  return compressor;
}

// Makes the len bytes at dst a copy of those offset bytes earlier, front to back, as a decoder
// would (so a copy longer than its offset repeats).
inline void copy_back(std::vector<unsigned char> &w, int dst, int offset, int len) {
  for (int k = 0; k < len; k++) w[(size_t)(dst + k)] = w[(size_t)(dst + k - offset)];
}

}  // namespace brev_test

#endif  // BREV_WRITER_TEST_SUPPORT_H
