// The smallest level against the smallest block that the format can express: the exhaustive
// parse of every small input of the test set (the sample game's assets and binary, pieces of the
// corpus, generated data) is written by the block writer to prove it real, no level writes less,
// and level 9 stays within half a percent of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "brev.h"
#include "compress/brev_block_internal.h"
#include "tests/support/brev_exhaustive_parse.h"
#include "tests/support/brev_test_support.h"

namespace {

using brev_test::bytes;

struct small_input {
  std::string name;
  bytes data;
};

bytes piece(const std::string &corpus_name, size_t from, size_t size) {
  const bytes whole = brev_test::corpus_file(corpus_name);
  from = std::min(from, whole.size());
  return bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
               whole.begin() + static_cast<std::ptrdiff_t>(std::min(whole.size(), from + size)));
}

std::vector<small_input> test_set() {
  std::vector<small_input> set;
  for (const char *asset :
       {"level1.map", "level2.map", "level3.map", "story.txt", "tiles.bin", "title.scr"}) {
    set.push_back({asset, brev_test::read_file(
                              std::string(BREV_SOURCE_DIR "/samples/game/assets/") + asset)});
  }
  // The sample game's own binary, when the build made it (it needs SDCC).
  if (auto game = brev_test::read_file_if_readable(BREV_GAME_BINARY))
    set.push_back({"game.bin", *game});
  const size_t size = brev_test::kSlowBuild ? 1200 : 4096;
  const struct {
    const char *name;
    size_t from;
  } pieces[] = {
      {"calgary/paper1", 0},     {"calgary/progc", 9000},   {"calgary/obj1", 2000},
      {"calgary/geo", 30000},    {"calgary/pic", 100000},   {"canterbury/grammar.lsp", 0},
      {"canterbury/xargs.1", 0}, {"canterbury/sum", 12000}, {"canterbury/kennedy.xls", 500000},
      {"calgary/trans", 40000}};
  for (const auto &p : pieces) set.push_back({p.name, piece(p.name, p.from, size)});
  set.push_back({"generated, 70% repeats", brev_test::generate(size, 70, 71)});
  set.push_back({"generated, 30% repeats", brev_test::generate(size, 30, 72)});
  set.push_back({"ABCABCABCABCQBCQZ", bytes{'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B',
                                            'C', 'Q', 'B', 'C', 'Q', 'Z'}});
  return set;
}

size_t bare_size(const bytes &input, int level) {
  bytes out(input.size() + 6);
  brev_options options{};
  options.flags = BREV_FLAG_BARE_BLOCK | BREV_FLAG_LEVEL(level);
  const size_t written =
      brev_compress_inmem_ex(input.data(), out.data(), input.size(), out.size(), &options, nullptr);
  EXPECT_NE(written, brev_test::kFail);
  return written;
}

// The parse as a bare block, through the library's writer.
bytes write_parse(const bytes &input, const brev_test::exhaustive_parse &parse) {
  std::vector<brev_match> chosen(input.size() + 1, brev_match{0, 0});
  size_t at = 0;
  for (const brev_test::parse_command &c : parse.commands) {
    at += static_cast<size_t>(c.literals);
    if (c.length == 0) break;
    chosen[at] = {static_cast<uint16_t>(c.length), static_cast<uint16_t>(c.offset)};
    at += static_cast<size_t>(c.length);
  }
  EXPECT_EQ(at, input.size());
  brev_compressor writer{};
  writer.flags = BREV_FLAG_BARE_BLOCK;
  bytes out(input.size() + 16);
  const int written =
      brev_write_block_v2(&writer, input.data(), chosen.data(), 0, static_cast<int>(input.size()),
                          out.data(), static_cast<int>(out.size()));
  EXPECT_GE(written, 0);
  out.resize(static_cast<size_t>(std::max(written, 0)));
  return out;
}

TEST(SmallestLevel, WithinHalfAPercentOfTheExhaustiveOptimum) {
  BREV_SKIP_WITHOUT_CORPUS();
  for (const small_input &input : test_set()) {
    SCOPED_TRACE(input.name);
    ASSERT_FALSE(input.data.empty());
    const brev_test::exhaustive_parse optimum = brev_test::find_smallest_parse(input.data, 0, true);

    // The optimum is a real block of exactly its size, which decodes back.
    bytes block = write_parse(input.data, optimum);
    EXPECT_EQ(block.size(), optimum.bytes());
    bytes decoded(input.data.size());
    int version = 2;
    EXPECT_EQ(brev_decompress_inmem(block.data(), decoded.data(), block.size(), decoded.size(),
                                    BREV_FLAG_BARE_BLOCK, &version),
              input.data.size());
    EXPECT_EQ(decoded, input.data);

    const size_t best = bare_size(input.data, BREV_LEVEL_MAX);
    const size_t usual = bare_size(input.data, BREV_LEVEL_DEFAULT);
    EXPECT_GE(best, optimum.bytes());
    EXPECT_GE(usual, optimum.bytes());
    EXPECT_LE(static_cast<double>(best), 1.005 * static_cast<double>(optimum.bytes()))
        << "level 9: " << best << " bytes, the optimum " << optimum.bytes();
    std::printf("%-24s %6zu bytes: default %5zu, best %5zu, optimum %5zu (best +%.2f%%)\n",
                input.name.c_str(), input.data.size(), usual, best, optimum.bytes(),
                100.0 * (static_cast<double>(best) / static_cast<double>(optimum.bytes()) - 1));
  }
}

}  // namespace
