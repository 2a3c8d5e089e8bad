// brev -b (see brev_cli_bench.h).
//
// The files are read once and held in memory; each level then compresses all of them in rounds,
// one file after the other, until the time of -i has passed (at least one round), and decompresses
// them the same way. A file's speed is that of its fastest run, which is the least disturbed by
// the rest of the machine. Rounds over all files, rather than the time of -i for each file, keep
// a run over many small files as long as one over a single large one.
#include "brev_cli_bench.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brev.h"
#include "brev_cli_files.h"
#include "brev_cli_progress.h"

namespace brev_cli {
namespace {

using clock_type = std::chrono::steady_clock;

double seconds_between(clock_type::time_point start, clock_type::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

struct bench_file {
  std::string name;
  std::vector<unsigned char> original;
  std::vector<unsigned char> packed;  // room for the bound
  size_t packed_size = 0;             // what `brev FILE` writes, trailer included
  size_t stream_size = 0;             // the library's stream alone
  std::vector<unsigned char> window;  // the prefix's history, then the decoded bytes
  size_t history = 0;
  double compress_seconds = 0;
  double decompress_seconds = 0;
  bool ok = true;
};

bool is_bare(const options &opts) {
  return (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
}

bool framed_with_checksum(const options &opts) {
  return !is_bare(opts) && opts.checksum;
}

// Reads a file whole, with the room that its round trip needs. False with the reason printed.
bool load(const options &opts, const std::string &path, bench_file &file) {
  if (path == "-" && !opts.force && isatty(STDIN_FILENO)) {
    message("stdin is a terminal: refusing to read it (use -f to force)");
    return false;
  }
  input_file in;
  const size_t limit = is_bare(opts) ? size_t{BREV_BLOCK_SIZE} : kMaxInput;
  if (!open_input(path, in) || !read_input(in, limit)) return false;
  file.name = in.name;
  if (in.over_limit) {
    message("%s: too large for a bare block (at most %d bytes): measure it without --bare",
            in.name.c_str(), BREV_BLOCK_SIZE);
    return false;
  }
  file.original = std::move(in.bytes);
  const size_t size = file.original.size();
  file.packed.resize(is_bare(opts) ? BREV_BARE_BOUND(size) : brev_compress_bound(size));
  file.history =
      brev_get_prefix_history(opts.prefix.data(), opts.prefix.size(), opts.flags, nullptr, 0);
  // One byte more, so that an empty input still has a buffer to decode into.
  file.window.resize(file.history + size + 1);
  brev_get_prefix_history(opts.prefix.data(), opts.prefix.size(), opts.flags, file.window.data(),
                          file.history);
  return true;
}

// One compression, timed; the progress line shows while the first run of a long one goes on.
bool compress_once(const options &opts, int level, bench_file &file, bool first) {
  brev_options library = library_options(opts, level);
  progress_line line(opts, file.name, first ? file.original.size() : 0);
  if (first) {
    library.progress = brev_cli_progress;
    library.progress_opaque = &line;
  }
  brev_summary summary{};
  const auto start = clock_type::now();
  size_t written =
      brev_compress_inmem_ex(file.original.data(), file.packed.data(), file.original.size(),
                             file.packed.size(), &library, &summary);
  const bool compressed = written != static_cast<size_t>(-1);
  const size_t stream = written;
  if (compressed && framed_with_checksum(opts)) {
    written += brev_write_trailer(file.packed.data() + written, file.packed.size() - written,
                                  file.original.data(), file.original.size());
  }
  const double elapsed = seconds_between(start, clock_type::now());
  line.clear();
  if (!compressed) {
    message("%s: level %d: cannot compress: %s", file.name.c_str(), level,
            summary.error == BREV_ERROR_BARE_LIMIT
                ? "a bare block holds at most 65535 bytes that do not compress"
                : brev_error_name(summary.error));
    return false;
  }
  if (first || elapsed < file.compress_seconds) file.compress_seconds = elapsed;
  file.packed_size = written;
  file.stream_size = stream;
  return true;
}

// One decompression, timed with the checksum's verification (as brev -d does it), then compared
// with the input.
bool decompress_once(const options &opts, int level, bench_file &file, bool first) {
  const size_t size = file.original.size();
  unsigned char *const decoded = file.window.data() + file.history;
  int version = 2;
  const auto start = clock_type::now();
  const size_t got = brev_decompress_inmem_prefix(file.packed.data(), decoded, file.stream_size,
                                                  size, opts.flags, &version, file.history);
  bool checksum_ok = true;
  if (got != static_cast<size_t>(-1) && framed_with_checksum(opts)) {
    uint64_t recorded = 0;
    checksum_ok = brev_read_trailer(file.packed.data() + file.stream_size,
                                    file.packed_size - file.stream_size, &recorded) == 1 &&
                  recorded == brev_checksum(decoded, got);
  }
  const double elapsed = seconds_between(start, clock_type::now());
  if (got == static_cast<size_t>(-1) || !checksum_ok) {
    message("%s: level %d: %s", file.name.c_str(), level,
            got == static_cast<size_t>(-1) ? "the compressed data does not decompress"
                                           : "the checksum does not match the content");
    return false;
  }
  if (got != size || (size > 0 && std::memcmp(decoded, file.original.data(), size) != 0)) {
    size_t at = 0;
    while (at < got && at < size && decoded[at] == file.original[at]) at++;
    message(
        "%s: level %d: the round trip differs from the input at byte %zu (%zu bytes decoded "
        "of %zu)",
        file.name.c_str(), level, at, got, size);
    return false;
  }
  if (first || elapsed < file.decompress_seconds) file.decompress_seconds = elapsed;
  return true;
}

// Runs `once` over every file still in the race, in rounds, until `seconds` have passed.
template <typename step>
void run_rounds(std::vector<bench_file> &files, int seconds, step once) {
  const auto start = clock_type::now();
  bool first = true;
  bool any = true;
  while (any && (first || seconds_between(start, clock_type::now()) < seconds)) {
    any = false;
    for (bench_file &file : files) {
      if (!file.ok) continue;
      file.ok = once(file, first);
      any = any || file.ok;
    }
    first = false;
  }
}

double megabytes_per_second(size_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
}

void print_line(int level, const std::string &name, size_t original, size_t packed,
                double compress_seconds, double decompress_seconds) {
  char ratio[32] = "x-";
  if (packed > 0) {
    std::snprintf(ratio, sizeof ratio, "x%.3f",
                  static_cast<double>(original) / static_cast<double>(packed));
  }
  std::printf("%2d#%-20s :%10zu ->%10zu (%s), %8.2f MB/s, %8.1f MB/s\n", level, name.c_str(),
              original, packed, ratio, megabytes_per_second(original, compress_seconds),
              megabytes_per_second(original, decompress_seconds));
}

}  // namespace

bool benchmark_files(const options &opts) {
  std::vector<bench_file> files(opts.files.size());
  bool all_ok = true;
  for (size_t k = 0; k < files.size(); k++) {
    files[k].ok = load(opts, opts.files[k], files[k]);
    all_ok = all_ok && files[k].ok;
  }
  for (int level = opts.level; level <= opts.last_level; level++) {
    run_rounds(files, opts.bench_seconds, [&](bench_file &file, bool first) {
      return compress_once(opts, level, file, first);
    });
    run_rounds(files, opts.bench_seconds, [&](bench_file &file, bool first) {
      return decompress_once(opts, level, file, first);
    });
    size_t count = 0, original = 0, packed = 0;
    double compress_seconds = 0, decompress_seconds = 0;
    for (const bench_file &file : files) {
      if (!file.ok) continue;
      print_line(level, file.name, file.original.size(), file.packed_size, file.compress_seconds,
                 file.decompress_seconds);
      count++;
      original += file.original.size();
      packed += file.packed_size;
      compress_seconds += file.compress_seconds;
      decompress_seconds += file.decompress_seconds;
    }
    if (count > 1) {
      print_line(level, std::to_string(count) + " files", original, packed, compress_seconds,
                 decompress_seconds);
    }
    std::fflush(stdout);
  }
  for (const bench_file &file : files) all_ok = all_ok && file.ok;
  return all_ok;
}

}  // namespace brev_cli
