/*
 * Runs a Z80 routine on the z80ex emulator and reports its T-states, final HL and DE, stack depth
 * and first forbidden access. The emulator calls back through the thunks into on_read and
 * on_write, which check the address against the code, the stack and the permitted ranges and then
 * access memory_ either way. reset wipes memory and ranges, so loading data and granting ranges
 * come after it and before call.
 */
#include "tests/z80/z80_machine.h"

#include <z80ex/z80ex.h>

#include <cassert>
#include <cstdio>
#include <cstring>

namespace brev_z80 {
namespace {

Z80EX_BYTE read_thunk(Z80EX_CONTEXT *, Z80EX_WORD address, int m1_state, void *self) {
  return static_cast<z80_machine *>(self)->on_read(address, m1_state != 0);
}

void write_thunk(Z80EX_CONTEXT *, Z80EX_WORD address, Z80EX_BYTE value, void *self) {
  static_cast<z80_machine *>(self)->on_write(address, value);
}

// The depackers touch no port and take no interrupt; any port access is a fault of its own
// kind, but the emulator needs the callbacks.
Z80EX_BYTE port_read(Z80EX_CONTEXT *, Z80EX_WORD, void *) {
  return 0xFF;
}
void port_write(Z80EX_CONTEXT *, Z80EX_WORD, Z80EX_BYTE, void *) {}
Z80EX_BYTE int_read(Z80EX_CONTEXT *, void *) {
  return 0xFF;
}

Z80EX_CONTEXT *context(void *cpu) {
  return static_cast<Z80EX_CONTEXT *>(cpu);
}

}  // namespace

z80_machine::z80_machine() {
  // The context keeps `this` for its memory callbacks, so the machine has to stay at one address
  // as long as cpu_ lives.
  cpu_ = z80ex_create(read_thunk, this, write_thunk, this, port_read, nullptr, port_write, nullptr,
                      int_read, nullptr);
  assert(cpu_ != nullptr);
  std::memset(memory_, 0, sizeof memory_);
}

z80_machine::~z80_machine() {
  z80ex_destroy(context(cpu_));
}

void z80_machine::reset(const std::vector<uint8_t> &code) {
  assert(code.size() <= kDataStart);
  std::memset(memory_, 0, sizeof memory_);
  std::memcpy(memory_, code.data(), code.size());
  code_size_ = (uint32_t)code.size();
  readable_.clear();
  writable_.clear();
}

void z80_machine::load(uint32_t address, const std::vector<uint8_t> &bytes) {
  assert(address + bytes.size() <= sizeof memory_);
  std::memcpy(memory_ + address, bytes.data(), bytes.size());
}

// Operand bytes arrive as plain reads, not opcode fetches, so the code must be readable. Writable
// ranges count as well, because a depacker copies matches from output it has already written.
bool z80_machine::may_read(uint32_t address) const {
  if (address < code_size_) return true;
  if (address >= kStackBottom && address < kStackTop) return true;
  for (const address_range &r : readable_) {
    if (r.holds(address)) return true;
  }
  return may_write(address);
}

bool z80_machine::may_write(uint32_t address) const {
  for (const address_range &r : writable_) {
    if (r.holds(address)) return true;
  }
  return false;
}

void z80_machine::fault(const char *what, uint32_t address) {
  // Keeps the first violation, as later ones may merely follow from it; the run goes on
  // regardless.
  if (!fault_.empty()) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s at 0x%04X, PC 0x%04X", what, address,
                (unsigned)z80ex_get_reg(context(cpu_), regPC));
  fault_ = text;
}

uint8_t z80_machine::on_read(uint16_t address, bool opcode_fetch) {
  if (opcode_fetch) {
    if (address >= code_size_ && address != kReturnAddress) fault("opcode fetch", address);
  } else if (!may_read(address)) {
    fault("read", address);
  }
  return memory_[address];
}

void z80_machine::on_write(uint16_t address, uint8_t value) {
  if (address >= kStackBottom && address < kStackTop) {
    if (address < lowest_stack_write_) lowest_stack_write_ = address;
  } else if (!may_write(address)) {
    fault("write", address);
  }
  memory_[address] = value;
}

run_result z80_machine::call(uint16_t entry, uint16_t hl, uint16_t de, uint64_t max_tstates) {
  Z80EX_CONTEXT *cpu = context(cpu_);
  z80ex_reset(cpu);
  fault_.clear();
  memory_[kReturnAddress] = 0x76;  // HALT, never executed: the run stops when PC gets there
  const uint16_t sp = (uint16_t)(kStackTop - 2);
  // Low byte first, as CALL would push it, so that the routine's final RET pops kReturnAddress
  // into PC.
  memory_[sp] = kReturnAddress & 0xFF;
  memory_[sp + 1] = kReturnAddress >> 8;
  // Starting at sp counts the return address: a routine that pushes nothing reports 2 stack bytes,
  // one PUSH makes it 4.
  lowest_stack_write_ = sp;
  z80ex_set_reg(cpu, regSP, sp);
  z80ex_set_reg(cpu, regPC, entry);
  z80ex_set_reg(cpu, regHL, hl);
  z80ex_set_reg(cpu, regDE, de);

  run_result result;
  // The limit is tested between steps, so the total can pass max_tstates by part of the last one.
  // A routine that loops forever ends here with `returned` still false.
  while (result.tstates < max_tstates) {
    result.tstates += (uint64_t)z80ex_step(cpu);
    // z80ex_step treats a prefix byte such as 0xED as a step of its own; type 0 means that a whole
    // instruction has finished.
    if (z80ex_get_reg(cpu, regPC) == kReturnAddress && z80ex_last_op_type(cpu) == 0) {
      result.returned = true;
      break;
    }
  }
  result.hl = z80ex_get_reg(cpu, regHL);
  result.de = z80ex_get_reg(cpu, regDE);
  result.stack_bytes = kStackTop - lowest_stack_write_;
  result.fault = fault_;
  return result;
}

}  // namespace brev_z80
