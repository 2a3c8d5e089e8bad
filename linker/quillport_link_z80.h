// What quillport-link needs to know of a translated line: where its label, instruction, operands
// and comment are, which names it uses, and how many bytes it assembles to.
//
// The link step never assembles anything: pasmo or Rasm does that. It only has to know the size of
// every line so that it can lay the program out and write its map, and the names that every line
// defines and uses so that it can find the runtime routines a program needs and keep the
// modules' private names apart. Lines are the ones that quillport writes from SDCC's output (and
// from the hand-written sources of SDCC's library), so the forms below are the ones of that
// output; anything else is reported, never guessed.
#ifndef QUILLPORT_LINK_Z80_H
#define QUILLPORT_LINK_Z80_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillport_link {

// One line cut into its parts; every part is trimmed of blanks.
struct asm_line {
  std::string label;                  // a label defined at the start of the line, without its colon
  std::string equ_name;               // "NAME EQU value" or "NAME = value": the name ...
  std::string equ_value;              // ... and its value
  std::string mnemonic;               // lower case; a directive (db, dw, ds) counts as one
  std::vector<std::string> operands;  // split at the commas outside brackets and quotes
};

// Cuts `line` (no newline) into its parts. The comment (from the first ";" outside quotes) is
// dropped.
asm_line parse_line(std::string_view line);

// True for names that the assembler reserves: registers, condition codes, mnemonics and
// directives, in any case. A label of that name must be renamed before pasmo or Rasm sees it.
bool is_reserved_word(std::string_view name);

// The symbol names used in an operand or an expression (registers, condition codes and numbers
// left out), in order.
std::vector<std::string> names_in(std::string_view operand);

// Gives the value of a name (a label or EQU met so far), or nothing.
using name_value = std::function<std::optional<long>(std::string_view)>;

// Evaluates an expression of numbers, names, "$" (the address `here`), + - * / % and brackets, as
// pasmo and Rasm do, or gives nothing when a part is unknown.
std::optional<long> evaluate(std::string_view expression, long here, const name_value &value_of);

// The bytes a parsed line assembles to, or nothing (with `why` set) for a form this step does not
// know. The count of a `ds` is evaluated at `here` with `value_of`.
std::optional<unsigned> line_size(const asm_line &line, std::string *why, long here = 0,
                                  const name_value &value_of = nullptr);

// The Zilog form of a line written for sdasz80 in a form that SDCC never writes but inline
// assembler often does, and that pasmo (or the link's own sizes) would not take: the accumulator
// left implicit ("add e", "adc d", "sbc (hl)") or written where pasmo refuses it ("sub A,e", in
// capitals, which quillport's step does not see), an index operand with its displacement in front
// ("4(IX)", "1 (iy)", any case) and sdasz80's ".blkb", ".blkw", ".rmb", ".rmw", ".byte" and
// ".word". Any other line is returned as it is.
std::string zilog_form(const std::string &line);

// Replaces every whole occurrence of a name of `renames` by its new name, outside quotes and
// comments.
using rename_map = std::map<std::string, std::string, std::less<>>;
std::string rename_in_line(std::string_view line, const rename_map &renames);

// Parses a number as the translated source writes one: decimal, "#" or "0x" hexadecimal, or
// hexadecimal with an "h" suffix; an optional leading "-".
std::optional<long> parse_number(std::string_view text);

}  // namespace quillport_link

#endif  // QUILLPORT_LINK_Z80_H
