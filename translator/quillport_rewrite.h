// The line rewrite of quillport: one line of SDCC Z80 assembler in, the same line in Rasm syntax
// out.
//
// The rewrite is a fixed, ordered list of textual substitutions (see rewrite_line in
// quillport_rewrite.cc); later steps finish or undo what earlier ones wrote, so the order is part
// of the behaviour. Nothing is parsed into fields and nothing is looked ahead. The only memory
// carried from one line to the next is the label prefix in `rewrite_state`.
//
// Two texts travel through the operand rewrites: R, the line as rewritten so far, which they
// change, and L, the line as read, which they consult only to decide whether they apply at all.
#ifndef QUILLPORT_REWRITE_H
#define QUILLPORT_REWRITE_H

#include <string>
#include <string_view>

namespace quillport {

// How operand expressions are written.
enum class operand_style {
  // For Rasm (quillport): byte selects as "expr & 255" and "expr >> 8" behind the expression.
  rasm,
  // For pasmo and Rasm alike (quillport-link): every expression that mixes operators of different
  // precedence is bracketed, since pasmo binds ">>" and "&" tighter than "+" ("_tab + 6 >> 8" is
  // the high byte of _tab there); an operand that would then start with "(" gets "0 + " in front
  // of it, since both take a leading bracket for a memory operand; and "x + -1", which pasmo
  // refuses, is written "x - 1".
  any_assembler,
};

// What the rewrite remembers across lines of one file. The driver creates it once per run.
struct rewrite_state {
  // Put in front of every compiler-local label ("123$"); replaced after each "; Function " header
  // comment by the function name and "_", so local labels of different functions never clash.
  std::string label_prefix = "start_";
  // Derived once from the input file name (`module_name_from_path`); inserted into the names of
  // string constants so that two translated modules never define the same string label.
  std::string module_name;
  operand_style style = operand_style::rasm;
};

// The module name of an input path: the part after the last "/" or "\", every "." made "_", and
// every other byte that a label cannot hold ("-", "+", a blank) made "_" too; UTF-8 is encoded
// as in names (see encode_name_bytes), so that "my-level.asm" gives "my_level_asm".
std::string module_name_from_path(std::string_view path);

// Encodes every run of bytes above 127 (UTF-8, which C allows in identifiers and SDCC copies
// into its labels) as "__u", two upper-case hexadecimal digits per byte, and "_": "_café" becomes
// "_caf__uC3A9_". Neither assembler takes such bytes in a name; a C program cannot spell the
// encoded form itself, since C reserves names that hold "__".
std::string encode_name_bytes(std::string_view text);

// False for the lines that carry compiler-only directives (".module", ".optsdcc", ".area",
// ".globl" anywhere in the line, comments included, but not inside the quotes of an ".ascii"
// string, which is data); those lines are dropped from the output.
bool keep_line(std::string_view line);

// Rewrites one kept line (its newline, if any, included and kept). May replace
// `state.label_prefix` for the lines that follow.
std::string rewrite_line(std::string_view line, rewrite_state &state);

// Moves the displacement of the first operand of index register `reg` ("(ix)" or "(iy)") from in
// front of the bracket to inside it: "-2 (ix)" becomes "(ix-2 )", "10 (ix)" becomes "(ix+10 )".
// Lines of any other shape are left unchanged.
void rewrite_index_operand(std::string &rewritten, std::string_view read, std::string_view reg);

// True when no displacement follows the first comma of the line (the first byte after it that is
// "(" or a digit is a "("), so that the digit in front of an indexed operand of a bit, set or res
// instruction is taken for the bit number it is. Only those three mnemonics are tested, not the
// text of the line: "_results", "_bitmap" or "_offset" in an operand guard nothing.
bool offset_absent(std::string_view rewritten);

// Rewrites the byte select "#<(expr)" (high false) or "#>(expr)" (high true). In the Rasm style
// markers and brackets from the operand on are dropped and " & 255" or " / 256" is appended to the
// line, or, when the operand stands inside a bracket opened in front of it ("in a, (#<(_port))"),
// in front of that bracket's closing one, which stays. In the style for any assembler each
// operand becomes "expr & 255" or "expr >> 8", bracketed as that style says.
void rewrite_byte_select(std::string &rewritten, std::string_view read, bool high,
                         operand_style style = operand_style::rasm);

// Rewrites the bracketed immediate `marker` ("#(expr)"). In the Rasm style every marker and the
// first ")" of the line are dropped; in the style for any assembler each marker and its own
// closing bracket, and the expression keeps a bracket where its neighbours need one.
void rewrite_paren_immediate(std::string &rewritten, std::string_view read, std::string_view marker,
                             operand_style style = operand_style::rasm);

}  // namespace quillport

#endif  // QUILLPORT_REWRITE_H
