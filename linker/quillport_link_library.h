// SDCC's runtime library as the compiler on the PATH installed it: which of its modules defines
// which symbol, where the source of each module lies, and the rewrites that its hand-written
// sources need before quillport's line rewrite can take them.
//
// The library is never copied into this project: it is read where the compiler keeps it, at every
// link. The archive (z80.lib, an ar file of SDCC object files in text form) says which module
// defines a symbol; the module's source is the hand-written assembler of lib/src/z80 or the C of
// lib/src, which the link compiles with `sdcc -mz80 -S` like the program's own modules.
#ifndef QUILLPORT_LINK_LIBRARY_H
#define QUILLPORT_LINK_LIBRARY_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillport_link {

struct library_module {
  std::string name;    // the archive member without ".rel", e.g. "_strcmp" or "mul"
  std::string source;  // its source file, ".s" (hand-written) or ".c"
  bool hand_written = false;
};

class sdcc_library {
 public:
  // Finds the library of the `sdcc` on the PATH (`sdcc --print-search-dirs`) and reads the index
  // of its z80.lib. On failure returns nothing and sets `error`.
  static std::optional<sdcc_library> locate(std::string *error);
  // Reads the index of the given folder, the one that holds z80.lib (for tests).
  static std::optional<sdcc_library> open(const std::string &lib_folder, std::string *error);

  // The module that defines `symbol`, if any.
  const library_module *find(std::string_view symbol) const;
  const std::string &folder() const { return folder_; }
  // Every module of the archive whose source is hand-written assembler.
  std::vector<library_module> hand_written_modules() const;
  // Every symbol that the archive defines, with the name of its module.
  const std::map<std::string, std::string, std::less<>> &symbols() const {
    return module_of_symbol_;
  }

 private:
  std::string folder_;
  std::map<std::string, library_module, std::less<>> modules_;        // by member name
  std::map<std::string, std::string, std::less<>> module_of_symbol_;  // symbol -> member name
};

// The rewrites that SDCC's hand-written library sources need, as sdasz80 lets them be written
// and quillport's steps do not expect:
//   - blanks instead of a tab between the mnemonic and its operands ("xor     a, d"): one tab
//     each, so that the accumulator steps see "xor\ta,";
//   - reusable local labels ("1$"), which sdasz80 scopes between two plain labels: each gets
//     the name of the plain label in front of it ("__mul16_l1");
//   - labels that start with a dot (".dodiv"): "dot_dodiv";
//   - sdasz80's other spellings of equates, texts and room (".equ", "==", ".asciz", ".blkb",
//     ...), which projects' own sources use: the ones that SDCC's output writes;
// Every line is returned in the order read; `module` names the labels in front of the first plain
// label.
std::vector<std::string> rewrite_hand_written(const std::vector<std::string> &lines,
                                              std::string_view module);

// Runs `sdcc -mz80 -S` on `source` into `output`. Returns false with SDCC's messages in `error`.
bool compile_with_sdcc(const std::string &source, const std::string &output, std::string *error);

// Compiles a C module of the library as SDCC's own build of z80.lib does (the register
// allocator's larger search: half the size for the float routines, and several seconds each).
// The result is kept in a cache folder (QUILLPORT_LINK_CACHE, or quillport-link under
// XDG_CACHE_HOME or ~/.cache; "off" for none), keyed by the compiler's version, the options and
// the source's path, size and time, so that a build compiles each routine once. An entry whose key
// or content hash does not match is compiled again and replaced. `from_cache` tells which.
bool compile_library_module(const std::string &source, const std::string &output, bool *from_cache,
                            std::string *error);

}  // namespace quillport_link

#endif  // QUILLPORT_LINK_LIBRARY_H
