// The medians of T-states per output byte that the READMEs' depacker tables show, recomputed over
// the pieces that z80_depack_bench measures them on. The library's model of the depackers' code
// gives each run's T-states without the emulator (z80_depack_test holds the two equal on every
// block), so a change to a depacker, to the compressor's default output or to the benchmark's
// pieces that moves a figure fails here until the tables are brought up to date from the
// benchmark.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/z80/depack_pieces.h"
#include "brev.h"
#include "tests/support/brev_test_support.h"
#include "tests/support/z80_depack.h"

namespace {

using brev_z80_bench::median;
using brev_z80_bench::piece_group;

// The last cell of the table row whose first cell is `first`; empty when no row starts so.
std::string last_cell(const std::string &doc, const std::string &first) {
  const std::string start = "| " + first + " |";
  size_t at = doc.rfind("\n" + start);
  if (at == std::string::npos) return {};
  at++;
  const std::string line = doc.substr(at, doc.find('\n', at) - at);
  const size_t close = line.find_last_not_of(" |");
  const size_t open = line.rfind('|', close);
  if (close == std::string::npos || open == std::string::npos) return {};
  const size_t from = line.find_first_not_of(' ', open + 1);
  return line.substr(from, close + 1 - from);
}

TEST(Z80DepackFigures, TheReadmesShowTheMediansOfTheBenchmarkPieces) {
  BREV_SKIP_WITHOUT_CORPUS();
  const char *directions[] = {"fwd", "bwd"};
  const char *builds[] = {"small", "fast", "turbo"};
  // [direction][build][group]: T-states per output byte of every piece of the group.
  std::vector<double> speeds[2][3][3];
  for (const std::string &file : brev_test::corpus_files()) {
    const piece_group group = brev_z80_bench::group_of(file);
    if (group == piece_group::other) continue;
    for (const std::vector<uint8_t> &piece : brev_z80::corpus_pieces(
             std::string(BREV_CORPUS_DIR) + "/" + file, brev_z80_bench::kPieceSize,
             brev_z80_bench::kDocumentedPiecesPerFile)) {
      for (int backward = 0; backward < 2; backward++) {
        std::vector<uint8_t> block;
        int safe_distance = 0;
        ASSERT_TRUE(brev_z80::pack_bare_block(piece, backward != 0, &block, &safe_distance))
            << file;
        for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
          brev_z80_cost cost{};
          ASSERT_EQ(brev_get_z80_cost(block.data(), block.size(), backward ? BREV_FLAG_REVERSE : 0,
                                      build, &cost),
                    piece.size())
              << file;
          speeds[backward][build][(int)group].push_back((double)cost.tstates /
                                                        (double)piece.size());
        }
      }
    }
  }
  const std::string readme = brev_test::read_text_file(std::string(BREV_SOURCE_DIR) + "/README.md");
  const std::string z80_readme =
      brev_test::read_text_file(std::string(BREV_SOURCE_DIR) + "/z80/README.md");
  for (int backward = 0; backward < 2; backward++) {
    for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
      const std::string name = std::string("unpack_") + directions[backward] + "_" + builds[build];
      SCOPED_TRACE(name);
      const std::vector<double> *of = speeds[backward][build];
      ASSERT_FALSE(of[0].empty() || of[1].empty() || of[2].empty());
      char figures[64];
      std::snprintf(figures, sizeof figures, "%.1f / %.1f / %.1f", median(of[0]), median(of[1]),
                    median(of[2]));
      EXPECT_EQ(last_cell(readme, "`" + name + "`"), figures) << "README.md";
      EXPECT_EQ(last_cell(z80_readme, "`" + name + ".asm`"), figures) << "z80/README.md";
    }
  }
}

}  // namespace
