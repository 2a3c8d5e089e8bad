// Match finder time for one 64 KiB block with 64 KiB of history, on text, binary, runs,
// periodic data and random bytes, and the peak memory of one format-2 context.
//
//   bench_matchfinder [--rounds N] [file ...]
//
// Files are named relative to the corpus folder. Each one fills a 128 KiB window (repeated
// from its start when shorter: the files of 100,000 bytes repeat at a distance beyond the
// reach of an offset, so nothing new becomes matchable). The time is the best of N rounds of
// brev_build_suffix_array, brev_skip_matches and brev_find_all_matches, as the block
// compression step runs them (wall clock, and processor time of the thread in brackets, which
// a busy machine inflates less); beside it stands a bare libdivsufsort call on the same window,
// measured in the same run, and the ratio of the two. The last lines give the slowest file's
// time over the fastest one's, and the peak resident memory of one format-2 context with every
// table touched.
#include <divsufsort.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "compress/brev_compress_internal.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kHistory = 65536, kBlock = 65536;

const char *const kDefaultFiles[] = {"canterbury/alice29.txt", "calgary/obj2", "artificial/aaa.txt",
                                     "artificial/alphabet.txt", "artificial/random.txt"};

bool read_window(const std::string &name, std::vector<unsigned char> *window) {
  const std::string path = std::string(BREV_CORPUS_DIR) + "/" + name;
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<unsigned char> bytes(kHistory + kBlock);
  const size_t size = fread(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  if (size == 0) return false;
  for (size_t i = size; i < bytes.size(); i++) bytes[i] = bytes[i - size];
  *window = bytes;
  return true;
}

double milliseconds_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Processor time of this thread: on a shared machine it counts only the time this program ran.
double thread_milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long peak_rss_kib() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) files.assign(std::begin(kDefaultFiles), std::end(kDefaultFiles));

  const long rss_before = peak_rss_kib();
  brev_compressor compressor;
  if (brev_compressor_init(&compressor, BREV_WINDOW_SIZE, 3, 2, 0) != 0) {
    fprintf(stderr, "cannot set up a context\n");
    return 1;
  }
  std::vector<int32_t> bare_suffixes(kHistory + kBlock);

  printf("%-26s %10s %10s %14s %8s\n", "file (64 KiB + 64 KiB)", "finder ms", "(cpu ms)",
         "divsufsort ms", "ratio");
  double fastest = 1e30, slowest = 0;
  for (const std::string &name : files) {
    std::vector<unsigned char> window;
    if (!read_window(name, &window)) {
      printf("%-26s %12s\n", name.c_str(), "unreadable");
      continue;
    }
    double finder = 1e30, finder_cpu = 1e30, sort = 1e30;
    for (int round = 0; round < rounds; round++) {
      clock_type::time_point start = clock_type::now();
      divsufsort(window.data(), bare_suffixes.data(), (int)window.size());
      sort = std::min(sort, milliseconds_since(start));

      start = clock_type::now();
      const double cpu_start = thread_milliseconds();
      if (brev_build_suffix_array(&compressor, window.data(), (int)window.size()) != 0) {
        fprintf(stderr, "suffix array failed\n");
        return 1;
      }
      brev_skip_matches(&compressor, 0, kHistory);
      brev_find_all_matches(&compressor, 64, kHistory, kHistory + kBlock);
      finder = std::min(finder, milliseconds_since(start));
      finder_cpu = std::min(finder_cpu, thread_milliseconds() - cpu_start);
    }
    fastest = std::min(fastest, finder);
    slowest = std::max(slowest, finder);
    printf("%-26s %10.2f %10.2f %14.2f %8.2f\n", name.c_str(), finder, finder_cpu, sort,
           finder / sort);
  }
  if (slowest > 0) printf("slowest / fastest: %.2f\n", slowest / fastest);

  // Touch every table once, as compressing a block does, so that all of it is resident.
  memset(compressor.pos_scratch_a, 0, BREV_WINDOW_SIZE * sizeof(int32_t));
  memset(compressor.pos_scratch_b, 0, BREV_WINDOW_SIZE * sizeof(int32_t));
  memset(compressor.finder_stack, 0, 32772);
  memset(compressor.match_table, 0, (size_t)BREV_BLOCK_SIZE * 64 * sizeof(brev_match));
  memset(compressor.best_match, 0, BREV_BLOCK_SIZE * sizeof(brev_match));
  memset(compressor.alt_best_match, 0, BREV_BLOCK_SIZE * sizeof(brev_match));
  memset(compressor.arrivals, 0, (size_t)(BREV_BLOCK_SIZE + 1) * 32 * sizeof(brev_arrival));
  memset(compressor.aux_4k, 0, 4096);
  memset(compressor.pair_first, 0, 65536 * sizeof(int32_t));
  memset(compressor.pair_next, 0, BREV_BLOCK_SIZE * sizeof(int32_t));
  const long rss_after = peak_rss_kib();
  printf("peak RSS: %.1f MiB before the context, %.1f MiB with it (%.1f MiB for the context)\n",
         rss_before / 1024.0, rss_after / 1024.0, (rss_after - rss_before) / 1024.0);
  brev_compressor_destroy(&compressor);
  return 0;
}
