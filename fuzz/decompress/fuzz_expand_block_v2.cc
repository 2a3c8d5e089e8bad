// The format-2 block decoder on outside bytes. The first two bytes pick the history length and
// the output room (both small, so that offsets before the window and copies past the room are
// reached often); the rest is the block. The window is an exact-size heap buffer, so a write at
// or past window + window_capacity is reported by the sanitizer, and the history must come out
// untouched. A block that decodes is decoded again with exactly the room it needs, which must
// give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decompress/brev_blockdec_internal.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t history = (size_t)data[0] * 4;
  const size_t room = (size_t)data[1] * 24;
  const std::vector<uint8_t> block(data + 2, data + size);

  std::vector<uint8_t> window(history + room);
  for (size_t i = 0; i < window.size(); i++) window[i] = (uint8_t)(i * 7 + 1);
  const std::vector<uint8_t> before(window.begin(), window.begin() + (std::ptrdiff_t)history);
  const int result = brev_decompressor_expand_block_v2(
      block.data(), (int)block.size(), window.data(), (int)history, (int)window.size(), 0);
  if (result < -1 || (result >= 0 && (size_t)result > room)) abort();
  if (!std::equal(before.begin(), before.end(), window.begin())) abort();
  if (result < 0 || history + (size_t)result == 0) return 0;

  std::vector<uint8_t> exact(window.begin(), window.begin() + (std::ptrdiff_t)history);
  exact.resize(history + (size_t)result);
  const int again = brev_decompressor_expand_block_v2(block.data(), (int)block.size(), exact.data(),
                                                      (int)history, (int)exact.size(), 0);
  if (again != result) abort();
  if (!std::equal(exact.begin(), exact.end(), window.begin())) abort();
  return 0;
}
