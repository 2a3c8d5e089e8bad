// The exact parse that weighs a Z80 depacker's T-states: on small inputs its cost is that of a
// search over every parse that prices each whole command through the depackers' model (no run
// classes, no dropped states), its cost is what the written block really costs, and through the
// public calls it never costs more than the other parses at the same weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "brev.h"
#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_z80_speed.h"
#include "tests/support/brev_test_support.h"

namespace {

using brev_test::bytes;

unsigned mode_of(int offset, int repeat_offset) {
  if (offset == repeat_offset) return 7;
  const unsigned negated = (65536u - (unsigned)offset) & 0xffff;
  if (offset <= 32) return (negated & 1) ? 0 : 1;
  if (offset <= 512) return (negated & 0x100) ? 2 : 3;
  if (offset <= 8704) return ((512u - (unsigned)offset) & 0x100) ? 4 : 5;
  return 6;
}

// Nibbles that a command reads: of its run, its offset and its length.
int nibbles_of(int literals, unsigned mode, int length) {
  return (literals >= 3 ? 1 : 0) + (mode < 2 || mode == 4 || mode == 5 ? 1 : 0) +
         (length >= 9 ? 1 : 0);
}

// The least 1000 x bits + weight x T-states of a bare block of `data` over every parse, each
// command priced whole: memoised over (boundary, repeat offset, nibble state).
class oracle {
 public:
  oracle(const bytes &data, int build, bool backward, int64_t weight)
      : data_(data),
        n_((int)data.size()),
        build_(build),
        backward_(backward),
        weight_(weight),
        matches_((size_t)n_ + 1),
        memo_((size_t)(n_ + 1) * (size_t)(n_ + 1) * 2, -1) {
    for (int q = 0; q + 2 <= n_; q++) {
      for (int offset = 1; offset <= q; offset++) {
        int longest = 0;
        while (q + longest < n_ &&
               data[(size_t)(q + longest)] == data[(size_t)(q + longest - offset)])
          longest++;
        if (longest >= 2) matches_[(size_t)q].push_back({offset, longest});
      }
    }
  }

  int64_t best() { return from(0, 0, 0); }

 private:
  int64_t command(int literals, unsigned mode, int length, int pending) const {
    return (int64_t)brev_z80_command_tstates_v2(build_, backward_, (unsigned)literals, mode,
                                                (unsigned)length, pending != 0);
  }

  int64_t from(int p, int rep, int pending) {
    int64_t &memo = memo_[((size_t)p * (size_t)(n_ + 1) + (size_t)rep) * 2 + (size_t)pending];
    if (memo >= 0) return memo;
    const int tail = n_ - p;
    int64_t least = 1000 * (BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(tail) + 8 * tail +
                            BREV_V2_END_OF_DATA_BITS) +
                    weight_ * command(tail, 7, 0, pending);
    for (int q = p; q + 2 <= n_; q++) {
      const int literals = q - p;
      for (const auto &[offset, longest] : matches_[(size_t)q]) {
        const unsigned mode = mode_of(offset, rep);
        for (int length = 2; length <= longest; length++) {
          const int64_t bits = brev_v2_command_bits(literals, offset, rep, length);
          const int64_t cost =
              1000 * bits + weight_ * command(literals, mode, length, pending) +
              from(q + length, offset, pending ^ (nibbles_of(literals, mode, length) & 1));
          least = std::min(least, cost);
        }
      }
    }
    memo = least;
    return least;
  }

  const bytes &data_;
  int n_;
  int build_;
  bool backward_;
  int64_t weight_;
  std::vector<std::vector<std::pair<int, int>>> matches_;  // per position: offset, longest
  std::vector<int64_t> memo_;
};

uint64_t entry_tstates(int build) {
  // The model of an empty block is the entry and the last command: take the last command away.
  const unsigned char empty[] = {0xE7, 0xF0, 0xE8};
  brev_z80_cost cost{};
  EXPECT_FALSE(brev_is_error(brev_get_z80_cost(empty, sizeof empty, 0, build, &cost)));
  return cost.tstates - brev_z80_command_tstates_v2(build, false, 0, 7, 0, false);
}

struct parsed {
  int64_t cost;
  bytes block;
  int64_t bits;
};

parsed parse_exactly(const bytes &data, uint32_t flags) {
  brev_compressor compressor{};
  compressor.flags = flags;
  compressor.min_match_size = 2;
  std::vector<brev_match> chosen(data.size() + 1, brev_match{0, 0});
  parsed p{brev_optimize_exact_z80_v2(&compressor, data.data(), chosen.data(), 0, (int)data.size(),
                                      INT64_MAX / 8),
           bytes(data.size() + 16), 0};
  int literals = 0, rep = 0;
  for (size_t i = 0; i < data.size();) {
    const brev_match &m = chosen[i];
    if (m.length < 2) {
      literals++;
      i++;
      continue;
    }
    p.bits += brev_v2_command_bits(literals, m.offset, rep, m.length);
    rep = m.offset;
    literals = 0;
    i += m.length;
  }
  p.bits += BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(literals) + 8 * literals +
            BREV_V2_END_OF_DATA_BITS;
  const int written = brev_write_block_v2(&compressor, data.data(), chosen.data(), 0,
                                          (int)data.size(), p.block.data(), (int)p.block.size());
  EXPECT_GE(written, 0);
  p.block.resize((size_t)std::max(written, 0));
  return p;
}

std::vector<bytes> small_inputs() {
  std::vector<bytes> inputs;
  inputs.push_back(
      bytes{'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'Q', 'B', 'C', 'Q', 'Z'});
  const size_t size = brev_test::kSlowBuild ? 48 : 96;
  inputs.push_back(brev_test::generate(size, 70, 7));
  inputs.push_back(brev_test::generate(size, 40, 8));
  bytes runs;  // runs, and a repeat offset worth keeping across them
  for (int k = 0; k < (brev_test::kSlowBuild ? 2 : 3); k++) {
    runs.insert(runs.end(), 10 + 7 * k, (unsigned char)('a' + k % 2));
    runs.insert(runs.end(), {'x', 'y', 'z', (unsigned char)k});
  }
  inputs.push_back(runs);
  const bytes text =
      brev_test::read_file(std::string(BREV_SOURCE_DIR) + "/samples/game/assets/story.txt");
  inputs.emplace_back(text.begin(), text.begin() + (std::ptrdiff_t)size);
  const bytes map =
      brev_test::read_file(std::string(BREV_SOURCE_DIR) + "/samples/game/assets/level1.map");
  inputs.emplace_back(map.begin() + 100, map.begin() + 100 + (std::ptrdiff_t)size);
  return inputs;
}

// What the parse takes from the model's shape, on every build and direction, beyond the lengths
// and runs that the small inputs reach: within a run's class each literal adds the same whatever
// the match (or the end of data) after it, a run of 256 or more adds the same for each literal,
// and past 512 a match's length adds the same whatever the rest of the command.
TEST(ExactZ80Parse, TheModelHasTheShapeThatTheParseTakes) {
  for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
    for (bool backward : {false, true}) {
      SCOPED_TRACE(testing::Message() << "build " << build << (backward ? " backward" : ""));
      auto t = [&](int literals, unsigned mode, int length, bool pending) {
        return (int64_t)brev_z80_command_tstates_v2(build, backward, (unsigned)literals, mode,
                                                    (unsigned)length, pending);
      };
      const int64_t per_literal = (t(512, 2, 3, false) - t(256, 2, 3, false)) / 256;
      for (bool pending : {false, true}) {
        for (int literals = 3; literals <= 1200; literals += literals < 300 ? 1 : 37) {
          const int base = literals < 18 ? 3 : literals < 256 ? 18 : 256;
          const int64_t extra = t(literals, 2, 3, pending) - t(base, 2, 3, pending);
          if (base == 256) {
            ASSERT_EQ(extra, per_literal * (literals - 256)) << literals;
          }
          for (unsigned mode = 0; mode < 8; mode++) {
            for (int length : {0, 2, 8, 9, 23, 24, 255, 256, 700}) {
              if (length == 0 && mode != 7) continue;  // the end of data is in the repeat mode
              ASSERT_EQ(t(literals, mode, length, pending) - t(base, mode, length, pending), extra)
                  << literals << " literals, mode " << mode << ", length " << length;
            }
          }
        }
        for (int length = 513; length <= 65535; length += length < 2000 ? 1 : 251) {
          const int64_t beyond = t(0, 2, length, false) - t(0, 2, 512, false);
          for (int literals : {0, 1, 2, 3, 18, 256}) {
            for (unsigned mode = 0; mode < 8; mode++) {
              ASSERT_EQ(t(literals, mode, length, pending) - t(literals, mode, 512, pending),
                        beyond)
                  << literals << " literals, mode " << mode << ", length " << length;
            }
          }
        }
      }
    }
  }
}

// Every build, both directions, a light and a heavy weight: the same optimum as the oracle's,
// and that optimum is what the written block costs on the model and decodes back.
TEST(ExactZ80Parse, FindsTheLeastWeightedCostOfEveryParse) {
  for (const bytes &data : small_inputs()) {
    for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
      for (bool backward : {false, true}) {
        for (int weight : {7, 60, 255}) {
          SCOPED_TRACE(testing::Message()
                       << data.size() << " bytes, build " << build
                       << (backward ? " backward" : " forward") << ", weight " << weight);
          const uint32_t flags = BREV_FLAG_BARE_BLOCK | BREV_FLAG_Z80_SPEED(build, weight) |
                                 (backward ? BREV_FLAG_REVERSE : 0);
          // In reverse mode the library parses the reversed block and stores the result
          // reversed: `data` stands for the reversed block here.
          parsed p = parse_exactly(data, flags);
          EXPECT_EQ(p.cost, oracle(data, build, backward, weight).best());
          bytes expected = data;
          if (backward) {
            std::reverse(p.block.begin(), p.block.end());
            std::reverse(expected.begin(), expected.end());
          }

          brev_z80_cost cost{};
          ASSERT_EQ(brev_get_z80_cost(p.block.data(), p.block.size(), flags & BREV_FLAG_REVERSE,
                                      build, &cost),
                    data.size());
          EXPECT_EQ(p.cost,
                    1000 * p.bits + weight * (int64_t)(cost.tstates - entry_tstates(build)));
          EXPECT_EQ((size_t)(p.bits + 7) / 8, p.block.size());
          bytes decoded(data.size());
          int version = 2;
          EXPECT_EQ(brev_decompress_inmem(p.block.data(), decoded.data(), p.block.size(),
                                          decoded.size(), flags & ~BREV_Z80_WEIGHT_MASK, &version),
                    data.size());
          EXPECT_EQ(decoded, expected);
        }
      }
    }
  }
}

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

// 1000 x 8 x bytes + weight x T-states, of a whole packed block: within 4000 (the padding of a
// last half byte) of what the parse weighed.
int64_t weighed(const bytes &packed, uint32_t flags, int build, int weight) {
  brev_z80_cost cost{};
  EXPECT_FALSE(brev_is_error(
      brev_get_z80_cost(packed.data(), packed.size(), flags & BREV_FLAG_REVERSE, build, &cost)));
  return 8000 * (int64_t)packed.size() + weight * (int64_t)cost.tstates;
}

// At the smallest level a block that fits the exact parse gets it when T-states are weighed: no
// other parse at the same weight (the arrival parse of the default level, the smallest level's
// size-only parse) costs less, and it decodes.
TEST(ExactZ80Parse, NeverCostsMoreThanTheArrivalParse) {
  BREV_SKIP_WITHOUT_CORPUS();
  std::vector<bytes> inputs;
  for (const char *name : {"calgary/obj2", "calgary/paper1", "canterbury/sum"}) {
    bytes file = brev_test::corpus_file(name);
    file.resize(std::min<size_t>(file.size(), brev_test::kSlowBuild ? 512 : 2048));
    inputs.push_back(file);
  }
  if (!brev_test::kSlowBuild) {
    inputs.push_back(
        brev_test::read_file(std::string(BREV_SOURCE_DIR) + "/samples/game/assets/title.scr"));
  }
  const uint32_t best = BREV_FLAG_LEVEL(BREV_LEVEL_MAX);
  for (const bytes &data : inputs) {
    for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
      // One direction per build, in turn: the backward pricing is the forward one's code.
      {
        const uint32_t reverse = build == BREV_Z80_FAST ? BREV_FLAG_REVERSE : 0;
        const int weight = 30;
        SCOPED_TRACE(testing::Message()
                     << data.size() << " bytes, build " << build << ", reverse " << reverse);
        const uint32_t speed = reverse | BREV_FLAG_Z80_SPEED(build, weight);
        bytes exact = pack(data, best | speed);
        const int64_t cost = weighed(exact, speed, build, weight);
        EXPECT_LE(cost, weighed(pack(data, speed), speed, build, weight) + 4000);
        EXPECT_LE(cost, weighed(pack(data, best | reverse), speed, build, weight) + 4000);
        bytes decoded(data.size());
        int version = 2;
        EXPECT_EQ(brev_decompress_inmem(exact.data(), decoded.data(), exact.size(), decoded.size(),
                                        BREV_FLAG_BARE_BLOCK | reverse, &version),
                  data.size());
        EXPECT_EQ(decoded, data);
      }
    }
  }
}

}  // namespace
