// Translation speed of quillport on a large SDCC file: the translator's SDCC fixtures
// concatenated to about 10 MB in a temporary folder. Prints, from one run, the speed of the whole
// program (read, rewrite, write), of the line rewrite alone on lines held in memory, and of a plain
// fgets/fputs copy of the same file, the file input and output that bounds the program.
//   quillport_bench [megabytes]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillport_driver.h"
#include "quillport_rewrite.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string sdcc_sources() {
  std::string all;
  std::vector<fs::path> files;
  const fs::path folder = fs::path(BREV_SOURCE_DIR) / "tests/translator/fixtures";
  for (const auto &entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".asm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto &file : files) all += brev_test::read_text_file(file);
  return all;
}

// Best of `runs` timings of `job`, in seconds of CPU time (user and system) of this process, so
// that other work on a shared machine disturbs the figures less than wall-clock time would.
template <typename Job>
double best_seconds(int runs, Job job) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    const double start = brev_test::cpu_seconds();
    job();
    best = std::min(best, brev_test::cpu_seconds() - start);
  }
  return best;
}

void copy_lines(const fs::path &from, const fs::path &to) {
  std::FILE *in = std::fopen(from.c_str(), "r");
  std::FILE *out = std::fopen(to.c_str(), "w");
  static char input_buffer[1 << 16], output_buffer[1 << 16];  // as quillport has them
  std::setvbuf(in, input_buffer, _IOFBF, sizeof input_buffer);
  std::setvbuf(out, output_buffer, _IOFBF, sizeof output_buffer);
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) std::fputs(buffer, out);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string unit = sdcc_sources();
  if (unit.empty()) {
    std::fprintf(stderr, "no SDCC sources found under %s\n", BREV_SOURCE_DIR);
    return 1;
  }
  std::string big;
  while (big.size() < megabytes * 1e6) big += unit;

  const fs::path dir = fs::temp_directory_path() / ("quillport_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path input = dir / "big_module.asm";
  const fs::path output = dir / "big_module.rasm.asm";
  const fs::path copy = dir / "big_module.copy.asm";
  std::ofstream(input, std::ios::binary) << big;

  std::vector<std::string> lines;
  for (size_t at = 0; at < big.size();) {
    const size_t end = std::min(big.find('\n', at) + 1, big.size());
    lines.push_back(big.substr(at, end - at));
    at = end;
  }

  const int runs = 5;
  std::string args[] = {"quillport", "quillport", input.string(), output.string()};
  char *program_argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  const double program = best_seconds(runs, [&] { quillport::quillport_main(4, program_argv); });
  size_t written = 0;
  const double rewrite = best_seconds(runs, [&] {
    quillport::rewrite_state state;
    state.module_name = "big_module_asm";
    written = 0;
    for (const auto &line : lines) {
      if (quillport::keep_line(line)) written += quillport::rewrite_line(line, state).size();
    }
  });
  const double io = best_seconds(runs, [&] { copy_lines(input, copy); });

  const double mb = big.size() / 1e6;
  std::printf("quillport on %.1f MB of SDCC output (%zu lines), best of %d runs, CPU time\n", mb,
              lines.size(), runs);
  std::printf("  %-34s %8.1f MB/s\n", "quillport (read, rewrite, write)", mb / program);
  std::printf("  %-34s %8.1f MB/s\n", "line rewrite only, in memory", mb / rewrite);
  std::printf("  %-34s %8.1f MB/s\n", "fgets/fputs copy (I/O bound)", mb / io);
  std::printf("  quillport / copy speed ratio: %.2f; output %zu bytes (%zu in memory)\n",
              io / program, static_cast<size_t>(fs::file_size(output)), written);
  fs::remove_all(dir);
  return 0;
}
