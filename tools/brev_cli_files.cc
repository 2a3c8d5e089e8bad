// The brev tool's files and messages (see brev_cli_files.h).
#include "brev_cli_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brev_cli_progress.h"

namespace brev_cli {

bool starts_with_stream_header(const unsigned char *bytes, size_t size) {
  const auto header = static_cast<size_t>(brev_get_header_size());
  int version = 0;
  return size >= header && brev_decode_header(bytes, static_cast<int>(header), &version) == 0;
}

const char *bare_block_flags(const unsigned char *bytes, size_t size, bool reverse) {
  if (size == 0 || size > static_cast<size_t>(kBareLimit)) return nullptr;
  auto reads = [&](bool backward) {
    const uint32_t flags = BREV_FLAG_BARE_BLOCK | (backward ? BREV_FLAG_REVERSE : 0u);
    return !brev_is_error(brev_get_decompressed_size(bytes, size, flags));
  };
  if (reads(reverse)) return "--bare";
  if (reads(!reverse)) return reverse ? "--bare and without --reverse" : "--bare --reverse";
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Messages

void message(const char *format, ...) {
  progress_line::clear_shown();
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

namespace {

// The temporary outputs open at a time, for the signal handler to remove: one input's output
// and the files beside it (--figures, --emit) are all written before any is put in place.
constexpr int kTempSlots = 8;
struct temp_slot {
  char path[PATH_MAX + 64];
  volatile sig_atomic_t active;
};
temp_slot g_temps[kTempSlots];
constexpr size_t kTempNameKept = 200;

extern "C" void on_fatal_signal(int signal_number) {
  for (temp_slot &slot : g_temps) {
    if (slot.active) unlink(slot.path);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

// A signal that the parent set to be ignored stays ignored: under nohup, a hang-up must not stop
// the work. SIGXFSZ comes when the output passes the file size limit (ulimit -f), SIGXCPU when
// the work passes the CPU time limit: both stop the program like the others.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The other direction than the stream's own: a read of standard input or a write to
    // standard output or error fails as on the closed descriptor, and is reported.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd) _exit(1);
  }
}

void install_signal_handlers() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU}) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    signal(s, on_fatal_signal);
  }
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Reads up to limit + 1 bytes: one more than the limit tells an input that holds more.
bool read_fd(input_file &in, size_t limit, int &error) {
  unsigned char chunk[1 << 16];
  std::vector<unsigned char> &bytes = in.bytes;
  while (bytes.size() <= limit) {
    const size_t wanted = std::min(sizeof chunk, limit + 1 - bytes.size());
    const ssize_t got = read(in.fd, chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) return true;
    in.read_total += static_cast<size_t>(got);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return true;
}

void report_too_large(const input_file &in) {
  message("%s: too large: brev handles inputs up to 2 GiB - 1 byte", in.name.c_str());
}

}  // namespace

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
  in.size = info.st_size;
  in.modified = info.st_mtim;
  return true;
}

bool read_input(input_file &in, size_t limit) {
  struct stat info {};
  if (in.regular && fstat(in.fd, &info) == 0) {
    if (static_cast<uintmax_t>(info.st_size) > limit) {
      if (limit == kMaxInput) {
        report_too_large(in);
        return false;
      }
      in.over_limit = true;
      return true;
    }
    in.bytes.reserve(static_cast<size_t>(info.st_size));
  }
  int error = 0;
  if (!read_fd(in, limit, error)) {
    message("%s: cannot read: %s", in.name.c_str(), std::strerror(error));
    return false;
  }
  if (in.bytes.size() > limit) {
    if (limit == kMaxInput) {
      report_too_large(in);
      return false;
    }
    in.over_limit = true;
  }
  return true;
}

const char *compressed_kind(const std::string &path) {
  constexpr size_t kSuffix = 5;
  if (path.size() > kSuffix && path.compare(path.size() - kSuffix, kSuffix, ".brev") == 0) {
    return "a .brev file";
  }
  struct signature {
    const char *kind;
    unsigned char length;
    unsigned char bytes[6];
  };
  static constexpr signature kSignatures[] = {
      {"brev", 4, {'B', 'R', 'V', 2}},
      {"brev", 4, {'B', 'R', 'V', 1}},
      {"gzip", 2, {0x1F, 0x8B}},
      {"bzip2", 3, {'B', 'Z', 'h'}},
      {"xz", 6, {0xFD, '7', 'z', 'X', 'Z', 0}},
      {"zstd", 4, {0x28, 0xB5, 0x2F, 0xFD}},
      {"lz4", 4, {0x04, 0x22, 0x4D, 0x18}},
      {"zip", 4, {'P', 'K', 3, 4}},
      {"7z", 6, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}},
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  unsigned char head[6] = {};
  struct stat info {};
  ssize_t got = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    do {
      got = pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
  }
  close(fd);
  for (const signature &known : kSignatures) {
    if (got >= known.length && std::memcmp(head, known.bytes, known.length) == 0) {
      return known.kind;
    }
  }
  return nullptr;
}

bool read_piece(input_file &in, unsigned char *buffer, size_t capacity, size_t &got) {
  got = 0;
  while (got < capacity) {
    const ssize_t part = read(in.fd, buffer + got, capacity - got);
    if (part < 0) {
      if (errno == EINTR) continue;
      message("%s: cannot read: %s", in.name.c_str(), std::strerror(errno));
      return false;
    }
    if (part == 0) break;
    got += static_cast<size_t>(part);
    in.read_total += static_cast<size_t>(part);
  }
  return true;
}

namespace {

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

bool exists(const std::string &path, struct stat &info) {
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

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
  if (!exists(out.path, info)) {
    // A name longer than the folder takes is known now, before any output of the input is in
    // place; other reasons (no such folder) are told when the output is opened.
    if (errno != ENAMETOOLONG) return true;
    message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
    return false;
  }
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

namespace {

// The mode of a new file that the umask leaves, as open(2) would give it.
mode_t default_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void output_file::discard() {
  if (fd >= 0 && fd != STDOUT_FILENO) close(fd);
  fd = -1;
  if (temporary) {
    unlink(g_temps[slot].path);
    g_temps[slot].active = 0;
    temporary = false;
    slot = -1;
  }
}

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
  // ".NAME.XXXXXX" would pass the longest name that the folder takes (NAME_MAX) for names near
  // it: the name is cut short in the temporary name, which only needs to be unique.
  const std::string temp = folder + "." + base.substr(0, kTempNameKept) + ".XXXXXX";
  int slot = 0;
  while (slot < kTempSlots && g_temps[slot].active) slot++;
  // One input's outputs are at most five: a slot is always free.
  if (slot == kTempSlots || temp.size() >= sizeof g_temps[slot].path) {
    message("%s: cannot write: %s", out.path.c_str(), std::strerror(ENAMETOOLONG));
    return false;
  }
  // Active only once the name is whole, so that the handler never removes half a name.
  char *const path = g_temps[slot].path;
  std::memcpy(path, temp.c_str(), temp.size() + 1);
  file.fd = mkostemp(path, O_CLOEXEC);
  if (file.fd < 0) {
    message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
    return false;
  }
  file.temporary = true;
  file.slot = slot;
  g_temps[slot].active = 1;
  return true;
}

namespace {

void report_write_error(const output_file &file, int error) {
  message("%s: cannot write: %s", file.where.is_stdout() ? "stdout" : file.where.path.c_str(),
          errno_reason(error).c_str());
}

// Hands the held bytes on; from then on every piece goes straight through.
bool pass_on(output_file &file) {
  int error = 0;
  file.passed_on = true;
  const bool ok = write_all(file.fd, file.held.data(), file.held.size(), error);
  std::vector<unsigned char>().swap(file.held);
  if (!ok) report_write_error(file, error);
  return ok;
}

}  // namespace

bool write_output(output_file &file, const unsigned char *data, size_t size) {
  file.written += size;
  if (!file.temporary && !file.passed_on) {
    if (file.held.size() + size <= kHeldBack) {
      file.held.insert(file.held.end(), data, data + size);
      return true;
    }
    if (!pass_on(file)) return false;
  }
  int error = 0;
  if (write_all(file.fd, data, size, error)) return true;
  report_write_error(file, error);
  return false;
}

bool complete_output(output_file &file, const options &opts, const input_file &in,
                     const unsigned char *data, size_t size) {
  const destination &out = file.where;
  int error = 0;
  if (!write_output(file, data, size) || (!file.temporary && !pass_on(file))) return false;
  if (out.is_stdout()) return true;
  bool ok = true;
  if (file.temporary && fchmod(file.fd, in.regular ? in.mode : default_mode()) != 0) {
    error = errno;
    ok = false;
  }
  // The input goes once the output is in place: a power cut then must not lose both.
  if (ok && file.temporary && opts.remove_input && fsync(file.fd) != 0) {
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
    file.discard();
  }
  return ok;
}

namespace {

bool sync_folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!ok) message("%s: cannot write: %s", path.c_str(), errno_reason(error).c_str());
  return ok;
}

}  // namespace

bool place_output(output_file &file, const options &opts) {
  if (!file.temporary) return true;
  const destination &out = file.where;
  const char *temp = g_temps[file.slot].path;
  bool ok = true;
  if (opts.force) {
    if (rename(temp, out.path.c_str()) != 0) {
      message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
      ok = false;
    }
  } else if (link(temp, out.path.c_str()) != 0) {
    // link() refuses to replace a file that appeared meanwhile; rename() would not.
    if (errno == EEXIST) {
      message("%s: already exists (use -f to overwrite)", out.path.c_str());
    } else {
      message("%s: cannot write: %s", out.path.c_str(), std::strerror(errno));
    }
    ok = false;
  }
  file.discard();
  return ok && (!opts.remove_input || sync_folder_of(out.path));
}

bool finish_output(output_file &file, const options &opts, const input_file &in,
                   const unsigned char *data, size_t size) {
  return complete_output(file, opts, in, data, size) && place_output(file, opts);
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
  const bool unchanged = info.st_size == in.size && info.st_mtim.tv_sec == in.modified.tv_sec &&
                         info.st_mtim.tv_nsec == in.modified.tv_nsec &&
                         in.read_total == static_cast<unsigned long long>(in.size);
  if (!unchanged) {
    message("%s: changed while it was read: kept (its output holds what was read)", path.c_str());
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    message("%s: cannot remove: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace brev_cli
