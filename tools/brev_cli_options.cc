// The brev tool's command line. Every option is one row of a table: its letter, its long name,
// whether it takes a value, and what it does; long names (--name value, --name=value) and
// clusters of letters (-dkv, -T4, -oFILE, -T 4) are both read through it.
#include "brev_cli_options.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "brev.h"
#include "brev_cli_files.h"
#include "brev_emit.h"
#include "brev_figures.h"

namespace brev_cli {
namespace {

constexpr const char *kVersion = BREV_VERSION_STRING;
constexpr int kMaxThreads = 1024;
// The weight of --z80-speed without one: bits for 1000 T-states.
constexpr int kDefaultZ80Weight = 20;

// Compression, and the benchmark that compresses: the inputs are the files to compress.
bool compresses(const options &opts) {
  return opts.op == operation::compress || opts.op == operation::benchmark;
}

// The digits of a numeric macro, for the help text.
#define BREV_CLI_DIGITS_OF(number) #number
#define BREV_CLI_DIGITS(number) BREV_CLI_DIGITS_OF(number)

constexpr const char *kHelp =
    "Usage: brev [OPTION]... [FILE]...\n"
    "Compress FILEs into FILE.brev (format-2 block stream), or decompress them with -d.\n"
    "With no FILE, or when FILE is -, read standard input and write standard output.\n"
    "Run as unbrev it decompresses (brev -d), as brevcat to standard output (brev -dc).\n"
    "\n"
    "Operation:\n"
    "  -z, --compress      compress (the default)\n"
    "  -d, --decompress    decompress FILE.brev into FILE\n"
    "  -t, --test          check that compressed FILEs decompress; write nothing\n"
    "  -l, --list          list what compressed FILEs hold: streams, blocks, sizes,\n"
    "                      ratio, checksum; write nothing\n"
    "  -r, --recursive     take the files under each FILE that is a folder (to\n"
    "                      compress: those without the .brev suffix; otherwise those\n"
    "                      with it)\n"
    "      --exclude-compressed  when compressing, skip the files that are compressed\n"
    "                      already: a .brev name, a brev stream, or gzip, bzip2, xz,\n"
    "                      zstd, lz4, zip or 7z data\n"
    "  -b                  benchmark: compress and decompress each FILE in memory at\n"
    "                      the level given (-b5: level 5), check that every round trip\n"
    "                      is exact, print the sizes, the ratio and both speeds; write\n"
    "                      no file\n"
    "  -e N                with -b: measure every level from the first up to N\n"
    "  -i N                with -b: repeat each measure for at least N seconds and keep\n"
    "                      the fastest run (default 3; 0: once)\n"
    "\n"
    "Output:\n"
    "  -c, --stdout        write to standard output\n"
    "  -o FILE             write to FILE (a single input only)\n"
    "      --output-dir DIR  write each output into the folder DIR (created if\n"
    "                      needed), named after its input's file name\n"
    "  -f, --force         overwrite existing files; write compressed data to a terminal\n"
    "  -k, --keep          keep input files (the default)\n"
    "      --rm            remove each input file once its output is complete\n"
    "  -v, --verbose       print the ratio and the speed of each file, and a total\n"
    "                      when there are several\n"
    "  -q, --quiet         print nothing but errors (and --stats); no progress line\n"
    "                      (shown on a terminal for a file that takes over a second)\n"
    "      --no-progress   no progress line; other messages as usual\n"
    "      --no-check      write no checksum of the content behind a framed stream;\n"
    "                      with -d or -t, do not verify it\n"
    "\n"
    "Compression:\n"
    "  -1 ... -9           compression level: -1 fastest, -9 smallest (default -"
    BREV_CLI_DIGITS(BREV_LEVEL_DEFAULT) ");\n"
    "                      1 to 4 are four to sixty times faster, 7 to 9 smaller and\n"
    "                      slower; BREV_CLEVEL sets the level when none is given;\n"
    "                      every level decompresses the same way\n"
    "      --fast          the same as -1\n"
    "      --best          the same as -9: the smallest output\n"
    "  -T, --threads N     compress on N threads, 0 = one per core (default 1, or\n"
    "                      BREV_NBTHREADS), never more than the inputs have 64 KiB\n"
    "                      blocks; several files share the threads; each thread\n"
    "                      takes about 74 MiB of memory; the output is the same\n"
    "      --bare          write one bare block with an end-of-data marker and no\n"
    "                      frames, as a depacker on the target reads it (inputs up\n"
    "                      to 65536 bytes; 65535 of bytes that do not compress)\n"
    "      --reverse       process every block back to front\n"
    "      --ratio-first   favour the smallest output over fewer commands\n"
    "      --min-match N   shortest match used, 2 or 3 (default 3; 2 at -8 and -9)\n"
    "      --z80-speed TIER[:WEIGHT]  the parse weighs the T-states that the Z80\n"
    "                      depacker TIER (small, fast or turbo) spends against bits:\n"
    "                      WEIGHT bits for 1000 T-states (default 20; 0: none)\n"
    "      --max-offset N  no match reaches more than N bytes back (1 to "
    BREV_CLI_DIGITS(BREV_MAX_OFFSET) ",\n"
    "                      default " BREV_CLI_DIGITS(
        BREV_MAX_OFFSET) "), for a ring buffer or a small target\n"
    "      --prefix FILE   the bytes of FILE are history that is not output: matches\n"
    "                      may copy from them; decompress with the same --prefix. On\n"
    "                      the target the prefix ends where the destination starts\n"
    "                      (with --reverse: starts where the destination ends)\n"
    "      --stats         print the command statistics, the command count and, for\n"
    "                      a bare block, the safe distance for in-place decompression\n"
    "                      and the bytes and exact T-states of each Z80 depacker\n"
    "      --format N      block format; only 2 is supported\n"
    "      --figures       with --bare: also write OUT.inc (EQU lines for pasmo and\n"
    "                      Rasm) and OUT.h (C #defines) beside each output OUT,\n"
    "                      defining NAME_SIZE, NAME_PACKED_SIZE, NAME_SAFE_DISTANCE\n"
    "      --figures-name NAME  the NAME of those symbols (a single input only);\n"
    "                      default: the input's file name, upper-cased, with '_'\n"
    "                      for every other character (level1.map: LEVEL1_MAP)\n"
    "      --emit FORM     with --bare: also write the packed bytes as source beside\n"
    "                      each output OUT, for builds without INCBIN: asm (OUT.asm,\n"
    "                      the label NAME and DB lines) or c (OUT.c, const unsigned\n"
    "                      char NAME[]); NAME as for --figures; may be repeated\n"
    "\n"
    "A stream does not record --bare or --reverse: decompress with the same flags that\n"
    "compressed it (brev -d --bare --reverse FILE.brev).\n"
    "\n"
    "  -h, --help          print this help and exit\n"
    "  -V, --version       print the version and exit\n"
    "\n"
    "Environment: BREV_CLEVEL, the level when none is given; BREV_NBTHREADS, the thread\n"
    "count when -T is not given.\n"
    "\n"
    "Exit status: 0 on success, 1 if any file failed.\n";

// Accepts a decimal number only if it fills the whole text and lies in low..high, both included.
// `value` is written on success alone, so a refused option leaves its field as it was. strtol
// skips leading blanks and a plus sign, so " 4" and "+4" both give 4.
bool parse_int(const std::string &text, int low, int high, int &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an error left by an earlier
  // call would otherwise refuse a good number.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // With "4x", strtol returns 4 and leaves `end` at the x, so the text is refused. The range is
  // tested on the long, before the cast to int could lose bits.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// What an option that does more than store its value does with it, given the option as it was
// written (for messages). Returns 0 to go on, or the exit status + 1 that ends the run.
using option_action = int (*)(options &opts, const std::string &written, const std::string &value);

int print_help(options &, const std::string &, const std::string &) {
  std::fputs(kHelp, stdout);
  return 1;
}

int print_version(options &, const std::string &, const std::string &) {
  std::printf("brev %s (block format 2)\n", kVersion);
  return 1;
}

int check_format(options &, const std::string &written, const std::string &value) {
  int format = 0;
  if (parse_int(value, 2, 2, format)) return 0;
  if (parse_int(value, 1, 1, format)) {
    message("block format 1 is not supported: brev writes and reads format 2 only");
  } else {
    message("%s: unknown block format '%s' (only 2 is supported)", written.c_str(), value.c_str());
  }
  return 2;
}

int set_figures_name(options &o, const std::string &written, const std::string &value) {
  if (!brev_figures_name_is_valid(value)) {
    message("%s: '%s' is not a name for C and assembler (letters, digits, _)", written.c_str(),
            value.c_str());
    return 2;
  }
  o.figures_name = value;
  return 0;
}

// --z80-speed TIER[:WEIGHT]: the depacker build whose T-states the parse weighs, and the bits
// it gives for 1000 of them.
int set_z80_speed(options &o, const std::string &written, const std::string &value) {
  const size_t colon = value.find(':');
  const std::string tier = value.substr(0, colon);
  const int build = tier == "small"   ? BREV_Z80_SMALL
                    : tier == "fast"  ? BREV_Z80_FAST
                    : tier == "turbo" ? BREV_Z80_TURBO
                                      : -1;
  int weight = kDefaultZ80Weight;
  if (build < 0 ||
      (colon != std::string::npos && !parse_int(value.substr(colon + 1), 0, 255, weight))) {
    message("%s: '%s' is not TIER[:WEIGHT] (small, fast or turbo; a weight of 0 to 255)",
            written.c_str(), value.c_str());
    return 2;
  }
  o.flags = (o.flags & ~(BREV_Z80_SPEED_MASK | BREV_Z80_WEIGHT_MASK)) |
            BREV_FLAG_Z80_SPEED(build, weight);
  return 0;
}

int add_emit_form(options &o, const std::string &written, const std::string &value) {
  const unsigned form = brev_emit_form_of(value);
  if (form == 0) {
    message("%s: unknown form '%s' (asm or c)", written.c_str(), value.c_str());
    return 2;
  }
  o.emit |= form;
  return 0;
}

// What a row does: store a constant in a field, keep its value, read a number in a range, set a
// library flag, or call its action.
enum class option_kind { operation, toggle, level, text, number, flag, action };

struct option_row {
  char letter;       // 0: no short form
  const char *name;  // long form without "--"; nullptr: no long form
  option_kind kind;
  // operation: the operation to run.
  operation op = operation::compress;
  // toggle: the field set to `on`.
  bool options::*toggle = nullptr;
  bool on = false;
  // level: the field set to `low`; number: the field read, in low..high, and the words of the
  // message for a value outside them ("is not <not_a>", then " (low to high)" if asked for).
  int options::*number = nullptr;
  int low = 0;
  int high = 0;
  const char *not_a = nullptr;
  bool range_in_message = false;
  // text: the field that keeps the value.
  std::optional<std::string> options::*text = nullptr;
  // flag: the library flag set.
  uint32_t flag = 0;
  // action: what it does.
  option_action act = nullptr;
  bool takes_value = false;
};

constexpr option_row run_as(char letter, const char *name, operation op) {
  option_row row{letter, name, option_kind::operation};
  row.op = op;
  return row;
}

constexpr option_row toggle(char letter, const char *name, bool options::*field, bool on) {
  option_row row{letter, name, option_kind::toggle};
  row.toggle = field;
  row.on = on;
  return row;
}

constexpr option_row level(char letter, const char *name, int options::*field, int value) {
  option_row row{letter, name, option_kind::level};
  row.number = field;
  row.low = value;
  return row;
}

constexpr option_row text(char letter, const char *name,
                          std::optional<std::string> options::*field) {
  option_row row{letter, name, option_kind::text};
  row.text = field;
  row.takes_value = true;
  return row;
}

// A number in low..high; otherwise "OPTION: 'VALUE' is not <not_a>[ (low to high)]".
constexpr option_row number(char letter, const char *name, int options::*field, int low, int high,
                            const char *not_a, bool range_in_message) {
  option_row row{letter, name, option_kind::number};
  row.number = field;
  row.low = low;
  row.high = high;
  row.not_a = not_a;
  row.range_in_message = range_in_message;
  row.takes_value = true;
  return row;
}

constexpr option_row flag(const char *name, uint32_t library_flag) {
  option_row row{0, name, option_kind::flag};
  row.flag = library_flag;
  return row;
}

constexpr option_row action(char letter, const char *name, bool takes_value, option_action act) {
  option_row row{letter, name, option_kind::action};
  row.act = act;
  row.takes_value = takes_value;
  return row;
}

constexpr bool kWithRange = true;

const option_row kOptions[] = {
    action('h', "help", false, print_help),
    action('V', "version", false, print_version),
    run_as('z', "compress", operation::compress),
    run_as('d', "decompress", operation::decompress),
    run_as(0, "uncompress", operation::decompress),
    run_as('t', "test", operation::test),
    run_as('l', "list", operation::list),
    run_as('b', nullptr, operation::benchmark),
    number('e', nullptr, &options::last_level, BREV_LEVEL_MIN, BREV_LEVEL_MAX,
           "a compression level", kWithRange),
    number('i', nullptr, &options::bench_seconds, 0, 3600, "a number of seconds", kWithRange),
    toggle('r', "recursive", &options::recursive, true),
    toggle(0, "exclude-compressed", &options::exclude_compressed, true),
    toggle('c', "stdout", &options::to_stdout, true),
    text('o', "output", &options::output),
    text(0, "output-dir", &options::output_dir),
    toggle('f', "force", &options::force, true),
    toggle('k', "keep", &options::remove_input, false),
    toggle(0, "rm", &options::remove_input, true),
    level('v', "verbose", &options::verbosity, 2),
    level('q', "quiet", &options::verbosity, 0),
    toggle(0, "no-progress", &options::progress, false),
    toggle(0, "no-check", &options::checksum, false),
    level(0, "fast", &options::level, BREV_LEVEL_MIN),
    level(0, "best", &options::level, BREV_LEVEL_MAX),
    number('T', "threads", &options::threads, 0, kMaxThreads, "a thread count", kWithRange),
    flag("bare", BREV_FLAG_BARE_BLOCK),
    flag("reverse", BREV_FLAG_REVERSE),
    flag("ratio-first", BREV_FLAG_RATIO_FIRST),
    number(0, "min-match", &options::min_match, 2, 3, "2 or 3", !kWithRange),
    number(0, "max-offset", &options::max_offset, 1, BREV_MAX_OFFSET, "an offset", kWithRange),
    text(0, "prefix", &options::prefix_path),
    toggle(0, "stats", &options::stats, true),
    action(0, "format", true, check_format),
    toggle(0, "figures", &options::figures, true),
    action(0, "figures-name", true, set_figures_name),
    action(0, "emit", true, add_emit_form),
    action(0, "z80-speed", true, set_z80_speed),
};

// Does what the row says with the option's value (empty for an option without one). Returns 0
// to go on, or the exit status + 1 that ends the run.
int apply(const option_row &row, options &o, const std::string &written, const std::string &value) {
  switch (row.kind) {
    case option_kind::operation:
      o.op = row.op;
      return 0;
    case option_kind::toggle:
      o.*row.toggle = row.on;
      return 0;
    case option_kind::level:
      o.*row.number = row.low;
      return 0;
    case option_kind::text:
      o.*row.text = value;
      return 0;
    case option_kind::flag:
      o.flags |= row.flag;
      return 0;
    case option_kind::action:
      return row.act(o, written, value);
    case option_kind::number:
      if (parse_int(value, row.low, row.high, o.*row.number)) return 0;
      if (row.range_in_message) {
        message("%s: '%s' is not %s (%d to %d)", written.c_str(), value.c_str(), row.not_a, row.low,
                row.high);
      } else {
        message("%s: '%s' is not %s", written.c_str(), value.c_str(), row.not_a);
      }
      return 2;
  }
  return 2;
}

const option_row *find_long(const std::string &name) {
  for (const option_row &row : kOptions)
    if (row.name != nullptr && name == row.name) return &row;
  return nullptr;
}

// The test for 0 keeps the rows without a short form out of the search.
const option_row *find_letter(char letter) {
  for (const option_row &row : kOptions)
    if (row.letter != 0 && row.letter == letter) return &row;
  return nullptr;
}

// The regular files under `folder`, into `found`, its subfolders walked in turn. A folder that
// cannot be read is named and left out, and the walk goes on with the rest.
void walk_folder(const std::filesystem::path &folder, const options &opts,
                 std::vector<std::string> &found, bool &unread) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error), end;
  if (error) {
    message("%s: cannot read the folder: %s", folder.c_str(), error.message().c_str());
    unread = true;
    return;
  }
  for (; !error && entries != end; entries.increment(error)) {
    std::error_code kind_error;
    const std::filesystem::file_status kind = entries->symlink_status(kind_error);
    if (kind_error) continue;
    if (std::filesystem::is_directory(kind)) {
      walk_folder(entries->path(), opts, found, unread);
      continue;
    }
    if (!std::filesystem::is_regular_file(kind)) continue;
    const std::string name = entries->path().string();
    const bool packed = name.size() > 5 && name.compare(name.size() - 5, 5, ".brev") == 0;
    if (packed != compresses(opts)) found.push_back(name);
  }
  if (error) {
    message("%s: cannot read the folder: %s", folder.c_str(), error.message().c_str());
    unread = true;
  }
}

// -r: each folder among the files stands for the regular files under it, in name order, those
// to compress without the .brev suffix and those to decompress, test or list with it. Symbolic
// links to folders are not followed (a loop would never end). A folder without -r stays, to be
// refused with the reason. As gzip -r does, a folder that cannot be read is named and the files
// of the others are done: the run then ends with status 1.
void expand_folders(options &opts) {
  std::vector<std::string> files;
  for (const std::string &path : opts.files) {
    std::error_code error;
    if (!opts.recursive || path == "-" || !std::filesystem::is_directory(path, error)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    walk_folder(path, opts, found, opts.unread_folders);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  opts.files = std::move(files);
}

// Without a level on the command line, BREV_CLEVEL gives it, and without -T, BREV_NBTHREADS
// gives the thread count; a value out of range is ignored with a warning (as zstd does with
// ZSTD_CLEVEL and ZSTD_NBTHREADS), so that a stale setting does not stop every run. Only
// compression reads them.
void take_environment(options &opts) {
  const bool compressing = compresses(opts);
  if (opts.level == 0 && compressing) {
    const char *text = std::getenv("BREV_CLEVEL");
    if (text != nullptr && *text != '\0' &&
        !parse_int(text, BREV_LEVEL_MIN, BREV_LEVEL_MAX, opts.level)) {
      message("BREV_CLEVEL: '%s' is not a compression level (1 to %d): ignored", text,
              BREV_LEVEL_MAX);
    }
  }
  if (opts.threads < 0 && compressing) {
    const char *text = std::getenv("BREV_NBTHREADS");
    if (text != nullptr && *text != '\0' && !parse_int(text, 0, kMaxThreads, opts.threads)) {
      message("BREV_NBTHREADS: '%s' is not a thread count (0 to %d): ignored", text, kMaxThreads);
    }
  }
  if (opts.threads < 0) opts.threads = 1;
}

// --exclude-compressed: the inputs that are compressed already are left out, named with -v.
// Returns whether any was.
bool exclude_compressed(options &opts) {
  if (!opts.exclude_compressed || !compresses(opts)) return false;
  std::vector<std::string> kept;
  for (const std::string &path : opts.files) {
    const char *kind = path == "-" ? nullptr : compressed_kind(path);
    if (kind == nullptr) {
      kept.push_back(path);
    } else if (opts.verbosity > 1) {
      message("%s: compressed already (%s): skipped", path.c_str(), kind);
    }
  }
  const bool excluded = kept.size() < opts.files.size();
  opts.files = std::move(kept);
  return excluded;
}

// -b measures in memory: what names or writes files has no place in it.
int check_benchmark(options &opts) {
  if (opts.op != operation::benchmark) {
    for (const auto &[given, option] :
         {std::pair{opts.last_level != 0, "-e"}, std::pair{opts.bench_seconds >= 0, "-i"}}) {
      if (given) {
        message("%s belongs to -b (benchmark): give -b too", option);
        return 2;
      }
    }
    return 0;
  }
  if (opts.level == 0) opts.level = BREV_LEVEL_DEFAULT;
  if (opts.last_level == 0) opts.last_level = opts.level;
  if (opts.last_level < opts.level) {
    message("-e %d: below the first level measured, %d", opts.last_level, opts.level);
    return 2;
  }
  if (opts.bench_seconds < 0) opts.bench_seconds = 3;
  const std::pair<bool, const char *> writers[] = {
      {opts.output.has_value(), "-o"},
      {opts.output_dir.has_value(), "--output-dir"},
      {opts.remove_input, "--rm"},
      {opts.figures, "--figures"},
      {opts.emit != 0, "--emit"},
      {opts.stats, "--stats"},
      {opts.figures_name.has_value(), "--figures-name"}};
  for (const auto &[given, option] : writers) {
    if (given) {
      message("-b measures in memory and writes nothing: not with %s", option);
      return 2;
    }
  }
  return 0;
}

// The checks that need the whole command line, and the --prefix file read once for all files.
int check_combination(options &opts) {
  take_environment(opts);
  if (const int ended = check_benchmark(opts); ended != 0) return ended;
  if (opts.files.empty()) opts.files.push_back("-");
  expand_folders(opts);
  // Nothing left to compress once the compressed files are out is a run with nothing to do.
  if (exclude_compressed(opts) && opts.files.empty() && !opts.unread_folders) return 1;
  if (opts.files.empty()) {
    if (!opts.unread_folders) {
      message("no file to %s under the folders given", compresses(opts) ? "compress" : "read");
    }
    return 2;
  }
  if (opts.output && opts.files.size() > 1) {
    message("-o names one output: give a single input file");
    return 2;
  }
  if (opts.output_dir && (opts.output || opts.to_stdout)) {
    message("--output-dir names a folder for the outputs: not with -o or -c");
    return 2;
  }
  if (opts.output_dir && std::find(opts.files.begin(), opts.files.end(), "-") != opts.files.end()) {
    message(
        "--output-dir: standard input has no file name to name an output after (use -o or "
        "-c)");
    return 2;
  }
  if (opts.prefix_path) {
    if (*opts.prefix_path == "-") {
      message("--prefix: needs a file, not standard input");
      return 2;
    }
    input_file prefix;
    if (!open_input(*opts.prefix_path, prefix) || !read_input(prefix)) return 2;
    opts.prefix = std::move(prefix.bytes);
  }
  if (opts.figures_name && !opts.figures && !opts.emit) {
    message("--figures-name names the symbols of --figures: give --figures too");
    return 2;
  }
  if (opts.emit && (opts.op != operation::compress || !(opts.flags & BREV_FLAG_BARE_BLOCK))) {
    message("--emit writes a bare block as source: compress with --bare");
    return 2;
  }
  if (opts.figures && (opts.op != operation::compress || !(opts.flags & BREV_FLAG_BARE_BLOCK))) {
    message("--figures describes a bare block: compress with --bare");
    return 2;
  }
  // --emit writes the name alone, as a label and as an array: it must be neither a word of the
  // assemblers nor one of C.
  if (opts.figures_name && opts.emit) {
    if (const char *why = brev_figures_name_reserved(*opts.figures_name)) {
      message("--figures-name: '%s' is %s: give another name with --figures-name",
              opts.figures_name->c_str(), why);
      return 2;
    }
  }
  if (opts.figures_name && opts.files.size() > 1) {
    message("--figures-name names one file's symbols: give a single input file");
    return 2;
  }
  // Made by the commands once the outputs are named apart, so that a refused command leaves
  // nothing behind.
  if (opts.output_dir) {
    struct stat info {};
    if (stat(opts.output_dir->c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      message("--output-dir: %s is not a folder", opts.output_dir->c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int parse_arguments(int argc, char **argv, options &opts) {
  // Installed under other names, as gzip's and zstd's are: what the name says comes first, so
  // that an option given later still changes it (brevcat -t).
  const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const std::string called = argc == 0 ? "brev" : slash != nullptr ? slash + 1 : argv[0];
  if (called == "unbrev" || called == "brevcat") {
    opts.op = operation::decompress;
    opts.to_stdout = called == "brevcat";
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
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
    // The value of an option: the rest of the argument, or else the next argument.
    auto value_of = [&](const std::string &written, const std::string *inline_value,
                        std::string &value) {
      if (inline_value != nullptr) {
        value = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        message("option %s needs a value (see --help)", written.c_str());
        return false;
      }
      value = args[++i];
      return true;
    };

    if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      const std::string written = arg.substr(0, equals);
      const option_row *row = find_long(written.substr(2));
      if (row == nullptr) {
        message("unknown option '%s' (see --help)", arg.c_str());
        return 2;
      }
      std::string value;
      const std::string inline_value = equals == std::string::npos ? "" : arg.substr(equals + 1);
      if (!row->takes_value && equals != std::string::npos) {
        message("option %s takes no value (see --help)", written.c_str());
        return 2;
      }
      if (row->takes_value &&
          !value_of(written, equals == std::string::npos ? nullptr : &inline_value, value)) {
        return 2;
      }
      if (const int ended = apply(*row, opts, written, value); ended != 0) return ended;
      continue;
    }

    // A cluster of letters; a letter that takes a value takes the rest of the cluster.
    for (size_t j = 1; j < arg.size(); j++) {
      // A number is a level, read whole: -19 (a level of other compressors) is not -1 -9.
      if (std::isdigit(static_cast<unsigned char>(arg[j]))) {
        size_t end = j;
        while (end < arg.size() && std::isdigit(static_cast<unsigned char>(arg[end]))) end++;
        const std::string digits = arg.substr(j, end - j);
        if (!parse_int(digits, BREV_LEVEL_MIN, BREV_LEVEL_MAX, opts.level)) {
          message("-%s: no such compression level (1 to %d)", digits.c_str(), BREV_LEVEL_MAX);
          return 2;
        }
        j = end - 1;
        continue;
      }
      const option_row *row = find_letter(arg[j]);
      if (row == nullptr) {
        message("unknown option '-%c' (see --help)", arg[j]);
        return 2;
      }
      const std::string written = std::string("-") + arg[j];
      std::string value;
      if (row->takes_value) {
        const std::string rest = arg.substr(j + 1);
        if (!value_of(written, rest.empty() ? nullptr : &rest, value)) return 2;
        j = arg.size();
      }
      if (const int ended = apply(*row, opts, written, value); ended != 0) return ended;
    }
  }
  return check_combination(opts);
}

brev_options library_options(const options &opts, int level) {
  brev_options library{};
  library.flags = opts.flags | BREV_FLAG_LEVEL(level);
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

}  // namespace brev_cli
