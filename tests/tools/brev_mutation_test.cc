// Damaged files must not decode as valid: random bit flips in files that the brev tool wrote,
// each tried with `brev -t` and `brev -d`. A flip is rejected when both exit with 1; it must never
// decode with exit 0 to bytes other than the original, and the two commands must agree.
//
// 1,000 mutations for each file: 700 of a single bit and 300 of 2 to 8 bits, at random places.
// The figures are printed so that a run shows the rejection rate, not only pass or fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/lib/brev_inmem_test_util.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using brev_test::bytes;

const char *const kBrev = BREV_BINARY_DIR "/tools/brev";

// Runs brev with ARGS, standard input /dev/null, standard output to `out` (or /dev/null) and
// standard error to /dev/null; returns its exit status, or -1 if it did not exit normally.
// posix_spawn, not a shell: several thousand runs.
int run_brev(const std::vector<std::string> &args, const std::string &out = "/dev/null") {
  std::vector<char *> argv{const_cast<char *>(kBrev)};
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kBrev, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct mutation_figures {
  int tried = 0;
  int rejected = 0;       // both commands exit 1
  int wrong_output = 0;   // -d exits 0 with bytes other than the original
  int disagreements = 0;  // -t and -d differ in their verdict
};

mutation_figures mutate_and_check(const fs::path &folder, const bytes &original,
                                  const bytes &packed, uint32_t seed) {
  std::mt19937 random(seed);
  mutation_figures figures;
  const fs::path damaged = folder / "damaged.brev";
  const fs::path decoded = folder / "decoded";
  for (int i = 0; i < 1000; i++) {
    bytes copy = packed;
    const int flips = i < 700 ? 1 : std::uniform_int_distribution<int>(2, 8)(random);
    std::uniform_int_distribution<size_t> bit(0, packed.size() * 8 - 1);
    for (int f = 0; f < flips; f++) {
      const size_t at = bit(random);
      copy[at / 8] ^= static_cast<unsigned char>(1u << (at % 8));
    }
    if (copy == packed) copy[0] ^= 1;  // flips that cancel out still damage the file
    brev_test::write_file(damaged, copy);
    const int tested = run_brev({"-t", damaged.string()});
    const int unpacked = run_brev({"-d", "-c", damaged.string()}, decoded.string());
    figures.tried++;
    if (tested != 0 && tested != 1) ADD_FAILURE() << "brev -t ended abnormally, mutation " << i;
    if (unpacked != 0 && unpacked != 1) ADD_FAILURE() << "brev -d ended abnormally, mutation " << i;
    if (tested == 1 && unpacked == 1) figures.rejected++;
    if ((tested == 0) != (unpacked == 0)) figures.disagreements++;
    if (unpacked == 0 && brev_test::read_file(decoded) != original) figures.wrong_output++;
  }
  return figures;
}

class BrevMutations : public testing::Test {
 protected:
  fs::path root_;
  void SetUp() override {
    root_ = brev_test::make_scratch_folder(testing::TempDir(), "brev_mutation");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }

  void check(const char *what, const bytes &original, uint32_t seed) {
    const fs::path input = root_ / "input";
    const fs::path packed = root_ / "input.brev";
    brev_test::write_file(input, original);
    ASSERT_EQ(run_brev({"-f", "-o", packed.string(), input.string()}), 0);
    const mutation_figures f =
        mutate_and_check(root_, original, brev_test::read_file(packed), seed);
    std::printf(
        "%s (%zu bytes packed): %d of %d mutations rejected (%.1f%%), %d decoded to wrong "
        "bytes with exit 0, -t and -d disagree on %d\n",
        what, brev_test::read_file(packed).size(), f.rejected, f.tried,
        100.0 * f.rejected / f.tried, f.wrong_output, f.disagreements);
    EXPECT_GE(f.rejected * 1000, f.tried * 999);
    EXPECT_EQ(f.wrong_output, 0);
    EXPECT_EQ(f.disagreements, 0);
  }
};

TEST_F(BrevMutations, FramedTextIsRejected) {
  check("framed text", brev_test::generate(80000, 70, 11), 1);
}

TEST_F(BrevMutations, RawStoredDataIsRejected) {
  check("data stored raw", brev_test::generate(6000, 0, 12), 2);
}

}  // namespace
