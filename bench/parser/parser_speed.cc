// Times the forward arrival parser alone over corpus files, as the block driver runs it: a
// full 65,536-byte block gets one initial pass with 9 arrivals, a shorter block an initial pass
// with forward insertion and two refinement passes with 32 arrivals. Match lists come from the
// test stand-in finder and are not timed. Prints a checksum of every chosen array, which must
// not move when the parser is only made faster.
//   brev_parser_speed [-r repeats] [file ...]   (default: a few corpus files)
// With repeats, each block is parsed that many times and the fastest run counts, which keeps
// most of the noise of a shared machine out.
#include <stdio.h>
#include <time.h>

#include "tests/lib/compress/parser_fixture.h"
#include "tests/support/brev_test_support.h"

namespace {

uint64_t fnv(uint64_t h, const brev_match *m, int count) {
  for (int k = 0; k < count; k++) {
    h = (h ^ m[k].length) * 0x100000001b3ull;
    h = (h ^ m[k].offset) * 0x100000001b3ull;
  }
  return h;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  int repeats = 1;
  for (int k = 1; k < argc; k++) {
    if (std::string(argv[k]) == "-r" && k + 1 < argc) {
      repeats = std::max(1, atoi(argv[++k]));
      continue;
    }
    files.push_back(argv[k]);
  }
  if (files.empty()) {
    for (const char *name : {"canterbury/alice29.txt", "calgary/paper1", "canterbury/fields.c",
                             "calgary/obj2", "canterbury/kennedy.xls", "artificial/aaa.txt"})
      files.push_back(std::string(BREV_CORPUS_DIR) + "/" + name);
  }
  brev_test::parser_tables t;
  t.c.min_match_size = 3;
  // Touch the tables once, as a compressor does with its first block, so that page faults are
  // not counted as parsing.
  memset(t.c.arrivals, 0, (size_t)brev_test::kRows * BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival));
  memset(t.c.match_table, 0,
         (size_t)BREV_BLOCK_SIZE * BREV_MATCHES_PER_POS_V2 * sizeof(brev_match));
  uint64_t all = 0xcbf29ce484222325ull;
  for (const std::string &path : files) {
    const std::string data = brev_test::read_text_file(path);
    double seconds = 0;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t at = 0; at < data.size(); at += BREV_BLOCK_SIZE) {
      const size_t history = at == 0 ? 0 : BREV_BLOCK_SIZE;
      const size_t size = std::min(data.size() - at, (size_t)BREV_BLOCK_SIZE);
      t.set_window(data.substr(at - history, history), data.substr(at, size));
      t.find_matches();
      const std::vector<brev_match> lists(t.c.match_table,
                                          t.c.match_table + size * BREV_MATCHES_PER_POS_V2);
      double best = 1e9;
      uint64_t block_hash = 0;
      for (int r = 0; r < repeats; r++) {
        uint64_t bh = h;
        std::copy(lists.begin(), lists.end(), t.c.match_table);
        const double t0 = brev_test::cpu_seconds();
        if (size == BREV_BLOCK_SIZE) {
          t.parse(9, true, false);
          bh = fnv(bh, t.chosen.data(), (int)size);
        } else {
          t.parse(32, true, true);
          bh = fnv(bh, t.chosen.data(), (int)size);
          t.parse(32, false, false);
          bh = fnv(bh, t.chosen.data(), (int)size);
          t.parse(32, false, false);
          bh = fnv(bh, t.chosen.data(), (int)size);
        }
        best = std::min(best, brev_test::cpu_seconds() - t0);
        block_hash = bh;
      }
      h = block_hash;
      seconds += best;
    }
    all = (all ^ h) * 0x100000001b3ull;
    printf("%-28s %9zu bytes %8.3f s %8.1f KB/s  chosen %016llx\n",
           path.substr(path.find_last_of('/') + 1).c_str(), data.size(), seconds,
           data.size() / 1000.0 / seconds, (unsigned long long)h);
  }
  printf("all chosen %016llx\n", (unsigned long long)all);
  return 0;
}
