// The ZX Spectrum 48K as the sample game's runners need it: the .sna snapshot that emulators load
// (and that the runner starts the game from, on the emulated Z80), and the picture of the screen
// as PNG (zx48_png.cc, the only part that needs libpng).
#ifndef BREV_TESTS_SUPPORT_ZX48_H
#define BREV_TESTS_SUPPORT_ZX48_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/z80_emulator.h"

namespace spectrum {

constexpr uint32_t kRamStart = 0x4000;  // the 16 KiB below are the ROM
constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 192;

// The registers a .sna snapshot holds (its 27-byte header); the program counter is not among
// them: a loader pops it from the stack, as RETN would.
struct registers {
  uint16_t af = 0, bc = 0, de = 0, hl = 0, ix = 0, iy = 0x5C3A, sp = 0;
  uint16_t af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;
  uint8_t i = 0x3F, r = 0, im = 1, border = 7;
  bool interrupts = false;  // IFF2
};

// A 48K snapshot of `memory` (only its RAM, 0x4000 up, is kept) that starts at `pc`: the
// program counter goes on the stack below `regs.sp`, which the header then points at.
std::vector<uint8_t> make_sna(const uint8_t (&memory)[65536], registers regs, uint16_t pc);

// Loads a 48K snapshot into `memory` (RAM only) and gives its registers, with SP and the program
// counter as they are after the loader's RETN. Nothing when the file is not a 48K snapshot.
struct loaded {
  registers regs;
  uint16_t pc = 0;
};
std::optional<loaded> load_sna(const std::vector<uint8_t> &sna, uint8_t (&memory)[65536]);
// Resets the machine's CPU and gives it the registers of a loaded snapshot, as the loader leaves
// them.
void start_from(z80emu::machine &machine, const loaded &snapshot);

// The screen as the Spectrum shows it (bitmap at 0x4000, attributes at 0x5800, flash off): 256 x
// 192 pixels, 3 bytes each, row by row.
std::vector<uint8_t> screen_pixels(const uint8_t (&memory)[65536]);

// PNG files of 8-bit RGB pixels, through libpng. false / nothing on failure.
bool write_png(const std::string &path, const std::vector<uint8_t> &rgb, int width, int height);
std::optional<std::vector<uint8_t>> read_png(const std::string &path, int *width, int *height);

}  // namespace spectrum

#endif  // BREV_TESTS_SUPPORT_ZX48_H
