// The benchmark suite: brev beside lz4 -12 (LZ4_compress_HC) and zstd -19 over the corpus, per
// set and in total, all measured in one run, printed as Markdown tables with brev's figures as
// ratios to each peer, then the project's goals checked against them.
//
//   brev_bench_suite [CORPUS_DIR] [--threads N] [--levels]
//
// With --levels it prints instead one table of every compression level over the whole corpus
// beside the peers, and checks the fast level's goal.
//
// brev compresses each file framed, once on one thread and once on all threads (N, default one
// per core); the two streams must be identical and must decode back. Then all files go through
// one call, once on one thread and once on N, as the command-line tool compresses many files. The
// peers compress whole files. Fast steps are repeated until they have run for a while and the best
// time is kept; brev's compression, which takes seconds, runs once.
#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

struct totals {
  double original = 0;
  double brev_size = 0, lz4_size = 0, zstd_size = 0;
  double brev_c1 = 0, brev_cn = 0, lz4_c = 0, zstd_c = 0;  // seconds
  double block_makespan = 0;  // bytes of the busiest thread's share when blocks are dealt out
  double brev_d = 0, lz4_d = 0, zstd_d = 0, copy = 0;  // seconds

  void add(const totals &o) {
    original += o.original;
    brev_size += o.brev_size, lz4_size += o.lz4_size, zstd_size += o.zstd_size;
    brev_c1 += o.brev_c1, brev_cn += o.brev_cn, lz4_c += o.lz4_c, zstd_c += o.zstd_c;
    block_makespan += o.block_makespan;
    brev_d += o.brev_d, lz4_d += o.lz4_d, zstd_d += o.zstd_d, copy += o.copy;
  }
};

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "brev_bench_suite: %s\n", what.c_str());
  std::exit(1);
}

// Best time of one run of `step`, repeated until `budget` seconds have gone by.
double best_time(const std::function<void()> &step, double budget = 0.05) {
  using clock = std::chrono::steady_clock;
  double best = 1e30;
  const auto start = clock::now();
  do {
    const auto before = clock::now();
    step();
    best = std::min(best, std::chrono::duration<double>(clock::now() - before).count());
  } while (std::chrono::duration<double>(clock::now() - start).count() < budget);
  return best;
}

// A file's blocks are its unit of parallel work: with blocks dealt out in order to the first
// free thread, and time taken as proportional to size, the bytes that the busiest thread
// compresses bound the speed-up that `threads` can give.
double block_makespan(size_t size, int threads) {
  std::vector<double> load(static_cast<size_t>(threads), 0.0);
  for (size_t at = 0; at < size; at += BREV_BLOCK_SIZE) {
    *std::min_element(load.begin(), load.end()) +=
        static_cast<double>(std::min<size_t>(size - at, BREV_BLOCK_SIZE));
  }
  return *std::max_element(load.begin(), load.end());
}

totals measure(const std::string &name, bytes &input, int threads) {
  totals t;
  const size_t n = input.size();
  t.original = static_cast<double>(n);
  t.block_makespan = block_makespan(n, threads);

  // brev, framed.
  bytes stream(brev_get_max_compressed_size_inmem(n));
  bytes threaded(stream.size());
  size_t packed = 0;
  t.brev_c1 = best_time(
      [&] {
        packed = brev_compress_inmem_mt(input.data(), stream.data(), n, stream.size(), 0, 3, 2, 1,
                                        nullptr, nullptr);
      },
      0);
  size_t packed_n = 0;
  t.brev_cn = best_time(
      [&] {
        packed_n = brev_compress_inmem_mt(input.data(), threaded.data(), n, threaded.size(), 0, 3,
                                          2, threads, nullptr, nullptr);
      },
      0);
  if (packed == static_cast<size_t>(-1) || packed_n != packed ||
      std::memcmp(stream.data(), threaded.data(), packed) != 0) {
    fail(name + ": brev compression failed or differs across thread counts");
  }
  stream.resize(packed);
  t.brev_size = static_cast<double>(packed);
  bytes output(std::max<size_t>(n, 1));
  size_t expanded = 0;
  t.brev_d = best_time([&] {
    int version = 0;
    expanded = brev_decompress_inmem(stream.data(), output.data(), stream.size(), output.size(), 0,
                                     &version);
  });
  if (expanded != n || std::memcmp(output.data(), input.data(), n) != 0) {
    fail(name + ": brev round trip failed");
  }

  // lz4 -12.
  const int src = static_cast<int>(n);
  bytes lz4(static_cast<size_t>(LZ4_compressBound(src)) + 1);
  int lz4_size = 0;
  t.lz4_c = best_time([&] {
    lz4_size = LZ4_compress_HC(reinterpret_cast<const char *>(input.data()),
                               reinterpret_cast<char *>(lz4.data()), src,
                               static_cast<int>(lz4.size()), 12);
  });
  if (lz4_size <= 0 && n > 0) fail(name + ": lz4 failed");
  t.lz4_size = lz4_size;
  int lz4_back = 0;
  t.lz4_d = best_time([&] {
    lz4_back = LZ4_decompress_safe(reinterpret_cast<const char *>(lz4.data()),
                                   reinterpret_cast<char *>(output.data()), lz4_size,
                                   static_cast<int>(output.size()));
  });
  if (lz4_back != src) fail(name + ": lz4 round trip failed");

  // zstd -19.
  bytes zstd(ZSTD_compressBound(n));
  size_t zstd_size = 0;
  t.zstd_c = best_time(
      [&] { zstd_size = ZSTD_compress(zstd.data(), zstd.size(), input.data(), n, 19); }, 0);
  if (ZSTD_isError(zstd_size)) fail(name + ": zstd failed");
  t.zstd_size = static_cast<double>(zstd_size);
  size_t zstd_back = 0;
  t.zstd_d = best_time(
      [&] { zstd_back = ZSTD_decompress(output.data(), output.size(), zstd.data(), zstd_size); });
  if (zstd_back != n) fail(name + ": zstd round trip failed");

  t.copy = best_time([&] { std::memcpy(output.data(), input.data(), n); });
  return t;
}

double mbps(double size, double seconds) {
  return seconds > 0 ? size / seconds / 1e6 : 0;
}

// Every file of the corpus in one call, as `brev -T N` compresses the files it is given: the
// blocks of all files share the threads. Seconds on one thread and on `threads`; the streams of
// both runs must be the same, file by file.
struct batch_times {
  double one = 0, many = 0;
};

batch_times measure_batch(std::vector<bytes> &inputs, int threads) {
  batch_times t;
  std::vector<bytes> first(inputs.size()), second(inputs.size());
  std::vector<brev_job> jobs(inputs.size());
  for (size_t pass = 0; pass < 2; pass++) {
    std::vector<bytes> &outputs = pass == 0 ? first : second;
    for (size_t j = 0; j < inputs.size(); j++) {
      outputs[j].resize(brev_get_max_compressed_size_inmem(inputs[j].size()));
      jobs[j] =
          brev_job{inputs[j].data(), inputs[j].size(), outputs[j].data(), outputs[j].size(), 0, {}};
    }
    brev_options options{};
    options.threads = pass == 0 ? 1 : threads;
    size_t failed = 0;
    (pass == 0 ? t.one : t.many) = best_time(
        [&] { failed = brev_compress_inmem_jobs(jobs.data(), jobs.size(), &options); }, 0);
    if (failed != 0) fail("compression of all files in one call failed");
    for (size_t j = 0; j < inputs.size(); j++) outputs[j].resize(jobs[j].result);
  }
  if (first != second) fail("all files in one call: streams differ across thread counts");
  return t;
}

void print_tables(const std::vector<std::pair<std::string, totals>> &rows, int threads,
                  const batch_times &batch) {
  std::printf("\nCompressed size (ratio = compressed / original)\n\n");
  std::printf("| set | original | brev | lz4 -12 | zstd -19 | brev / lz4 | brev / zstd |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const auto &[name, t] : rows) {
    std::printf("| %s | %.0f | %.0f (%.1f%%) | %.0f (%.1f%%) | %.0f (%.1f%%) | %.3f | %.3f |\n",
                name.c_str(), t.original, t.brev_size, 100 * t.brev_size / t.original, t.lz4_size,
                100 * t.lz4_size / t.original, t.zstd_size, 100 * t.zstd_size / t.original,
                t.brev_size / t.lz4_size, t.brev_size / t.zstd_size);
  }

  std::printf("\nCompression speed, MB/s of input\n\n");
  std::printf(
      "| set | brev 1 thread | brev %d threads | threads / 1 (block ceiling) | lz4 -12 "
      "| zstd -19 | brev 1t / lz4 | brev 1t / zstd |\n",
      threads);
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto &[name, t] : rows) {
    const double b1 = mbps(t.original, t.brev_c1), bn = mbps(t.original, t.brev_cn);
    const double l = mbps(t.original, t.lz4_c), z = mbps(t.original, t.zstd_c);
    std::printf("| %s | %.2f | %.2f | %.2fx (%.2fx) | %.1f | %.2f | %.3f | %.3f |\n", name.c_str(),
                b1, bn, bn / b1, t.original / t.block_makespan, l, z, b1 / l, b1 / z);
  }

  std::printf("\nDecompression speed, MB/s of output\n\n");
  std::printf("| set | brev | lz4 | zstd | memcpy | brev / lz4 | brev / zstd | brev / memcpy |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto &[name, t] : rows) {
    const double b = mbps(t.original, t.brev_d), l = mbps(t.original, t.lz4_d);
    const double z = mbps(t.original, t.zstd_d), c = mbps(t.original, t.copy);
    std::printf("| %s | %.0f | %.0f | %.0f | %.0f | %.3f | %.3f | %.4f |\n", name.c_str(), b, l, z,
                c, b / l, b / z, b / c);
  }

  const totals &all = rows.back().second;
  std::printf(
      "\nAll files in one call (brev_compress_inmem_jobs, as `brev -T %d` over the corpus)"
      "\n\n",
      threads);
  std::printf("| files | 1 thread, MB/s | %d threads, MB/s | threads / 1 |\n", threads);
  std::printf("|---|---:|---:|---:|\n");
  std::printf("| all | %.2f | %.2f | %.2fx |\n", mbps(all.original, batch.one),
              mbps(all.original, batch.many), batch.one / batch.many);

  const double size_ratio = all.brev_size / all.lz4_size;
  const double scaling = batch.one / batch.many;
  const double decode_ratio = all.lz4_d / all.brev_d;
  auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  std::printf("\nGoals\n\n");
  std::printf("- total size <= 88%% of lz4 -12: %.1f%% (%s)\n", 100 * size_ratio,
              verdict(size_ratio <= 0.88));
  std::printf(
      "- %d threads >= 1.8x one thread over all files: %.2fx (%s; file by file, whose blocks "
      "allow %.2fx: %.2fx)\n",
      threads, scaling, verdict(scaling >= 1.8), all.original / all.block_makespan,
      all.brev_c1 / all.brev_cn);
  std::printf("- decompression >= 40%% of lz4's speed: %.1f%% (%s)\n", 100 * decode_ratio,
              verdict(decode_ratio >= 0.4));
}

// Least CPU time of this thread for one run of `step`, repeated until `budget` CPU seconds have
// gone by: on a machine shared with other work it moves less than the wall clock.
double best_cpu_time(const std::function<void()> &step, double budget = 0.05) {
  double best = 1e30;
  const double start = brev_test::thread_cpu_seconds();
  do {
    const double before = brev_test::thread_cpu_seconds();
    step();
    best = std::min(best, brev_test::thread_cpu_seconds() - before);
  } while (brev_test::thread_cpu_seconds() - start < budget);
  return best;
}

// --levels: every level of brev over the whole corpus, one thread, framed, beside lz4 -12 and
// zstd -19 measured in the same run, in CPU seconds. Each level's streams must decode back.
struct level_row {
  double size = 0, compress = 0, decompress = 0;  // bytes, seconds
};

void measure_levels(const std::vector<bytes> &inputs) {
  double original = 0;
  level_row lz4_row, zstd_row;
  std::vector<level_row> rows(BREV_LEVEL_MAX + 1);
  for (const bytes &input : inputs) {
    const size_t n = input.size();
    original += static_cast<double>(n);
    bytes output(std::max<size_t>(n, 1));
    for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
      bytes stream(brev_get_max_compressed_size_inmem(n));
      brev_options options{};
      options.flags = BREV_FLAG_LEVEL(level);
      size_t packed = 0;
      rows[level].compress += best_cpu_time(
          [&] {
            packed = brev_compress_inmem_ex(input.data(), stream.data(), n, stream.size(), &options,
                                            nullptr);
          },
          0);
      if (packed == static_cast<size_t>(-1)) fail("level " + std::to_string(level) + " failed");
      rows[level].size += static_cast<double>(packed);
      size_t expanded = 0;
      rows[level].decompress += best_cpu_time([&] {
        int version = 0;
        expanded =
            brev_decompress_inmem(stream.data(), output.data(), packed, output.size(), 0, &version);
      });
      if (expanded != n || std::memcmp(output.data(), input.data(), n) != 0)
        fail("level " + std::to_string(level) + ": round trip failed");
    }
    const int src = static_cast<int>(n);
    bytes lz4(static_cast<size_t>(LZ4_compressBound(src)) + 1);
    int lz4_size = 0;
    lz4_row.compress += best_cpu_time(
        [&] {
          lz4_size = LZ4_compress_HC(reinterpret_cast<const char *>(input.data()),
                                     reinterpret_cast<char *>(lz4.data()), src,
                                     static_cast<int>(lz4.size()), 12);
        },
        0);
    lz4_row.size += lz4_size;
    lz4_row.decompress += best_cpu_time([&] {
      LZ4_decompress_safe(reinterpret_cast<const char *>(lz4.data()),
                          reinterpret_cast<char *>(output.data()), lz4_size,
                          static_cast<int>(output.size()));
    });
    bytes zstd(ZSTD_compressBound(n));
    size_t zstd_size = 0;
    zstd_row.compress += best_cpu_time(
        [&] { zstd_size = ZSTD_compress(zstd.data(), zstd.size(), input.data(), n, 19); }, 0);
    zstd_row.size += static_cast<double>(zstd_size);
    zstd_row.decompress += best_cpu_time(
        [&] { ZSTD_decompress(output.data(), output.size(), zstd.data(), zstd_size); });
  }

  std::printf(
      "\nLevels: the whole corpus, framed, one thread (size as compressed / original; speeds "
      "in MB/s of the original per CPU second; ratios to lz4 -12 and zstd -19 of this run)\n\n");
  std::printf(
      "| level | size | vs default | / lz4 | / zstd | compression MB/s | vs default | / lz4 | "
      "/ zstd | decompression MB/s | / lz4 | / zstd |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  const level_row &usual = rows[BREV_LEVEL_DEFAULT];
  auto speed = [&](double seconds) { return mbps(original, seconds); };
  for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
    const level_row &r = rows[level];
    std::printf(
        "| %d%s | %.0f (%.2f%%) | %+.2f%% | %.3f | %.3f | %.2f | %.1fx | %.3f | %.3f | %.0f | %.3f "
        "| %.3f |\n",
        level, level == BREV_LEVEL_DEFAULT ? " (default)" : "", r.size, 100 * r.size / original,
        100 * (r.size / usual.size - 1), r.size / lz4_row.size, r.size / zstd_row.size,
        speed(r.compress), usual.compress / r.compress, lz4_row.compress / r.compress,
        zstd_row.compress / r.compress, speed(r.decompress), lz4_row.decompress / r.decompress,
        zstd_row.decompress / r.decompress);
  }
  for (const auto &[name, r] :
       {std::pair<const char *, const level_row &>{"lz4 -12", lz4_row}, {"zstd -19", zstd_row}}) {
    std::printf("| %s | %.0f (%.2f%%) | | | | %.2f | | | | %.0f | | |\n", name, r.size,
                100 * r.size / original, speed(r.compress), speed(r.decompress));
  }
  const level_row &fastest = rows[BREV_LEVEL_MIN];
  std::printf(
      "\nGoal: level 1 at least 10x faster than the default at no more than +10%% size: "
      "%.1fx, %+.2f%% (%s)\n",
      usual.compress / fastest.compress, 100 * (fastest.size / usual.size - 1),
      usual.compress / fastest.compress >= 10 && fastest.size <= 1.10 * usual.size ? "met"
                                                                                   : "NOT MET");
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = BREV_CORPUS_DIR;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool levels = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (arg == "--levels") {
      levels = true;
    } else if (!arg.empty() && arg[0] != '-') {
      corpus = arg;
    } else {
      fail("usage: brev_bench_suite [CORPUS_DIR] [--threads N] [--levels]");
    }
  }
  if (threads < 1) fail("--threads needs 1 or more");

  std::map<std::string, std::vector<fs::path>> sets;
  if (!fs::is_directory(corpus)) fail("no corpus at " + corpus);
  for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    sets[fs::relative(entry.path().parent_path(), corpus).generic_string()].push_back(entry.path());
  }

  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  std::printf("brev benchmark suite, %s, corpus %s, %u cores\n", date, corpus.c_str(),
              std::thread::hardware_concurrency());

  std::vector<std::pair<std::string, totals>> rows;
  std::vector<bytes> inputs;
  if (levels) {
    for (auto &[set, files] : sets) {
      std::sort(files.begin(), files.end());
      for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    measure_levels(inputs);
    return 0;
  }
  totals all;
  for (auto &[set, files] : sets) {
    std::sort(files.begin(), files.end());
    totals sum;
    for (const fs::path &file : files) {
      std::ifstream in(file, std::ios::binary);
      bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string name = set + "/" + file.filename().string();
      std::fprintf(stderr, "  %s (%zu bytes)\n", name.c_str(), input.size());
      sum.add(measure(name, input, threads));
      inputs.push_back(std::move(input));
    }
    rows.emplace_back(set, sum);
    all.add(sum);
  }
  rows.emplace_back("total", all);
  std::fprintf(stderr, "  all files in one call\n");
  const batch_times batch = measure_batch(inputs, threads);
  print_tables(rows, threads, batch);
  return 0;
}
