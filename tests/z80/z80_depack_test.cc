// The Z80 depackers of z80/, run on an emulated Z80 (tests/support/z80_routine.h). Every run must
// return, reproduce the original exactly, leave DE where the routine's contract says, and touch
// no memory outside the packed block, the destination and the stack.
//
// The layout boundaries come from blocks written by the test encoder from command lists, so
// that each form is sure to appear; corpus pieces, generated data and in-place unpacking use the
// library's compressor, which also gives the safe distance.
#include "tests/support/z80_depack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/lib/decompress/v2_command_encoder.h"
#include "tests/support/brev_test_support.h"
#include "tests/support/z80_routine.h"

namespace brev_z80 {
namespace {

using brev_test::v2_command;

// ---------------------------------------------------------------------------------------------
// The harness itself

// LD BC,n; LDIR; RET. The Z80 manual gives LDIR 21 T-states per repeated byte and 16 for the
// last one, LD BC,nn 10 and RET 10.
std::vector<uint8_t> ldir_routine(int n) {
  return {0x01, (uint8_t)(n & 0xFF), (uint8_t)(n >> 8), 0xED, 0xB0, 0xC9};
}

TEST(Z80Machine, LdirTakesTheTStatesOfTheManual) {
  routine_machine machine;
  for (int n : {1, 2, 100, 1000}) {
    SCOPED_TRACE(n);
    machine.reset(ldir_routine(n));
    std::vector<uint8_t> source(n);
    for (int i = 0; i < n; i++) source[i] = (uint8_t)(i * 7 + 1);
    machine.load(0x1000, source);
    machine.allow_read({0x1000, 0x1000 + (uint32_t)n});
    machine.allow_write({0x8000, 0x8000 + (uint32_t)n});
    const run_result run = machine.call(0, 0x1000, 0x8000, 1'000'000);
    ASSERT_TRUE(run.returned);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.tstates, (uint64_t)(10 + 21 * (n - 1) + 16 + 10));
    EXPECT_EQ(run.de, 0x8000 + n);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), machine.memory() + 0x8000));
  }
}

TEST(Z80Machine, ReportsAccessesOutsideThePermittedRanges) {
  routine_machine machine;
  machine.reset(ldir_routine(16));
  machine.allow_read({0x1000, 0x1010});
  machine.allow_write({0x8000, 0x800F});  // one byte short
  run_result run = machine.call(0, 0x1000, 0x8000, 1'000'000);
  EXPECT_TRUE(run.returned);
  EXPECT_EQ(run.fault.rfind("write at 0x800F", 0), 0u) << run.fault;

  machine.reset(ldir_routine(16));
  machine.allow_read({0x1001, 0x1010});  // first byte not readable
  machine.allow_write({0x8000, 0x8010});
  run = machine.call(0, 0x1000, 0x8000, 1'000'000);
  EXPECT_EQ(run.fault.rfind("read at 0x1000", 0), 0u) << run.fault;

  machine.reset({0x18, 0xFE});  // JR $: never returns
  run = machine.call(0, 0, 0, 10'000);
  EXPECT_FALSE(run.returned);
}

// ---------------------------------------------------------------------------------------------
// Depackers

class DepackerTest : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    for (depacker_info &d : load_depackers()) {
      if (d.name == GetParam()) depacker_ = std::move(d);
    }
    ASSERT_FALSE(depacker_.code.empty()) << GetParam() << ".bin was not assembled";
  }

  // Unpacks a block built from `commands`. A backward depacker reads them as the commands of
  // the reversed data, stored reversed, as reverse mode writes them.
  void check_commands(const std::vector<v2_command> &commands) {
    std::vector<uint8_t> packed = brev_test::encode_v2_block(commands, true);
    std::vector<uint8_t> expected = brev_test::expand_v2_commands(commands);
    if (depacker_.backward) {
      packed = brev_test::reversed(packed);
      expected = brev_test::reversed(expected);
    }
    check(packed, expected, separate_placement(packed.size(), expected.size()));
  }

  depack_result check(const std::vector<uint8_t> &packed, const std::vector<uint8_t> &expected,
                      placement_plan placement) {
    depack_result r = run_depacker(machine_, depacker_, packed, expected.size(), placement);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(model_tstates(depacker_, packed), r.run.tstates) << "the model of the code";
    if (r.output != expected) {
      size_t at = 0;
      while (at < expected.size() && r.output[at] == expected[at]) at++;
      ADD_FAILURE() << "output differs from byte " << at << " of " << expected.size();
    }
    return r;
  }

  depacker_info depacker_;
  routine_machine machine_;
};

TEST_P(DepackerTest, WorkedExampleAndLiteralOnlyBlocks) {
  using brev_test::text_bytes;
  check_commands({{text_bytes("ABC"), 3, 9}, {text_bytes("Q"), 3, 3}, {text_bytes("Z")}});
  std::mt19937 rng(1);
  for (int n : {0, 1, 2, 3, 5, 17, 18, 255, 256, 1000}) {
    SCOPED_TRACE(n);
    check_commands({{brev_test::random_bytes(rng, (size_t)n)}});
  }
}

TEST_P(DepackerTest, LiteralRunsAcrossTheirLayoutBoundaries) {
  std::mt19937 rng(2);
  for (int n : {0, 1, 2, 3, 4, 16, 17, 18, 19, 254, 255, 256, 257, 4000}) {
    SCOPED_TRACE(n);
    // The run both in a match command and in the last command.
    check_commands({{brev_test::random_bytes(rng, 40), 7, 5},
                    {brev_test::random_bytes(rng, (size_t)n), 3, 4},
                    {brev_test::random_bytes(rng, (size_t)n)}});
  }
}

TEST_P(DepackerTest, MatchLengthsAcrossTheirLayoutBoundaries) {
  std::mt19937 rng(3);
  for (int m : {2, 3, 8, 9, 10, 22, 23, 24, 25, 254, 255, 256, 257, 5000}) {
    SCOPED_TRACE(m);
    check_commands(
        {{brev_test::random_bytes(rng, 40), 5, m}, {brev_test::random_bytes(rng, 1), 3, m}, {}});
  }
}

// Every offset class with both values of its Z bit, first written out and then repeated with
// and without literals in between.
TEST_P(DepackerTest, EveryOffsetFormAndTheRepeatForm) {
  std::mt19937 rng(4);
  for (int o : {1,   2,   3,   16,  17,   31,   32,   33,   34,   100,  255,   256,  257,
                511, 512, 513, 514, 1000, 4000, 8703, 8704, 8705, 8706, 20000, 40000}) {
    SCOPED_TRACE(o);
    check_commands({{brev_test::random_bytes(rng, 64), 64, o + 2},  // enough output for offset o
                    {brev_test::random_bytes(rng, 1), o, 9},
                    {{}, o, 2},
                    {brev_test::random_bytes(rng, 5), o, 30},
                    {brev_test::random_bytes(rng, 1), 1, 3},
                    {brev_test::random_bytes(rng, 2), o, 4},
                    {brev_test::random_bytes(rng, 1)}});
  }
}

// Random command lists mix every form, so nibble bytes are opened and closed by every pair of
// fields of neighbouring commands.
TEST_P(DepackerTest, RandomCommandLists) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<v2_command> commands;
    size_t produced = 0;
    while (produced < 12000) {
      v2_command c;
      const uint32_t r = rng() % 100;
      const size_t literals = r < 30 ? 0 : r < 80 ? rng() % 18 : r < 95 ? rng() % 60 : rng() % 600;
      c.literals = brev_test::random_bytes(rng, produced == 0 ? literals + 1 : literals);
      produced += c.literals.size();
      const int offset_class = (int)(rng() % 5);
      const int limits[] = {32, 512, 8704, 65535, 65535};
      int offset = 1 + (int)(rng() % (uint32_t)std::min<size_t>(limits[offset_class], produced));
      if (offset_class == 4 && !commands.empty()) offset = commands.back().offset;
      c.offset = offset;
      const uint32_t l = rng() % 100;
      c.length = 2 + (int)(l < 60   ? rng() % 8
                           : l < 90 ? rng() % 30
                           : l < 98 ? rng() % 300
                                    : rng() % 3000);
      produced += (size_t)c.length;
      commands.push_back(std::move(c));
    }
    commands.push_back({brev_test::random_bytes(rng, rng() % 20)});
    check_commands(commands);
  }
}

// ---------------------------------------------------------------------------------------------
// With the library's compressor

std::vector<std::vector<uint8_t>> generated_inputs() {
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back(std::vector<uint8_t>(24576, 'a'));  // one run
  std::vector<uint8_t> runs;
  while (runs.size() < 20000) runs.insert(runs.end(), 1 + rng() % 300, (uint8_t)rng());
  inputs.push_back(runs);
  for (size_t period : {2, 3, 7, 33, 500, 9000}) {
    std::vector<uint8_t> v(20000);
    const std::vector<uint8_t> unit = brev_test::random_bytes(rng, period);
    for (size_t i = 0; i < v.size(); i++) v[i] = unit[i % period];
    inputs.push_back(v);
  }
  inputs.push_back(brev_test::random_bytes(rng, 20000));
  std::vector<uint8_t> mixed = brev_test::random_bytes(rng, 20000);  // random with copies of itself
  for (size_t i = 0; i < 2000; i++) {
    const size_t len = 3 + rng() % 40, from = rng() % 10000, to = 10000 + rng() % 9000;
    std::copy_n(mixed.begin() + (std::ptrdiff_t)from, len, mixed.begin() + (std::ptrdiff_t)to);
  }
  inputs.push_back(mixed);
  return inputs;
}

// What the routines' headers promise, the caller's return address included.
constexpr uint32_t kMaxStackBytes = 8;

// Every build of one direction on blocks from the compressor, packed once for the two of them.
class PackedBlockTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (depacker_info &d : load_depackers()) {
      if (d.backward == GetParam()) depackers_.push_back(std::move(d));
    }
    ASSERT_EQ(depackers_.size(), 3u);
  }

  // Unpacks `data` apart and in place at the safe distance with each build. False while the
  // compressor is not available.
  bool check(const std::vector<uint8_t> &data, const std::string &name, int level = 0,
             uint32_t more_flags = 0) {
    std::vector<uint8_t> packed;
    int safe_distance = 0;
    if (!pack_bare_block(data, GetParam(), &packed, &safe_distance, level, more_flags))
      return false;
    for (const depacker_info &d : depackers_) {
      SCOPED_TRACE(d.name);
      const placement_plan apart = separate_placement(packed.size(), data.size());
      const placement_plan in_place =
          in_place_placement(d.backward, packed.size(), data.size(), safe_distance);
      double speed = 0;
      for (const placement_plan &placement : {apart, in_place}) {
        const depack_result r = run_depacker(machine_, d, packed, data.size(), placement);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.output == data) << "wrong output";
        EXPECT_LE(r.run.stack_bytes, kMaxStackBytes);
        EXPECT_EQ(model_tstates(d, packed), r.run.tstates) << "the model of the code";
        brev_z80_cost cost{};
        brev_get_z80_cost(packed.data(), packed.size(), d.backward ? BREV_FLAG_REVERSE : 0, d.build,
                          &cost);
        EXPECT_EQ(cost.depacker_size, d.code.size());
        EXPECT_EQ(cost.output_size, data.size());
        speed = (double)r.run.tstates / (double)std::max<size_t>(data.size(), 1);
      }
      std::printf("%-18s %-24s %6zu -> %6zu bytes, safe distance %5d, %6.2f T/byte\n",
                  d.name.c_str(), name.c_str(), data.size(), packed.size(), safe_distance, speed);
    }
    return true;
  }

  std::vector<depacker_info> depackers_;
  routine_machine machine_;
};

TEST_P(PackedBlockTest, GeneratedData) {
  int index = 0;
  for (const std::vector<uint8_t> &data : generated_inputs()) {
    if (!check(data, "generated " + std::to_string(index++))) {
      GTEST_SKIP() << "the compressor is not available yet";
    }
  }
}

// A piece of up to 24 KiB from every corpus file.
TEST_P(PackedBlockTest, CorpusPieces) {
  BREV_SKIP_WITHOUT_CORPUS();
  for (const std::string &file : brev_test::corpus_files()) {
    SCOPED_TRACE(file);
    for (const std::vector<uint8_t> &data :
         corpus_pieces(std::string(BREV_CORPUS_DIR) + "/" + file, 24576, 1)) {
      if (!check(data, file)) GTEST_SKIP() << "the compressor is not available yet";
    }
  }
}

// The sample game's assets, as it packs them (the model is held to these in particular).
TEST_P(PackedBlockTest, SampleGameAssets) {
  const std::string folder = std::string(BREV_SOURCE_DIR) + "/samples/game/assets";
  for (const std::string &name : brev_test::file_names(folder)) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) continue;
    SCOPED_TRACE(name);
    if (!check(brev_test::read_file(folder + "/" + name), name)) {
      GTEST_SKIP() << "the compressor is not available yet";
    }
  }
}

// Every compression level writes blocks that every build unpacks, apart and in place at the
// safe distance that the level's writer reports.
TEST_P(PackedBlockTest, EveryLevelOnTheSampleGameAssets) {
  const std::string folder = std::string(BREV_SOURCE_DIR) + "/samples/game/assets";
  for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
    for (const std::string &name : brev_test::file_names(folder)) {
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) continue;
      SCOPED_TRACE(name + " at level " + std::to_string(level));
      ASSERT_TRUE(check(brev_test::read_file(folder + "/" + name),
                        name + " -" + std::to_string(level), level));
    }
  }
}

// The smallest level's exact parse that weighs a build's T-states writes blocks that every build
// unpacks, apart and in place, and the model counts their T-states exactly: on the sample game's
// assets and pieces of a binary and a text, weighted for each build in turn.
TEST_P(PackedBlockTest, ExactSpeedParse) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  const std::string folder = std::string(BREV_SOURCE_DIR) + "/samples/game/assets";
  for (const char *name : {"level1.map", "story.txt", "tiles.bin", "title.scr"})
    inputs.emplace_back(name, brev_test::read_file(folder + "/" + name));
  // A third of the screen, its runs without the time of all of them.
  std::vector<uint8_t> &screen = inputs.back().second;
  screen = std::vector<uint8_t>(screen.begin() + 2048, screen.begin() + 4352);
  if (brev_test::has_corpus()) {
    for (const char *file : {"calgary/obj2", "calgary/paper1"}) {
      inputs.emplace_back(file,
                          corpus_pieces(std::string(BREV_CORPUS_DIR) + "/" + file, 4096, 1)[0]);
    }
  }
  for (int build : {BREV_Z80_SMALL, BREV_Z80_FAST, BREV_Z80_TURBO}) {
    for (const auto &[name, data] : inputs) {
      SCOPED_TRACE(name + ", weighted for build " + std::to_string(build));
      ASSERT_TRUE(check(data, name + " --z80-speed " + std::to_string(build) + ":40",
                        BREV_LEVEL_MAX, BREV_FLAG_Z80_SPEED(build, 40)));
    }
  }
}

// A block compressed with a prefix copies from it where the target keeps it: right before the
// destination for the forward depackers, right after its end for the backward ones (where the
// library's reverse mode takes the prefix's first bytes as history). Two related "levels": the
// second is the first with a byte changed every 50.
TEST_P(PackedBlockTest, PrefixIsReadFromBesideTheDestination) {
  std::mt19937 rng(11);
  std::vector<uint8_t> level = brev_test::random_bytes(rng, 3000);
  for (size_t i = 0; i < 3000; i++) {  // tiles repeat inside a level too
    const size_t len = 4 + rng() % 12, from = rng() % 1500, to = 1500 + rng() % 1400;
    std::copy_n(level.begin() + (std::ptrdiff_t)from, len, level.begin() + (std::ptrdiff_t)to);
  }
  std::vector<uint8_t> next = level;
  for (size_t i = 0; i < next.size(); i += 50) next[i] = (uint8_t)(next[i] + 1);

  brev_options options{};
  options.flags = BREV_FLAG_BARE_BLOCK | (GetParam() ? BREV_FLAG_REVERSE : 0);
  options.prefix = level.data();
  options.prefix_size = level.size();
  std::vector<uint8_t> packed(next.size() + 6);
  const size_t size = brev_compress_inmem_ex(next.data(), packed.data(), next.size(), packed.size(),
                                             &options, nullptr);
  ASSERT_NE(size, (size_t)-1);
  packed.resize(size);
  ASSERT_LT(packed.size(), next.size() / 4) << "the prefix is not used";
  for (const depacker_info &d : depackers_) {
    SCOPED_TRACE(d.name);
    const placement_plan apart = separate_placement(packed.size() + level.size(), next.size());
    const placement_plan placement{apart.packed_at, apart.output_at + (uint32_t)level.size()};
    const depack_result r = run_depacker(machine_, d, packed, next.size(), placement, level);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.output == next) << "wrong output";
    // Without the prefix beside it, the depacker reads outside what it may.
    EXPECT_NE(run_depacker(machine_, d, packed, next.size(), placement).error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Z80, PackedBlockTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Backward" : "Forward");
                         });

INSTANTIATE_TEST_SUITE_P(Z80, DepackerTest,
                         testing::Values("unpack_fwd_small", "unpack_fwd_fast", "unpack_fwd_turbo",
                                         "unpack_bwd_small", "unpack_bwd_fast", "unpack_bwd_turbo"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace brev_z80
