// Runs a program that SDCC built alone (tests/z80/sdcc) on the emulated Z80 of tests/support
// (as the depacker tests do) and follows every call of a depacker's C entry point from outside:
// at its return the destination must equal the original asset byte for byte, DE must be where
// the depacker's contract says, and the call must have written nothing but its destination and
// the stack. The _keep_iy entries must also give back IY and the interrupt state of the caller
// (enabled, or disabled after a DI), and with --interrupts both states must have been called.
//
// With --interrupts T an interrupt is raised every T T-states, as a ZX Spectrum's 50 Hz frame
// does; with --iy V each one that the program accepts must find IY = V, which the Spectrum
// ROM's IM 1 handler relies on.
//
//   sdcc_program_run PROGRAM.bin PROGRAM.noi [--interrupts T] [--iy V] [--expect-bc N]
//                    NAME=ORIGINAL:FWD:BWD...
//
// NAME_FWD and NAME_BWD are the C arrays of the asset packed forward and reversed (the files
// FWD and BWD that brev wrote); the program ends at SDCC's _exit or, built with the Spectrum
// start-up of z80/ (spectrum_start), when it returns to its caller, with main's result in BC
// (--expect-bc checks it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/brev_test_support.h"
#include "tests/support/z80_emulator.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kMaxTstates = 2'000'000'000;
constexpr uint32_t kStackSlack = 64;         // bytes below a call's stack pointer that it may write
constexpr uint16_t kSpectrumStack = 0x7F00;  // where CLEAR would leave BASIC's stack
constexpr uint16_t kSpectrumReturn = 0x7F80;  // BASIC, for the start-up's return
constexpr uint32_t kSpectrumData = 0xC000;    // the variables, from --data-loc

struct asset_file {
  std::string name;
  bytes original;
  uint16_t fwd_at = 0, bwd_last = 0;
};

struct entry_point {
  std::string build;  // fwd_small, ...
  bool backward = false;
  bool keep_iy = false;
};

struct depack_call {
  const entry_point *entry = nullptr;
  const asset_file *asset = nullptr;
  uint16_t return_to = 0, sp = 0, iy = 0;
  bool interrupts = false;  // IFF1 at the call
  uint32_t out_begin = 0, out_end = 0;
  uint16_t de_expected = 0;
  uint64_t start = 0;
};

// While a depacker's C entry point runs, it may write its output and the stack below the call.
struct call_machine : z80emu::machine {
  std::optional<depack_call> call;
  std::string fault;

  void write(uint16_t address, uint8_t value) override {
    if (call && fault.empty()) {
      const bool output = address >= call->out_begin && address < call->out_end;
      const bool stack = address < call->sp && address + kStackSlack >= call->sp;
      if (!output && !stack) {
        char text[160];
        std::snprintf(text, sizeof text, "%s of %s wrote 0x%04X (PC 0x%04X), outside its output",
                      call->entry->build.c_str(), call->asset->name.c_str(), address,
                      static_cast<unsigned>(get(z80emu::reg::pc)));
        fault = text;
      }
    }
    memory[address] = value;
  }
};

int fail(const std::string &why) {
  std::printf("FAILED: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s PROGRAM.bin PROGRAM.noi [--interrupts T] [--iy V] "
                 "NAME=ORIGINAL:FWD:BWD...\n",
                 argv[0]);
    return 2;
  }
  call_machine machine;
  const auto program = brev_test::read_file_if_readable(argv[1]);
  if (!program || program->size() > sizeof machine.memory) return fail("cannot read the program");
  std::memcpy(machine.memory, program->data(), program->size());
  const auto symbols = z80emu::read_noice_symbols(argv[2]).value_or(z80emu::symbol_table{});
  auto symbol = [&](const std::string &name) -> std::optional<uint16_t> {
    const auto it = symbols.find(name);
    if (it == symbols.end()) return std::nullopt;
    return it->second;
  };

  uint64_t interrupt_every = 0;
  std::optional<uint16_t> iy_for_interrupts;
  std::optional<uint16_t> expected_bc;  // main's result, as the Spectrum start-up returns it
  std::vector<asset_file> assets;
  for (int i = 3; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--interrupts" && i + 1 < argc) {
      interrupt_every = std::strtoull(argv[++i], nullptr, 0);
      continue;
    }
    if (arg == "--expect-bc" && i + 1 < argc) {
      expected_bc = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0));
      continue;
    }
    if (arg == "--iy" && i + 1 < argc) {
      iy_for_interrupts = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0));
      continue;
    }
    const size_t eq = arg.find('='), c1 = arg.find(':', eq), c2 = arg.find(':', c1 + 1);
    if (eq == std::string::npos || c1 == std::string::npos || c2 == std::string::npos) {
      return fail("cannot read the argument " + arg);
    }
    asset_file a;
    a.name = arg.substr(eq + 1, c1 - eq - 1);
    const auto original = brev_test::read_file_if_readable(a.name);
    const auto bwd = brev_test::read_file_if_readable(arg.substr(c2 + 1));
    const auto fwd_at = symbol("_" + arg.substr(0, eq) + "_FWD");
    const auto bwd_at = symbol("_" + arg.substr(0, eq) + "_BWD");
    if (!original || !bwd || !fwd_at || !bwd_at || bwd->empty()) {
      return fail("cannot find the asset " + arg);
    }
    a.original = *original;
    a.fwd_at = *fwd_at;
    a.bwd_last = static_cast<uint16_t>(*bwd_at + bwd->size() - 1);
    const size_t slash = a.name.rfind('/');
    if (slash != std::string::npos) a.name = a.name.substr(slash + 1);
    assets.push_back(std::move(a));
  }

  // The C entry points that the program may call.
  std::map<uint16_t, entry_point> entries;
  for (const char *direction : {"fwd", "bwd"}) {
    for (const char *build : {"small", "fast", "turbo"}) {
      const std::string name = std::string(direction) + "_" + build;
      for (const bool keep_iy : {false, true}) {
        const auto at = symbol("_brev_unpack_" + name + (keep_iy ? "_keep_iy" : ""));
        if (at) entries[*at] = entry_point{name, direction[0] == 'b', keep_iy};
      }
    }
  }
  const auto exit_at = symbol("_exit");
  if (!exit_at) return fail("no _exit in the program");

  using z80emu::reg;
  machine.reset();
  // A program with z80/zx48_crt0.s starts where it is, at 0x8000, as BASIC's USR calls it:
  // the stack below it, and where the ROM's IM 1 handler would be, an EI and RET in its place.
  // Its variables start as garbage, which the start-up must clear or set; its return to BASIC
  // lands on a HALT, where BC must hold main's result, IY the ROM's value and SP the caller's.
  const auto start = symbol("spectrum_start");
  uint16_t stop_at = *exit_at;
  if (start) {
    std::memset(machine.memory + kSpectrumData, 0xA5, 0x10000 - kSpectrumData);
    machine.memory[kSpectrumReturn] = 0x76;
    machine.memory[kSpectrumStack - 2] = kSpectrumReturn & 0xFF;
    machine.memory[kSpectrumStack - 1] = kSpectrumReturn >> 8;
    machine.set(reg::pc, *start);
    machine.set(reg::sp, kSpectrumStack - 2);
    machine.memory[0x38] = 0xFB;
    machine.memory[0x39] = 0xC9;
    stop_at = kSpectrumReturn;
  }
  std::map<std::string, std::map<std::string, uint64_t>> tstates;  // asset, build
  uint64_t next_interrupt = interrupt_every, interrupts = 0;
  uint64_t keep_iy_calls[2] = {0, 0};  // with interrupts disabled, enabled
  while (machine.get(reg::pc) != stop_at) {
    const uint64_t now = machine.tstates();
    if (now > kMaxTstates) return fail("the program did not end");
    if (interrupt_every && now >= next_interrupt && machine.interrupt_possible()) {
      next_interrupt += interrupt_every;
      const uint16_t iy = machine.get(reg::iy);
      if (machine.interrupt() > 0) {
        interrupts++;
        if (iy_for_interrupts && iy != *iy_for_interrupts) {
          char text[160];
          std::snprintf(text, sizeof text, "an interrupt found IY = 0x%04X, not 0x%04X%s%s", iy,
                        *iy_for_interrupts, machine.call ? " during " : "",
                        machine.call ? machine.call->entry->build.c_str() : "");
          return fail(text);
        }
        continue;
      }
    }
    machine.step();
    if (machine.mid_instruction()) continue;  // inside a prefixed instruction
    if (!machine.fault.empty()) return fail(machine.fault);
    const uint16_t pc = machine.get(reg::pc);
    const uint16_t sp = machine.get(reg::sp);
    if (!machine.call) {
      const auto it = entries.find(pc);
      if (it == entries.end()) continue;
      depack_call c;
      c.entry = &it->second;
      const uint16_t hl = machine.get(reg::hl), de = machine.get(reg::de);
      for (const asset_file &a : assets) {
        if (hl == (c.entry->backward ? a.bwd_last : a.fwd_at)) c.asset = &a;
      }
      if (!c.asset) return fail(c.entry->build + " called on no known packed block");
      const uint32_t n = static_cast<uint32_t>(c.asset->original.size());
      if (c.entry->backward ? de + 1u < n : de + n > 0x10000u) {
        return fail(c.entry->build + " of " + c.asset->name + ": the output leaves the memory");
      }
      c.out_begin = c.entry->backward ? de + 1u - n : de;
      c.out_end = c.out_begin + n;
      c.de_expected = static_cast<uint16_t>(c.entry->backward ? c.out_begin - 1 : c.out_end);
      c.return_to =
          static_cast<uint16_t>(machine.memory[sp] | machine.memory[(sp + 1) & 0xFFFF] << 8);
      c.sp = sp;
      c.iy = machine.get(reg::iy);
      c.interrupts = machine.get(reg::iff1) != 0;
      c.start = machine.tstates();
      machine.call = c;
      continue;
    }
    const depack_call &c = *machine.call;
    if (pc != c.return_to || sp != static_cast<uint16_t>(c.sp + 2)) continue;
    const std::string what =
        c.entry->build + (c.entry->keep_iy ? " (keep IY)" : "") + " on " + c.asset->name;
    if (std::memcmp(machine.memory + c.out_begin, c.asset->original.data(),
                    c.asset->original.size()) != 0) {
      return fail(what + ": the output differs from the original");
    }
    if (machine.get(reg::de) != c.de_expected) return fail(what + ": DE is not where it should be");
    if (c.entry->keep_iy) {
      if (machine.get(reg::iy) != c.iy) return fail(what + ": IY not kept");
      if ((machine.get(reg::iff1) != 0) != c.interrupts) {
        return fail(what + (c.interrupts ? ": interrupts not enabled again"
                                         : ": interrupts enabled, which the caller had disabled"));
      }
      keep_iy_calls[c.interrupts]++;
    }
    tstates[c.asset->name][c.entry->build] = machine.tstates() - c.start;
    machine.call.reset();
  }

  // Every asset by every build, and a table of what it cost.
  const char *builds[] = {"fwd_small", "fwd_fast", "fwd_turbo",
                          "bwd_small", "bwd_fast", "bwd_turbo"};
  std::printf("%-12s %8s", "asset", "bytes");
  for (const char *b : builds) std::printf(" %10s", b);
  std::printf("   (T-states per byte, C entry included)\n");
  for (const asset_file &a : assets) {
    std::printf("%-12s %8zu", a.name.c_str(), a.original.size());
    for (const char *b : builds) {
      const auto it = tstates[a.name].find(b);
      if (it == tstates[a.name].end()) return fail(a.name + " was not unpacked by " + b);
      std::printf(" %10.1f",
                  static_cast<double>(it->second) / static_cast<double>(a.original.size()));
    }
    std::printf("\n");
  }
  if (interrupt_every) {
    if (interrupts == 0) return fail("no interrupt was taken");
    std::printf("%llu interrupts taken, each with IY as the ROM's handler needs it\n",
                static_cast<unsigned long long>(interrupts));
    if (keep_iy_calls[0] + keep_iy_calls[1] > 0) {
      if (keep_iy_calls[0] == 0 || keep_iy_calls[1] == 0) {
        return fail(
            "the _keep_iy entries were not called both with interrupts enabled and after DI");
      }
      std::printf(
          "_keep_iy calls: %llu with interrupts enabled, %llu after DI, each returning "
          "with the caller's state\n",
          static_cast<unsigned long long>(keep_iy_calls[1]),
          static_cast<unsigned long long>(keep_iy_calls[0]));
    }
  }
  if (start) {
    const uint16_t bc = machine.get(reg::bc);
    if (machine.get(reg::sp) != kSpectrumStack || machine.get(reg::iy) != 0x5C3A ||
        (expected_bc && bc != *expected_bc)) {
      char text[120];
      std::snprintf(text, sizeof text, "the start-up returned with SP 0x%04X, IY 0x%04X, BC 0x%04X",
                    machine.get(reg::sp), machine.get(reg::iy), bc);
      return fail(text);
    }
    std::printf("returned to the caller with main's result 0x%04X in BC, IY = 0x5C3A\n", bc);
  }
  std::printf("OK: %zu assets unpacked exactly by all six depackers\n", assets.size());
  return 0;
}
