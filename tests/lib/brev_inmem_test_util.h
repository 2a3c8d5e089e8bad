// Helpers shared by the whole-buffer and command-line tests: corpus access, generated data, and
// compress / decompress wrappers that keep the library's failure value visible.
#ifndef BREV_INMEM_TEST_UTIL_H
#define BREV_INMEM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "brev.h"

namespace brev_test {

using bytes = std::vector<unsigned char>;

// Sanitizer and unoptimised builds compress far more slowly: they run a subset of the corpus.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif

inline bytes read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Corpus files as "set/name", sorted; the corpus README is not data.
inline std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  const std::filesystem::path root(BREV_CORPUS_DIR);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bytes corpus_file(const std::string &name) {
  return read_file(std::filesystem::path(BREV_CORPUS_DIR) / name);
}

// Deterministic data with a compressibility knob: `repeat_percent` of the steps copy a run from
// earlier in the buffer (near or far), the others emit bytes of a small alphabet, or any byte at
// all when `repeat_percent` is 0.
inline bytes generate(size_t size, int repeat_percent, uint32_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (repeat_percent > 0 && out.size() > 16 && static_cast<int>(next() % 100) < repeat_percent) {
      const size_t reach = std::min(out.size(), next() % 2 ? size_t{64} : size_t{70000});
      const size_t from = out.size() - 1 - next() % reach;
      const size_t length = 2 + next() % 40;
      for (size_t i = 0; i < length && out.size() < size; i++) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<unsigned char>(repeat_percent == 0 ? next() : 'a' + next() % 12));
    }
  }
  return out;
}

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
