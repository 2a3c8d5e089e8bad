/*
 * Wraps a z80ex CPU in the machine class and reads linker symbol files. Stepping the CPU makes the
 * library call the thunks, which pass each access on to the virtual methods of the machine, so a
 * derived class sees them without knowing the library. Instructions and accepted interrupts add to
 * one T-state count, which reset restarts. The symbol readers are independent of the CPU and share
 * one parser for both formats.
 */
#include "tests/support/z80_emulator.h"

#include <z80ex/z80ex.h>

#include <cassert>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace z80emu {
namespace {

// The header holds the handle as void pointer to keep z80ex types out of it; this is the one place
// that casts it back.
Z80EX_CONTEXT *context(void *cpu) {
  return static_cast<Z80EX_CONTEXT *>(cpu);
}

// `self` is the pointer given to z80ex_create. It must be a machine pointer exactly, since the
// cast from void does not adjust it.
Z80EX_BYTE read_thunk(Z80EX_CONTEXT *, Z80EX_WORD address, int m1_state, void *self) {
  return static_cast<machine *>(self)->read(address, m1_state != 0);
}
void write_thunk(Z80EX_CONTEXT *, Z80EX_WORD address, Z80EX_BYTE value, void *self) {
  static_cast<machine *>(self)->write(address, value);
}
Z80EX_BYTE in_thunk(Z80EX_CONTEXT *, Z80EX_WORD port, void *self) {
  return static_cast<machine *>(self)->in(port);
}
void out_thunk(Z80EX_CONTEXT *, Z80EX_WORD port, Z80EX_BYTE value, void *self) {
  static_cast<machine *>(self)->out(port, value);
}
// An IM 2 vector or IM 0 opcode from a bus that nothing drives.
Z80EX_BYTE vector_thunk(Z80EX_CONTEXT *, void *) {
  return 0xFF;
}

Z80_REG_T z80ex_register(reg r) {
  switch (r) {
    case reg::af:
      return regAF;
    case reg::bc:
      return regBC;
    case reg::de:
      return regDE;
    case reg::hl:
      return regHL;
    case reg::af2:
      return regAF_;
    case reg::bc2:
      return regBC_;
    case reg::de2:
      return regDE_;
    case reg::hl2:
      return regHL_;
    case reg::ix:
      return regIX;
    case reg::iy:
      return regIY;
    case reg::sp:
      return regSP;
    case reg::pc:
      return regPC;
    case reg::i:
      return regI;
    case reg::r:
      return regR;
    case reg::im:
      return regIM;
    case reg::iff1:
      return regIFF1;
    case reg::iff2:
      return regIFF2;
  }
  // Reached only by a value that is none of the enumerators.
  std::abort();
}

}  // namespace

machine::machine() {
  // The CPU keeps `this` for its callbacks, so the object must stay at its address as long as the
  // CPU lives; the deleted copy operations help to keep it so.
  cpu_ = z80ex_create(read_thunk, this, write_thunk, this, in_thunk, this, out_thunk, this,
                      vector_thunk, nullptr);
  assert(cpu_ != nullptr);
}

machine::~machine() {
  z80ex_destroy(context(cpu_));
}

void machine::reset() {
  z80ex_reset(context(cpu_));
  tstates_ = 0;
}

uint16_t machine::get(reg r) const {
  return z80ex_get_reg(context(cpu_), z80ex_register(r));
}

void machine::set(reg r, uint16_t value) {
  z80ex_set_reg(context(cpu_), z80ex_register(r), value);
}

int machine::step() {
  const int spent = z80ex_step(context(cpu_));
  // A prefixed instruction takes several steps, and each adds its own share, so the total is
  // complete only once mid_instruction is false.
  tstates_ += static_cast<uint64_t>(spent);
  return spent;
}

bool machine::mid_instruction() const {
  // The library gives 0 after a complete instruction and the prefix byte after a prefix.
  return z80ex_last_op_type(context(cpu_)) != 0;
}

bool machine::halted() const {
  return z80ex_doing_halt(context(cpu_)) != 0;
}

bool machine::interrupt_possible() const {
  return z80ex_int_possible(context(cpu_)) != 0;
}

int machine::interrupt() {
  const int spent = z80ex_int(context(cpu_));
  // The total is unsigned, so only a positive count may be added.
  if (spent > 0) tstates_ += static_cast<uint64_t>(spent);
  return spent > 0 ? spent : 0;
}

uint8_t machine::read(uint16_t address, bool) {
  // A 16-bit address cannot leave the 64 KiB array, so no bounds check is needed.
  return memory[address];
}

void machine::write(uint16_t address, uint8_t value) {
  memory[address] = value;
}

uint8_t machine::in(uint16_t) {
  return 0xFF;
}

void machine::out(uint16_t, uint8_t) {}

namespace {

// Lines of three words, the value last: `NAME EQU VALUE` (pasmo) or `DEF NAME VALUE` (NoICE).
std::optional<symbol_table> read_symbols(const std::string &path, bool pasmo) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  symbol_table symbols;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string first, second, value;
    // Skips lines with fewer than three words; anything after the third is ignored.
    if (!(words >> first >> second >> value)) continue;
    if (pasmo ? second != "EQU" : first != "DEF") continue;
    // The value has at least one character here, because the extraction succeeded.
    if (pasmo && (value.back() == 'H' || value.back() == 'h')) value.pop_back();
    // Base 16 accepts both a leading 0 and 0x: `start EQU 08000H` and `DEF start 0x8000` both
    // store 0x8000 under "start". A repeated name keeps its last value.
    symbols[pasmo ? first : second] =
        static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
  }
  return symbols;
}

}  // namespace

std::optional<symbol_table> read_pasmo_symbols(const std::string &path) {
  return read_symbols(path, true);
}

std::optional<symbol_table> read_noice_symbols(const std::string &path) {
  return read_symbols(path, false);
}

}  // namespace z80emu
