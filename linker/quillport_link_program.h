// quillport-link: SDCC's outputs of a whole C program, one per module, turned into one assembler
// source for pasmo or Rasm, with the runtime routines of SDCC's library that the program uses and
// a start-up that sets up the data and calls main.
//
// The outline of a link:
//   1. Every module is read area by area (SDCC's ".area" directives: code, constants and
//      initial values go to the code; variables to the data) and every line goes through
//      quillport's line rewrite, the one the translator runs.
//   2. Names that some module uses and none defines are looked up in SDCC's library; the module
//      that defines each is read the same way (compiled by sdcc first where it is C), and so on
//      until nothing is missing.
//   3. A name that a module does not export and that another module also defines gets the
//      module's tag, so every module keeps its own statics, local labels and strings.
//   4. The code of every module is written in order behind the start-up; the data are given
//      their addresses by EQU (they take no room in the binary), and the start-up copies the
//      initial values and clears the rest. A map file lists every symbol with its address.
//   5. A module with an _HEADER area is the program's own start-up, as SDCC's crt0.s is: then
//      nothing of quillport-link's start-up is written, and the areas are laid out as SDCC's
//      linker lays them out.
#ifndef QUILLPORT_LINK_PROGRAM_H
#define QUILLPORT_LINK_PROGRAM_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillport_link_library.h"

namespace quillport_link {

struct link_options {
  unsigned org = 0x8000;         // the start-up, then the code
  std::optional<unsigned> data;  // the data; by default right behind the code
  unsigned stack = 0x0000;       // the stack pointer the start-up sets (0: the top of memory)
  bool startup = true;           // false: only the data set-up routine, `_quillport_init`
  bool verbose = false;          // a summary on standard error
  std::string output;            // OUT.asm
  std::string map;               // the map; empty: map_path_for(output)
  std::vector<std::string> modules;
  // Sources in plain Zilog syntax (pasmo and Rasm), such as brev's depackers and their C entries:
  // taken as they are, behind the modules' code; every name they define is public.
  std::vector<std::string> plain_sources;
  // Where a relocatable area starts, by its name ("_HEADER"), as SDCC's linker takes it with
  // -b NAME=ADDR: only for a program with a start-up of its own.
  std::map<std::string, unsigned, std::less<>> area_starts;
};

// Links the program. Returns true after writing both files; false with a message in `error`, and
// then neither file is left behind, nor one that an earlier link wrote (a file that quillport-link
// did not write is never removed; and when the outputs were refused, see output_refusal, no file
// is touched). A link stopped by a signal (see quillport_link_process.h) leaves the files as they
// were. `library` may be null when no module needs the runtime.
bool link_program(const link_options &options, const sdcc_library *library, std::string *error);

// The map file's name for an output path: ".asm" replaced by (or else followed by) ".map".
std::string map_path_for(const std::string &output);
// The map that a link of `options` writes: --map, or the one beside the output.
std::string map_path(const link_options &options);

// Why the two files of `options` may not be written, or empty: OUT.asm or its map names one of
// the inputs (by any spelling of its path) or a file that is not a regular one (a device, a FIFO),
// both name one file, or the map's name is taken by a file that is not a map of quillport-link
// (a level map of the game, say). Each would be lost to the rename that puts a link's output in
// place. link_program checks it first; a command line checks it to report a usage error.
std::string output_refusal(const link_options &options);

}  // namespace quillport_link

#endif  // QUILLPORT_LINK_PROGRAM_H
