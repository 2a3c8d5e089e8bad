// Compressed size and single-thread throughput of the block compressor over the corpus, beside
// lz4 (LZ4_compress_HC, level 12) and zstd (level 19), all measured in the same run.
//
//   brev_compress_bench [--sets artificial,calgary,canterbury] [--prefix BYTES] [--no-peers]
//
// brev runs the way whole-buffer compression does: 64 KiB blocks, each with the previous block
// as history, through brev_compressor_shrink_block (a block that does not fit is counted at its
// raw size). One context serves the whole run; its set-up is not timed. Times are CPU time of this
// thread. Besides the table it prints the throughput on text in full 64 KiB blocks, on text
// files under 64 KiB, and the slowest file per byte against the median.
#include <lz4hc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;
using brev_test::bytes;

// Counts tab, newline, carriage return and ASCII 32 to 126 as printable, and calls the data text
// when that is at least 95% of it. The test stays in integers: 950 printable bytes of 1000 give
// 95,000 against 95,000, which passes. Bytes of 128 and up count against it, and empty data is not
// text.
bool is_text(const bytes &data) {
  size_t printable = 0;
  for (unsigned char c : data)
    printable += (c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\t';
  return !data.empty() && printable * 100 >= data.size() * 95;
}

// Result of one file, also used as the running total of a set, where only size and seconds are
// added up.
struct brev_run {
  size_t size = 0;
  double seconds = 0;
  double full_block_seconds = 0;  // time spent on full 64 KiB blocks
  size_t full_block_bytes = 0;
};

// Walks the input block by block. Only the last block can be short, so the history is 0 for the
// first block and a full block for each later one: 150,000 bytes go as 65,536, 65,536 and 18,928,
// with histories 0, 65,536 and 65,536.
brev_run run_brev(brev_compressor &compressor, const bytes &input) {
  brev_run run;
  // Compression runs on a copy, so the caller's bytes reach the peers unchanged whatever happens
  // to this buffer.
  bytes window = input;
  bytes out(BREV_BLOCK_SIZE);
  size_t pos = 0, history = 0;
  while (pos < window.size()) {
    const size_t len = std::min(window.size() - pos, (size_t)BREV_BLOCK_SIZE);
    const double t0 = brev_test::thread_cpu_seconds();
    // The pointer goes to the start of the history, which must lie directly before the block in
    // memory. The output space is one block, and a negative result means no compressed form was
    // produced.
    const int r = brev_compressor_shrink_block(&compressor, window.data() + pos - history,
                                               (int)history, (int)len, out.data(), BREV_BLOCK_SIZE);
    const double dt = brev_test::thread_cpu_seconds() - t0;
    run.seconds += dt;
    if (len == BREV_BLOCK_SIZE) run.full_block_seconds += dt, run.full_block_bytes += len;
    // Sums block sizes alone; no framing bytes are added.
    run.size += r >= 0 ? (size_t)r : len;
    pos += len;
    history = len;
  }
  return run;
}

// Left at its zero defaults when peers are off; a size of 0 makes the table print 0 for the ratio.
struct peer_run {
  size_t size = 0;
  double seconds = 0;
};

peer_run run_lz4(const bytes &input) {
  bytes out((size_t)LZ4_compressBound((int)input.size()));
  // The state is allocated before the clock starts, so that only compression is timed, as with
  // brev.
  std::vector<char> state((size_t)LZ4_sizeofStateHC());
  const double t0 = brev_test::thread_cpu_seconds();
  const int n =
      LZ4_compress_HC_extStateHC(state.data(), (const char *)input.data(), (char *)out.data(),
                                 (int)input.size(), (int)out.size(), 12);
  return {(size_t)n, brev_test::thread_cpu_seconds() - t0};
}

peer_run run_zstd(const bytes &input) {
  bytes out(ZSTD_compressBound(input.size()));
  ZSTD_CCtx *cctx = ZSTD_createCCtx();
  const double t0 = brev_test::thread_cpu_seconds();
  const size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(), input.data(), input.size(), 19);
  const double dt = brev_test::thread_cpu_seconds() - t0;
  ZSTD_freeCCtx(cctx);
  // An error code from zstd is a huge size_t, so it is turned into 0 to keep it out of the totals.
  return {ZSTD_isError(n) ? 0 : n, dt};
}

// Megabytes of 1,000,000 bytes. Zero time gives 0, which covers skipped peers and a run without
// text files.
double mb_per_s(size_t size, double seconds) {
  return seconds > 0 ? (double)size / seconds / 1e6 : 0;
}

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> parts;
  size_t from = 0;
  // The bound is inclusive so that a trailing comma still yields its empty last part: "a," gives
  // "a" and "".
  while (from <= s.size()) {
    const size_t comma = s.find(',', from);
    parts.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return parts;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> sets = {"artificial", "calgary", "canterbury"};
  size_t prefix = SIZE_MAX;
  bool peers = true;
  for (int i = 1; i < argc; i++) {
    // An option that lacks its value fails this test and ends at the usage message.
    if (!strcmp(argv[i], "--sets") && i + 1 < argc) {
      sets = split(argv[++i]);
    } else if (!strcmp(argv[i], "--prefix") && i + 1 < argc) {
      prefix = (size_t)strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--no-peers")) {
      peers = false;
    } else {
      fprintf(stderr, "usage: %s [--sets a,b] [--prefix BYTES] [--no-peers]\n", argv[0]);
      return 2;
    }
  }

  struct file_time {
    std::string name;
    double seconds_per_byte;
  };
  std::vector<file_time> per_byte;
  // The two groups do not overlap: a text file of 150,000 bytes adds its 131,072 bytes of full
  // blocks to the first, and its short tail goes to neither.
  size_t text_full_bytes = 0, text_small_bytes = 0;
  double text_full_seconds = 0, text_small_seconds = 0;

  // One context for the whole run, as a host compressing many files would keep it: its tables
  // are first touched by the first file, which is compressed once untimed to warm them.
  brev_compressor compressor;
  if (brev_compressor_init(&compressor, BREV_WINDOW_SIZE, 3, 2, 0) != 0) {
    fprintf(stderr, "brev_compressor_init failed\n");
    return 1;
  }
  {
    bytes warm(BREV_BLOCK_SIZE);
    // The eight-letter pattern shifts by one every 4 KiB, from 0 up to 15, so the block is
    // repetitive without being uniform. The result is dropped and enters no figure.
    for (size_t k = 0; k < warm.size(); k++)
      warm[k] = (unsigned char)("warm up "[k % 8] + k / 4096);
    run_brev(compressor, warm);
  }

  printf("%-24s %9s %9s %9s %9s %8s %8s %8s %8s %8s\n", "file", "input", "brev", "lz4-12",
         "zstd-19", "brev/lz4", "brev/zst", "brevMB/s", "lz4 MB/s", "zst MB/s");
  for (const std::string &set : sets) {
    const fs::path dir = fs::path(BREV_CORPUS_DIR) / set;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting keeps the rows in the same order from run to
    // run.
    std::sort(files.begin(), files.end());
    size_t in_total = 0;
    brev_run brev_total;
    peer_run lz4_total, zstd_total;
    for (const fs::path &path : files) {
      std::ifstream in(path, std::ios::binary);
      bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Cut before any codec runs, so all of them, and the text test, see the same bytes.
      if (input.size() > prefix) input.resize(prefix);
      // Must come before the division by the input size below.
      if (input.empty()) continue;
      const brev_run b = run_brev(compressor, input);
      const peer_run l = peers ? run_lz4(input) : peer_run{};
      const peer_run z = peers ? run_zstd(input) : peer_run{};
      const std::string name = set + "/" + path.filename().string();
      printf("%-24s %9zu %9zu %9zu %9zu %8.3f %8.3f %8.3f %8.2f %8.2f\n", name.c_str(),
             input.size(), b.size, l.size, z.size, l.size ? (double)b.size / (double)l.size : 0,
             z.size ? (double)b.size / (double)z.size : 0, mb_per_s(input.size(), b.seconds),
             mb_per_s(input.size(), l.seconds), mb_per_s(input.size(), z.seconds));
      in_total += input.size();
      brev_total.size += b.size, brev_total.seconds += b.seconds;
      lz4_total.size += l.size, lz4_total.seconds += l.seconds;
      zstd_total.size += z.size, zstd_total.seconds += z.seconds;
      per_byte.push_back({name, b.seconds / (double)input.size()});
      if (is_text(input)) {
        text_full_bytes += b.full_block_bytes, text_full_seconds += b.full_block_seconds;
        if (input.size() < BREV_BLOCK_SIZE)
          text_small_bytes += input.size(), text_small_seconds += b.seconds;
      }
    }
    if (in_total == 0) continue;
    // Ratios and speeds come from the summed sizes and times, so large files weigh more than in a
    // mean of the rows.
    printf("%-24s %9zu %9zu %9zu %9zu %8.3f %8.3f %8.3f %8.2f %8.2f\n", ("= " + set).c_str(),
           in_total, brev_total.size, lz4_total.size, zstd_total.size,
           lz4_total.size ? (double)brev_total.size / (double)lz4_total.size : 0,
           zstd_total.size ? (double)brev_total.size / (double)zstd_total.size : 0,
           mb_per_s(in_total, brev_total.seconds), mb_per_s(in_total, lz4_total.seconds),
           mb_per_s(in_total, zstd_total.seconds));
    if (peers) {
      // Both sides handled the same bytes, so the speed ratio is the inverse time ratio: lz4 at 2
      // s and brev at 4 s print 0.500x.
      printf("%-24s speed: brev is %.3fx lz4-12, %.3fx zstd-19 (single thread, CPU time)\n", "",
             lz4_total.seconds > 0 ? lz4_total.seconds / brev_total.seconds : 0,
             zstd_total.seconds > 0 ? zstd_total.seconds / brev_total.seconds : 0);
    }
  }

  // The goals are only printed; missing one does not change the exit code.
  printf("\ntext in full 64 KiB blocks: %zu bytes, %.3f MB/s (goal >= 1)\n", text_full_bytes,
         mb_per_s(text_full_bytes, text_full_seconds));
  printf("text files under 64 KiB:    %zu bytes, %.3f MB/s (goal >= 0.25)\n", text_small_bytes,
         mb_per_s(text_small_bytes, text_small_seconds));
  if (!per_byte.empty()) {
    std::vector<file_time> sorted = per_byte;
    std::sort(sorted.begin(), sorted.end(), [](const file_time &a, const file_time &b) {
      return a.seconds_per_byte < b.seconds_per_byte;
    });
    // With an even count this takes the upper of the two middle values, such as index 5 of 10.
    const double median = sorted[sorted.size() / 2].seconds_per_byte;
    const file_time &slowest = sorted.back();
    printf("slowest per byte: %s at %.2fx the median (goal <= 4)\n", slowest.name.c_str(),
           slowest.seconds_per_byte / median);
  }
  brev_compressor_destroy(&compressor);
  return 0;
}
