// The emulated Z80 that the tests, the samples' runners and the benchmarks run programs on
// (Debian's libz80ex, kept behind this header): 64 KiB of memory, the registers, one
// instruction or one interrupt at a time with the T-states counted. A runner that watches the
// memory or the ports derives from `machine` and overrides the access it needs; the defaults
// are plain RAM and ports that read 0xFF and ignore writes.
#ifndef BREV_TESTS_SUPPORT_Z80_EMULATOR_H
#define BREV_TESTS_SUPPORT_Z80_EMULATOR_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace z80emu {

enum class reg { af, bc, de, hl, af2, bc2, de2, hl2, ix, iy, sp, pc, i, r, im, iff1, iff2 };

class machine {
 public:
  machine();
  virtual ~machine();
  machine(const machine &) = delete;
  machine &operator=(const machine &) = delete;

  uint8_t memory[65536] = {};
  uint16_t word(uint32_t address) const {
    return static_cast<uint16_t>(memory[address & 0xFFFF] | memory[(address + 1) & 0xFFFF] << 8);
  }

  // The CPU's reset (PC 0, interrupts off, IM 0); the memory stays, the T-state count restarts.
  void reset();
  uint16_t get(reg r) const;
  void set(reg r, uint16_t value);

  // One instruction, or one prefix byte of one (then `mid_instruction`): its T-states.
  int step();
  bool mid_instruction() const;
  // Executing HALT, and repeating it until an interrupt.
  bool halted() const;
  // A maskable interrupt, when the CPU would accept one now: its T-states, 0 when refused.
  bool interrupt_possible() const;
  int interrupt();
  // T-states since the reset, instructions and interrupts alike.
  uint64_t tstates() const { return tstates_; }

  // The emulator's accesses land here.
  virtual uint8_t read(uint16_t address, bool opcode_fetch);
  virtual void write(uint16_t address, uint8_t value);
  virtual uint8_t in(uint16_t port);
  virtual void out(uint16_t port, uint8_t value);

 private:
  void *cpu_ = nullptr;
  uint64_t tstates_ = 0;
};

// Symbol files of the two linkers, name to address: pasmo's (`NAME EQU 0ABCDH`) and sdldz80's
// NoICE file (`DEF NAME 0xABCD`). Nothing when the file cannot be read.
using symbol_table = std::map<std::string, uint16_t>;
std::optional<symbol_table> read_pasmo_symbols(const std::string &path);
std::optional<symbol_table> read_noice_symbols(const std::string &path);

}  // namespace z80emu

#endif  // BREV_TESTS_SUPPORT_Z80_EMULATOR_H
