// The brev tool's commands (see brev_cli_commands.h). Uses only the public header: the library's
// streams for a framed stream on one thread and for every framed decompression
// (brev_cli_stream), so that memory stays bounded whatever the input's size; its whole-buffer
// writer where a whole buffer is needed (a bare block, --stats, several threads), with the
// checksum trailer that the streams write themselves.
#include "brev_cli_commands.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "brev.h"
#include "brev_cli_files.h"
#include "brev_cli_progress.h"
#include "brev_cli_stream.h"
#include "brev_emit.h"
#include "brev_figures.h"

namespace brev_cli {
namespace {

constexpr const char *kSuffix = ".brev";

// ---------------------------------------------------------------------------------------------
// Compression

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What each Z80 depacker of the block's direction will take on it, from the library's model of
// their code: the figures to choose a tier by, before running any.
void print_z80_costs(const unsigned char *block, size_t size, uint32_t flags) {
  const bool backward = (flags & BREV_FLAG_REVERSE) != 0;
  std::fprintf(stderr, "  Z80 depackers         bytes    T-states  T/byte  (%s)\n",
               backward ? "backward: unpack_bwd_*" : "forward: unpack_fwd_*");
  const struct {
    const char *name;
    int build;
  } builds[] = {{"small", BREV_Z80_SMALL}, {"fast", BREV_Z80_FAST}, {"turbo", BREV_Z80_TURBO}};
  for (const auto &b : builds) {
    brev_z80_cost cost{};
    if (brev_is_error(brev_get_z80_cost(block, size, flags, b.build, &cost))) return;
    const double per_byte =
        cost.output_size == 0 ? 0.0 : (double)cost.tstates / (double)cost.output_size;
    std::fprintf(stderr, "    %-19s %6zu %11llu  %6.1f\n", b.name, cost.depacker_size,
                 (unsigned long long)cost.tstates, per_byte);
  }
}

void print_stats(const char *name, const brev_summary &summary, bool bare,
                 const unsigned char *block, size_t size, uint32_t flags) {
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
  if (bare) print_z80_costs(block, size, flags);
}

// One file's way through the tool: where its result goes, what it read, what it made.
struct file_task {
  std::string path;
  destination out;
  input_file in;
  std::vector<unsigned char> result;
  size_t result_size = 0;
  size_t input_size = 0;  // kept for the total once the bytes are gone
  bool streamed = false;  // done in pieces: the result is written already
  brev_summary summary{};
};

// Room for a file's result; false (reason printed) for an input that cannot be compressed as
// asked.
bool size_result(const options &opts, file_task &task) {
  const size_t size = task.in.bytes.size();
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  if (bare && task.in.over_limit) {
    // A regular file's size is known without reading it; of a pipe only the start is read.
    const std::string count = task.in.regular
                                  ? std::to_string(static_cast<unsigned long long>(task.in.size)) +
                                        " bytes, at most " + std::to_string(BREV_BLOCK_SIZE)
                                  : "more than " + std::to_string(BREV_BLOCK_SIZE) + " bytes";
    message("%s: too large for a bare block (%s): compress it without --bare", task.in.name.c_str(),
            count.c_str());
    return false;
  }
  task.result.resize(bare ? BREV_BARE_BOUND(size) : brev_compress_bound(size));
  return true;
}

// What follows the library's work on a file: the reason of a failure, --stats, the checksum.
bool complete_compression(const options &opts, file_task &task, size_t written) {
  if (written == static_cast<size_t>(-1)) {
    // With the room of the bound and checked arguments, only a lack of memory or the format's
    // literal count makes compression fail; the library tells which.
    const char *name = task.in.name.c_str();
    switch (task.summary.error) {
      case BREV_ERROR_MEMORY:
        message("%s: out of memory", name);
        break;
      case BREV_ERROR_BARE_LIMIT:
        message(
            "%s: %d bytes that do not compress: a bare block holds at most %d of them "
            "(compress it without --bare)",
            name, BREV_BLOCK_SIZE, BREV_BLOCK_SIZE - 1);
        break;
      default:
        message("%s: cannot compress: the library refused the %s (error %d)", name,
                task.summary.error == BREV_ERROR_ROOM ? "room" : "arguments",
                static_cast<int>(task.summary.error));
        break;
    }
    return false;
  }
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  task.result_size = written;
  if (opts.stats) {
    print_stats(task.in.name.c_str(), task.summary, bare, task.result.data(), written, opts.flags);
  }
  if (!bare && opts.checksum) {
    task.result_size +=
        brev_write_trailer(task.result.data() + written, task.result.size() - written,
                           task.in.bytes.data(), task.in.bytes.size());
  }
  return true;
}

bool compress_file(const options &opts, file_task &task) {
  if (!size_result(opts, task)) return false;
  const size_t size = task.in.bytes.size();
  progress_line line(opts, task.in.name, size);
  brev_options library = library_options(opts, opts.level);
  library.progress = brev_cli_progress;
  library.progress_opaque = &line;
  const size_t written = brev_compress_inmem_ex(task.in.bytes.data(), task.result.data(), size,
                                                task.result.size(), &library, &task.summary);
  line.clear();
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
    jobs.push_back(brev_job{
        task.in.bytes.data(), task.in.bytes.size(), task.result.data(), task.result.size(), 0, {}});
    task_of_job.push_back(k);
    total += task.in.bytes.size();
  }
  progress_line line(opts, "all files", total);
  brev_options library = library_options(opts, opts.level);
  library.progress = brev_cli_progress;
  library.progress_opaque = &line;
  brev_compress_inmem_jobs(jobs.data(), jobs.size(), &library);
  line.clear();
  for (size_t j = 0; j < jobs.size(); j++) {
    file_task &task = tasks[task_of_job[j]];
    task.summary = jobs[j].summary;
    ok[task_of_job[j]] = complete_compression(opts, task, jobs[j].result);
  }
}

// ---------------------------------------------------------------------------------------------
// Decompression

// Decodes one stream (or a bare block) with the prefix in front of it, into `out` at `at`.
size_t decompress_with_prefix(const options &opts, unsigned char *data, size_t size,
                              std::vector<unsigned char> &out, size_t at, size_t capacity) {
  // The library lays out the part of the prefix in reach as its decoder wants it.
  const size_t front =
      brev_get_prefix_history(opts.prefix.data(), opts.prefix.size(), opts.flags, nullptr, 0);
  if (capacity > kMaxInput) return static_cast<size_t>(-1);
  std::vector<unsigned char> window(front + capacity);
  brev_get_prefix_history(opts.prefix.data(), opts.prefix.size(), opts.flags, window.data(), front);
  int version = 2;
  const size_t got = brev_decompress_inmem_prefix(data, window.data() + front, size, capacity,
                                                  opts.flags, &version, front);
  if (got != static_cast<size_t>(-1)) {
    std::memcpy(out.data() + at, window.data() + front, got);
  }
  return got;
}

// Decompresses a bare block, which is read whole (it holds at most a block). Framed streams are
// decoded in pieces (decompress_in_pieces). Returns false with the reason printed.
bool decompress_bare(const options &opts, file_task &task) {
  input_file &in = task.in;
  std::vector<unsigned char> &out = task.result;
  size_t &out_size = task.result_size;
  unsigned char *data = in.bytes.data();
  const size_t size = in.bytes.size();
  if (in.over_limit) {
    message("%s: not a bare block: longer than the %d bytes that one can take", in.name.c_str(),
            kBareLimit);
    return false;
  }
  out.resize(BREV_BLOCK_SIZE);
  int version = 2;
  out_size = opts.prefix.empty()
                 ? brev_decompress_inmem(data, out.data(), size, out.size(), opts.flags, &version)
                 : decompress_with_prefix(opts, data, size, out, 0, out.size());
  if (out_size == static_cast<size_t>(-1)) {
    if (starts_with_stream_header(data, size)) {
      message("%s: a framed stream, not a bare block: %s it without --bare", in.name.c_str(),
              opts.op == operation::test ? "test" : "decompress");
    } else {
      message("%s: damaged or truncated bare block (or not compressed with these flags)",
              in.name.c_str());
    }
    return false;
  }
  if (opts.verbosity > 1) message("%s: a bare block has no checksum: not checked", in.name.c_str());
  return true;
}

// A framed input decoded (or tested) in pieces, its output written as it comes.
bool decompress_streamed(const options &opts, file_task &task, output_file &output) {
  stream_totals totals;
  task.streamed = true;
  const bool ok =
      decompress_in_pieces(opts, task.in, opts.op == operation::test ? nullptr : &output, totals);
  task.input_size = totals.read;
  task.result_size = totals.written;
  if (ok && opts.verbosity > 1 && totals.checked < totals.streams) {
    message("%s: %s: content not checked", task.in.name.c_str(),
            !opts.checksum ? "--no-check" : "no checksum in the stream");
  }
  return ok;
}

bool compress_streamed(const options &opts, file_task &task, output_file &output) {
  stream_totals totals;
  task.streamed = true;
  const bool ok = compress_in_pieces(opts, task.in, output, totals);
  task.input_size = totals.read;
  task.result_size = totals.written;
  return ok;
}

// Whether the file is read whole before the work, or in pieces during it.
bool reads_whole(const options &opts) {
  if (opts.op == operation::compress) return !compresses_in_pieces(opts);
  return (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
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
  // Beside a device or a pipe the include files would land in its folder (/dev/null.inc).
  struct stat info {};
  if (stat(packed.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    message("%s: --figures needs an output file to name its include files after, not %s (use -o)",
            in.name.c_str(), packed.path.c_str());
    return false;
  }
  return check_destination(figures_destination(packed, ".inc"), opts, in) &&
         check_destination(figures_destination(packed, ".h"), opts, in);
}

// The files written beside one input's output, complete but not yet in place.
using side_outputs = std::vector<std::unique_ptr<output_file>>;

bool write_figure_file(const destination &where, const options &opts, const std::string &text,
                       side_outputs &side) {
  const input_file generated;  // new files get the default mode, not the input's
  side.push_back(std::make_unique<output_file>());
  return open_output(where, *side.back()) &&
         complete_output(*side.back(), opts, generated,
                         reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

bool write_figures(const options &opts, const input_file &in, const destination &packed,
                   size_t packed_size, int safe_distance, side_outputs &side) {
  brev_figures figures;
  figures.name = opts.figures_name ? *opts.figures_name : brev_figures_name_of(in.name);
  const size_t slash = packed.path.rfind('/');
  figures.packed_as = slash == std::string::npos ? packed.path : packed.path.substr(slash + 1);
  figures.reverse = (opts.flags & BREV_FLAG_REVERSE) != 0;
  figures.size = in.bytes.size();
  figures.packed_size = packed_size;
  figures.safe_distance = safe_distance;
  return write_figure_file(figures_destination(packed, ".inc"), opts, brev_figures_asm(figures),
                           side) &&
         write_figure_file(figures_destination(packed, ".h"), opts, brev_figures_c(figures), side);
}

// --emit: the packed bytes as source, beside the packed file like the figures
constexpr std::pair<unsigned, const char *> kEmitted[] = {{kEmitAsm, ".asm"}, {kEmitC, ".c"}};

bool check_emit_destinations(const destination &packed, const options &opts, const input_file &in) {
  struct stat info {};
  if (packed.is_stdout() || (stat(packed.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
    message("%s: --emit needs an output file to name its source files after (use -o)",
            in.name.c_str());
    return false;
  }
  for (const auto &[form, suffix] : kEmitted) {
    if ((opts.emit & form) && !check_destination(figures_destination(packed, suffix), opts, in)) {
      return false;
    }
  }
  return true;
}

bool write_emitted(const options &opts, const input_file &in, const destination &packed,
                   const std::vector<unsigned char> &bytes, size_t size, side_outputs &side) {
  const std::string name = opts.figures_name ? *opts.figures_name : brev_figures_name_of(in.name);
  const size_t slash = packed.path.rfind('/');
  const std::string packed_as =
      slash == std::string::npos ? packed.path : packed.path.substr(slash + 1);
  for (const auto &[form, suffix] : kEmitted) {
    if (!(opts.emit & form)) continue;
    const std::string text = form == kEmitAsm ? brev_emit_asm(name, packed_as, bytes.data(), size)
                                              : brev_emit_c(name, packed_as, bytes.data(), size);
    if (!write_figure_file(figures_destination(packed, suffix), opts, text, side)) return false;
  }
  return true;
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

// Where a path leads: the file that it names, if there is one, and the folder and name under
// which it would be created. Two paths lead to the same place when they name the same file, or
// the same name in the same folder (od/x and ./od/x, before either exists).
// A folder that does not exist yet (--output-dir is made only once the command is accepted) is
// known by its path, made absolute and normal.
struct file_place {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool folder_known = false;
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  std::string folder_path;
  std::string name;
};

file_place place_of(const std::string &path) {
  file_place place;
  struct stat info {};
  if (path == "-" ? fstat(STDIN_FILENO, &info) == 0 : stat(path.c_str(), &info) == 0) {
    place.exists = true;
    place.device = info.st_dev;
    place.inode = info.st_ino;
  }
  if (path == "-") return place;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (stat(folder.c_str(), &info) == 0) {
    place.folder_known = true;
    place.folder_device = info.st_dev;
    place.folder_inode = info.st_ino;
  } else {
    std::error_code error;
    place.folder_path = std::filesystem::absolute(folder, error).lexically_normal().string();
  }
  return place;
}

bool same_file(const file_place &a, const file_place &b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool same_place(const file_place &a, const file_place &b) {
  if (same_file(a, b)) return true;
  if (a.name != b.name || a.folder_known != b.folder_known) return false;
  return a.folder_known ? a.folder_device == b.folder_device && a.folder_inode == b.folder_inode
                        : !a.folder_path.empty() && a.folder_path == b.folder_path;
}

// The files that a task writes: its output and, with --figures and --emit, the files beside it.
std::vector<std::string> outputs_of(const options &opts, const file_task &task) {
  if (opts.op == operation::test || task.out.is_stdout()) return {};
  std::vector<std::string> paths{task.out.path};
  if (opts.figures) {
    paths.push_back(figures_destination(task.out, ".inc").path);
    paths.push_back(figures_destination(task.out, ".h").path);
  }
  for (const auto &[form, suffix] : kEmitted) {
    if ((opts.emit & form) != 0) paths.push_back(figures_destination(task.out, suffix).path);
  }
  return paths;
}

// Names every output first (a name that cannot be formed fails its file alone), then makes sure
// that the files of one command stay apart, whatever -f says: an output that is another input
// would be replaced before that input is read (or after, losing it with --rm), one that is the
// prefix would leave the streams without the history they need, and two inputs
// with one output would leave only the last while --rm removes both. Each file's output being
// its own input is told later, per file. False, with the reasons printed, when the command must
// not start at all.
bool name_outputs(const options &opts, std::vector<file_task> &tasks, std::vector<bool> &ok) {
  for (size_t k = 0; k < tasks.size(); k++) {
    tasks[k].path = opts.files[k];
    ok[k] = name_output(opts, tasks[k]);
  }
  std::vector<file_place> inputs;
  // The prefix is read before any output is written, but the streams need it back.
  const std::optional<file_place> prefix =
      opts.prefix_path ? std::optional(place_of(*opts.prefix_path)) : std::nullopt;
  std::vector<std::vector<file_place>> outputs(tasks.size());
  for (size_t k = 0; k < tasks.size(); k++) {
    inputs.push_back(place_of(tasks[k].path));
    if (!ok[k]) continue;
    for (const std::string &path : outputs_of(opts, tasks[k])) outputs[k].push_back(place_of(path));
  }
  bool apart = true;
  for (size_t k = 0; k < tasks.size(); k++) {
    // Removed, the prefix would leave this file's stream and every other one undecodable.
    if (opts.remove_input && prefix && same_file(inputs[k], *prefix)) {
      message("%s: is the prefix file too: refusing to remove it (--rm)", tasks[k].path.c_str());
      apart = false;
    }
    const std::vector<std::string> paths = outputs_of(opts, tasks[k]);
    for (size_t o = 0; o < outputs[k].size(); o++) {
      bool clash = prefix && same_file(outputs[k][o], *prefix);
      if (clash) message("%s: is the prefix file too: refusing to write over it", paths[o].c_str());
      for (size_t j = 0; j < tasks.size() && !clash; j++) {
        if (j == k || !same_file(outputs[k][o], inputs[j])) continue;
        message("%s: is an input file too: refusing to write over it", paths[o].c_str());
        clash = true;
      }
      for (size_t j = 0; j < k && !clash; j++) {
        for (const file_place &earlier : outputs[j]) {
          if (clash || !same_place(outputs[k][o], earlier)) continue;
          message("%s: is the output of %s too: refusing to write over it", paths[o].c_str(),
                  tasks[j].path == "-" ? "stdin" : tasks[j].path.c_str());
          clash = true;
        }
      }
      apart = apart && !clash;
    }
  }
  return apart;
}

// --output-dir, made once the command is accepted, so that a refused one leaves nothing behind.
bool make_output_dir(const options &opts) {
  if (!opts.output_dir) return true;
  std::error_code error;
  std::filesystem::create_directories(*opts.output_dir, error);
  if (error) {
    message("--output-dir: cannot create %s: %s", opts.output_dir->c_str(),
            error.message().c_str());
  }
  return !error;
}

// Everything before the work (the output already named): the input opened, the destination
// checked and opened (so that an unwritable one is told at once), the input read.
bool prepare(const options &opts, file_task &task, output_file &output) {
  // Reading a terminal would wait for typing that nobody means to do.
  if (task.path == "-" && !opts.force && isatty(STDIN_FILENO)) {
    message("stdin is a terminal: refusing to read it (use -f to force)");
    return false;
  }
  if (!open_input(task.path, task.in)) return false;
  if (opts.op != operation::test) {
    if (!check_destination(task.out, opts, task.in)) return false;
    if (opts.figures && !check_figures_destinations(task.out, opts, task.in)) return false;
    if (opts.emit && !check_emit_destinations(task.out, opts, task.in)) return false;
    if (!open_output(task.out, output)) return false;
  }
  if (!reads_whole(opts)) return true;
  // A bare block is never larger than its bound: reading on would only fill memory.
  const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
  const size_t limit = !bare                            ? kMaxInput
                       : opts.op == operation::compress ? size_t{BREV_BLOCK_SIZE}
                                                        : size_t{kBareLimit};
  if (!read_input(task.in, limit)) return false;
  task.input_size = task.in.bytes.size();
  return true;
}

// Everything after the work: the output put in place, the figures, the -v line, --rm.
// `elapsed` is negative when the file was compressed together with others: no speed of its own.
// Every output of the input is written before any is put in place, the files beside the packed
// one first: a build that takes the packed file as the sign that all is there never finds it
// beside side outputs that are missing or left from before. Side outputs put in place before a
// later one fails are new files (without -f nothing is replaced), removed again.
bool put_in_place(const options &opts, output_file &output, side_outputs &side) {
  std::vector<std::string> placed;
  bool ok = true;
  for (size_t k = 0; k < side.size() && ok; k++) {
    ok = place_output(*side[k], opts);
    if (ok) placed.push_back(side[k]->where.path);
  }
  ok = ok && place_output(output, opts);
  if (!ok && !opts.force) {
    for (const std::string &path : placed) unlink(path.c_str());
  }
  return ok;
}

bool finish(const options &opts, file_task &task, output_file &output, double elapsed) {
  const input_file &in = task.in;
  if (opts.op != operation::test && !complete_output(output, opts, in, task.result.data(),
                                                     task.streamed ? 0 : task.result_size)) {
    return false;
  }
  side_outputs side;
  if (opts.figures &&
      !write_figures(opts, in, task.out, task.result_size, task.summary.safe_distance, side)) {
    return false;
  }
  if (opts.emit && !write_emitted(opts, in, task.out, task.result, task.result_size, side)) {
    return false;
  }
  if (opts.op != operation::test && !put_in_place(opts, output, side)) return false;

  if (opts.verbosity > 1) {
    const size_t original = opts.op == operation::compress ? task.input_size : task.result_size;
    char speed[48] = "";
    if (elapsed >= 0) {
      std::snprintf(speed, sizeof speed, ", %.2f MB/s",
                    elapsed > 0 ? static_cast<double>(original) / elapsed / 1e6 : 0.0);
    }
    if (opts.op == operation::compress) {
      const double ratio = original == 0 ? 0.0
                                         : 100.0 * static_cast<double>(task.result_size) /
                                               static_cast<double>(original);
      message("%s: %zu -> %zu bytes (%.2f%%)%s", in.name.c_str(), original, task.result_size, ratio,
              speed);
    } else if (opts.op == operation::decompress) {
      message("%s: %zu -> %zu bytes%s", in.name.c_str(), task.input_size, task.result_size, speed);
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

}  // namespace

// One file at a time: its output is written before the next file is read.
bool process_one_by_one(const options &opts) {
  std::vector<file_task> tasks(opts.files.size());
  std::vector<bool> ok(tasks.size(), false);
  const auto start = std::chrono::steady_clock::now();
  if (!name_outputs(opts, tasks, ok) || !make_output_dir(opts)) return false;
  const std::vector<bool> named = ok;
  for (size_t k = 0; k < tasks.size(); k++) {
    file_task &task = tasks[k];
    ok[k] = false;
    if (!named[k]) continue;
    // The tool's own buffers (the whole input, the whole output) may not fit either; the
    // temporary output goes with the unwinding.
    try {
      output_file output;
      if (!prepare(opts, task, output)) continue;
      const auto begun = std::chrono::steady_clock::now();
      bool done = false;
      if (!reads_whole(opts)) {
        done = opts.op == operation::compress ? compress_streamed(opts, task, output)
                                              : decompress_streamed(opts, task, output);
      } else {
        done = opts.op == operation::compress ? compress_file(opts, task)
                                              : decompress_bare(opts, task);
      }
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
  if (!name_outputs(opts, tasks, ok) || !make_output_dir(opts)) return false;
  for (size_t k = 0; k < tasks.size(); k++) {
    if (!ok[k]) continue;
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

}  // namespace brev_cli
