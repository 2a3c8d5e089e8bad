// Runs the sample game's binary on the emulated Z80 of tests/support (as the depacker tests
// do) and checks from outside what it did:
//
//   - the binary is loaded and started at qpl_start, the start-up that quillport-link wrote;
//   - every call of a depacker (the plain routines and their C entry points, found by name in
//     pasmo's symbol file) is followed: the packed block it starts on must be one of the assets
//     (found by its bytes, wherever the game put them), at its return the output in memory must
//     equal the original of that asset, byte for byte, DE must point where the depacker's
//     contract says, and the call must have written nothing but its output and the stack;
//   - the game must reach qpl_end (the start-up's HALT after main) within a T-state limit, and
//     the words and bytes named by --expect must hold their values there.
//
// It prints one line per unpacked asset (sizes, T-states, in place or not), the cost of the C
// entry points measured on the same calls, and exits 1 on any failure.
//
//   sample_game_run GAME.bin GAME.sym [--expect-word SYM=N]... [--expect-byte SYM=N]...
//                   [--sna GAME.sna] [--png SCREEN.png] [--expect-png REFERENCE.png]
//                   LABEL=ORIGINAL:PACKED...
//
// The game starts from a ZX Spectrum 48K snapshot of the binary, as an emulator loads it (RAM from
// 0x4000, the registers of its header, the program counter popped from the stack); --sna keeps
// that snapshot. --png writes the screen as the game left it, --expect-png requires it to be the
// given picture, pixel for pixel.
//
// LABEL is the symbol of a packed block in the binary, ORIGINAL the asset file and PACKED the
// block that brev wrote (its size says where the block ends).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/z80_emulator.h"
#include "tests/support/zx48.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kMaxTstates = 200'000'000;
constexpr uint32_t kStackSlack = 64;  // bytes below a call's stack pointer that it may write

std::optional<bytes> read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct asset_file {
  std::string label;
  std::string name;  // file name of the original, for the report
  bytes original;
  bytes packed;
  uint32_t packed_size = 0;
};

struct depacker_info {
  std::string name;  // unpack_fwd_small, ...
  bool backward = false;
  uint16_t entry = 0;    // the routine
  uint16_t c_entry = 0;  // its C entry point
  bool has_c_entry = false;
};

// One call in progress, of a depacker or of a C entry point.
struct depack_call {
  const depacker_info *depacker = nullptr;
  bool c_entry = false;
  uint16_t return_to = 0;
  uint16_t sp = 0;  // at entry, pointing at the return address
  uint64_t start = 0;
  uint16_t hl = 0, de = 0;
  const asset_file *asset = nullptr;
  uint32_t packed_begin = 0;  // where the packed block lay in memory at the call
  uint32_t out_begin = 0, out_end = 0;
};

struct unpacked_asset {
  const asset_file *asset;
  const depacker_info *depacker;
  bool in_place;
  uint64_t tstates;        // the depacker alone, RET included
  uint64_t c_tstates = 0;  // through the C entry point, 0 when called directly
};

// Follows the depackers' calls and the border colours that the game writes to port 0xFE.
class game_machine : public z80emu::machine {
 public:
  std::vector<uint8_t> border;     // every value written to port 0xFE
  std::vector<depack_call> calls;  // calls in progress, innermost last
  std::string fault;

 private:
  void out(uint16_t port, uint8_t value) override {
    if ((port & 0xFF) == 0xFE) border.push_back(value);
  }

  // While a depacker runs, it may write its output and the stack below the call, nothing else.
  void write(uint16_t address, uint8_t value) override {
    for (const depack_call &call : calls) {
      if (call.c_entry || call.asset == nullptr) continue;
      const bool output = address >= call.out_begin && address < call.out_end;
      const bool stack = address < call.sp && address + kStackSlack >= call.sp;
      if (!output && !stack && fault.empty()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%s unpacking %s wrote 0x%04X, outside its output 0x%04X-0x%04X",
                      call.depacker->name.c_str(), call.asset->name.c_str(), address,
                      (unsigned)call.out_begin, (unsigned)call.out_end - 1);
        fault = text;
      }
    }
    memory[address] = value;
  }
};

int fail(const std::string &why) {
  std::fprintf(stderr, "sample_game_run: %s\n", why.c_str());
  return 1;
}

bool parse_expectation(const std::string &text, std::string &symbol, long &value) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  symbol = text.substr(0, equals);
  char *end = nullptr;
  value = std::strtol(text.c_str() + equals + 1, &end, 0);
  return *end == '\0' && end != text.c_str() + equals + 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    return fail(
        "usage: sample_game_run GAME.bin GAME.sym [--expect-word SYM=N] "
        "[--expect-byte SYM=N] LABEL=ORIGINAL:PACKED...");
  }
  const auto image = read_file(argv[1]);
  const auto symbols = z80emu::read_pasmo_symbols(argv[2]);
  if (!symbols) return fail(std::string("cannot read ") + argv[2]);
  const auto start = symbols->find("qpl_start");
  if (start == symbols->end()) return fail("no symbol qpl_start: not linked by quillport-link");
  const uint32_t load = start->second;
  if (!image || image->empty() || load + image->size() > 65536) {
    return fail("cannot read " + std::string(argv[1]) + " or it does not fit at its address");
  }
  auto address_of = [&](const std::string &name) -> std::optional<uint16_t> {
    const auto found = symbols->find(name);
    if (found == symbols->end()) return std::nullopt;
    return found->second;
  };

  struct expectation {
    std::string symbol;
    long value;
    bool word;
  };
  std::vector<expectation> expectations;
  std::vector<asset_file> assets;
  std::string sna_path, png_path, expected_png_path;
  for (int i = 3; i < argc; i++) {
    const std::string arg = argv[i];
    if ((arg == "--sna" || arg == "--png" || arg == "--expect-png") && i + 1 < argc) {
      (arg == "--sna" ? sna_path : arg == "--png" ? png_path : expected_png_path) = argv[++i];
      continue;
    }
    if ((arg == "--expect-word" || arg == "--expect-byte") && i + 1 < argc) {
      expectation e{"", 0, arg == "--expect-word"};
      if (!parse_expectation(argv[++i], e.symbol, e.value))
        return fail("bad " + arg + " " + argv[i]);
      expectations.push_back(e);
      continue;
    }
    const size_t equals = arg.find('=');
    const size_t colon = arg.rfind(':');
    if (equals == std::string::npos || colon == std::string::npos || colon < equals) {
      return fail("not LABEL=ORIGINAL:PACKED: " + arg);
    }
    asset_file asset;
    asset.label = arg.substr(0, equals);
    const std::string original = arg.substr(equals + 1, colon - equals - 1);
    const auto slash = original.rfind('/');
    asset.name = slash == std::string::npos ? original : original.substr(slash + 1);
    const auto content = read_file(original);
    const auto packed = read_file(arg.substr(colon + 1));
    const auto at = address_of(asset.label);
    if (!content || !packed) return fail("cannot read the files of " + arg);
    if (!at) return fail("no symbol " + asset.label + " in " + argv[2]);
    asset.original = *content;
    asset.packed = *packed;
    asset.packed_size = static_cast<uint32_t>(packed->size());
    if (*at < load || *at + packed->size() > load + image->size() ||
        std::memcmp(image->data() + (*at - load), packed->data(), packed->size()) != 0) {
      return fail(asset.label + " does not hold " + arg.substr(colon + 1));
    }
    assets.push_back(std::move(asset));
  }

  std::vector<depacker_info> depackers;
  for (const char *name :
       {"unpack_fwd_small", "unpack_fwd_fast", "unpack_bwd_small", "unpack_bwd_fast"}) {
    const auto entry = address_of(std::string("brev_") + name);
    if (!entry) continue;
    depacker_info d{name, std::strncmp(name, "unpack_bwd", 10) == 0, *entry, 0, false};
    if (const auto c = address_of(std::string("_brev_") + name)) {
      d.c_entry = *c;
      d.has_c_entry = true;
    }
    depackers.push_back(d);
  }
  const auto game_end = address_of("qpl_end");
  if (!game_end) return fail("no symbol qpl_end");

  // The snapshot: the binary in the RAM of a 48K Spectrum, interrupts off, started at its load
  // address (the start-up sets its own stack).
  if (load < spectrum::kRamStart) return fail("the game must load into RAM, from 0x4000 up");
  static uint8_t ram[65536];
  std::memcpy(ram + load, image->data(), image->size());
  const std::vector<uint8_t> sna = spectrum::make_sna(ram, spectrum::registers{}, load);
  if (!sna_path.empty()) {
    std::ofstream file(sna_path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(sna.data()),
               static_cast<std::streamsize>(sna.size()));
    if (!file.good()) return fail("cannot write " + sna_path);
  }

  game_machine machine;
  const auto snapshot = spectrum::load_sna(sna, machine.memory);
  if (!snapshot) return fail("the snapshot does not load");
  spectrum::start_from(machine, *snapshot);
  using z80emu::reg;

  std::vector<unpacked_asset> unpacked;
  std::string failure;
  bool halted = false;
  while (machine.tstates() < kMaxTstates && failure.empty() && machine.fault.empty()) {
    machine.step();
    if (machine.mid_instruction()) continue;
    if (machine.halted()) {
      halted = true;
      break;
    }
    const uint16_t pc = machine.get(reg::pc);
    const uint16_t sp = machine.get(reg::sp);

    // A call returning: the innermost one whose return address is reached with its stack.
    if (!machine.calls.empty()) {
      depack_call &call = machine.calls.back();
      if (pc == call.return_to && sp == static_cast<uint16_t>(call.sp + 2)) {
        const uint64_t spent = machine.tstates() - call.start;
        if (call.c_entry) {
          if (!unpacked.empty()) unpacked.back().c_tstates = spent;
        } else if (call.asset != nullptr) {
          const asset_file &a = *call.asset;
          const uint16_t de = machine.get(reg::de);
          const uint16_t expected_de =
              static_cast<uint16_t>(call.depacker->backward ? call.out_begin - 1 : call.out_end);
          if (std::memcmp(machine.memory + call.out_begin, a.original.data(), a.original.size()) !=
              0) {
            failure = call.depacker->name + " unpacked " + a.name + " wrongly";
          } else if (de != expected_de) {
            failure = call.depacker->name + " returned a wrong DE after " + a.name;
          }
          const bool in_place = call.packed_begin < call.out_end &&
                                call.packed_begin + a.packed_size > call.out_begin;
          unpacked.push_back({call.asset, call.depacker, in_place, spent, 0});
        }
        machine.calls.pop_back();
        continue;
      }
    }

    for (const depacker_info &d : depackers) {
      const bool plain = pc == d.entry;
      if (!plain && !(d.has_c_entry && pc == d.c_entry)) continue;
      depack_call call;
      call.depacker = &d;
      call.c_entry = !plain;
      call.sp = sp;
      call.return_to = machine.word(sp);
      call.start = machine.tstates();
      call.hl = machine.get(reg::hl);
      call.de = machine.get(reg::de);
      if (plain) {
        // The block that the depacker reads starts at HL (forward) or ends there (backward).
        for (const asset_file &a : assets) {
          const uint32_t begin = d.backward ? call.hl + 1u - a.packed_size : call.hl;
          if (d.backward && call.hl + 1u < a.packed_size) continue;
          if (begin + a.packed_size > 65536) continue;
          if (std::memcmp(machine.memory + begin, a.packed.data(), a.packed_size) == 0) {
            call.asset = &a;
            call.packed_begin = begin;
          }
        }
        if (call.asset == nullptr) {
          char text[96];
          std::snprintf(text, sizeof text, "%s called on 0x%04X, which is no packed asset",
                        d.name.c_str(), call.hl);
          failure = text;
          break;
        }
        const uint32_t size = static_cast<uint32_t>(call.asset->original.size());
        call.out_begin = d.backward ? call.de + 1u - size : call.de;
        call.out_end = call.out_begin + size;
        if (call.out_end > 65536 || (d.backward && call.de + 1u < size)) {
          failure = d.name + " called with an output that leaves the memory";
          break;
        }
      }
      machine.calls.push_back(call);
    }
  }
  if (failure.empty()) failure = machine.fault;

  std::printf("sample game: %s, %zu bytes, %llu T-states from the start to ", argv[1],
              image->size(), static_cast<unsigned long long>(machine.tstates()));
  const bool ended = halted && machine.get(reg::pc) == *game_end;
  std::printf("%s\n", ended ? "qpl_end" : "no end (not finished)");
  if (failure.empty() && !ended) {
    failure = halted ? "halted elsewhere than qpl_end" : "did not reach qpl_end in time";
  }

  std::printf("  %-12s %-17s %7s %9s %9s %10s %8s\n", "asset", "depacker", "packed", "unpacked",
              "in place", "T-states", "T/byte");
  uint64_t total_tstates = 0;
  size_t total_packed = 0, total_unpacked = 0;
  for (const unpacked_asset &u : unpacked) {
    const size_t n = u.asset->original.size();
    std::printf("  %-12s %-17s %7u %9zu %9s %10llu %8.1f\n", u.asset->name.c_str(),
                (u.depacker->name.substr(7) + (u.c_tstates ? " from C" : "")).c_str(),
                u.asset->packed_size, n, u.in_place ? "yes" : "no",
                static_cast<unsigned long long>(u.tstates),
                n ? static_cast<double>(u.tstates) / static_cast<double>(n) : 0.0);
    total_tstates += u.tstates;
    total_packed += u.asset->packed_size;
    total_unpacked += n;
  }
  std::printf("  %-12s %-17s %7zu %9zu %9s %10llu\n", "total", "", total_packed, total_unpacked, "",
              static_cast<unsigned long long>(total_tstates));

  // The C entry points: their bytes lie between their label and the routine's, and their
  // T-states are what a call through them costs over the routine alone.
  for (const depacker_info &d : depackers) {
    if (!d.has_c_entry) continue;
    long long extra = -1;
    for (const unpacked_asset &u : unpacked) {
      if (u.depacker == &d && u.c_tstates) extra = static_cast<long long>(u.c_tstates - u.tstates);
    }
    std::printf("  C entry of %-17s %2d bytes, ", d.name.c_str(),
                static_cast<int>(d.entry) - static_cast<int>(d.c_entry));
    if (extra >= 0) {
      std::printf("%lld T-states per call over the depacker\n", extra);
    } else {
      std::printf("not called\n");
    }
  }

  for (const expectation &e : expectations) {
    const auto at = address_of(e.symbol);
    if (!at) {
      if (failure.empty()) failure = "no symbol " + e.symbol;
      continue;
    }
    const long value = e.word ? machine.word(*at) : machine.memory[*at];
    std::printf("  %s = %ld (expected %ld)\n", e.symbol.c_str(), value, e.value);
    if (value != e.value && failure.empty()) failure = e.symbol + " holds a wrong value";
  }
  std::printf("  border colours written:");
  for (uint8_t colour : machine.border) std::printf(" %u", colour);
  std::printf("\n");

  for (const asset_file &a : assets) {
    bool seen = false;
    for (const unpacked_asset &u : unpacked) seen = seen || u.asset == &a;
    if (!seen && failure.empty()) failure = a.name + " was never unpacked";
  }
  // The screen as the game left it.
  const std::vector<uint8_t> picture = spectrum::screen_pixels(machine.memory);
  if (!png_path.empty() &&
      !spectrum::write_png(png_path, picture, spectrum::kScreenWidth, spectrum::kScreenHeight)) {
    if (failure.empty()) failure = "cannot write " + png_path;
  }
  if (!expected_png_path.empty() && failure.empty()) {
    int width = 0, height = 0;
    const auto expected = spectrum::read_png(expected_png_path, &width, &height);
    if (!expected) {
      failure = "cannot read " + expected_png_path;
    } else if (width != spectrum::kScreenWidth || height != spectrum::kScreenHeight) {
      failure = expected_png_path + " is not a 256 x 192 picture";
    } else if (*expected != picture) {
      size_t i = 0;
      while ((*expected)[i] == picture[i]) i++;
      char text[160];
      std::snprintf(text, sizeof text, "the screen differs from %s first at pixel (%zu, %zu)",
                    expected_png_path.c_str(), i / 3 % spectrum::kScreenWidth,
                    i / 3 / spectrum::kScreenWidth);
      failure = text;
    } else {
      std::printf("  the screen equals %s, pixel for pixel\n", expected_png_path.c_str());
    }
  }
  if (!failure.empty()) return fail("FAILED: " + failure);
  std::printf("  every unpacked asset equals its original, byte for byte\n");
  return 0;
}
