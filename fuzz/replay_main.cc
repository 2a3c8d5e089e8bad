// Replays fuzz inputs without libFuzzer: every file named on the command line, or every file of
// every folder named there, goes once through LLVMFuzzerTestOneInput. CTest runs it over the
// committed seed corpora so that each normal and sanitizer build exercises the fuzz targets.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_target.h"

static void replay_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // A fresh heap copy of exactly the input's size lets the sanitizer see any overread.
  std::vector<uint8_t> copy(bytes);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

int main(int argc, char **argv) {
  size_t count = 0;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto &entry : std::filesystem::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) {
          replay_file(entry.path());
          count++;
        }
      }
    } else {
      replay_file(arg);
      count++;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
