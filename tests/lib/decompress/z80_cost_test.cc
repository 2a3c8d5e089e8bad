// brev_get_z80_cost as a call: what it takes and what it refuses, and the depackers' figures
// that the documentation shows. Its figures are held to the emulated Z80 in tests/z80.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/lib/decompress/v2_command_encoder.h"

namespace {

using brev_test::encode_v2_block;
using brev_test::reversed;
using brev_test::text_bytes;
using bytes = std::vector<unsigned char>;

size_t cost_of(const bytes &block, uint32_t flags, int build, brev_z80_cost *cost) {
  return brev_get_z80_cost(block.data(), block.size(), flags, build, cost);
}

TEST(Z80Cost, EveryBuildInBothDirections) {
  const bytes block =
      encode_v2_block({{text_bytes("ABC"), 3, 9}, {text_bytes("Q"), 3, 3}, {}}, true);
  for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
    SCOPED_TRACE(build);
    brev_z80_cost forward{}, backward{};
    EXPECT_EQ(cost_of(block, 0, build, &forward), 16u);
    EXPECT_EQ(cost_of(reversed(block), BREV_FLAG_REVERSE, build, &backward), 16u);
    EXPECT_EQ(forward.output_size, 16u);
    EXPECT_GT(forward.tstates, 16u * 16);  // no depacker copies faster than LDI
    EXPECT_GT(forward.depacker_size, 100u);
    // The same commands, read in the other direction, by the backward build: the figures may
    // differ a little, never by a factor.
    EXPECT_LT(backward.tstates, forward.tstates + forward.tstates / 8);
    EXPECT_GT(backward.tstates + backward.tstates / 8, forward.tstates);
  }
}

// The documentation's figures of the depackers, read from their tables: a file's text, and the
// cells of the table row that starts with a given first cell (empty without one).
std::string read_doc(const std::string &relative) {
  std::ifstream in(std::string(BREV_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> row_cells(const std::string &doc, const std::string &first) {
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| " + first + " |", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(2));
    for (std::string cell; std::getline(row, cell, '|');) {
      const size_t start = cell.find_first_not_of(' ');
      cells.push_back(start == std::string::npos
                          ? std::string()
                          : cell.substr(start, cell.find_last_not_of(' ') + 1 - start));
    }
    return cells;
  }
  return {};
}

// "1,552 + alignment" reads as 1552.
size_t leading_number(const std::string &cell) {
  size_t n = 0;
  for (char c : cell) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

std::string squeezed(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') c = ' ';
    if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
  }
  return out;
}

// The bytes that the README's example of brev --stats gives a build: the second word of its line.
size_t example_size(const std::string &doc, const std::string &name) {
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    size_t bytes_of = 0;
    if (line.rfind("    " + name + " ", 0) == 0 && words >> first >> bytes_of) return bytes_of;
  }
  return 0;
}

// Every size that the READMEs and the manual pages give for a depacker is its built code's (which
// tests/z80 holds brev_get_z80_cost to), and each T-states figure is the same wherever it stands.
TEST(Z80Cost, TheDocumentationShowsTheDepackersFigures) {
  const std::string readme = read_doc("README.md");
  const std::string z80_readme = read_doc("z80/README.md");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(z80_readme.empty());
  const bytes block = encode_v2_block({{text_bytes("ABC"), 3, 9}, {}}, true);
  const char *names[] = {"small", "fast", "turbo"};
  std::string byte_cells[3];
  std::string small_sizes;
  for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
    std::string pair;
    size_t sizes_of[2] = {0, 0};
    for (const bool backward : {false, true}) {
      const std::string name = std::string("unpack_") + (backward ? "bwd_" : "fwd_") + names[build];
      SCOPED_TRACE(name);
      brev_z80_cost cost{};
      ASSERT_FALSE(brev_is_error(cost_of(backward ? reversed(block) : block,
                                         backward ? BREV_FLAG_REVERSE : 0, build, &cost)));
      const auto table = row_cells(readme, "`" + name + "`");
      const auto z80_table = row_cells(z80_readme, "`" + name + ".asm`");
      ASSERT_EQ(table.size(), 3u);
      ASSERT_EQ(z80_table.size(), 5u);
      EXPECT_EQ(leading_number(table[1]), cost.depacker_size);
      EXPECT_EQ(leading_number(z80_table[3]), cost.depacker_size);
      EXPECT_EQ(table[2], z80_table[4]) << "T-states per byte";
      pair += (backward ? " / " : "") + table[1];
      sizes_of[backward] = cost.depacker_size;
      if (!backward) {
        // The choosing table shows the forward figures.
        const auto t_states = row_cells(readme,
                                        "T-states per output byte, text / binary / "
                                        "graphics (forward)");
        ASSERT_EQ(t_states.size(), 5u);
        EXPECT_EQ(t_states[1 + build], table[2]);
        EXPECT_EQ(example_size(readme, names[build]), cost.depacker_size) << "brev --stats";
      }
    }
    byte_cells[build] = pair;
    if (build == BREV_Z80_SMALL) {
      small_sizes = std::to_string(sizes_of[0]) + " or " + std::to_string(sizes_of[1]);
    }
  }
  const auto sizes = row_cells(readme, "Depacker bytes (forward / backward)");
  ASSERT_EQ(sizes.size(), 5u);
  for (int build = 0; build < 3; build++) {
    EXPECT_EQ(sizes[1 + build].substr(0, byte_cells[build].size()), byte_cells[build]);
  }
  // The packed tape's prose names the small builds.
  const std::string small = "small depacker (" + small_sizes + " bytes)";
  EXPECT_NE(squeezed(readme).find(small), std::string::npos) << small;
  EXPECT_NE(squeezed(read_doc("docs/man/quillport-tape.1")).find(small), std::string::npos)
      << small;
}

TEST(Z80Cost, RefusesWhatNoDepackerReads) {
  const bytes good = encode_v2_block({{text_bytes("ABC"), 3, 9}, {}}, true);
  brev_z80_cost cost{};
  const std::vector<bytes> damaged = {
      {},                                    // no block
      bytes(good.begin(), good.end() - 1),   // the end-of-data marker cut short
      {0xE7, 0xF0, 0xE8, 0x00},              // bytes after the end of data
      {0x08, 0x41},                          // a framed block's last command: no end marker
      {0xE0, 0xE7, 0xF0, 0xE8},              // a repeat match before any match
      {0x1F, 0xF0, 0xEE, 0x41, 0x42, 0x43},  // 238 after a literal nibble 15
      {0xE7, 0xF0, 0xEA},                    // 234 after a length nibble 15
      {0x18, 0x50, 0x41},                    // literals past the end of the block
  };
  for (const bytes &block : damaged) {
    SCOPED_TRACE(testing::PrintToString(block));
    EXPECT_EQ(brev_get_error_code(
                  brev_get_z80_cost(block.data(), block.size(), 0, BREV_Z80_SMALL, &cost)),
              BREV_ERROR_DAMAGED);
  }
  EXPECT_EQ(brev_get_error_code(cost_of(good, 0, 3, &cost)), BREV_ERROR_ARGUMENT);
  EXPECT_EQ(brev_get_error_code(cost_of(good, 0, -1, &cost)), BREV_ERROR_ARGUMENT);
  EXPECT_EQ(brev_get_error_code(cost_of(good, 0, BREV_Z80_FAST, nullptr)), BREV_ERROR_ARGUMENT);
  EXPECT_EQ(brev_get_error_code(brev_get_z80_cost(nullptr, 3, 0, BREV_Z80_FAST, &cost)),
            BREV_ERROR_ARGUMENT);
}

}  // namespace
