/*
 * Converts between a 48K memory image with registers and the bytes of a .sna snapshot, starts the
 * emulated CPU from a loaded one, and draws the screen memory as RGB. make_sna and load_sna mirror
 * each other: the first pushes the program counter and lowers SP by 2, the second pops it and
 * raises SP again, and both use the same header offsets, which must change together. load_sna
 * fills the memory and start_from only the CPU, so a run needs both.
 */
#include "tests/support/zx48.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace spectrum {

namespace {

constexpr size_t kHeaderSize = 27;
// 49152 bytes, which makes a snapshot 49179 bytes long with its header.
constexpr size_t kRamSize = 65536 - kRamStart;

// Low byte first, as the Z80 stores words.
void put16(std::vector<uint8_t> &out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t get16(const std::vector<uint8_t> &in, size_t at) {
  return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

// Colour c (G R B bits) at the normal or the bright level.
void colour(uint8_t c, bool bright, uint8_t *rgb) {
  const uint8_t level = bright ? 0xFF : 0xD7;
  // Bit 1 is red, bit 2 green and bit 0 blue, so 6 gives yellow.
  rgb[0] = (c & 2) ? level : 0;
  rgb[1] = (c & 4) ? level : 0;
  rgb[2] = (c & 1) ? level : 0;
}

}  // namespace

std::vector<uint8_t> make_sna(const uint8_t (&memory)[65536], registers regs, uint16_t pc) {
  std::vector<uint8_t> out(kHeaderSize + kRamSize);
  std::memcpy(out.data() + kHeaderSize, memory + kRamStart, kRamSize);
  // The loader's RETN pops the program counter.
  regs.sp = static_cast<uint16_t>(regs.sp - 2);
  // With SP 0x8000 and pc 0x9000, the header gets SP 0x7FFE and the bytes 0x00 and 0x90 go to
  // 0x7FFE and 0x7FFF. An SP that now points into the ROM leaves the program counter out, because
  // the file holds RAM only.
  if (regs.sp >= kRamStart) {
    out[kHeaderSize + regs.sp - kRamStart] = static_cast<uint8_t>(pc);
    out[kHeaderSize + ((regs.sp + 1) & 0xFFFF) - kRamStart] = static_cast<uint8_t>(pc >> 8);
  }
  out[0] = regs.i;
  put16(out, 1, regs.hl2);
  put16(out, 3, regs.de2);
  put16(out, 5, regs.bc2);
  put16(out, 7, regs.af2);
  put16(out, 9, regs.hl);
  put16(out, 11, regs.de);
  put16(out, 13, regs.bc);
  put16(out, 15, regs.iy);
  put16(out, 17, regs.ix);
  // The flag is bit 2 of this byte, the only bit that load_sna looks at.
  out[19] = regs.interrupts ? 4 : 0;
  out[20] = regs.r;
  put16(out, 21, regs.af);
  put16(out, 23, regs.sp);
  out[25] = regs.im;
  out[26] = regs.border;
  return out;
}

std::optional<loaded> load_sna(const std::vector<uint8_t> &sna, uint8_t (&memory)[65536]) {
  // Checked before anything is copied, so a rejected file leaves `memory` as it was, and the fixed
  // offsets below stay within the data.
  if (sna.size() != kHeaderSize + kRamSize) return std::nullopt;
  std::memcpy(memory + kRamStart, sna.data() + kHeaderSize, kRamSize);
  loaded l;
  registers &r = l.regs;
  r.i = sna[0];
  r.hl2 = get16(sna, 1);
  r.de2 = get16(sna, 3);
  r.bc2 = get16(sna, 5);
  r.af2 = get16(sna, 7);
  r.hl = get16(sna, 9);
  r.de = get16(sna, 11);
  r.bc = get16(sna, 13);
  r.iy = get16(sna, 15);
  r.ix = get16(sna, 17);
  r.interrupts = (sna[19] & 4) != 0;
  r.r = sna[20];
  r.af = get16(sna, 21);
  r.sp = get16(sna, 23);
  r.im = sna[25];
  r.border = sna[26];
  // Must follow the copy of the RAM, where the program counter lies. With SP in the ROM area, the
  // word comes from what `memory` already held there.
  l.pc = static_cast<uint16_t>(memory[r.sp] | memory[(r.sp + 1) & 0xFFFF] << 8);
  r.sp = static_cast<uint16_t>(r.sp + 2);
  return l;
}

std::vector<uint8_t> screen_pixels(const uint8_t (&memory)[65536]) {
  std::vector<uint8_t> rgb(kScreenWidth * kScreenHeight * 3);
  // For y = 100 the bitmap row is 0x4000 + 0x0800 + 0x0400 + 0x0080 = 0x4C80, and its attributes
  // start at 0x5800 + 12 * 32 = 0x5980.
  for (int y = 0; y < kScreenHeight; y++) {
    // Thirds of 64 rows; inside one, pixel rows of a cell 256 bytes apart, cell rows 32.
    const uint32_t row = 0x4000 | ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
    for (int x = 0; x < kScreenWidth; x++) {
      const uint8_t attribute = memory[0x5800 + (y / 8) * 32 + x / 8];
      // Bit 7 is the leftmost of the eight pixels.
      const bool ink = (memory[row + x / 8] >> (7 - x % 8)) & 1;
      // Ink is in bits 0 to 2, paper in bits 3 to 5, and bit 6 brightens both: 0x47 is bright
      // white on black. Bit 7, flash, is ignored.
      colour(ink ? attribute & 7 : (attribute >> 3) & 7, (attribute & 0x40) != 0,
             &rgb[(y * kScreenWidth + x) * 3]);
    }
  }
  return rgb;
}

void start_from(z80emu::machine &machine, const loaded &snapshot) {
  using z80emu::reg;
  const registers &r = snapshot.regs;
  // Comes before the registers are set, since a reset afterwards would undo them; it also restarts
  // the T-state count.
  machine.reset();
  // Both interrupt flip-flops take the one flag that the snapshot stores. The border colour is not
  // passed on, as it is no CPU register.
  for (const auto &[which, value] :
       std::initializer_list<std::pair<reg, uint16_t>>{{reg::af, r.af},
                                                       {reg::bc, r.bc},
                                                       {reg::de, r.de},
                                                       {reg::hl, r.hl},
                                                       {reg::af2, r.af2},
                                                       {reg::bc2, r.bc2},
                                                       {reg::de2, r.de2},
                                                       {reg::hl2, r.hl2},
                                                       {reg::ix, r.ix},
                                                       {reg::iy, r.iy},
                                                       {reg::sp, r.sp},
                                                       {reg::pc, snapshot.pc},
                                                       {reg::i, r.i},
                                                       {reg::r, r.r},
                                                       {reg::im, r.im},
                                                       {reg::iff1, r.interrupts},
                                                       {reg::iff2, r.interrupts}}) {
    machine.set(which, value);
  }
}

}  // namespace spectrum
