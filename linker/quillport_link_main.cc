// quillport-link: links the SDCC outputs of a C program into one assembler source.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillport_link_process.h"
#include "quillport_link_program.h"
#include "quillport_link_z80.h"

namespace {

// Only --help prints this text; a usage error just points to it. The defaults quoted here are
// plain words: main assigns org, data and stack only when their options are given, so otherwise
// the values that link_options starts with apply, and the two must be kept in step.
constexpr const char *kUsage =
    "Usage: quillport-link [--org ADDR] [--data ADDR] [--stack ADDR] [--no-startup]\n"
    "                      [--area NAME=ADDR]... [--asm SOURCE.asm]... [--map FILE]\n"
    "                      -o OUT.asm MODULE.asm|MODULE.s...\n"
    "Links SDCC's outputs (sdcc -mz80 -S), one per C module, and hand-written sdasz80 sources\n"
    "(FILE.s; one with an _HEADER area is the program's own start-up) into one source for\n"
    "pasmo or Rasm, with the routines of SDCC's library that the program uses, and writes\n"
    "OUT.map beside it.\n"
    "\n"
    "  -o OUT.asm      the source to write (and OUT.map, every symbol with its address)\n"
    "  --map FILE      the map's name instead (a file that is not a map of quillport-link\n"
    "                  is never replaced)\n"
    "  --org ADDR      where the start-up and the code begin (default 0x8000)\n"
    "  --data ADDR     where the variables begin (default: right after the code)\n"
    "  --stack ADDR    the stack pointer the start-up sets (default 0x0000, the top of memory);\n"
    "                  at least 64 bytes below it before the code or the data\n"
    "  --no-startup    no start-up: the program's own calls quillport_init() before main\n"
    "  --area NAME=ADDR  where an area begins, with a start-up of the program's own (an\n"
    "                  _HEADER area), as SDCC's linker's -b NAME=ADDR\n"
    "  --asm FILE      a source in plain Zilog syntax (a depacker, say), taken as it is\n"
    "  -v, --verbose   print what was linked and how long it took\n"
    "  -h, --help      this text\n"
    "\n"
    "ADDR: decimal, 0x1234, #1234, $1234 or 1234h.\n";

// Returns the exit status so that main can leave with it in one statement: 2 for a bad command
// line, against 1 for a link that failed.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "quillport-link: %s\n(quillport-link --help lists the options)\n",
               message.c_str());
  return 2;
}

// Writes `*address` only on success. The range is checked while the value is still signed: -1
// would pass through the cast as a huge unsigned number.
bool parse_address(const char *text, unsigned *address) {
  const std::optional<long> value = quillport_link::parse_number(text);
  if (!value || *value < 0 || *value > 0xFFFF) return false;
  *address = static_cast<unsigned>(*value);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  quillport_link::link_options options;
  // Arguments are taken from left to right, so a repeated -o or --org keeps its last value, while
  // --asm sources and modules pile up in the order given.
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (arg == "--no-startup") {
      options.startup = false;
      continue;
    }
    if (arg == "-o" || arg == "--map" || arg == "--org" || arg == "--data" || arg == "--stack" ||
        arg == "--asm" || arg == "--area") {
      // The next argument is the value whatever it looks like: `--org -v` complains about the
      // address '-v' and does not turn on verbose.
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      const char *value = argv[++i];
      if (arg == "-o" || arg == "--map") {
        (arg == "-o" ? options.output : options.map) = value;
        continue;
      }
      if (arg == "--asm") {
        options.plain_sources.push_back(value);
        continue;
      }
      if (arg == "--area") {
        const char *equals = std::strchr(value, '=');
        unsigned start;
        // The order of the tests matters: `equals + 1` is valid only once an '=' was found, and
        // `start` is set only if the last test passes. "=0x8000" is refused for its empty name.
        if (equals == nullptr || equals == value || !parse_address(equals + 1, &start)) {
          return usage_error(
              "--area takes NAME=ADDR (an area and an address from 0 to 0xFFFF), "
              "not '" +
              std::string(value) + "'");
        }
        // The name is the text before the first '=': "_CODE=0x8000" stores 0x8000 under "_CODE".
        // Naming an area again replaces its address.
        options.area_starts[std::string(value, equals)] = start;
        continue;
      }
      unsigned address;
      if (!parse_address(value, &address)) {
        return usage_error(arg + " takes an address from 0 to 0xFFFF, not '" + value + "'");
      }
      if (arg == "--org") options.org = address;
      if (arg == "--data") options.data = address;
      if (arg == "--stack") options.stack = address;
      continue;
    }
    // A lone "-" passes this test and is taken as a module name.
    if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + arg + "'");
    options.modules.push_back(arg);
  }
  if (options.output.empty()) return usage_error("no output given (-o OUT.asm)");
  if (options.modules.empty()) return usage_error("no module given");
  const std::string refusal = quillport_link::output_refusal(options);
  if (!refusal.empty()) return usage_error(refusal);

  // The handlers come before the library search and the link, so that a stop signal during either
  // is recorded and can be acted on below.
  quillport_link::install_stop_handlers();
  std::string error;
  std::optional<quillport_link::sdcc_library> library =
      quillport_link::sdcc_library::locate(&error);
  // A failed search does not end the run here: the link gets a null library and the same `error`
  // string, which still holds the reason for the failed search.
  const bool linked = quillport_link::link_program(options, library ? &*library : nullptr, &error);
  // Asked before `linked`, so that a stopped run ends by its signal, as the calling shell or make
  // expects, and not with status 1 and a message.
  if (quillport_link::stop_signal() != 0) quillport_link::end_by_stop_signal();
  if (!linked) {
    std::fprintf(stderr, "quillport-link: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
