// The forward arrival parser against its earlier self, on the same match lists in one run, and
// the whole corpus through brev_compress_inmem on one core.
//
//   brev_parser_bench [--sets artificial,calgary,canterbury] [-r REPEATS] [--new-only]
//                     [--no-inmem] [FILE ...]
//
// Every 64 KiB block of every file (with the previous block as history) gets its match lists
// from the library's match finder, once; then the reference parser (the parser as it stood before
// it was made faster, bench/parser/parser_reference_v2.cc) and the library's parser each parse
// it as the block driver does: a block under 64 KiB with 32 arrivals in an initial pass with
// forward insertion and two refinement passes (the pair-chain candidates added, untimed, before
// the third), a full block with 9 arrivals in one initial pass. Both start from the same lists,
// and every chosen-command array of the new parser must equal the reference's: the program says
// so, and exits with 1 when one differs. Times are CPU time of this thread; each block is parsed
// REPEATS times by each parser in turn and the fastest run of each counts, so the ratio holds
// on a shared machine. --new-only skips the reference (for profiling the library's parser).
//
// Then every file is compressed by brev_compress_inmem (framed, min match 3, format 2), context
// set-up included, the fastest of REPEATS runs per file, and the total is printed in MB/s.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brev.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"
#include "parser_reference_v2.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;
using brev_test::bytes;

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    parts.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

using parse_fn = void (*)(brev_compressor *, const unsigned char *, brev_match *, int, int, int,
                          int, int);

struct parser_side {
  parse_fn parse;
  std::vector<brev_match> chosen[3];
  double seconds = 0;
};

struct kind_stats {
  const char *name;
  int blocks = 0;
  size_t byte_count = 0;
  double old_seconds = 0, new_seconds = 0;
};

// Runs the passes of one block with one parser from the saved lists; returns the CPU time of
// the parser calls alone.
double parse_block(brev_compressor *c, const unsigned char *window, int start, int end,
                   const std::vector<brev_match> &lists, parser_side &side) {
  const int size = end - start;
  std::copy(lists.begin(), lists.end(), c->match_table);
  auto pass = [&](int k, int arrivals, int initial, int forward) {
    std::vector<brev_match> &chosen = side.chosen[k];
    chosen.assign((size_t)size, brev_match{0, 0});
    const double t0 = brev_test::thread_cpu_seconds();
    side.parse(c, window, chosen.data(), start, end, arrivals, initial, forward);
    return brev_test::thread_cpu_seconds() - t0;
  };
  if (size == BREV_BLOCK_SIZE) return pass(0, 9, 1, 0);
  double t = pass(0, 32, 1, 1) + pass(1, 32, 0, 0);
  brev_add_pair_candidates_v2(c, window, start, end);
  return t + pass(2, 32, 0, 0);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> sets = {"artificial", "calgary", "canterbury"};
  std::vector<fs::path> files;
  int repeats = 3;
  bool new_only = false, inmem = true;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--sets" && i + 1 < argc) {
      sets = split(argv[++i]);
    } else if (arg == "-r" && i + 1 < argc) {
      repeats = std::max(1, atoi(argv[++i]));
    } else if (arg == "--new-only") {
      new_only = true;
    } else if (arg == "--no-inmem") {
      inmem = false;
    } else if (!arg.empty() && arg[0] == '-') {
      fprintf(stderr, "usage: %s [--sets a,b] [-r REPEATS] [--new-only] [--no-inmem] [FILE ...]\n",
              argv[0]);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    for (const std::string &set : sets) {
      std::vector<fs::path> in_set;
      const fs::path dir = fs::path(BREV_CORPUS_DIR) / set;
      if (!fs::is_directory(dir)) continue;
      for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file()) in_set.push_back(e.path());
      std::sort(in_set.begin(), in_set.end());
      files.insert(files.end(), in_set.begin(), in_set.end());
    }
  }

  brev_compressor c;
  if (brev_compressor_init(&c, BREV_WINDOW_SIZE, 3, 2, 0) != 0) {
    fprintf(stderr, "brev_compressor_init failed\n");
    return 1;
  }
  parser_side sides[2];
  sides[0].parse = brev_reference_optimize_forward_v2;
  sides[1].parse = brev_optimize_forward_v2;
  kind_stats small{"under 64 KiB (32 arrivals)"}, full{"full 64 KiB (9 arrivals)"};
  int compared = 0, differing = 0;

  for (const fs::path &path : files) {
    const bytes data = brev_test::read_file(path);
    for (size_t at = 0; at < data.size(); at += BREV_BLOCK_SIZE) {
      const int history = at == 0 ? 0 : BREV_BLOCK_SIZE;
      const int size = (int)std::min(data.size() - at, (size_t)BREV_BLOCK_SIZE);
      const unsigned char *window = data.data() + at - history;
      const int end = history + size;
      if (brev_build_suffix_array(&c, window, end) != 0) {
        fprintf(stderr, "match finder failed on %s\n", path.c_str());
        return 1;
      }
      if (history) brev_skip_matches(&c, 0, history);
      brev_find_all_matches(&c, BREV_MATCHES_PER_POS_V2, history, end);
      brev_fill_run_ends_v2(window, end, c.pos_scratch_a);
      const std::vector<brev_match> lists(c.match_table,
                                          c.match_table + (size_t)size * BREV_MATCHES_PER_POS_V2);

      double best[2] = {1e30, 1e30};
      for (int r = 0; r < repeats; r++) {
        // Alternate which parser goes first, so that neither always finds the caches warm.
        for (int k = 0; k < 2; k++) {
          const int s = (r + k) % 2;
          if (new_only && s == 0) continue;
          best[s] = std::min(best[s], parse_block(&c, window, history, end, lists, sides[s]));
        }
      }
      kind_stats &kind = size == BREV_BLOCK_SIZE ? full : small;
      kind.blocks++;
      kind.byte_count += (size_t)size;
      kind.new_seconds += best[1];
      if (new_only) continue;
      kind.old_seconds += best[0];
      for (int k = 0; k < (size == BREV_BLOCK_SIZE ? 1 : 3); k++) {
        compared++;
        if (memcmp(sides[0].chosen[k].data(), sides[1].chosen[k].data(),
                   (size_t)size * sizeof(brev_match)) != 0) {
          differing++;
          fprintf(stderr, "%s, block at %zu, pass %d: the parsers chose differently\n",
                  path.c_str(), at, k + 1);
        }
      }
    }
  }
  brev_compressor_destroy(&c);

  printf(
      "Parser, reference (old) and library (new) on the same match lists; CPU seconds, the\n"
      "fastest of %d runs per block\n\n",
      repeats);
  printf("| blocks | count | bytes | old s | new s | old KB/s | new KB/s | new speed / old |\n");
  printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const kind_stats *k : {&small, &full}) {
    if (k->blocks == 0) continue;
    const double old_kbs = k->old_seconds > 0 ? (double)k->byte_count / 1e3 / k->old_seconds : 0;
    const double new_kbs = k->new_seconds > 0 ? (double)k->byte_count / 1e3 / k->new_seconds : 0;
    printf("| %s | %d | %zu | %.3f | %.3f | %.1f | %.1f | %.2fx |\n", k->name, k->blocks,
           k->byte_count, k->old_seconds, k->new_seconds, old_kbs, new_kbs,
           k->new_seconds > 0 && !new_only ? k->old_seconds / k->new_seconds : 0);
  }
  if (!new_only)
    printf("\nchosen commands: %d of %d passes identical\n", compared - differing, compared);

  if (inmem) {
    size_t total = 0;
    double seconds = 0;
    for (const fs::path &path : files) {
      bytes data = brev_test::read_file(path);
      bytes out(brev_get_max_compressed_size_inmem(data.size()));
      double best = 1e30;
      for (int r = 0; r < repeats; r++) {
        const double t0 = brev_test::thread_cpu_seconds();
        const size_t n =
            brev_compress_inmem(data.data(), out.data(), data.size(), out.size(), 0, 3, 2);
        best = std::min(best, brev_test::thread_cpu_seconds() - t0);
        if (n == (size_t)-1) {
          fprintf(stderr, "brev_compress_inmem failed on %s\n", path.c_str());
          return 1;
        }
      }
      total += data.size();
      seconds += best;
    }
    printf("\nbrev_compress_inmem, one core, %zu files: %zu bytes in %.3f CPU s, %.3f MB/s\n",
           files.size(), total, seconds, seconds > 0 ? (double)total / 1e6 / seconds : 0);
  }
  return differing == 0 ? 0 : 1;
}
