// The line rewrite of quillport: one line of SDCC Z80 assembler in, the same line in Rasm syntax
// out.
//
// The rewrite is a fixed, ordered list of textual substitutions (see rewrite_line in
// quill_rewrite.cc); later steps finish or undo what earlier ones wrote, so the order is part of
// the behaviour. Nothing is parsed into fields and nothing is looked ahead. The only memory carried
// from one line to the next is the label prefix in `quill_state`.
//
// Two texts travel through the operand rewrites: R, the line as rewritten so far, which they
// change, and L, the line as read, which they consult only to decide whether they apply at all.
#ifndef QUILL_REWRITE_H
#define QUILL_REWRITE_H

#include <string>
#include <string_view>

namespace quill {

// What the rewrite remembers across lines of one file. The driver creates it once per run.
struct quill_state {
  // Put in front of every compiler-local label ("123$"); replaced after each "; Function " header
  // comment by the function name and "_", so local labels of different functions never clash.
  std::string label_prefix = "start_";
  // Derived once from the input file name (`module_name_from_path`); inserted into the names of
  // string constants so that two translated modules never define the same string label.
  std::string module_name;
};

// The module name of an input path: the part after the last "/" or "\", every "." made "_".
std::string module_name_from_path(std::string_view path);

// False for the lines that carry compiler-only directives (".module", ".optsdcc", ".area",
// ".globl" anywhere in the line, comments included); those lines are dropped from the output.
bool keep_line(std::string_view line);

// Rewrites one kept line (its newline, if any, included and kept). May replace
// `state.label_prefix` for the lines that follow.
std::string rewrite_line(std::string_view line, quill_state &state);

// Moves the displacement of the first operand of index register `reg` ("(ix)" or "(iy)") from in
// front of the bracket to inside it: "-2 (ix)" becomes "(ix-2 )", "10 (ix)" becomes "(ix+10 )".
// Lines of any other shape are left unchanged.
void rewrite_index_operand(std::string &rewritten, std::string_view read, std::string_view reg);

// True when no displacement follows the first comma of the line (the first byte after it that is
// "(" or a digit is a "("), so that the digit in front of an indexed operand of a bit, set or res
// instruction is taken for the bit number it is.
bool offset_absent(std::string_view rewritten);

// Rewrites the byte select "#<(expr)" (high false) or "#>(expr)" (high true): markers and brackets
// from the operand on are dropped and " & 255" or " / 256" is appended to the line.
void rewrite_byte_select(std::string &rewritten, std::string_view read, bool high);

// Rewrites the bracketed immediate `marker` ("#(expr)"): every marker and the first ")" of the line
// are dropped.
void rewrite_paren_immediate(std::string &rewritten, std::string_view read,
                             std::string_view marker);

}  // namespace quill

#endif  // QUILL_REWRITE_H
