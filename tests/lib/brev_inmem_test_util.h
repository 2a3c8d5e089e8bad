// Compress / decompress wrappers shared by the whole-buffer and command-line tests, which keep the
// library's failure value visible.
#ifndef BREV_INMEM_TEST_UTIL_H
#define BREV_INMEM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace brev_test {

// Compresses through brev_compress_inmem (threads 0) or brev_compress_inmem_mt (threads > 0).
// The capacity defaults to the bound (framed) or the input plus 6 (bare). nullopt on failure.
inline std::optional<bytes> compress(const bytes &input, uint32_t flags, int threads = 0,
                                     std::optional<size_t> capacity = std::nullopt,
                                     int min_match = 3) {
  const bool bare = (flags & BREV_FLAG_BARE_BLOCK) != 0;
  bytes out(capacity ? *capacity
            : bare   ? input.size() + 6
                     : brev_get_max_compressed_size_inmem(input.size()));
  bytes in = input;
  const size_t written =
      threads == 0
          ? brev_compress_inmem(in.data(), out.data(), in.size(), out.size(), flags, min_match, 2)
          : brev_compress_inmem_mt(in.data(), out.data(), in.size(), out.size(), flags, min_match,
                                   2, threads, nullptr, nullptr);
  if (in != input) ADD_FAILURE() << "compression changed its input";
  if (written == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(written);
  return out;
}

inline std::optional<bytes> decompress(const bytes &stream, uint32_t flags, size_t capacity) {
  bytes in = stream;
  bytes out(capacity + 1);
  int version = 2;
  const size_t written =
      brev_decompress_inmem(in.data(), out.data(), in.size(), capacity, flags, &version);
  if (written == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace brev_test

#endif  // BREV_INMEM_TEST_UTIL_H
