// A Z80 with 64 KiB of RAM that runs one routine as a subroutine call and watches every memory
// access it makes. It is the test bench of the depackers in z80/: a routine is loaded at
// address 0 (the depackers are assembled without ORG), the caller says which ranges it may
// read and write, and any access outside them (other than the stack below kStackTop) is a
// fault that the result reports. Shared by the tests and the benchmark.
#ifndef BREV_TESTS_SUPPORT_Z80_ROUTINE_H
#define BREV_TESTS_SUPPORT_Z80_ROUTINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/z80_emulator.h"

namespace brev_z80 {

// Memory map of a run. The routine's code starts at 0; data goes in [kDataStart, kStackBottom);
// the stack grows down from kStackTop; the routine returns to kReturnAddress, which holds HALT.
constexpr uint32_t kDataStart = 0x0800;
constexpr uint32_t kStackBottom = 0xFE00;
constexpr uint32_t kStackTop = 0xFF00;
constexpr uint16_t kReturnAddress = 0xFFF0;

struct address_range {
  uint32_t begin = 0;  // first address
  uint32_t end = 0;    // one past the last
  bool holds(uint32_t address) const { return address >= begin && address < end; }
};

struct run_result {
  bool returned = false;  // reached the return address within the T-state limit
  uint64_t tstates = 0;   // from the first instruction to the RET included
  uint16_t hl = 0, de = 0;
  uint32_t stack_bytes = 0;  // deepest use of the stack below kStackTop, return address included
  std::string fault;         // the first access outside the permitted ranges, empty if none
};

class routine_machine : private z80emu::machine {
 public:
  // Clears the memory and the permissions, then loads the routine at address 0.
  void reset(const std::vector<uint8_t> &code);
  void load(uint32_t address, const std::vector<uint8_t> &bytes);
  uint8_t *memory() { return machine::memory; }

  // Ranges the routine may read (besides its code and what it may write) and write.
  void allow_read(address_range range) { readable_.push_back(range); }
  void allow_write(address_range range) { writable_.push_back(range); }

  // Calls the routine at `entry` with HL and DE set, as a CALL from kReturnAddress would, and
  // runs until it returns or `max_tstates` have passed.
  run_result call(uint16_t entry, uint16_t hl, uint16_t de, uint64_t max_tstates);

 private:
  uint8_t read(uint16_t address, bool opcode_fetch) override;
  void write(uint16_t address, uint8_t value) override;
  void fault(const char *what, uint32_t address);
  bool may_read(uint32_t address) const;
  bool may_write(uint32_t address) const;

  uint32_t code_size_ = 0;
  std::vector<address_range> readable_;
  std::vector<address_range> writable_;
  uint32_t lowest_stack_write_ = kStackTop;
  std::string fault_;
};

}  // namespace brev_z80

#endif  // BREV_TESTS_SUPPORT_Z80_ROUTINE_H
