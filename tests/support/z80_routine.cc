/*
 * Runs a routine on the emulated CPU and checks its memory accesses against the permitted ranges.
 * The order is reset, then load and the allow calls, then call, whose steps come back through the
 * read and write overrides. A forbidden access is recorded but still carried out, and the run goes
 * on. Ranges and memory survive a call, so a fresh run needs a new reset.
 */
#include "tests/support/z80_routine.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace brev_z80 {

void routine_machine::reset(const std::vector<uint8_t> &code) {
  assert(code.size() <= kDataStart);
  std::memset(machine::memory, 0, sizeof machine::memory);
  std::memcpy(machine::memory, code.data(), code.size());
  code_size_ = (uint32_t)code.size();
  readable_.clear();
  writable_.clear();
}

void routine_machine::load(uint32_t address, const std::vector<uint8_t> &bytes) {
  assert(address + bytes.size() <= sizeof machine::memory);
  // Copies straight into the memory, past the access checks; the ranges apply only to the running
  // routine.
  std::memcpy(machine::memory + address, bytes.data(), bytes.size());
}

bool routine_machine::may_read(uint32_t address) const {
  if (address < code_size_) return true;
  if (address >= kStackBottom && address < kStackTop) return true;
  for (const address_range &r : readable_) {
    if (r.holds(address)) return true;
  }
  // Writable ranges are readable too, as a depacker copies matches from its own output.
  return may_write(address);
}

bool routine_machine::may_write(uint32_t address) const {
  for (const address_range &r : writable_) {
    if (r.holds(address)) return true;
  }
  return false;
}

void routine_machine::fault(const char *what, uint32_t address) {
  // Keeps the first fault, since later ones may be mere consequences of it.
  if (!fault_.empty()) return;
  // PC is taken in the middle of the instruction, so it need not be the address of its first byte.
  char text[96];
  std::snprintf(text, sizeof text, "%s at 0x%04X, PC 0x%04X", what, address,
                (unsigned)get(z80emu::reg::pc));
  fault_ = text;
}

// The depackers touch no port and take no interrupt: the machine's ports stay at their default.
uint8_t routine_machine::read(uint16_t address, bool opcode_fetch) {
  // Stricter than a data read: a jump into a readable range is a fault, because only code may be
  // executed.
  if (opcode_fetch) {
    if (address >= code_size_ && address != kReturnAddress) fault("opcode fetch", address);
  } else if (!may_read(address)) {
    fault("read", address);
  }
  return machine::memory[address];
}

void routine_machine::write(uint16_t address, uint8_t value) {
  if (address >= kStackBottom && address < kStackTop) {
    // Stack writes need no permission; the lowest address gives the depth.
    if (address < lowest_stack_write_) lowest_stack_write_ = address;
  } else if (!may_write(address)) {
    fault("write", address);
  }
  machine::memory[address] = value;
}

run_result routine_machine::call(uint16_t entry, uint16_t hl, uint16_t de, uint64_t max_tstates) {
  using z80emu::reg;
  // The base class's reset, which leaves the memory alone; this class's own would wipe the loaded
  // routine.
  machine::reset();
  fault_.clear();
  uint8_t *memory = machine::memory;
  memory[kReturnAddress] = 0x76;  // HALT, never executed: the run stops when PC gets there
  const uint16_t sp = (uint16_t)(kStackTop - 2);
  memory[sp] = kReturnAddress & 0xFF;
  memory[sp + 1] = kReturnAddress >> 8;
  // The return address counts as used: 0xFF00 - 0xFEFE is 2 bytes before any PUSH, and one PUSH
  // makes it 4.
  lowest_stack_write_ = sp;
  set(reg::sp, sp);
  set(reg::pc, entry);
  set(reg::hl, hl);
  set(reg::de, de);

  run_result result;
  // Tested between steps, so the total can pass the limit by the length of one step.
  while (tstates() < max_tstates) {
    step();
    if (get(reg::pc) == kReturnAddress && !mid_instruction()) {
      result.returned = true;
      break;
    }
  }
  result.tstates = tstates();
  result.hl = get(reg::hl);
  result.de = get(reg::de);
  result.stack_bytes = kStackTop - lowest_stack_write_;
  result.fault = fault_;
  return result;
}

}  // namespace brev_z80
