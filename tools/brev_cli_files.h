// The brev tool's files and messages: inputs read whole, outputs written to a temporary file and
// moved into place only once complete (removed again if a signal stops the program), and the
// checks that keep an output from ever replacing its own input.
#ifndef BREV_CLI_FILES_H
#define BREV_CLI_FILES_H

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "brev.h"
#include "brev_cli_options.h"

namespace brev_cli {

inline constexpr size_t kMaxInput = static_cast<size_t>(INT_MAX);
// The longest bare block: the bound of a block's 65,536 bytes. A longer input is no bare block,
// whatever it holds.
inline constexpr int kBareLimit = BREV_BARE_BOUND(BREV_BLOCK_SIZE);

// The flags that bytes holding no framed stream read with as a bare block ("--bare", or with the
// direction changed too): the direction given first, then the other; nullptr when neither reads.
const char *bare_block_flags(const unsigned char *bytes, size_t size, bool reverse);

// Whether the bytes start with a framed stream's header (of any version that brev reads).
bool starts_with_stream_header(const unsigned char *bytes, size_t size);

// One line on standard error, behind "brev: ".
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string errno_reason(int error);

// Makes sure that descriptors 0 to 2 are open (on /dev/null if the caller closed one), so that
// no file the program opens becomes standard output or error and receives its messages.
void open_standard_descriptors();

// Temporary outputs are removed if SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ or SIGXCPU
// stops the program.
void install_signal_handlers();

struct input_file {
  std::string name;  // as shown in messages
  std::vector<unsigned char> bytes;
  bool regular = false;
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // What the file was when it was opened, and how much of it was read: --rm removes only a file
  // that is still that, all of it read.
  off_t size = 0;
  struct timespec modified {};
  unsigned long long read_total = 0;
  bool over_limit = false;  // read_input stopped at its limit: the input holds more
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

// Opens an input and learns what it is, without reading it; then reads it whole (up to
// kMaxInput bytes), or in pieces of any size. With a lower limit, read_input reads no more than
// limit + 1 bytes and sets over_limit for an input that holds more than the limit: the caller
// says why that is too much (a bare block, which cannot be larger than its bound).
bool open_input(const std::string &path, input_file &in);
bool read_input(input_file &in, size_t limit = kMaxInput);
// Fills buffer as far as the input goes; `got` below `capacity` means that the input has ended.
bool read_piece(input_file &in, unsigned char *buffer, size_t capacity, size_t &got);

// What kind of compressed data a regular file holds, by its name (.brev) or its first bytes (a
// brev stream, gzip, bzip2, xz, zstd, lz4, zip, 7z): the kind's name, or nullptr for none, for a
// file that is not regular (reading a pipe would take its bytes) or one that cannot be read
// (which the work then names).
const char *compressed_kind(const std::string &path);

// Where a result goes: standard output, a device or other special file written in place, or a
// regular file that is replaced only once it is complete.
struct destination {
  std::string path;  // empty for standard output
  bool is_stdout() const { return path.empty(); }
};

// Checks before any work that the destination may be written; the final move checks again.
bool check_destination(const destination &out, const options &opts, const input_file &in);

// An output opened before the work starts, so that an unwritable destination is told at once:
// a temporary file beside a regular destination (moved into place by place_output), or the
// special file itself (a device, a pipe), or standard output.
//
// Output goes there in pieces as the work makes it. Standard output and special files cannot
// take it back, so their first kHeldBack bytes are held until the work has succeeded: a damaged
// input of that size writes nothing there, and a larger one writes what came before the damage.
inline constexpr size_t kHeldBack = size_t{4} << 20;
struct output_file {
  destination where;
  int fd = -1;
  bool temporary = false;
  int slot = -1;  // the temporary file's place in the list that the signal handler removes
  std::vector<unsigned char> held;
  bool passed_on = false;  // held bytes already written: write the rest straight through
  unsigned long long written = 0;

  output_file() = default;
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  ~output_file() { discard(); }

  // Closes it and removes the temporary file, if any.
  void discard();
};

bool open_output(const destination &out, output_file &file);
// Writes a piece of the result (reason printed on failure).
bool write_output(output_file &file, const unsigned char *data, size_t size);
// Writes the rest of the result and closes the file, which is then complete but, for a regular
// destination, not yet in place (with --rm it is on the disk: synced). The mode is the input's
// (a regular one) or the default. False, the reason printed, on any failure.
bool complete_output(output_file &file, const options &opts, const input_file &in,
                     const unsigned char *data, size_t size);
// Puts a completed temporary file in place: replacing the destination with -f, otherwise only
// where no file has appeared meanwhile. With --rm the folder is synced too, so that the new
// name is on the disk before the input goes. Nothing to do for a special file or standard output.
bool place_output(output_file &file, const options &opts);
// complete_output, then place_output: on any failure a regular destination is as it was.
bool finish_output(output_file &file, const options &opts, const input_file &in,
                   const unsigned char *data, size_t size);
// Removes an input whose output is complete (--rm), if it is a regular file still, and still
// the file that was read, all of it (same size and modification time): bytes appended
// meanwhile are in no output. False, with the reason printed, when a changed input is kept.
bool remove_input(const input_file &in, const std::string &path, const options &opts);

}  // namespace brev_cli

#endif  // BREV_CLI_FILES_H
