// brev_get_z80_cost as a call: what it takes and what it refuses. Its figures are held to the
// emulated Z80 in tests/z80.
#include <gtest/gtest.h>

#include <cstdint>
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
