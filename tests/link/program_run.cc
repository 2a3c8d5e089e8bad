// Runs builds of one Z80 program on the emulated Z80 of tests/support and compares what they
// write to an output port: every build must write the same bytes, and those must be the
// expected ones.
//
//   link_program_run [--port N] [--max-tstates N] (--expect FILE | --same | --dump)
//                    NAME=BIN@LOAD[@START]...
//
// Each binary is loaded at LOAD into a memory filled with HALT opcodes and started at START
// (LOAD by default) with interrupts off. A run ends at the first HALT that the CPU executes,
// which must lie inside the binary: a program that runs away into the filler halts too, outside
// it. The filler also stands in for memory that nothing cleared, so a start-up that leaves its
// variables uncleared changes what the program writes. --same asks only that every build writes
// the same bytes, at least one. --dump prints the first build's output
// in the format of the expected file (hexadecimal pairs; '#' starts a comment). One line per
// build tells its size, the bytes it wrote and its T-states; the exit status is 1 on any
// failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/brev_test_support.h"
#include "tests/support/z80_emulator.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint8_t kHalt = 0x76;

struct build_spec {
  std::string name;
  std::string path;
  uint16_t load = 0;
  uint16_t start = 0;
};

struct run_record {
  bytes output;
  uint64_t tstates = 0;
  uint32_t size = 0;
  std::string failure;  // empty when the program reached its own HALT
};

// Plain RAM, and one output port whose bytes are the program's output.
class port_machine : public z80emu::machine {
 public:
  explicit port_machine(uint8_t port) : port_(port) {}

  run_record run(const bytes &binary, const build_spec &build, uint64_t max_tstates) {
    using z80emu::reg;
    run_record result;
    result.size = (uint32_t)binary.size();
    std::memset(memory, kHalt, sizeof memory);
    std::memcpy(memory + build.load, binary.data(), binary.size());
    output_.clear();
    reset();  // interrupts off, IM 0
    set(reg::pc, build.start);
    set(reg::sp, 0);
    while (!halted()) {
      if (tstates() >= max_tstates) {
        result.failure = "no HALT within " + std::to_string(max_tstates) + " T-states";
        break;
      }
      step();
    }
    result.tstates = tstates();
    if (result.failure.empty()) {
      // PC has moved past the HALT that the CPU now repeats.
      const uint32_t halt_at = (uint16_t)(get(reg::pc) - 1);
      if (halt_at < build.load || halt_at >= build.load + binary.size()) {
        char text[80];
        std::snprintf(text, sizeof text, "halted at 0x%04X, outside the binary", halt_at);
        result.failure = text;
      }
    }
    result.output = output_;
    return result;
  }

 private:
  // Z80 ports are decoded on the low byte of the address; the high byte is A or B.
  void out(uint16_t port, uint8_t value) override {
    if ((port & 0xFF) == port_) output_.push_back(value);
  }

  uint8_t port_;
  bytes output_;
};

std::optional<bytes> read_hex(const std::string &path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  bytes values;
  std::string line;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
      char *end = nullptr;
      const unsigned long value = std::strtoul(line.c_str() + at, &end, 16);
      const size_t length = (size_t)(end - (line.c_str() + at));
      if (length != 2 || value > 0xFF) return std::nullopt;
      values.push_back((uint8_t)value);
      at += length;
    }
  }
  return values;
}

void write_hex(const bytes &values) {
  for (size_t i = 0; i < values.size(); ++i) {
    std::printf("%02x%c", values[i], i % 32 == 31 || i + 1 == values.size() ? '\n' : ' ');
  }
}

bool parse_number(const std::string &text, uint64_t limit, uint64_t &value) {
  char *end = nullptr;
  value = std::strtoull(text.c_str(), &end, 0);
  return !text.empty() && *end == 0 && value <= limit;
}

// NAME=BIN@LOAD[@START]
std::optional<build_spec> parse_build(const std::string &text) {
  build_spec build;
  const size_t equals = text.find('=');
  const size_t at = text.find('@', equals == std::string::npos ? 0 : equals);
  if (equals == std::string::npos || at == std::string::npos) return std::nullopt;
  build.name = text.substr(0, equals);
  build.path = text.substr(equals + 1, at - equals - 1);
  const std::string addresses = text.substr(at + 1);
  const size_t second = addresses.find('@');
  uint64_t load = 0, start = 0;
  if (!parse_number(addresses.substr(0, second), 0xFFFF, load)) return std::nullopt;
  start = load;
  if (second != std::string::npos && !parse_number(addresses.substr(second + 1), 0xFFFF, start)) {
    return std::nullopt;
  }
  build.load = (uint16_t)load;
  build.start = (uint16_t)start;
  return build;
}

// Where two outputs part, with the section that the program had opened there: it writes '['
// and a letter at the start of each.
std::string first_difference(const bytes &got, const bytes &want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::string section = "?";
  for (size_t i = at; i >= 2; --i) {
    if (want[i - 2] == '[' && want[i - 1] >= 'A' && want[i - 1] <= 'Z') {
      section = std::string(1, (char)want[i - 1]);
      break;
    }
  }
  char text[160];
  if (at == got.size() || at == want.size()) {
    std::snprintf(text, sizeof text, "%zu bytes where %zu were expected (section %s)", got.size(),
                  want.size(), section.c_str());
  } else {
    std::snprintf(text, sizeof text, "byte %zu is 0x%02x, expected 0x%02x (section %s)", at,
                  got[at], want[at], section.c_str());
  }
  return text;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: link_program_run [--port N] [--max-tstates N] (--expect FILE | --same | --dump) "
      "NAME=BIN@LOAD[@START]...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  uint64_t port = 0x98, max_tstates = 100'000'000;
  std::string expect_path;
  bool dump = false, same = false;
  std::vector<build_spec> builds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parse_number(argv[++i], 0xFF, port)) return usage();
    } else if (arg == "--max-tstates" && i + 1 < argc) {
      if (!parse_number(argv[++i], UINT64_MAX, max_tstates)) return usage();
    } else if (arg == "--expect" && i + 1 < argc) {
      expect_path = argv[++i];
    } else if (arg == "--dump") {
      dump = true;
    } else if (arg == "--same") {
      same = true;
    } else if (std::optional<build_spec> build = parse_build(arg)) {
      builds.push_back(*build);
    } else {
      return usage();
    }
  }
  if (builds.empty() || int(dump) + int(same) + int(!expect_path.empty()) != 1) return usage();

  std::optional<bytes> expected;
  if (!expect_path.empty()) {
    expected = read_hex(expect_path);
    if (!expected) {
      std::fprintf(stderr, "link_program_run: cannot read %s as hexadecimal bytes\n",
                   expect_path.c_str());
      return 1;
    }
  }

  port_machine machine((uint8_t)port);
  std::vector<run_record> runs;
  bool failed = false;
  for (const build_spec &build : builds) {
    std::optional<bytes> binary = brev_test::read_file_if_readable(build.path);
    if (!binary || binary->empty() || build.load + binary->size() > 65536) {
      std::fprintf(stderr, "link_program_run: cannot load %s at 0x%04X\n", build.path.c_str(),
                   build.load);
      return 1;
    }
    runs.push_back(machine.run(*binary, build, max_tstates));
    const run_record &run = runs.back();
    std::fprintf(dump ? stderr : stdout,
                 "%s: %u bytes at 0x%04X, started at 0x%04X: %zu bytes written to port 0x%02X, "
                 "%llu T-states\n",
                 build.name.c_str(), run.size, build.load, build.start, run.output.size(),
                 (unsigned)port, (unsigned long long)run.tstates);
    if (!run.failure.empty()) {
      std::printf("FAILED: %s: %s\n", build.name.c_str(), run.failure.c_str());
      failed = true;
    }
  }

  if (dump) {
    write_hex(runs[0].output);
    return failed ? 1 : 0;
  }
  for (size_t i = 0; i < builds.size(); ++i) {
    if (i > 0 && runs[i].output != runs[0].output) {
      std::printf("FAILED: %s differs from %s: %s\n", builds[i].name.c_str(),
                  builds[0].name.c_str(), first_difference(runs[i].output, runs[0].output).c_str());
      failed = true;
    }
    if (expected && runs[i].output != *expected) {
      std::printf("FAILED: %s differs from %s: %s\n", builds[i].name.c_str(), expect_path.c_str(),
                  first_difference(runs[i].output, *expected).c_str());
      failed = true;
    }
  }
  if (!expected && runs[0].output.empty()) {
    std::printf("FAILED: %s wrote nothing\n", builds[0].name.c_str());
    failed = true;
  }
  if (!failed) {
    std::printf("identical: %zu bytes%s\n", runs[0].output.size(), expected ? ", as expected" : "");
  }
  return failed ? 1 : 0;
}
