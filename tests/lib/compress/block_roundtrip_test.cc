// Round trips through the real block compression step (match finder, parser, reduction, writer)
// and the block decoder: the corpus in 64 KiB blocks with history, generated data, reverse mode,
// long repeats, and the committed table of output checksums that pins every output byte.
//
// The sanitizer build is several times slower, so there the corpus is covered by its first
// 16 KiB per file and the checksum table (which needs whole files) is skipped. In release the
// modes run on the first 80 KiB of each file and the checksum table covers whole files.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define BREV_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREV_SLOW_BUILD 1
#endif
#endif

namespace {

using brev_test::bytes;

#ifdef BREV_SLOW_BUILD
constexpr size_t kCorpusPrefix = 16 * 1024;
#else
constexpr size_t kCorpusPrefix = BREV_BLOCK_SIZE + 16 * 1024;  // one block, then one with history
#endif

struct compressed_block {
  int size;  // compressed size, or -1 (stored raw in a framed stream)
  bytes packed;
};

// Compresses data block by block, each with the whole previous block as history, the way the
// in-memory compressor does. The data must come back unchanged (reverse mode reverses it in
// place while it works).
// A context takes about 74 MiB of tables: one is kept and set up again only for other flags.
brev_compressor &context_for(uint32_t flags) {
  static brev_compressor compressor;
  static bool ready = false;
  static uint32_t ready_flags = 0;
  if (!ready || ready_flags != flags) {
    if (ready) brev_compressor_destroy(&compressor);
    ready = brev_compressor_init(&compressor, BREV_WINDOW_SIZE, 3, 2, flags) == 0;
    ready_flags = flags;
  }
  EXPECT_TRUE(ready);
  return compressor;
}

std::vector<compressed_block> compress_blocks(const bytes &data, uint32_t flags,
                                              int room = BREV_BLOCK_SIZE) {
  brev_compressor &compressor = context_for(flags);
  std::vector<compressed_block> blocks;
  bytes window = data;
  bytes out((size_t)room);
  size_t pos = 0, history = 0;
  while (pos < data.size() || (data.empty() && blocks.empty())) {
    const size_t len = std::min(data.size() - pos, (size_t)BREV_BLOCK_SIZE);
    const int r = brev_compressor_shrink_block(&compressor, window.data() + pos - history,
                                               (int)history, (int)len, out.data(), room);
    blocks.push_back({r, r >= 0 ? bytes(out.begin(), out.begin() + r) : bytes()});
    pos += len;
    history = len;
    if (data.empty()) break;
  }
  EXPECT_TRUE(window == data) << "the caller's bytes changed";
  return blocks;
}

// Expands the blocks again (raw ones copied), in place in one output buffer, as the in-memory
// decompressor does.
bytes expand_blocks(const std::vector<compressed_block> &blocks, const bytes &data,
                    uint32_t flags) {
  bytes out(data.size() + 64);
  size_t pos = 0, history = 0;
  for (const compressed_block &b : blocks) {
    const size_t len = std::min(data.size() - pos, (size_t)BREV_BLOCK_SIZE);
    if (b.size < 0) {
      memcpy(out.data() + pos, data.data() + pos, len);
    } else {
      bytes block = b.packed;
      const int n = brev_decompressor_expand_block(block.data(), (int)block.size(),
                                                   out.data() + pos - history, (int)history,
                                                   (int)(history + out.size() - pos), 2, flags);
      if (n != (int)len) return {};
    }
    pos += len;
    history = len;
  }
  out.resize(pos);
  return out;
}

// Bare blocks get the room of their literal-only form, so only a full block without any match
// may fail (its literal run would need 65,536); a framed block that fails is stored raw.
void expect_round_trip(const bytes &data, uint32_t flags, const std::string &what) {
  const bool bare = flags & BREV_FLAG_BARE_BLOCK;
  const std::vector<compressed_block> blocks =
      compress_blocks(data, flags, BREV_BLOCK_SIZE + (bare ? 6 : 0));
  if (bare) {
    for (size_t k = 0; k < blocks.size(); k++) {
      const size_t len = std::min(data.size() - k * BREV_BLOCK_SIZE, (size_t)BREV_BLOCK_SIZE);
      if (len < BREV_BLOCK_SIZE) {
        EXPECT_GE(blocks[k].size, 0) << what << " flags " << flags;
      }
    }
  }
  EXPECT_TRUE(expand_blocks(blocks, data, flags) == data) << what << " flags " << flags;
}

const uint32_t kAllModes[] = {0, BREV_FLAG_REVERSE, BREV_FLAG_BARE_BLOCK,
                              BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE, BREV_FLAG_RATIO_FIRST};

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusRoundTrip);  // no corpus, no files

TEST_P(CorpusRoundTrip, EveryMode) {
  bytes data = brev_test::corpus_file(GetParam());
  if (data.size() > kCorpusPrefix) data.resize(kCorpusPrefix);
  for (uint32_t flags : kAllModes) expect_round_trip(data, flags, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(brev_test::corpus_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (char &ch : name) {
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           }
                           return name;
                         });

// Data with a compressibility knob: literals, or copies from a random earlier place.
bytes generated(size_t n, int copy_percent, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out;
  while (out.size() < n) {
    if (out.size() > 16 && (int)(rng() % 100) < copy_percent) {
      const size_t offset = 1 + rng() % std::min<size_t>(out.size(), 70000);
      const size_t len = 3 + rng() % 40;
      for (size_t k = 0; k < len; k++) out.push_back(out[out.size() - offset]);
    } else {
      out.push_back((unsigned char)(rng() % 64 + 32));
    }
  }
  out.resize(n);
  return out;
}

TEST(GeneratedRoundTrip, SizesAcrossTheBlockBoundary) {
#ifdef BREV_SLOW_BUILD
  const size_t sizes[] = {0, 1, 2, 17, 300, 65537};
#else
  const size_t sizes[] = {0, 1, 2, 3, 17, 18, 300, 65535, 65536, 65537, 140000};
#endif
  for (uint32_t flags : kAllModes) {
    for (size_t n : sizes) {
      if ((flags & BREV_FLAG_BARE_BLOCK) && n > BREV_BLOCK_SIZE) continue;
      for (int copy_percent : {0, 30, 90}) {
        const bytes data = generated(n, copy_percent, (uint32_t)(n + copy_percent));
        expect_round_trip(data, flags,
                          std::to_string(n) + " bytes, " + std::to_string(copy_percent) + "%");
      }
    }
  }
}

TEST(GeneratedRoundTrip, RunsPeriodsAndNoise) {
  std::vector<std::pair<std::string, bytes>> inputs;
  inputs.push_back({"run", bytes(150000, 'r')});
  for (int period = 2; period <= 8; period++) {
    bytes d(70000);
    for (size_t k = 0; k < d.size(); k++) d[k] = (unsigned char)("ab#cd%ef"[k % (size_t)period]);
    inputs.push_back({"period " + std::to_string(period), d});
  }
  std::mt19937 rng(9);
  bytes noise(100000);
  for (auto &b : noise) b = (unsigned char)rng();
  inputs.push_back({"noise", noise});
  for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_REVERSE}) {
    for (const auto &[what, data] : inputs) expect_round_trip(data, flags, what);
  }
}

// Reverse mode gives the caller's block back unchanged when the room is too small as well.
TEST(ReverseMode, WindowUnchangedOnFailure) {
  const bytes data = generated(5000, 30, 77);
  for (uint32_t flags :
       {(uint32_t)BREV_FLAG_REVERSE, (uint32_t)(BREV_FLAG_REVERSE | BREV_FLAG_BARE_BLOCK)}) {
    const std::vector<compressed_block> blocks =
        compress_blocks(data, flags, 10);  // checks the bytes
    EXPECT_EQ(blocks[0].size, -1);
  }
}

// The committed table of the corpus output: the block compressor's output of every corpus file
// (framed, forward, 64 KiB blocks with history) must not change by a single byte unless its
// columns are rewritten on purpose:
//   BREV_UPDATE_CHECKSUMS=1 ./writer_roundtrip_test --gtest_filter=CorpusChecksums.*
uint64_t fnv1a(uint64_t h, const unsigned char *p, size_t n) {
  for (size_t k = 0; k < n; k++) h = (h ^ p[k]) * 0x100000001b3ull;
  return h;
}

// The columns that this test owns, as one string, so that a failure shows them side by side.
std::string block_columns(const brev_test::corpus_output_row &row) {
  return std::to_string(row.input_size) + " " + std::to_string(row.block_bytes) + " " + row.fnv1a64;
}

TEST(CorpusChecksums, OutputMatchesTheTable) {
#ifdef BREV_SLOW_BUILD
  GTEST_SKIP() << "whole corpus files: release build only";
#endif
  BREV_SKIP_WITHOUT_CORPUS();
  brev_test::corpus_output_table table = brev_test::read_corpus_output();
  const bool update = getenv("BREV_UPDATE_CHECKSUMS") != nullptr;
  ASSERT_TRUE(update || !table.empty()) << brev_test::corpus_output_path();
  for (const std::string &file : brev_test::corpus_files()) {
    const bytes data = brev_test::corpus_file(file);
    const std::vector<compressed_block> blocks = compress_blocks(data, 0);
    EXPECT_TRUE(expand_blocks(blocks, data, 0) == data) << file;
    uint64_t h = 0xcbf29ce484222325ull;
    size_t compressed = 0, pos = 0;
    for (const compressed_block &b : blocks) {
      const size_t len = std::min(data.size() - pos, (size_t)BREV_BLOCK_SIZE);
      const int32_t size = b.size;
      h = fnv1a(h, (const unsigned char *)&size, sizeof size);
      h = fnv1a(h, b.packed.data(), b.packed.size());
      compressed += b.size >= 0 ? (size_t)b.size : len;
      pos += len;
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
    brev_test::corpus_output_row measured;
    measured.input_size = data.size();
    measured.block_bytes = compressed;
    measured.fnv1a64 = hex;
    if (update) {
      brev_test::corpus_output_row &row = table[file];
      row.input_size = measured.input_size;
      row.block_bytes = measured.block_bytes;
      row.fnv1a64 = measured.fnv1a64;
      continue;
    }
    // File by file, so that a failure names the files whose output changed.
    const auto committed = table.find(file);
    ASSERT_NE(committed, table.end()) << file << " is missing from the table";
    EXPECT_EQ(block_columns(committed->second), block_columns(measured)) << file;
  }
  if (update) brev_test::write_corpus_output(table);
}

}  // namespace
