// The figures of one packed bare block as include files for a game's build: its original size,
// its packed size and its safe distance, as assembler EQU lines (pasmo and Rasm) and as C
// #defines, so that the build places and unpacks the block without scraping --stats.
#ifndef BREV_TOOLS_FIGURES_H
#define BREV_TOOLS_FIGURES_H

#include <cstddef>
#include <string>

struct brev_figures {
  std::string name;       // prefix of every symbol: NAME_SIZE, NAME_PACKED_SIZE, ...
  std::string packed_as;  // the packed file, named in the files' first line
  bool reverse = false;
  size_t size = 0;
  size_t packed_size = 0;
  int safe_distance = 0;
};

// The prefix that a file name gives: the last path component, upper-cased, with every byte
// that is not a letter or a digit turned into '_', leading ones dropped, a '_' in front of a
// leading digit, and one behind a name that is reserved (level1.map gives LEVEL1_MAP,
// 8x8-font.bin gives _8X8_FONT_BIN, .hidden gives HIDDEN, hl gives HL_).
std::string brev_figures_name_of(const std::string &path);

// Why `name`, standing alone as --emit writes it (a label, an array), is not usable: a word
// that a Z80 assembler reads as a register, condition, instruction or directive (in any case),
// a C keyword, or a name that C reserves; NULL for a usable one.
const char *brev_figures_name_reserved(const std::string &name);

// True when `name` can stand as given in both C and assembler: a letter or '_', then letters,
// digits and '_'.
bool brev_figures_name_is_valid(const std::string &name);

// The text of the assembler include file (EQU lines) and of the C header.
std::string brev_figures_asm(const brev_figures &figures);
std::string brev_figures_c(const brev_figures &figures);

#endif  // BREV_TOOLS_FIGURES_H
