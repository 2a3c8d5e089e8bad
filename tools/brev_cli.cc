// brev: the command-line front end of the library, in the conventions of gzip, lz4 and zstd.
//
// Every input is read whole into memory (the library works on whole buffers) and every output is
// written to a temporary file beside its destination, then moved into place, so that an error
// or an interruption never leaves a partial file behind and never replaces an existing file
// unless -f was given. Messages go to standard error, one line per file, so that standard output
// carries only data.
//
// Behind each framed stream it writes, the tool adds a checksum of the content (brev_trailer.h),
// and it verifies that checksum before it writes anything decoded: the block format has no
// redundancy of its own, so most damage would otherwise decode to wrong bytes without an error.
//
// Uses only the public header: the library's whole-buffer writer (with its summary for --stats
// and --figures) and reader, and its walk of a stream's frames to find where each stream ends.
// Several files given together are compressed in one call, so that their blocks share the
// threads of -T; each output is the same as that file compressed alone.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "brev.h"
#include "brev_figures.h"
#include "brev_trailer.h"

namespace {

constexpr const char *kVersion = BREV_VERSION_STRING;
constexpr const char *kSuffix = ".brev";
constexpr size_t kProgressThreshold = size_t{4} << 20;
constexpr size_t kMaxInput = static_cast<size_t>(INT_MAX);

constexpr const char *kHelp =
    "Usage: brev [OPTION]... [FILE]...\n"
    "Compress FILEs into FILE.brev (format-2 block stream), or decompress them with -d.\n"
    "With no FILE, or when FILE is -, read standard input and write standard output.\n"
    "\n"
    "Operation:\n"
    "  -z, --compress      compress (the default)\n"
    "  -d, --decompress    decompress FILE.brev into FILE\n"
    "  -t, --test          check that compressed FILEs decompress; write nothing\n"
    "\n"
    "Output:\n"
    "  -c, --stdout        write to standard output\n"
    "  -o FILE             write to FILE (a single input only)\n"
    "      --output-dir DIR  write each output into the folder DIR, named after its\n"
    "                      input's file name\n"
    "  -f, --force         overwrite existing files; write compressed data to a terminal\n"
    "  -k, --keep          keep input files (the default)\n"
    "      --rm            remove each input file once its output is complete\n"
    "  -v, --verbose       print the ratio and the speed of each file, and a total\n"
    "                      when there are several\n"
    "  -q, --quiet         print nothing but errors (and --stats)\n"
    "      --no-check      write no checksum of the content behind a framed stream;\n"
    "                      with -d or -t, do not verify it\n"
    "\n"
    "Compression:\n"
    "  -T, --threads N     compress on N threads, 0 = one per core (default 1), never\n"
    "                      more than the inputs have 64 KiB blocks; several files\n"
    "                      share the threads; each thread takes about 74 MiB of\n"
    "                      memory; the output is the same\n"
    "      --bare          write one bare block with an end-of-data marker and no\n"
    "                      frames, as a depacker on the target reads it (inputs up\n"
    "                      to 65536 bytes)\n"
    "      --reverse       process every block back to front\n"
    "      --ratio-first   favour the smallest output over fewer commands\n"
    "      --min-match N   shortest match used, 2 or 3 (default 3)\n"
    "      --max-offset N  no match reaches more than N bytes back (1 to 65535,\n"
    "                      default 65535), for a ring buffer or a small target\n"
    "      --prefix FILE   the bytes of FILE are history that is not output: matches\n"
    "                      may copy from them; decompress with the same --prefix. On\n"
    "                      the target the prefix ends where the destination starts\n"
    "                      (with --reverse: starts where the destination ends)\n"
    "      --stats         print the command statistics, the command count and, for\n"
    "                      a bare block, the safe distance for in-place decompression\n"
    "      --format N      block format; only 2 is supported\n"
    "      --figures       with --bare: also write OUT.inc (EQU lines for pasmo and\n"
    "                      Rasm) and OUT.h (C #defines) beside each output OUT,\n"
    "                      defining NAME_SIZE, NAME_PACKED_SIZE, NAME_SAFE_DISTANCE\n"
    "      --figures-name NAME  the NAME of those symbols (a single input only);\n"
    "                      default: the input's file name, upper-cased, with '_'\n"
    "                      for every other character (level1.map: LEVEL1_MAP)\n"
    "\n"
    "A stream does not record --bare or --reverse: decompress with the same flags that\n"
    "compressed it (brev -d --bare --reverse FILE.brev).\n"
    "\n"
    "  -h, --help          print this help and exit\n"
    "  -V, --version       print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if any file failed.\n";

enum class operation { compress, decompress, test };

struct options {
  operation op = operation::compress;
  bool to_stdout = false;
  bool force = false;
  bool remove_input = false;
  bool stats = false;
  bool figures = false;
  std::optional<std::string> figures_name;
  bool checksum = true;  // write the trailer; verify it when decoding
  int verbosity = 1;  // 0 quiet, 1 normal, 2 verbose
  int threads = 1;
  int min_match = 3;
  int max_offset = 0;  // 0: the format's own limit
  uint32_t flags = 0;
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> prefix_path;
  std::vector<unsigned char> prefix;  // read once, before any file
  std::vector<std::string> files;
};

// ---------------------------------------------------------------------------------------------
// Messages

void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void message(const char *format, ...) {
  std::fputs("brev: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

std::string errno_reason(int error) {
  if (error == ENOSPC || error == EDQUOT) return "disk full";
  return std::strerror(error);
}

// ---------------------------------------------------------------------------------------------
// Temporary output files, removed again if a signal stops the program half-way.

char g_temp_path[PATH_MAX + 64];
volatile sig_atomic_t g_temp_active = 0;

extern "C" void on_fatal_signal(int signal_number) {
  if (g_temp_active) unlink(g_temp_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A signal that the parent set to be ignored stays ignored: under nohup, a hang-up must not stop
// the work.
void install_signal_handlers() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    signal(s, on_fatal_signal);
  }
}

// ---------------------------------------------------------------------------------------------
// Files

struct input_file {
  std::string name;  // as shown in messages
  std::vector<unsigned char> bytes;
  bool regular = false;
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  bool is_stdin = false;

  input_file() = default;
  input_file(const input_file &) = delete;
  input_file &operator=(const input_file &) = delete;
  ~input_file() {
    if (fd >= 0 && !is_stdin) close(fd);
  }
  bool is(const struct stat &info) const { return info.st_dev == device && info.st_ino == inode; }
};

bool read_fd(int fd, std::vector<unsigned char> &bytes, int &error) {
  unsigned char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<size_t>(got) > kMaxInput) {
      error = EFBIG;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

void report_too_large(const input_file &in) {
  message("%s: too large: brev handles inputs up to 2 GiB - 1 byte", in.name.c_str());
}

// Opens an input and learns what it is, without reading it: the checks that can fail cheaply
// (a directory, a file over the size limit, an output that is the input) come before any work.
bool open_input(const std::string &path, input_file &in) {
  in.is_stdin = path == "-";
  in.name = in.is_stdin ? "stdin" : path;
  in.fd = in.is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    message("%s: cannot read: %s", in.name.c_str(), std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (fstat(in.fd, &info) != 0) {
    message("%s: cannot read: %s", in.name.c_str(), std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    message("%s: cannot read: is a directory", in.name.c_str());
    return false;
  }
  in.regular = S_ISREG(info.st_mode);
  in.mode = info.st_mode & 07777;
  in.device = info.st_dev;
  in.inode = info.st_ino;
  if (in.regular && static_cast<uintmax_t>(info.st_size) > kMaxInput) {
    report_too_large(in);
    return false;
  }
  return true;
}

bool read_input(input_file &in) {
  struct stat info {};
  if (in.regular && fstat(in.fd, &info) == 0) in.bytes.reserve(static_cast<size_t>(info.st_size));
  int error = 0;
  const bool ok = read_fd(in.fd, in.bytes, error);
  if (!ok && error == EFBIG) {
    report_too_large(in);
  } else if (!ok) {
    message("%s: cannot read: %s", in.name.c_str(), std::strerror(error));
  }
  return ok;
}

bool write_all(int fd, const unsigned char *data, size_t size, int &error) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Where a result goes: standard output, a device or other special file written in place, or a
// regular file that is replaced only once it is complete.
struct destination {
  std::string path;  // empty for standard output
  bool is_stdout() const { return path.empty(); }
};

bool exists(const std::string &path, struct stat &info) {
  return stat(path.c_str(), &info) == 0;
}

// Checks before any work that the destination may be written; the final move checks again.
// The output must never be the input, whatever -f says: replacing it, and with --rm removing it
// afterwards, would lose the only copy. Paths are compared by what they lead to (device and
// inode), so ./a, a symbolic link to a, or standard output appending to a are all a.
bool check_destination(const destination &out, const options &opts, const input_file &in) {
  struct stat info {};
  if (out.is_stdout()) {
    if (fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) && in.is(info)) {
      message("stdout: is the input file %s: refusing to write over it", in.name.c_str());
      return false;
    }
    return true;
  }
  if (!exists(out.path, info)) return true;
  if (S_ISREG(info.st_mode) && in.is(info)) {
    message("%s: is the input file: refusing to write over it", out.path.c_str());
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    message("%s: is a directory", out.path.c_str());
    return false;
  }
  if (S_ISREG(info.st_mode) && !opts.force) {
    message("%s: already exists (use -f to overwrite)", out.path.c_str());
    return false;
  }
  return true;
}

mode_t default_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// An output opened before the work starts, so that an unwritable destination is told at once:
// a temporary file beside a regular destination (moved into place by finish_output), or the
// special file itself (a device, a pipe), or standard output.
struct output_file {
  destination where;
  int fd = -1;
  bool temporary = false;

  output_file() = default;
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  ~output_file() { discard(); }

  void discard() {
    if (fd >= 0 && fd != STDOUT_FILENO) close(fd);
    fd = -1;
    if (temporary) {
      unlink(g_temp_path);
      g_temp_active = 0;
      temporary = false;
    }
  }
};

bool open_output(const destination &out, output_file &file) {
  file.where = out;
  if (out.is_stdout()) {
    file.fd = STDOUT_FILENO;
    return true;
  }
  struct stat info {};
  if (exists(out.path, info) && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    file.fd = open(out.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file.fd < 0) {
      message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
      return false;
    }
    return true;
  }

  const size_t slash = out.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : out.path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
  const std::string temp = folder + "." + base + ".XXXXXX";
  if (temp.size() >= sizeof g_temp_path) {
    message("%s: cannot write: %s", out.path.c_str(), std::strerror(ENAMETOOLONG));
    return false;
  }
  std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
  file.fd = mkostemp(g_temp_path, O_CLOEXEC);
  if (file.fd < 0) {
    message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
    return false;
  }
  file.temporary = true;
  g_temp_active = 1;
  return true;
}

// Writes the result and puts it in place; on any failure the destination is as it was.
bool finish_output(output_file &file, const options &opts, const input_file &in,
                   const unsigned char *data, size_t size) {
  const destination &out = file.where;
  int error = 0;
  if (out.is_stdout()) {
    if (write_all(STDOUT_FILENO, data, size, error)) return true;
    message("stdout: cannot write: %s", errno_reason(error).c_str());
    return false;
  }
  bool ok = write_all(file.fd, data, size, error);
  if (ok && file.temporary && fchmod(file.fd, in.regular ? in.mode : default_mode()) != 0) {
    error = errno;
    ok = false;
  }
  if (close(file.fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  file.fd = -1;
  if (!ok) {
    message("%s: cannot write: %s", out.path.c_str(), errno_reason(error).c_str());
  } else if (!file.temporary) {
    return true;
  } else if (opts.force) {
    if (rename(g_temp_path, out.path.c_str()) != 0) {
      message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
      ok = false;
    }
  } else if (link(g_temp_path, out.path.c_str()) != 0) {
    // link() refuses to replace a file that appeared meanwhile; rename() would not.
    if (errno == EEXIST) {
      message("%s: already exists (use -f to overwrite)", out.path.c_str());
    } else {
      message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
    }
    ok = false;
  }
  file.discard();
  return ok;
}

// Removes an input whose output is complete (--rm). Only a regular file goes, and only if its
// name still leads to the file that was read: a device node or a pipe is kept, and so is a file
// that replaced the input meanwhile.
bool remove_input(const input_file &in, const std::string &path, const options &opts) {
  struct stat info {};
  if (!in.regular || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !in.is(info)) {
    if (opts.verbosity > 0) message("%s: not a regular file: kept", path.c_str());
    return true;
  }
  if (unlink(path.c_str()) != 0) {
    message("%s: cannot remove: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Compression

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct progress_line {
  const char *name;
  int last_percent = -1;
};

extern "C" void show_progress(void *opaque, size_t done, size_t total) {
  auto *line = static_cast<progress_line *>(opaque);
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  if (percent == line->last_percent) return;
  line->last_percent = percent;
  std::fprintf(stderr, "\rbrev: %s: %3d%% of %.1f MB", line->name, percent,
               static_cast<double>(total) / 1e6);
  std::fflush(stderr);
}

void clear_progress(const progress_line &line) {
  if (line.last_percent >= 0) std::fputs("\r\033[K", stderr);
}

void print_stats(const char *name, const brev_summary &summary, bool bare) {
  const brev_stats &s = summary.stats;
  std::fprintf(stderr, "%s: %d commands, %d with a match\n", name, summary.command_count,
               s.match_command_count);
  std::fprintf(stderr, "  literals per command  min %d  max %d  total %d  (%d commands)\n",
               s.literal_min, s.literal_max, s.literal_total, s.literal_command_count);
  std::fprintf(stderr, "  match offsets         min %d  max %d  total %d  repeated %d\n",
               s.offset_min, s.offset_max, s.offset_total, s.repeat_offset_count);
  std::fprintf(stderr, "  match lengths         min %d  max %d  total %d\n", s.match_len_min,
               s.match_len_max, s.match_len_total);
  std::fprintf(stderr, "  offset 1 matches      %d  length min %d  max %d  total %d\n",
               s.offset1_match_count, s.offset1_len_min, s.offset1_len_max, s.offset1_len_total);
  std::fprintf(stderr, "  offset 2 matches      %d  length min %d  max %d  total %d\n",
               s.offset2_match_count, s.offset2_len_min, s.offset2_len_max, s.offset2_len_total);
  if (bare) {
    std::fprintf(stderr, "  safe distance         %d bytes\n", summary.safe_distance);
  }
  std::fputs("  (a minimum of -1: nothing counted)\n", stderr);
}

// One file's way through the tool: where its result goes, what it read, what it made.
struct file_task {
  std::string path;
  destination out;
  input_file in;
  std::vector<unsigned char> result;
  size_t result_size = 0;
  size_t input_size = 0;  // kept for the total once the bytes are gone
  brev_summary summary{};
};

brev_options library_options(const options &opts) {
  brev_options library{};
  library.flags = opts.flags;
  library.min_match_size = opts.min_match;
  library.format_version = 2;
  library.threads = opts.threads == 0 ? -1 : opts.threads;
  library.max_offset = opts.max_offset;
  if (!opts.prefix.empty()) {
    library.prefix = opts.prefix.data();
    library.prefix_size = opts.prefix.size();
  }
  return library;
}

// Room for a file's result; false (reason printed) for an input that cannot be compressed as
// asked.
bool size_result(const options &opts, file_task &task) {
  const size_t size = task.in.bytes.size();
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  if (bare && size > BREV_BLOCK_SIZE) {
    message("%s: too large for a bare block (%zu bytes, at most %d): compress it without --bare",
            task.in.name.c_str(), size, BREV_BLOCK_SIZE);
    return false;
  }
  // A bare block never needs more than its input and 6 bytes.
  task.result.resize(bare ? size + 6 : brev_get_max_compressed_size_inmem(size));
  return true;
}

// What follows the library's work on a file: the reason of a failure, --stats, the checksum.
bool complete_compression(const options &opts, file_task &task, size_t written) {
  if (written == static_cast<size_t>(-1)) {
    // With the room of the bound, only a lack of memory makes compression fail.
    message("%s: out of memory", task.in.name.c_str());
    return false;
  }
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  task.result_size = written;
  if (opts.stats) print_stats(task.in.name.c_str(), task.summary, bare);
  if (!bare && opts.checksum) {
    task.result_size += trailer_append(task.in.bytes.data(), task.in.bytes.size(), task.result,
                                       task.result_size);
  }
  return true;
}

bool compress_file(const options &opts, file_task &task) {
  if (!size_result(opts, task)) return false;
  const size_t size = task.in.bytes.size();
  progress_line line{task.in.name.c_str()};
  const bool show = opts.verbosity > 0 && size > kProgressThreshold && isatty(STDERR_FILENO);
  brev_options library = library_options(opts);
  if (show) {
    library.progress = show_progress;
    library.progress_opaque = &line;
  }
  const size_t written = brev_compress_inmem_ex(task.in.bytes.data(), task.result.data(), size,
                                                task.result.size(), &library, &task.summary);
  if (show) clear_progress(line);
  return complete_compression(opts, task, written);
}

// Several files in one call, their blocks sharing the threads. Sets ok[k] for each task.
void compress_files(const options &opts, std::vector<file_task> &tasks, std::vector<bool> &ok) {
  std::vector<brev_job> jobs;
  std::vector<size_t> task_of_job;
  size_t total = 0;
  for (size_t k = 0; k < tasks.size(); k++) {
    if (!ok[k]) continue;
    if (!size_result(opts, tasks[k])) {
      ok[k] = false;
      continue;
    }
    file_task &task = tasks[k];
    jobs.push_back(brev_job{task.in.bytes.data(), task.in.bytes.size(), task.result.data(),
                            task.result.size(), 0, {}});
    task_of_job.push_back(k);
    total += task.in.bytes.size();
  }
  progress_line line{"all files"};
  const bool show = opts.verbosity > 0 && total > kProgressThreshold && isatty(STDERR_FILENO);
  brev_options library = library_options(opts);
  if (show) {
    library.progress = show_progress;
    library.progress_opaque = &line;
  }
  brev_compress_inmem_jobs(jobs.data(), jobs.size(), &library);
  if (show) clear_progress(line);
  for (size_t j = 0; j < jobs.size(); j++) {
    file_task &task = tasks[task_of_job[j]];
    task.summary = jobs[j].summary;
    ok[task_of_job[j]] = complete_compression(opts, task, jobs[j].result);
  }
}

// ---------------------------------------------------------------------------------------------
// Decompression

// One framed stream of the input: its bytes up to the footer, and the trailer behind it if any.
struct stream_span {
  size_t start;
  size_t end;
  size_t bound;
  bool has_checksum;
  uint64_t checksum;
};

// What stands in front of the output while data compressed with --prefix is decoded: the last
// block of the prefix or, in reverse mode, its first block in reverse order (the library's rule).
std::vector<unsigned char> prefix_in_front(const options &opts) {
  const size_t reach = std::min<size_t>(opts.prefix.size(), BREV_BLOCK_SIZE);
  if ((opts.flags & BREV_FLAG_REVERSE) != 0) {
    return std::vector<unsigned char>(opts.prefix.rend() - static_cast<std::ptrdiff_t>(reach),
                                      opts.prefix.rend());
  }
  return std::vector<unsigned char>(opts.prefix.end() - static_cast<std::ptrdiff_t>(reach),
                                    opts.prefix.end());
}

// Decodes one stream (or a bare block) with the prefix in front of it, into `out` at `at`.
size_t decompress_with_prefix(const options &opts, unsigned char *data, size_t size,
                              std::vector<unsigned char> &out, size_t at, size_t capacity) {
  const std::vector<unsigned char> in_front = prefix_in_front(opts);
  const size_t front = in_front.size();
  if (capacity > kMaxInput) return static_cast<size_t>(-1);
  std::vector<unsigned char> window(front + capacity);
  std::copy(in_front.begin(), in_front.end(), window.begin());
  int version = 2;
  const size_t got = brev_decompress_inmem_prefix(data, window.data() + front, size, capacity,
                                                  opts.flags, &version, front);
  if (got != static_cast<size_t>(-1)) {
    std::memcpy(out.data() + at, window.data() + front, got);
  }
  return got;
}

// Decompresses every stream of the input (streams written one after the other decode as one
// output, as with gzip) and verifies the checksum behind each one that has it, so that a damaged
// file is refused before anything is written. Returns false with the reason printed.
bool decompress_file(const options &opts, file_task &task) {
  input_file &in = task.in;
  std::vector<unsigned char> &out = task.result;
  size_t &out_size = task.result_size;
  unsigned char *data = in.bytes.data();
  const size_t size = in.bytes.size();
  if ((opts.flags & BREV_FLAG_BARE_BLOCK) != 0) {
    out.resize(BREV_BLOCK_SIZE);
    int version = 2;
    out_size = opts.prefix.empty()
                   ? brev_decompress_inmem(data, out.data(), size, out.size(), opts.flags, &version)
                   : decompress_with_prefix(opts, data, size, out, 0, out.size());
    if (out_size == static_cast<size_t>(-1)) {
      message("%s: damaged or truncated bare block (or not compressed with these flags)",
              in.name.c_str());
      return false;
    }
    if (opts.verbosity > 1) message("%s: a bare block has no checksum: not checked", in.name.c_str());
    return true;
  }

  std::vector<stream_span> streams;
  size_t capacity = 0;
  for (size_t start = 0; start < size || streams.empty();) {
    brev_stream_info info{};
    const char *reason = nullptr;
    switch (brev_get_stream_info(data + start, size - start, &info)) {
      case BREV_STREAM_OK:
        break;
      case BREV_STREAM_NOT_BREV:
        reason =
            streams.empty() ? "not a brev stream" : "damaged stream: unknown data after its end";
        break;
      case BREV_STREAM_TRUNCATED:
        reason = "truncated stream";
        break;
      case BREV_STREAM_UNSUPPORTED:
        reason = info.format_version == 1
                     ? "block format 1 is not supported (brev reads format 2 only)"
                     : "unknown block format";
        break;
      default:
        reason = "damaged stream";
        break;
    }
    if (reason == nullptr && info.max_decompressed_size > kMaxInput - capacity) {
      reason = "damaged stream";
    }
    if (reason != nullptr) {
      message("%s: %s", in.name.c_str(), reason);
      return false;
    }
    capacity += info.max_decompressed_size;
    stream_span span{start, start + info.stream_size, info.max_decompressed_size, false, 0};
    start += info.stream_size;
    span.has_checksum = trailer_read(data + start, size - start, span.checksum);
    if (span.has_checksum) start += kTrailerSize;
    streams.push_back(span);
  }

  out.resize(capacity);
  out_size = 0;
  size_t unchecked = 0;
  for (const stream_span &stream : streams) {
    int version = 0;
    unsigned char *decoded = out.data() + out_size;
    const size_t got =
        opts.prefix.empty()
            ? brev_decompress_inmem(data + stream.start, decoded, stream.end - stream.start,
                                    capacity - out_size, opts.flags, &version)
            : decompress_with_prefix(opts, data + stream.start, stream.end - stream.start, out,
                                     out_size, stream.bound);
    if (got == static_cast<size_t>(-1)) {
      message("%s: damaged stream%s", in.name.c_str(),
              (opts.flags & BREV_FLAG_REVERSE) ? "" : " (or compressed with --reverse)");
      return false;
    }
    if (!stream.has_checksum || !opts.checksum) {
      unchecked++;
    } else if (trailer_checksum(decoded, got) != stream.checksum) {
      message("%s: damaged stream: the checksum of its content does not match%s", in.name.c_str(),
              (opts.flags & BREV_FLAG_REVERSE) ? "" : " (or compressed with --reverse)");
      return false;
    }
    out_size += got;
  }
  if (opts.verbosity > 1 && unchecked > 0) {
    message("%s: %s: content not checked", in.name.c_str(),
            !opts.checksum ? "--no-check" : "no checksum in the stream");
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// --figures: the include files that describe a bare block, named after the packed file

destination figures_destination(const destination &packed, const char *suffix) {
  return destination{packed.path + suffix};
}

bool check_figures_destinations(const destination &packed, const options &opts,
                                const input_file &in) {
  if (packed.is_stdout()) {
    message("%s: --figures needs an output file to name its include files after (use -o)",
            in.name.c_str());
    return false;
  }
  return check_destination(figures_destination(packed, ".inc"), opts, in) &&
         check_destination(figures_destination(packed, ".h"), opts, in);
}

bool write_figure_file(const destination &where, const options &opts, const std::string &text) {
  const input_file generated;  // new files get the default mode, not the input's
  output_file file;
  return open_output(where, file) &&
         finish_output(file, opts, generated,
                       reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

bool write_figures(const options &opts, const input_file &in, const destination &packed,
                   size_t packed_size, int safe_distance) {
  brev_figures figures;
  figures.name = opts.figures_name ? *opts.figures_name : brev_figures_name_of(in.name);
  const size_t slash = packed.path.rfind('/');
  figures.packed_as = slash == std::string::npos ? packed.path : packed.path.substr(slash + 1);
  figures.reverse = (opts.flags & BREV_FLAG_REVERSE) != 0;
  figures.size = in.bytes.size();
  figures.packed_size = packed_size;
  figures.safe_distance = safe_distance;
  return write_figure_file(figures_destination(packed, ".inc"), opts, brev_figures_asm(figures)) &&
         write_figure_file(figures_destination(packed, ".h"), opts, brev_figures_c(figures));
}

// ---------------------------------------------------------------------------------------------
// One file, start to end

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string file_name_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names the task's output: -o, standard output, a file in --output-dir, or one beside the input.
bool name_output(const options &opts, file_task &task) {
  const std::string &path = task.path;
  const bool from_stdin = path == "-";
  if (opts.op == operation::test) return true;
  if (opts.output) {
    if (*opts.output != "-") task.out.path = *opts.output;
  } else if (!opts.to_stdout && !from_stdin) {
    std::string named;
    if (opts.op == operation::compress) {
      named = path + kSuffix;
    } else if (ends_with(path, kSuffix) && path.size() > std::strlen(kSuffix) &&
               path[path.size() - std::strlen(kSuffix) - 1] != '/') {
      named = path.substr(0, path.size() - std::strlen(kSuffix));
    } else {
      message("%s: unknown suffix, expected %s (use -o or -c to name the output)", path.c_str(),
              kSuffix);
      return false;
    }
    task.out.path = opts.output_dir ? *opts.output_dir + "/" + file_name_of(named) : named;
  }
  if (task.out.is_stdout() && opts.op == operation::compress && !opts.force &&
      isatty(STDOUT_FILENO)) {
    message("refusing to write compressed data to a terminal (use -f to force)");
    return false;
  }
  return true;
}

// Everything before the work: the output's name, the input opened, the destination checked and
// opened (so that an unwritable one is told at once), the input read.
bool prepare(const options &opts, file_task &task, output_file &output) {
  if (!name_output(opts, task)) return false;
  // Reading a terminal would wait for typing that nobody means to do.
  if (task.path == "-" && !opts.force && isatty(STDIN_FILENO)) {
    message("stdin is a terminal: refusing to read it (use -f to force)");
    return false;
  }
  if (!open_input(task.path, task.in)) return false;
  if (opts.op != operation::test) {
    if (!check_destination(task.out, opts, task.in)) return false;
    if (opts.figures && !check_figures_destinations(task.out, opts, task.in)) return false;
    if (!open_output(task.out, output)) return false;
  }
  if (!read_input(task.in)) return false;
  task.input_size = task.in.bytes.size();
  return true;
}

// Everything after the work: the output put in place, the figures, the -v line, --rm.
// `elapsed` is negative when the file was compressed together with others: no speed of its own.
bool finish(const options &opts, file_task &task, output_file &output, double elapsed) {
  const input_file &in = task.in;
  if (opts.op != operation::test &&
      !finish_output(output, opts, in, task.result.data(), task.result_size)) {
    return false;
  }
  if (opts.figures &&
      !write_figures(opts, in, task.out, task.result_size, task.summary.safe_distance)) {
    return false;
  }

  if (opts.verbosity > 1) {
    const size_t original = opts.op == operation::compress ? in.bytes.size() : task.result_size;
    char speed[48] = "";
    if (elapsed >= 0) {
      std::snprintf(speed, sizeof speed, ", %.2f MB/s",
                    elapsed > 0 ? static_cast<double>(original) / elapsed / 1e6 : 0.0);
    }
    if (opts.op == operation::compress) {
      const double ratio = original == 0 ? 0.0
                                         : 100.0 * static_cast<double>(task.result_size) /
                                               static_cast<double>(original);
      message("%s: %zu -> %zu bytes (%.2f%%)%s", in.name.c_str(), original, task.result_size,
              ratio, speed);
    } else if (opts.op == operation::decompress) {
      message("%s: %zu -> %zu bytes%s", in.name.c_str(), in.bytes.size(), task.result_size,
              speed);
    } else {
      message("%s: OK, %zu bytes%s", in.name.c_str(), task.result_size, speed);
    }
  }

  // Only a regular file keeps what was written: never remove the input for /dev/null or a pipe.
  struct stat written {};
  const bool kept = !task.out.is_stdout() && stat(task.out.path.c_str(), &written) == 0 &&
                    S_ISREG(written.st_mode);
  if (opts.remove_input && opts.op != operation::test && task.path != "-" && kept) {
    return remove_input(in, task.path, opts);
  }
  return true;
}

// The -v line of several files: their count, sizes before and after, the speed of the whole run.
void print_total(const options &opts, const std::vector<file_task> &tasks,
                 const std::vector<bool> &ok, double elapsed) {
  size_t files = 0, before = 0, after = 0;
  for (size_t k = 0; k < tasks.size(); k++) {
    if (!ok[k]) continue;
    files++;
    before += tasks[k].input_size;
    after += tasks[k].result_size;
  }
  const size_t original = opts.op == operation::compress ? before : after;
  const double speed = elapsed > 0 ? static_cast<double>(original) / elapsed / 1e6 : 0.0;
  const double ratio = original == 0 ? 0.0
                                     : 100.0 * static_cast<double>(std::min(before, after)) /
                                           static_cast<double>(std::max(before, after));
  message("total: %zu files, %zu -> %zu bytes (%.2f%%), %.2f MB/s", files, before, after, ratio,
          speed);
}

// One file at a time: its output is written before the next file is read.
bool process_one_by_one(const options &opts) {
  std::vector<file_task> tasks(opts.files.size());
  std::vector<bool> ok(tasks.size(), false);
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < tasks.size(); k++) {
    file_task &task = tasks[k];
    task.path = opts.files[k];
    // The tool's own buffers (the whole input, the whole output) may not fit either; the
    // temporary output goes with the unwinding.
    try {
      output_file output;
      if (!prepare(opts, task, output)) continue;
      const auto begun = std::chrono::steady_clock::now();
      const bool done = opts.op == operation::compress ? compress_file(opts, task)
                                                       : decompress_file(opts, task);
      const double elapsed = seconds_since(begun);
      ok[k] = done && finish(opts, task, output, elapsed);
    } catch (const std::bad_alloc &) {
      message("%s: out of memory", task.path == "-" ? "stdin" : task.path.c_str());
    }
    // Only the sizes are kept for the total.
    std::vector<unsigned char>().swap(task.result);
    std::vector<unsigned char>().swap(task.in.bytes);
  }
  if (opts.verbosity > 1 && tasks.size() > 1) print_total(opts, tasks, ok, seconds_since(start));
  return std::find(ok.begin(), ok.end(), false) == ok.end();
}

// Several files compressed in one call: all are read first, then compressed together, their
// blocks sharing the threads, then written one by one.
bool process_together(const options &opts) {
  std::vector<file_task> tasks(opts.files.size());
  std::vector<bool> ok(tasks.size(), false);
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < tasks.size(); k++) {
    tasks[k].path = opts.files[k];
    output_file output;  // opened to learn early that it can be; opened again to write
    ok[k] = prepare(opts, tasks[k], output);
  }
  compress_files(opts, tasks, ok);
  for (size_t k = 0; k < tasks.size(); k++) {
    if (!ok[k]) continue;
    output_file output;
    ok[k] = (opts.op == operation::test || open_output(tasks[k].out, output)) &&
            finish(opts, tasks[k], output, -1.0);
  }
  if (opts.verbosity > 1) print_total(opts, tasks, ok, seconds_since(start));
  return std::find(ok.begin(), ok.end(), false) == ok.end();
}

// ---------------------------------------------------------------------------------------------
// Command line

bool parse_int(const std::string &text, int low, int high, int &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Returns 0 to go on, or the exit status (+1) when the command line ends the run.
int parse_arguments(int argc, char **argv, options &opts) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool files_only = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &arg = args[i];
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      opts.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
      continue;
    }
    // Options that take a value: --name=value, --name value, -Xvalue, -X value.
    auto take_value = [&](const std::string &name, size_t inline_at, std::string &value) {
      if (inline_at != std::string::npos) {
        value = arg.substr(inline_at);
        return true;
      }
      if (i + 1 >= args.size()) {
        message("option %s needs a value (see --help)", name.c_str());
        return false;
      }
      value = args[++i];
      return true;
    };
    std::string name = arg;
    size_t inline_at = std::string::npos;
    if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        inline_at = equals + 1;
      }
    }

    if (arg.rfind("--", 0) == 0) {
      std::string value;
      if (name == "--help") {
        std::fputs(kHelp, stdout);
        return 1;
      } else if (name == "--version") {
        std::printf("brev %s (block format 2)\n", kVersion);
        return 1;
      } else if (name == "--compress") {
        opts.op = operation::compress;
      } else if (name == "--decompress" || name == "--uncompress") {
        opts.op = operation::decompress;
      } else if (name == "--test") {
        opts.op = operation::test;
      } else if (name == "--stdout") {
        opts.to_stdout = true;
      } else if (name == "--force") {
        opts.force = true;
      } else if (name == "--keep") {
        opts.remove_input = false;
      } else if (name == "--rm") {
        opts.remove_input = true;
      } else if (name == "--verbose") {
        opts.verbosity = 2;
      } else if (name == "--quiet") {
        opts.verbosity = 0;
      } else if (name == "--bare") {
        opts.flags |= BREV_FLAG_BARE_BLOCK;
      } else if (name == "--reverse") {
        opts.flags |= BREV_FLAG_REVERSE;
      } else if (name == "--ratio-first") {
        opts.flags |= BREV_FLAG_RATIO_FIRST;
      } else if (name == "--stats") {
        opts.stats = true;
      } else if (name == "--figures") {
        opts.figures = true;
      } else if (name == "--figures-name") {
        if (!take_value(name, inline_at, value)) return 2;
        if (!brev_figures_name_is_valid(value)) {
          message("--figures-name: '%s' is not a name for C and assembler (letters, digits, _)",
                  value.c_str());
          return 2;
        }
        opts.figures_name = value;
      } else if (name == "--no-check") {
        opts.checksum = false;
      } else if (name == "--output") {
        if (!take_value(name, inline_at, value)) return 2;
        opts.output = value;
      } else if (name == "--output-dir") {
        if (!take_value(name, inline_at, value)) return 2;
        opts.output_dir = value;
      } else if (name == "--prefix") {
        if (!take_value(name, inline_at, value)) return 2;
        opts.prefix_path = value;
      } else if (name == "--max-offset") {
        if (!take_value(name, inline_at, value)) return 2;
        if (!parse_int(value, 1, 65535, opts.max_offset)) {
          message("--max-offset: '%s' is not an offset (1 to 65535)", value.c_str());
          return 2;
        }
      } else if (name == "--threads") {
        if (!take_value(name, inline_at, value)) return 2;
        if (!parse_int(value, 0, 1024, opts.threads)) {
          message("--threads: '%s' is not a thread count (0 to 1024)", value.c_str());
          return 2;
        }
      } else if (name == "--min-match") {
        if (!take_value(name, inline_at, value)) return 2;
        if (!parse_int(value, 2, 3, opts.min_match)) {
          message("--min-match: '%s' is not 2 or 3", value.c_str());
          return 2;
        }
      } else if (name == "--format") {
        if (!take_value(name, inline_at, value)) return 2;
        int format = 0;
        if (parse_int(value, 1, 1, format)) {
          message("block format 1 is not supported: brev writes and reads format 2 only");
          return 2;
        }
        if (!parse_int(value, 2, 2, format)) {
          message("--format: unknown block format '%s' (only 2 is supported)", value.c_str());
          return 2;
        }
      } else {
        message("unknown option '%s' (see --help)", arg.c_str());
        return 2;
      }
      continue;
    }

    // A cluster of short options, such as -dkv, -T4 or -oFILE.
    for (size_t j = 1; j < arg.size(); j++) {
      const char letter = arg[j];
      std::string value;
      const size_t rest = j + 1 < arg.size() ? j + 1 : std::string::npos;
      switch (letter) {
        case 'h':
          std::fputs(kHelp, stdout);
          return 1;
        case 'V':
          std::printf("brev %s (block format 2)\n", kVersion);
          return 1;
        case 'z':
          opts.op = operation::compress;
          break;
        case 'd':
          opts.op = operation::decompress;
          break;
        case 't':
          opts.op = operation::test;
          break;
        case 'c':
          opts.to_stdout = true;
          break;
        case 'f':
          opts.force = true;
          break;
        case 'k':
          opts.remove_input = false;
          break;
        case 'v':
          opts.verbosity = 2;
          break;
        case 'q':
          opts.verbosity = 0;
          break;
        case 'o':
          if (!take_value("-o", rest, value)) return 2;
          opts.output = value;
          j = arg.size();
          break;
        case 'T':
          if (!take_value("-T", rest, value)) return 2;
          if (!parse_int(value, 0, 1024, opts.threads)) {
            message("-T: '%s' is not a thread count (0 to 1024)", value.c_str());
            return 2;
          }
          j = arg.size();
          break;
        default:
          message("unknown option '-%c' (see --help)", letter);
          return 2;
      }
    }
  }
  if (opts.files.empty()) opts.files.push_back("-");
  if (opts.output && opts.files.size() > 1) {
    message("-o names one output: give a single input file");
    return 2;
  }
  if (opts.output_dir && (opts.output || opts.to_stdout)) {
    message("--output-dir names a folder for the outputs: not with -o or -c");
    return 2;
  }
  if (opts.output_dir) {
    struct stat info {};
    if (stat(opts.output_dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      message("--output-dir: %s is not a folder", opts.output_dir->c_str());
      return 2;
    }
  }
  if (opts.prefix_path) {
    input_file prefix;
    if (*opts.prefix_path == "-" || !open_input(*opts.prefix_path, prefix) || !read_input(prefix)) {
      if (*opts.prefix_path == "-") message("--prefix: needs a file, not standard input");
      return 2;
    }
    opts.prefix = std::move(prefix.bytes);
  }
  if (opts.figures_name && !opts.figures) {
    message("--figures-name names the symbols of --figures: give --figures too");
    return 2;
  }
  if (opts.figures && (opts.op != operation::compress || !(opts.flags & BREV_FLAG_BARE_BLOCK))) {
    message("--figures describes a bare block: compress with --bare");
    return 2;
  }
  if (opts.figures_name && opts.files.size() > 1) {
    message("--figures-name names one file's symbols: give a single input file");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  options opts;
  const int parsed = parse_arguments(argc, argv, opts);
  if (parsed != 0) return parsed - 1;
  install_signal_handlers();

  // Several files on several threads are compressed together, so that their blocks share the
  // threads; otherwise each file is done before the next is read.
  const bool together =
      opts.op == operation::compress && opts.files.size() > 1 && opts.threads != 1;
  bool all_ok = false;
  if (!together) {
    all_ok = process_one_by_one(opts);
  } else {
    try {
      all_ok = process_together(opts);
    } catch (const std::bad_alloc &) {
      message("out of memory: compress fewer files at once");
    }
  }
  return all_ok ? 0 : 1;
}
