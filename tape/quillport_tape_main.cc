// quillport-tape: turns a program linked by quillport-link into what ZX Spectrum players load.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillport_link_output.h"
#include "quillport_tape.h"

namespace {

namespace fs = std::filesystem;

// A program or screen fills at most the 64 KiB that the Z80 addresses; a map is text of a few KiB.
constexpr size_t kLargestFile = 65536;
// 16 MiB, far above the few KiB of a real map, so that the limit only stops input that cannot be a
// map.
constexpr size_t kLargestMap = size_t{1} << 24;

// Kept by hand: an option added to the parsing in main has to be added here too, and a changed
// default reworded.
constexpr const char *kUsage =
    "Usage: quillport-tape [--map OUT.map] [--org ADDR] [--entry ADDR] [--stack ADDR]\n"
    "                      [--name NAME] [--screen SCREEN.scr] [--packed] [-q]\n"
    "                      [-o GAME.tap] [--sna GAME.sna] PROGRAM.bin\n"
    "Writes a ZX Spectrum tape that loads with LOAD \"\" (a BASIC loader, the loading screen and\n"
    "the program, each behind its header) and prints the loading time of each block at the\n"
    "ROM's standard timings, for the plain tape and the packed one side by side.\n"
    "\n"
    "  -o FILE         the .tap to write\n"
    "  --sna FILE      a 48K snapshot of the program too (interrupts off, IM 1, IY 0x5C3A)\n"
    "  --packed        write the packed tape: a start unpacks the program in place and runs it\n"
    "  --screen FILE   a loading screen of 6912 bytes, shown while the program loads\n"
    "  --name NAME     the name in the tape's headers, up to 10 characters (default: the\n"
    "                  .tap's name)\n"
    "  --map FILE      quillport-link's map (default: PROGRAM.map when it exists): the\n"
    "                  origin, the entry (qpl_start) and the end\n"
    "  --org ADDR      where the program runs (default: the map's)\n"
    "  --entry ADDR    where it starts (default: the map's qpl_start, else the origin)\n"
    "  --stack ADDR    the snapshot's stack pointer (default: the origin)\n"
    "  -q, --quiet     print nothing but errors\n"
    "  -h, --help      this text\n"
    "\n"
    "ADDR: decimal, 0x1234, #1234, $1234 or 1234h.\n";

// Exit status 2 marks a command line that cannot be understood; failures while reading, building
// or writing go through error() and give 1. Both return the status so that main can report and
// leave in one statement.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "quillport-tape: %s\n(quillport-tape --help lists the options)\n",
               message.c_str());
  return 2;
}

int error(const std::string &message) {
  std::fprintf(stderr, "quillport-tape: %s\n", message.c_str());
  return 1;
}

// Strips one hexadecimal mark, in front or behind, then has strtoul read the rest in the base it
// implies: "1234h" and "#1234" both give 0x1234, "1234" gives 1234. Marks do not combine:
// "0x1234h" loses its "0x", stops at the "h" and is refused. The base is always passed explicitly,
// so "010" is ten, not octal.
std::optional<unsigned> parse_address(std::string text) {
  int base = 10;
  if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
    text = text.substr(2);
    base = 16;
  } else if (text.size() > 1 && (text[0] == '#' || text[0] == '$')) {
    text = text.substr(1);
    base = 16;
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.pop_back();
    base = 16;
  }
  // strtoul would take an empty text for 0 with nothing left over, which the test of `end` below
  // cannot tell from a real zero.
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  // Text that stops short of its end is no number. An overflow needs no look at errno, since
  // strtoul then returns its largest value, which is above 0xFFFF. The signs are refused by hand
  // because strtoul accepts them: "-0" would pass as 0.
  if (*end != '\0' || value > 0xFFFF || text[0] == '-' || text[0] == '+') return std::nullopt;
  return static_cast<unsigned>(value);
}

// A file's bytes, at most `limit` of them (an endless input such as /dev/zero is refused, not read
// on), or nothing with the reason in `why`, in the system's words.
std::optional<quillport_tape::bytes> read_file(const std::string &path, size_t limit,
                                               std::string *why) {
  // The error is dropped on purpose: for a path that does not exist the test is simply false, and
  // open below reports the cause.
  std::error_code ignored;
  if (fs::is_directory(path, ignored)) {
    *why = "is a directory";
    return std::nullopt;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  quillport_tape::bytes content;
  unsigned char piece[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    // A signal interrupted the read before any byte arrived; this is no failure, so read again.
    if (got < 0 && errno == EINTR) continue;
    // Taken before close, which may change errno.
    if (got < 0) *why = std::strerror(errno);
    if (got <= 0) break;
    content.insert(content.end(), piece, piece + got);
    // Checked after each piece, so memory stays within the limit plus one piece of 64 KiB. A file
    // of exactly `limit` bytes passes.
    if (content.size() > limit) {
      *why = "larger than " + std::to_string(limit) + " bytes";
      break;
    }
  }
  close(fd);
  // The reason doubles as the sign of failure, so callers must pass `why` empty; text left in it
  // would make a good read fail.
  if (!why->empty()) return std::nullopt;
  return content;
}

// Written as quillport-link writes its files: to a temporary of its own beside the target (no other
// run and no user file has its name), renamed over it once whole. Returns "cannot write PATH:
// cause" on a failure, or nothing.
std::string write_file(const std::string &path, const quillport_tape::bytes &content) {
  std::string why;
  // The string is built from the whole range, so zero bytes in a tape or snapshot do not cut it
  // short. Success is read from `why` staying empty.
  quillport_link::put_in_place({{path, std::string(content.begin(), content.end())}}, nullptr,
                               &why);
  return why;
}

// At 3.5 MHz, 7,000,000 T-states are 2 seconds.
double seconds(uint64_t tstates) {
  return static_cast<double>(tstates) / quillport_tape::kTstatesPerSecond;
}

// The two tapes side by side, a block a line.
void print_times(const quillport_tape::tape &plain, const quillport_tape::tape &packed,
                 bool packed_written) {
  const auto plain_times = quillport_tape::block_tstates(plain.blocks);
  const auto packed_times = quillport_tape::block_tstates(packed.blocks);
  std::printf("loading times at the ROM's standard timings (%u ms between blocks):\n",
              quillport_tape::kPauseMilliseconds);
  std::printf("  %-36s %6s %7s   %-36s %6s %7s\n",
              packed_written ? "plain tape" : "plain tape (written)", "bytes", "seconds",
              packed_written ? "packed tape (written)" : "packed tape", "bytes", "seconds");
  // The tapes may differ in their number of blocks; the shorter one leaves its half of the
  // remaining rows blank.
  const size_t rows = std::max(plain.blocks.size(), packed.blocks.size());
  for (size_t i = 0; i < rows; i++) {
    char left[80] = "", right[80] = "";
    if (i < plain.blocks.size()) {
      std::snprintf(left, sizeof left, "%-36s %6zu %7.2f", plain.blocks[i].what.c_str(),
                    plain.blocks[i].data.size(), seconds(plain_times[i]));
    }
    if (i < packed.blocks.size()) {
      std::snprintf(right, sizeof right, "%-36s %6zu %7.2f", packed.blocks[i].what.c_str(),
                    packed.blocks[i].data.size(), seconds(packed_times[i]));
    }
    // 51 is the width of one half: 36 + 1 + 6 + 1 + 7. Change it together with the column formats
    // above.
    std::printf("  %-51s   %s\n", left, right);
  }
  // The totals include the pauses, which the rows leave out: a tape of six blocks totals five
  // seconds more than its rows add up to.
  const uint64_t plain_total = quillport_tape::tape_tstates(plain.blocks);
  const uint64_t packed_total = quillport_tape::tape_tstates(packed.blocks);
  std::printf("  %-36s %6s %7.2f   %-36s %6s %7.2f (%.0f%% of the plain tape's)\n", "total", "",
              seconds(plain_total), "total", "", seconds(packed_total),
              100.0 * static_cast<double>(packed_total) / static_cast<double>(plain_total));
  std::printf("  packed: %s\n", packed.layout.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  std::string tap_path, sna_path, map_path, screen_path, name, input;
  std::optional<unsigned> org, entry, stack;
  bool packed = false, quiet = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--packed") {
      packed = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (arg == "-o" || arg == "--sna" || arg == "--map" || arg == "--screen" || arg == "--name" ||
        arg == "--org" || arg == "--entry" || arg == "--stack") {
      // The next argument is taken as the value whatever it looks like: "--name -q" names the tape
      // "-q". When an option is repeated, the last value counts.
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "-o") tap_path = value;
      if (arg == "--sna") sna_path = value;
      if (arg == "--map") map_path = value;
      if (arg == "--screen") screen_path = value;
      if (arg == "--name") name = value;
      if (arg == "--org" || arg == "--entry" || arg == "--stack") {
        const auto address = parse_address(value);
        if (!address) {
          return usage_error(arg + " takes an address from 0 to 0xFFFF, not '" + value + "'");
        }
        (arg == "--org" ? org : arg == "--entry" ? entry : stack) = address;
      }
      continue;
    }
    // A lone "-" is not an option and goes on as a file name.
    if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + arg + "'");
    if (!input.empty())
      return usage_error("one program only, not '" + input + "' and '" + arg + "'");
    input = arg;
  }
  if (input.empty()) return usage_error("no program given");
  if (tap_path.empty() && sna_path.empty())
    return usage_error("nothing to write: give -o or --sna");

  std::string why;
  const auto code = read_file(input, kLargestFile, &why);
  if (!code) return error("cannot read " + input + ": " + why);
  quillport_tape::map_facts facts;
  // The map beside the program counts only when quillport-link wrote it (sdcc's linker, say,
  // writes another of that name); one given with --map must be quillport-link's.
  const bool map_given = !map_path.empty();
  // "game.bin" looks for "game.map". Whether the map was asked for is noted beforehand, because
  // map_path is never empty from here on.
  if (!map_given) map_path = fs::path(input).replace_extension(".map").string();
  if (map_given || fs::exists(map_path)) {
    const auto text = read_file(map_path, kLargestMap, &why);
    if (!text) return error("cannot read " + map_path + ": " + why);
    facts = quillport_tape::read_map(std::string(text->begin(), text->end()));
    // This holds even when --org supplies the origin. A map found by default without one is passed
    // over here.
    if (!facts.origin && map_given) {
      return error(map_path + " names no code: not a map of quillport-link");
    }
  }
  quillport_tape::program program;
  program.code = *code;
  if (!org && !facts.origin) return error("where does " + input + " run? give --org or --map");
  program.origin = org ? *org : *facts.origin;
  // Catches a program and a map from different links. The end is exclusive: 0x8000 to 0x9000 means
  // 4096 bytes. Without --org the check above has made sure that the map's origin is there.
  if (facts.end && !org && *facts.end - *facts.origin != code->size()) {
    return error(input + " has " + std::to_string(code->size()) + " bytes, but " + map_path +
                 " says the code has " + std::to_string(*facts.end - *facts.origin));
  }
  // With --org the map's entry is set aside along with its origin, as it belongs to the place the
  // map describes: --org 0x9000 alone starts at 0x9000.
  program.entry = entry ? *entry : facts.entry && !org ? *facts.entry : program.origin;
  // Below the program, as under the BASIC loader, whose CLEAR puts the ROM's stack there.
  program.stack = stack ? *stack : program.origin;

  quillport_tape::tape_options options;
  options.name =
      name.empty() ? fs::path(tap_path.empty() ? input : tap_path).stem().string() : name;
  // Only a name derived from a file is cut to fit; a longer one given with --name stays whole for
  // the tape functions to judge.
  if (name.empty() && options.name.size() > 10) options.name.resize(10);
  if (!screen_path.empty()) {
    options.screen = read_file(screen_path, kLargestFile, &why);
    if (!options.screen) return error("cannot read " + screen_path + ": " + why);
  }

  why.clear();
  if (!tap_path.empty()) {
    quillport_tape::tape plain, packed_tape;
    // Built even for --packed, since the table compares both; a program that cannot go on a plain
    // tape therefore ends the run in either case.
    if (!quillport_tape::make_plain_tape(program, options, &plain, &why)) return error(why);
    if (!quillport_tape::make_packed_tape(program, options, &packed_tape, &why)) {
      if (packed) return error(why);
      // The packed tape was not asked for, so its failure is no error. The table then shows the
      // plain tape in both columns, and the layout line gives the reason.
      packed_tape = plain;
      packed_tape.layout = "not possible: " + why;
    }
    quillport_tape::bytes tap;
    if (!quillport_tape::write_tap((packed ? packed_tape : plain).blocks, &tap, &why))
      return error(why);
    // Assigned afresh, so a reason left by the packed attempt above is not mistaken for a failed
    // write.
    if (why = write_file(tap_path, tap); !why.empty()) return error(why);
    if (!quiet) {
      std::printf("%s: %s tape \"%s\", %zu bytes\n", tap_path.c_str(), packed ? "packed" : "plain",
                  options.name.c_str(), tap.size());
      print_times(plain, packed_tape, packed);
    }
  }
  if (!sna_path.empty()) {
    quillport_tape::bytes sna;
    // Made from the program itself, so --packed makes no difference to it. The tape is already in
    // place by now and stays there if this fails.
    if (!quillport_tape::write_sna(program, options.screen, &sna, &why)) return error(why);
    if (why = write_file(sna_path, sna); !why.empty()) return error(why);
    if (!quiet) std::printf("%s: 48K snapshot, run at 0x%04X\n", sna_path.c_str(), program.entry);
  }
  return 0;
}
