// A parse that weighs a Z80 depacker's T-states (BREV_FLAG_Z80_SPEED): what it trades and what it
// keeps. The T-states are the library's own model of the depackers (brev_get_z80_cost), which
// tests/z80 holds to the emulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes pack(const bytes &data, uint32_t flags) {
  brev_options options{};
  options.flags = BREV_FLAG_BARE_BLOCK | flags;
  bytes packed(data.size() + 6);
  const size_t size = brev_compress_inmem_ex(data.data(), packed.data(), data.size(), packed.size(),
                                             &options, nullptr);
  EXPECT_NE(size, (size_t)-1);
  packed.resize(size == (size_t)-1 ? 0 : size);
  return packed;
}

uint64_t tstates(const bytes &packed, uint32_t flags, int build) {
  brev_z80_cost cost{};
  EXPECT_FALSE(brev_is_error(
      brev_get_z80_cost(packed.data(), packed.size(), flags & BREV_FLAG_REVERSE, build, &cost)));
  return cost.tstates;
}

bytes unpack(bytes packed, size_t size, uint32_t flags) {
  bytes out(size);
  int version = 2;
  EXPECT_EQ(brev_decompress_inmem(packed.data(), out.data(), packed.size(), out.size(),
                                  BREV_FLAG_BARE_BLOCK | flags, &version),
            size);
  return out;
}

// Pieces that stand for a game's data: code, text, a table of numbers.
std::vector<bytes> inputs() {
  std::vector<bytes> pieces;
  for (const char *name : {"calgary/obj2", "calgary/paper1", "calgary/geo"}) {
    bytes file = brev_test::corpus_file(name);
    file.resize(std::min<size_t>(file.size(), 16384));
    pieces.push_back(file);
  }
  return pieces;
}

// Every tier, both directions: the output unpacks to the input, a weight of 0 changes nothing,
// and a weight buys T-states on the tier that it names with bytes.
TEST(Z80Speed, TradesBytesForTheTStatesOfTheTierNamed) {
  BREV_SKIP_WITHOUT_CORPUS();
  for (const bytes &data : inputs()) {
    for (uint32_t reverse : {0u, (uint32_t)BREV_FLAG_REVERSE}) {
      const bytes plain = pack(data, reverse);
      for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
        SCOPED_TRACE(testing::Message()
                     << data.size() << " bytes, reverse " << reverse << ", build " << build);
        EXPECT_EQ(pack(data, reverse | BREV_FLAG_Z80_SPEED(build, 0)), plain);
        const uint32_t flags = reverse | BREV_FLAG_Z80_SPEED(build, 40);
        const bytes fast = pack(data, flags);
        EXPECT_EQ(unpack(fast, data.size(), reverse), data);
        EXPECT_LT(tstates(fast, flags, build), tstates(plain, flags, build) * 98 / 100);
        EXPECT_GT(fast.size(), plain.size());
      }
    }
  }
}

// The levels of the greedy parse have no prices to weigh: the flag leaves their output alone.
TEST(Z80Speed, TheFastestLevelsIgnoreIt) {
  BREV_SKIP_WITHOUT_CORPUS();
  const bytes data = inputs()[1];
  EXPECT_EQ(pack(data, BREV_FLAG_LEVEL(2) | BREV_FLAG_Z80_SPEED(BREV_Z80_TURBO, 40)),
            pack(data, BREV_FLAG_LEVEL(2)));
}

// At level 9 a block small enough for the exact parse is parsed exactly for bits and T-states
// together, so the weight buys T-states there too.
TEST(Z80Speed, TheSmallestLevelWeighsThemToo) {
  BREV_SKIP_WITHOUT_CORPUS();
  bytes data = inputs()[1];
  data.resize(4096);
  const uint32_t best = BREV_FLAG_LEVEL(BREV_LEVEL_MAX);
  const uint32_t flags = best | BREV_FLAG_Z80_SPEED(BREV_Z80_TURBO, 40);
  const bytes fast = pack(data, flags);
  EXPECT_EQ(unpack(fast, data.size(), 0), data);
  EXPECT_LT(tstates(fast, flags, BREV_Z80_TURBO),
            tstates(pack(data, best), flags, BREV_Z80_TURBO) * 97 / 100);
}

}  // namespace
