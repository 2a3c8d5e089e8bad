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
// Uses only the public header: whole-buffer calls for framed streams, and the block-level calls
// where the tool needs what they expose (bare blocks, whose failures it tells apart, and
// --stats, which reads the context's statistics).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    "  -f, --force         overwrite existing files; write compressed data to a terminal\n"
    "  -k, --keep          keep input files (the default)\n"
    "      --rm            remove each input file once its output is complete\n"
    "  -v, --verbose       print the ratio and the speed of each file\n"
    "  -q, --quiet         print nothing but errors (and --stats)\n"
    "      --no-check      write no checksum of the content behind a framed stream;\n"
    "                      with -d or -t, do not verify it\n"
    "\n"
    "Compression:\n"
    "  -T, --threads N     compress on N threads, 0 = one per core (default 1), never\n"
    "                      more than the input has 64 KiB blocks; each thread takes\n"
    "                      about 74 MiB of memory; the output is the same\n"
    "      --bare          write one bare block with an end-of-data marker and no\n"
    "                      frames, as a depacker on the target reads it (inputs up\n"
    "                      to 65536 bytes)\n"
    "      --reverse       process every block back to front\n"
    "      --ratio-first   favour the smallest output over fewer commands\n"
    "      --min-match N   shortest match used, 2 or 3 (default 3)\n"
    "      --stats         print the command statistics, the command count and, for\n"
    "                      a bare block, the safe distance for in-place decompression\n"
    "                      (compresses on one thread)\n"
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
  uint32_t flags = 0;
  std::optional<std::string> output;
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

void print_stats(const char *name, const brev_compressor &context, bool bare) {
  const brev_stats &s = context.stats;
  std::fprintf(stderr, "%s: %d commands, %d with a match\n", name,
               brev_compressor_get_command_count(&context), s.match_command_count);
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
    std::fprintf(stderr, "  safe distance         %d bytes\n", context.safe_distance);
  }
  std::fputs("  (a minimum of -1: nothing counted)\n", stderr);
}

// The framed walk of brev_compress_inmem driven block by block, for the statistics of its
// context; it writes the same stream. Returns the size written, or -1 (reason printed), and
// the safe distance of a bare block.
long long compress_blocks(const options &opts, input_file &in, std::vector<unsigned char> &out,
                          progress_line *progress, int &safe_distance) {
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  brev_compressor context;
  if (brev_compressor_init(&context, BREV_WINDOW_SIZE, opts.min_match, 2, opts.flags) != 0) {
    message("%s: out of memory", in.name.c_str());
    return -1;
  }
  unsigned char *input = in.bytes.data();
  const size_t size = in.bytes.size();
  long long written = 0;
  const char *failure = nullptr;
  const int frame_size = brev_get_frame_size();
  if (!bare) written = brev_encode_header(out.data(), static_cast<int>(out.size()), 2);
  if (written < 0) failure = "cannot write the header";

  size_t position = 0;
  int history = 0;
  while (failure == nullptr && position < size) {
    const int block = static_cast<int>(std::min<size_t>(size - position, BREV_BLOCK_SIZE));
    unsigned char *window = input + position - history;
    unsigned char *at = out.data() + written;
    const int left = static_cast<int>(out.size() - static_cast<size_t>(written));
    if (bare) {
      const int packed = brev_compressor_shrink_block(&context, window, 0, block, at,
                                                      std::min(left, BREV_BLOCK_SIZE));
      if (packed == -BREV_ERROR_MEMORY) {
        failure = "out of memory";
      } else if (packed < 0) {
        failure = "does not compress enough to fit a bare block";
      } else {
        written += packed;
      }
    } else {
      const int room = std::max(0, std::min(left - 2 * frame_size, BREV_BLOCK_SIZE));
      const int packed =
          brev_compressor_shrink_block(&context, window, history, block, at + frame_size, room);
      const int frame = packed >= 0 ? brev_encode_compressed_block_frame(at, left, packed)
                                    : brev_encode_uncompressed_block_frame(at, left, block);
      if (packed == -BREV_ERROR_MEMORY) {
        failure = "out of memory";
      } else if (frame != frame_size) {
        failure = "cannot write a block frame";
      } else if (packed >= 0) {
        written += frame + packed;
      } else {
        std::memcpy(at + frame, input + position, static_cast<size_t>(block));
        written += frame + block;
      }
    }
    position += static_cast<size_t>(block);
    history = block;
    if (progress != nullptr) show_progress(progress, position, size);
  }
  if (failure == nullptr && !bare) {
    const int footer = brev_encode_footer_frame(
        out.data() + written, static_cast<int>(out.size() - static_cast<size_t>(written)));
    if (footer < 0) failure = "cannot write the footer";
    written += footer;
  }
  if (progress != nullptr) clear_progress(*progress);
  if (failure != nullptr) {
    message("%s: %s", in.name.c_str(), failure);
  } else if (opts.stats) {
    print_stats(in.name.c_str(), context, bare);
  }
  safe_distance = context.safe_distance;
  brev_compressor_destroy(&context);
  return failure != nullptr ? -1 : written;
}

bool compress_file(const options &opts, input_file &in, std::vector<unsigned char> &out,
                   size_t &out_size, int &safe_distance) {
  const size_t size = in.bytes.size();
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  if (bare && size > BREV_BLOCK_SIZE) {
    message("%s: too large for a bare block (%zu bytes, at most %d): compress it without --bare",
            in.name.c_str(), size, BREV_BLOCK_SIZE);
    return false;
  }
  // A bare block never needs more than its input and 6 bytes; the block calls take int rooms.
  out.resize(bare ? size + 6 : brev_get_max_compressed_size_inmem(size));
  if (!bare && out.size() > static_cast<size_t>(INT_MAX) && opts.stats) {
    message("%s: too large for --stats", in.name.c_str());
    return false;
  }

  progress_line line{in.name.c_str()};
  const bool show = opts.verbosity > 0 && size > kProgressThreshold && isatty(STDERR_FILENO);
  if (bare || opts.stats) {
    const long long written =
        compress_blocks(opts, in, out, show ? &line : nullptr, safe_distance);
    if (written < 0) return false;
    out_size = static_cast<size_t>(written);
  } else {
    out_size = brev_compress_inmem_mt(in.bytes.data(), out.data(), size, out.size(), opts.flags,
                                      opts.min_match, 2, opts.threads,
                                      show ? show_progress : nullptr, &line);
    if (show) clear_progress(line);
    if (out_size == static_cast<size_t>(-1)) {
      message("%s: out of memory", in.name.c_str());
      return false;
    }
  }
  if (!bare && opts.checksum) out_size += trailer_append(in.bytes.data(), size, out, out_size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Decompression

// Finds the end of the framed stream that starts at `data`: its footer frame, or the failure.
enum class walk_result { ok, not_brev, truncated, damaged, format1, other_format };

walk_result walk_stream(const unsigned char *data, size_t size, size_t &end) {
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  int version = 0;
  if (size < header || brev_decode_header(data, static_cast<int>(header), &version) != 0) {
    return walk_result::not_brev;
  }
  if (version == 1) return walk_result::format1;
  if (version != 2) return walk_result::other_format;
  size_t position = header;
  for (;;) {
    if (size - position < frame) return walk_result::truncated;
    int length = 0;
    int raw = 0;
    if (brev_decode_frame(data + position, static_cast<int>(frame), &length, &raw) != 0) {
      return walk_result::damaged;
    }
    position += frame;
    if (length == 0) {
      end = position;
      return walk_result::ok;
    }
    if (size - position < static_cast<size_t>(length)) return walk_result::truncated;
    position += static_cast<size_t>(length);
  }
}

// One framed stream of the input: its bytes up to the footer, and the trailer behind it if any.
struct stream_span {
  size_t start;
  size_t end;
  bool has_checksum;
  uint64_t checksum;
};

// Decompresses every stream of the input (streams written one after the other decode as one
// output, as with gzip) and verifies the checksum behind each one that has it, so that a damaged
// file is refused before anything is written. Returns false with the reason printed.
bool decompress_file(const options &opts, input_file &in, std::vector<unsigned char> &out,
                     size_t &out_size) {
  unsigned char *data = in.bytes.data();
  const size_t size = in.bytes.size();
  if ((opts.flags & BREV_FLAG_BARE_BLOCK) != 0) {
    out.resize(BREV_BLOCK_SIZE);
    int version = 2;
    out_size = brev_decompress_inmem(data, out.data(), size, out.size(), opts.flags, &version);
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
    size_t end = 0;
    const walk_result walk = walk_stream(data + start, size - start, end);
    const char *reason = nullptr;
    switch (walk) {
      case walk_result::ok:
        break;
      case walk_result::not_brev:
        reason =
            streams.empty() ? "not a brev stream" : "damaged stream: unknown data after its end";
        break;
      case walk_result::truncated:
        reason = "truncated stream";
        break;
      case walk_result::damaged:
        reason = "damaged stream";
        break;
      case walk_result::format1:
        reason = "block format 1 is not supported (brev reads format 2 only)";
        break;
      case walk_result::other_format:
        reason = "unknown block format";
        break;
    }
    if (reason != nullptr) {
      message("%s: %s", in.name.c_str(), reason);
      return false;
    }
    const size_t bound = brev_get_max_decompressed_size_inmem(data + start, end);
    if (bound == static_cast<size_t>(-1) || bound > kMaxInput - capacity) {
      message("%s: damaged stream", in.name.c_str());
      return false;
    }
    capacity += bound;
    stream_span span{start, start + end, false, 0};
    start += end;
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
    const size_t got = brev_decompress_inmem(data + stream.start, decoded,
                                             stream.end - stream.start, capacity - out_size,
                                             opts.flags, &version);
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

bool process(const options &opts, const std::string &path) {
  destination out;
  const bool from_stdin = path == "-";
  if (opts.op != operation::test) {
    if (opts.output) {
      if (*opts.output != "-") out.path = *opts.output;
    } else if (!opts.to_stdout && !from_stdin) {
      if (opts.op == operation::compress) {
        out.path = path + kSuffix;
      } else if (ends_with(path, kSuffix) && path.size() > std::strlen(kSuffix) &&
                 path[path.size() - std::strlen(kSuffix) - 1] != '/') {
        out.path = path.substr(0, path.size() - std::strlen(kSuffix));
      } else {
        message("%s: unknown suffix, expected %s (use -o or -c to name the output)", path.c_str(),
                kSuffix);
        return false;
      }
    }
    if (out.is_stdout() && opts.op == operation::compress && !opts.force && isatty(STDOUT_FILENO)) {
      message("refusing to write compressed data to a terminal (use -f to force)");
      return false;
    }
  }
  // Reading a terminal would wait for typing that nobody means to do.
  if (from_stdin && !opts.force && isatty(STDIN_FILENO)) {
    message("stdin is a terminal: refusing to read it (use -f to force)");
    return false;
  }

  input_file in;
  if (!open_input(path, in)) return false;
  output_file output;
  if (opts.op != operation::test) {
    if (!check_destination(out, opts, in)) return false;
    if (opts.figures && !check_figures_destinations(out, opts, in)) return false;
    if (!open_output(out, output)) return false;
  }
  if (!read_input(in)) return false;

  std::vector<unsigned char> result;
  size_t result_size = 0;
  const auto start = std::chrono::steady_clock::now();
  int safe_distance = 0;
  const bool ok = opts.op == operation::compress
                      ? compress_file(opts, in, result, result_size, safe_distance)
                      : decompress_file(opts, in, result, result_size);
  const double elapsed = seconds_since(start);
  if (!ok) return false;
  if (opts.op != operation::test &&
      !finish_output(output, opts, in, result.data(), result_size)) {
    return false;
  }
  if (opts.figures && !write_figures(opts, in, out, result_size, safe_distance)) return false;

  if (opts.verbosity > 1) {
    const size_t original = opts.op == operation::compress ? in.bytes.size() : result_size;
    const double speed = elapsed > 0 ? static_cast<double>(original) / elapsed / 1e6 : 0.0;
    if (opts.op == operation::compress) {
      const double ratio =
          original == 0 ? 0.0
                        : 100.0 * static_cast<double>(result_size) / static_cast<double>(original);
      message("%s: %zu -> %zu bytes (%.2f%%), %.2f MB/s", in.name.c_str(), original, result_size,
              ratio, speed);
    } else if (opts.op == operation::decompress) {
      message("%s: %zu -> %zu bytes, %.2f MB/s", in.name.c_str(), in.bytes.size(), result_size,
              speed);
    } else {
      message("%s: OK, %zu bytes, %.2f MB/s", in.name.c_str(), result_size, speed);
    }
  }

  // Only a regular file keeps what was written: never remove the input for /dev/null or a pipe.
  struct stat written {};
  const bool kept =
      !out.is_stdout() && stat(out.path.c_str(), &written) == 0 && S_ISREG(written.st_mode);
  if (opts.remove_input && opts.op != operation::test && !from_stdin && kept) {
    return remove_input(in, path, opts);
  }
  return true;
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

  bool all_ok = true;
  for (const std::string &file : opts.files) {
    // The tool's own buffers (the whole input, the whole output) may not fit either; the
    // temporary output goes with the unwinding.
    try {
      if (!process(opts, file)) all_ok = false;
    } catch (const std::bad_alloc &) {
      message("%s: out of memory", file == "-" ? "stdin" : file.c_str());
      all_ok = false;
    }
  }
  return all_ok ? 0 : 1;
}
