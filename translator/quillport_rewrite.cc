#include "quillport_rewrite.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "quillport_text.h"

namespace quillport {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Bytes that end the backward scan over a displacement.
bool is_scan_stop(char c) {
  return c == '\t' || c == ' ' || c == '+' || c == ',' || c == '-';
}
// In front of an unsigned displacement.
bool is_plain_terminator(char c) {
  return c == '\t' || c == ' ' || c == ',';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}
// The bytes of a name as both assemblers take it.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Where the comment of a line starts: its first ";" outside double quotes (or the line's end).
size_t comment_start(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return i;
  }
  return line.size();
}

// The first word of the line, behind a label ("name:", "name::", "12$:") if one starts it.
std::string_view mnemonic_of(std::string_view line) {
  auto word_at = [&](size_t from) {
    size_t end = from;
    while (end < line.size() && (is_name_byte(line[end]) || line[end] == '$' || line[end] == '.')) {
      end++;
    }
    return end;
  };
  size_t from = line.find_first_not_of(" \t");
  if (from == npos) return {};
  size_t end = word_at(from);
  if (end < line.size() && line[end] == ':') {
    while (end < line.size() && line[end] == ':') end++;
    from = line.find_first_not_of(" \t", end);
    if (from == npos) return {};
    end = word_at(from);
  }
  return line.substr(from, end - from);
}

// The position of the ")" that closes the "(" at `open`, or npos.
size_t closing_bracket(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); i++) {
    if (text[i] == '(') depth++;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return npos;
}

// `text` without its blanks at both ends and without brackets that enclose all of it.
std::string_view unbracketed(std::string_view text) {
  for (;;) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (text.front() != '(' || closing_bracket(text, 0) != text.size() - 1) return text;
    text = text.substr(1, text.size() - 2);
  }
}

// A name or a number: nothing that an operator's precedence could split.
bool is_single_term(std::string_view expression) {
  return !expression.empty() && std::all_of(expression.begin(), expression.end(), [](char c) {
    return is_name_byte(c) || c == '#' || c == '$' || c == '.';
  });
}

// Terms joined by "+" and "-" only, which every assembler reads from left to right.
bool is_plain_sum(std::string_view expression) {
  return !expression.empty() && std::all_of(expression.begin(), expression.end(), [](char c) {
    return is_name_byte(c) || c == '#' || c == '$' || c == '.' || is_blank(c) || is_sign(c);
  });
}

// The last byte in front of `at` that is not a blank, or 0 at the start of the line.
char byte_before(std::string_view line, size_t at) {
  while (at > 0 && is_blank(line[at - 1])) at--;
  return at == 0 ? 0 : line[at - 1];
}
// The first byte from `at` on that is not a blank, or 0 at the end of the line.
char byte_from(std::string_view line, size_t at) {
  while (at < line.size() && is_blank(line[at])) at++;
  return at == line.size() ? 0 : line[at];
}

// True when an operand starts at `at`: behind a comma, or behind the mnemonic (the first word of
// the line or of what follows its label).
bool starts_operand(std::string_view line, size_t at) {
  while (at > 0 && is_blank(line[at - 1])) at--;
  if (at == 0 || line[at - 1] == ',') return true;
  size_t word = at;
  while (word > 0 && (is_name_byte(line[word - 1]) || line[word - 1] == '.')) word--;
  if (word == at) return false;
  return byte_before(line, word) == 0 || byte_before(line, word) == ':';
}

std::string in_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '(';
  out += text;
  out += ')';
  return out;
}

bool ends_operand(char next) {
  return next == 0 || next == ',' || next == ';' || next == ')' || next == '\r' || next == '\n';
}

// Writes "#<(expr)" or "#>(expr)" at `at` for any assembler: "expr & 255" or "expr >> 8", the
// expression bracketed unless it is a single term, the whole bracketed unless it is a whole
// operand or alone inside a bracket, and "0 + " in front where it would start an operand with a
// bracket. False, with nothing changed, for a marker without its bracketed expression.
bool write_byte_select(std::string &r, size_t at, bool high) {
  const size_t open = at + 2;
  const size_t close = open < r.size() && r[open] == '(' ? closing_bracket(r, open) : npos;
  if (close == npos) return false;
  const std::string_view expression =
      unbracketed(std::string_view(r).substr(open, close + 1 - open));
  if (expression.empty()) return false;
  std::string value =
      is_single_term(expression) ? std::string(expression) : in_brackets(expression);
  value += high ? " >> 8" : " & 255";
  const bool operand = starts_operand(r, at);
  const bool alone =
      ends_operand(byte_from(r, close + 1)) && (operand || byte_before(r, at) == '(');
  if (!alone || (operand && value.front() == '(')) value = in_brackets(value);
  if (operand && value.front() == '(') value.insert(0, "0 + ");
  r.replace(at, close + 1 - at, value);
  return true;
}

// Writes "#(expr)" at `at` for any assembler: the bare expression where its neighbours cannot
// split it (a single term, or a sum among sums), else the expression in brackets, with "0 + " in
// front where it would start an operand. False, with nothing changed, without a closing bracket.
bool write_paren_immediate(std::string &r, size_t at, size_t marker_size) {
  const size_t open = at + marker_size - 1;  // the marker's own bracket
  const size_t close = closing_bracket(r, open);
  if (close == npos) return false;
  const std::string expression(unbracketed(std::string_view(r).substr(open, close + 1 - open)));
  if (expression.empty()) return false;
  const bool operand = starts_operand(r, at);
  const char before = byte_before(r, at), after = byte_from(r, close + 1);
  const bool among_sums =
      (operand || before == '(' || before == '+') && (ends_operand(after) || is_sign(after));
  std::string value = expression;
  if (!is_single_term(expression) && !(is_plain_sum(expression) && among_sums)) {
    value = in_brackets(expression);
    if (operand) value.insert(0, "0 + ");
  }
  r.replace(at, close + 1 - at, value);
  return true;
}

// A superset of the bytes that a line holds. Most steps of the rewrite look for a text that a
// given line cannot hold; when one byte of that text is missing from the set, the step is skipped
// without a search. The set starts with the bytes of the line as read and takes in every byte that
// a step inserts, so it covers the line as read and the line as rewritten at every step. Bytes
// fold onto 128 bits (exact for ASCII): a byte above 127 may only make a step search in vain. The
// two words live in registers while a line is added, one OR per byte.
class byte_set {
 public:
  constexpr explicit byte_set(std::string_view text) { add(text); }
  constexpr void add(std::string_view text) {
    uint64_t low = low_, high = high_;
    for (unsigned char c : text) {
      const uint64_t bit = uint64_t{1} << (c & 63);
      const uint64_t in_high = uint64_t{0} - ((c >> 6) & 1);
      high |= bit & in_high;
      low |= bit & ~in_high;
    }
    low_ = low;
    high_ = high;
  }
  constexpr bool may_hold(const byte_set &text) const {
    return ((text.low_ & ~low_) | (text.high_ & ~high_)) == 0;
  }
  constexpr void add(const byte_set &other) {
    low_ |= other.low_;
    high_ |= other.high_;
  }

 private:
  uint64_t low_ = 0;
  uint64_t high_ = 0;
};

// Whether a byte above 127 stands in the text; eight bytes at a time, since every line is tested.
bool holds_non_ascii(std::string_view text) {
  constexpr uint64_t kTopBits = 0x8080808080808080;
  size_t i = 0;
  for (uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kTopBits) != 0) return true;
  }
  for (; i < text.size(); i++) {
    if (static_cast<unsigned char>(text[i]) >= 128) return true;
  }
  return false;
}

// One "replace all ... by ..." step of the fixed list, with the bytes of both texts.
struct fixed_step {
  constexpr fixed_step(std::string_view needle, std::string_view replacement)
      : needle(needle),
        replacement(replacement),
        needle_bytes(needle),
        replacement_bytes(replacement) {}
  std::string_view needle;
  std::string_view replacement;
  byte_set needle_bytes;
  byte_set replacement_bytes;
};

void apply(std::string &r, byte_set &seen, const fixed_step &step) {
  if (!seen.may_hold(step.needle_bytes)) return;
  replace_all(r, step.needle, step.replacement);
  seen.add(step.replacement_bytes);
}

// Data directives; the last pair is there because SDCC 4.2 writes the initial values of long
// variables with .byte.
constexpr fixed_step kDirectiveSteps[] = {
    {"::", ":"}, {".db", "db"}, {".dw", "dw"}, {".ds", "ds"}, {".ascii", "db"}, {".byte", "db"},
};
// Operators, immediates and accumulator operands.
constexpr fixed_step kOperatorSteps[] = {
    {"/ 256", ">> 8"},    {"#", ""},          {"&", "#"},           {"# 255", "& 255"},
    {",<", ","},          {",>", ","},        {"xor\ta,", "xor\t"}, {"or\ta,", "or\t"},
    {"and\ta,", "and\t"}, {"cp\ta,", "cp\t"}, {"sub\ta,", "sub\t"},
};
constexpr fixed_step kConditionStep = {"IF NOT DEFINED", "IFNDEF"};

constexpr byte_set kDollar("$");
constexpr byte_set kIx("(ix)");
constexpr byte_set kIy("(iy)");
constexpr byte_set kLowSelect("#<");
constexpr byte_set kHighSelect("#>");
constexpr byte_set kParenImmediate("#(");
constexpr std::string_view kStringName = "_str_";
constexpr byte_set kStringNameBytes(kStringName);
constexpr byte_set kHexNumber("0x");
constexpr byte_set kDot(".");
constexpr byte_set kNegativeTerm("+-");
constexpr byte_set kDisplacementSign("+");
constexpr byte_set kByteSelectBytes(" & 255 / 256 >> 8 0+()");  // what the byte selects write
constexpr std::string_view kHeader = "; Function ";
constexpr byte_set kHeaderBytes(kHeader);

}  // namespace

std::string encode_name_bytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 128) {
      out += text[i];
      continue;
    }
    // The closing "_" ends the run: "é" then "AB" differs from the bytes C3 A9 AB.
    out += "__u";
    for (; i < text.size() && static_cast<unsigned char>(text[i]) >= 128; i++) {
      out += kHex[static_cast<unsigned char>(text[i]) >> 4];
      out += kHex[static_cast<unsigned char>(text[i]) & 15];
    }
    out += '_';
    i--;
  }
  return out;
}

// Names of different files can map alike ("my-level" and "my_level"); quillport translates one
// file at a time, and quillport-link gives every module a tag of its own.
std::string module_name_from_path(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  std::string name(separator == npos ? path : path.substr(separator + 1));
  replace_all(name, ".", "_");
  for (char &c : name) {
    if (!is_name_byte(c) && static_cast<unsigned char>(c) < 128) c = '_';
  }
  return encode_name_bytes(name);
}

namespace {
bool find_ascii_text(std::string_view line, size_t &open, size_t &close);
}  // namespace

// A string that holds ".area" is data, not a directive: the text between the quotes of an
// ".ascii" line is left out of the test, as it is left out of the rewrite.
bool keep_line(std::string_view line) {
  if (line.find('.') == npos) return true;  // the common case, in one search
  std::string outside;
  size_t open, close;
  if (find_ascii_text(line, open, close)) {
    outside.assign(line.substr(0, open + 1));
    outside.append(line.substr(close));
    line = outside;
  }
  for (std::string_view directive : {".module", ".optsdcc", ".area", ".globl"}) {
    if (contains(line, directive)) return false;
  }
  return true;
}

bool offset_absent(std::string_view rewritten) {
  const size_t comma = rewritten.find(',');
  for (size_t i = comma == npos ? 0 : comma + 1; i < rewritten.size(); i++) {
    if (rewritten[i] == '(') return true;
    if (is_digit(rewritten[i])) return false;
  }
  return true;
}

// SDCC writes "ld a, -2 (ix)"; Rasm wants "ld a, (ix-2 )". The displacement is found by scanning
// back from the operand to a blank, tab, comma or sign, cut out (every later copy of it in the line
// goes too) and put back in front of the closing bracket, keeping the blank it had.
//
// The scan reads the rewritten line, not the line as read. The two are equal in front of the
// operand except when an earlier step changed the front of this line (a local label made
// "main_101", or the "(ix)" operand of a line that also holds "(iy)"); reading the text that is
// actually being edited keeps every position consistent there as well.
void rewrite_index_operand(std::string &rewritten, std::string_view read, std::string_view reg) {
  if (!contains(read, reg)) return;
  // In "bit 3, (ix)" the 3 is a bit number, not a displacement. The mnemonic decides, not a
  // piece of text: "_results" or "_offset" in an operand says nothing of the instruction.
  const std::string_view mnemonic = mnemonic_of(read);
  if ((mnemonic == "bit" || mnemonic == "set" || mnemonic == "res") && offset_absent(rewritten)) {
    return;
  }
  // An earlier rewrite of this line may have taken the operand with it.
  const size_t operand = rewritten.find(reg);
  if (operand == npos || operand == 0) return;
  if (std::none_of(rewritten.begin(), rewritten.begin() + operand, is_digit)) return;

  // The byte right in front of the operand is never tested, so "2(ix)" and "2 (ix)" both work.
  size_t i = operand >= 2 ? operand - 2 : 0;
  while (i > 0 && !is_scan_stop(rewritten[i])) i--;
  size_t cut_at;
  std::string moved;
  if (is_plain_terminator(rewritten[i])) {
    cut_at = i + 1;
    moved = "+";
  } else if (is_sign(rewritten[i])) {
    cut_at = i;
  } else {
    return;  // the displacement runs back to the start of the line
  }
  const std::string cut = rewritten.substr(cut_at, operand - cut_at);
  assert(!cut.empty());  // the scan starts at least one byte in front of the operand
  moved += cut;

  // Copies of the displacement behind it (in a comment, say) go as well; a copy in front of it
  // stays where it is, since removing it would pull the operand away from where the displacement
  // is put back. If the removal ate into the operand itself, the line is not of the shape this
  // rewrite knows, and it is left as it was.
  std::string edited = rewritten;
  replace_all_from(edited, cut, "", cut_at);
  if (edited.compare(cut_at, reg.size(), reg) != 0) return;
  edited.insert(cut_at + reg.size() - 1, moved);
  rewritten = std::move(edited);
}

// "#<(_table + 2)" becomes "_table + 2 & 255" and "#>(...)" becomes "... / 256", which a later
// step makes ">> 8". The suffix goes at the end of the line, in front of its newline, not behind
// the expression: lines are never parsed, and SDCC writes the operand last. The one exception is
// an operand inside a bracket opened in front of it, the port of "in a, (#<(_port))": the bracket
// closes the expression there, so the rewrite stops at it and the suffix goes in front of it.
void rewrite_byte_select(std::string &rewritten, std::string_view read, bool high,
                         operand_style style) {
  const std::string_view marker = high ? "#>" : "#<";
  if (!contains(read, marker)) return;
  if (style == operand_style::any_assembler) {
    bool wrote = false;
    for (size_t at = rewritten.find(marker); at != npos; at = rewritten.find(marker)) {
      if (!write_byte_select(rewritten, at, high)) break;
      wrote = true;
    }
    if (wrote && !contains(rewritten, marker)) return;  // else as for Rasm from the one left
  }
  const size_t operand = rewritten.find(marker);
  // A "#<" call on the same line already stripped this marker along with its own: the line has
  // its operator, a second one would only corrupt it.
  if (operand == npos) return;

  // The bracket that encloses the operand, if one opened in front of it is still open there.
  int open = 0;
  for (size_t i = 0; i < operand; i++) {
    open += rewritten[i] == '(' ? 1 : rewritten[i] == ')' ? -1 : 0;
  }
  size_t end = npos;
  for (size_t i = operand, inner = 0; open > 0 && i < rewritten.size(); i++) {
    if (rewritten[i] == '(') inner++;
    if (rewritten[i] != ')') continue;
    if (inner == 0) {
      end = i;
      break;
    }
    inner--;
  }
  const std::string_view suffix = high ? " / 256" : " & 255";
  if (end != npos) {
    std::string operand_text = rewritten.substr(operand, end - operand);
    std::erase_if(operand_text,
                  [](char c) { return c == '#' || c == '(' || c == ')' || c == '<' || c == '>'; });
    rewritten.replace(operand, end - operand, operand_text.append(suffix));
    return;
  }
  for (std::string_view byte : {"#", "(", ")", "<", ">"}) {
    replace_all_from(rewritten, byte, "", operand);
  }
  // A line without a newline (the last one of a file, or a piece of an over-long line) gets the
  // suffix at its very end rather than in front of the last byte of its expression.
  const bool has_newline = !rewritten.empty() && rewritten.back() == '\n';
  rewritten.insert(rewritten.size() - (has_newline ? 1 : 0), suffix);
}

void rewrite_paren_immediate(std::string &rewritten, std::string_view read, std::string_view marker,
                             operand_style style) {
  if (!contains(read, marker)) return;
  if (style == operand_style::any_assembler) {
    for (size_t at = rewritten.find(marker); at != npos; at = rewritten.find(marker)) {
      if (!write_paren_immediate(rewritten, at, marker.size())) break;
    }
    if (!contains(rewritten, marker)) return;
  }
  replace_all(rewritten, marker, "");
  replace_first(rewritten, ")", "");
}

// The steps run in this order and each sees what the ones before it wrote: the byte selects write
// " / 256" and " & 255" before "#" is dropped and "&" becomes "#", and the last two of those steps
// turn " # 255" back into " & 255"; "xor\ta," is shortened before "or\ta," could match inside it;
// hexadecimal "0x" becomes " #" only after every "#" of the source is gone.
namespace {

// SDCC names its string constants ___str_<n> (__str_<n> in initial values) in every module;
// "___str_<module>_<n>" keeps them apart. Only such a name is extended: a C name that holds
// "_str_" (draw_str_at) is the same name in every module that uses it. True when a name was
// extended.
bool extend_string_names(std::string &r, std::string_view module_name) {
  bool extended = false;
  for (size_t at = r.find(kStringName); at != npos; at = r.find(kStringName, at + 1)) {
    size_t start = at;
    while (start > 0 && r[start - 1] == '_') start--;
    const size_t digits = at + kStringName.size();
    size_t end = digits;
    while (end < r.size() && is_digit(r[end])) end++;
    if (start == at || (start > 0 && is_name_byte(r[start - 1])) || end == digits ||
        (end < r.size() && is_name_byte(r[end]))) {
      continue;
    }
    r.insert(digits, std::string(module_name) + "_");
    at = end + module_name.size();
    extended = true;
  }
  return extended;
}

// Hexadecimal numbers "0x1F" become " #1F"; a "0x" inside a name (_lwr_0x80) is no number.
void rewrite_hex_numbers(std::string &r) {
  for (size_t at = r.find("0x"); at != npos; at = r.find("0x", at + 1)) {
    if (at > 0 && is_name_byte(r[at - 1])) continue;
    r.replace(at, 2, " #");
  }
}

// sdas's location counter "." (inline assembler's "jr .+2") is "$" to both assemblers: a "."
// that neither ends nor starts a word, in front of the comment.
void rewrite_location_counter(std::string &r) {
  size_t end = npos;  // the comment's start, found once a "." of that kind is met
  for (size_t at = r.find('.'); at != npos; at = r.find('.', at + 1)) {
    const bool after_word = at > 0 && (is_name_byte(r[at - 1]) || r[at - 1] == '.');
    const bool before_word = at + 1 < r.size() && (is_name_byte(r[at + 1]) || r[at + 1] == '.');
    if (after_word || before_word) continue;
    if (end == npos) end = comment_start(r);
    if (at >= end) return;
    r[at] = '$';
  }
}

// "x + -1" is "x - 1": pasmo takes no sign behind an operator. Only a number is negated so; that
// is what SDCC writes ("(#_b + -1)").
void fold_negative_terms(std::string &r) {
  for (size_t at = r.find('+'); at < comment_start(r); at = r.find('+', at + 1)) {
    size_t sign = at + 1;
    while (sign < r.size() && is_blank(r[sign])) sign++;
    if (sign + 1 >= r.size() || r[sign] != '-' || !is_digit(r[sign + 1])) continue;
    size_t end = sign + 1;
    while (end < r.size() && is_name_byte(r[end])) end++;
    if (!ends_operand(byte_from(r, end)) && !is_sign(byte_from(r, end))) continue;
    r.replace(at, sign + 1 - at, "- ");
  }
}

std::string rewrite_code(std::string_view line, rewrite_state &state) {
  std::string r(line);
  byte_set seen(line);
  bool non_ascii = holds_non_ascii(line);

  // Compiler-local labels "00101$" become "<function>_00101". A definition gets the prefix in
  // front of the whole line; a reference in front of the digits of its first "$". Inline
  // assembler's labels come indented ("\t1$:"): they go to the start of the line, where both
  // assemblers take a label, rather than leave the prefix in front of the indent.
  if (seen.may_hold(kDollar)) {
    if (contains(line, "$:")) {
      const size_t label = r.find_first_not_of(" \t");
      size_t digits = label;
      while (digits < r.size() && is_digit(r[digits])) digits++;
      if (label != npos && digits > label && r.compare(digits, 2, "$:") == 0) r.erase(0, label);
      r.insert(0, state.label_prefix);
      replace_all(r, "$", "");
    } else if (contains(line, "$")) {
      size_t at = r.find('$');
      while (at > 0 && is_digit(r[at - 1])) at--;
      r.insert(at, state.label_prefix);
      replace_all(r, "$", "");
    }
    seen.add(state.label_prefix);
    non_ascii = non_ascii || holds_non_ascii(state.label_prefix);
  }

  if (seen.may_hold(kIx)) rewrite_index_operand(r, line, "(ix)");
  if (seen.may_hold(kIy)) rewrite_index_operand(r, line, "(iy)");
  seen.add(kDisplacementSign);
  if (seen.may_hold(kLowSelect)) rewrite_byte_select(r, line, false, state.style);
  if (seen.may_hold(kHighSelect)) rewrite_byte_select(r, line, true, state.style);
  seen.add(kByteSelectBytes);

  for (const fixed_step &step : kDirectiveSteps) apply(r, seen, step);
  if (seen.may_hold(kParenImmediate)) rewrite_paren_immediate(r, line, "#(", state.style);
  for (const fixed_step &step : kOperatorSteps) apply(r, seen, step);
  if (state.style == operand_style::any_assembler && seen.may_hold(kNegativeTerm)) {
    fold_negative_terms(r);
  }

  if (seen.may_hold(kStringNameBytes) && extend_string_names(r, state.module_name)) {
    seen.add(state.module_name);
  }

  // "; Function draw" names the function whose local labels follow. The name is taken from a
  // fixed column, up to the line's last byte (its newline); this line's own labels kept the old
  // prefix.
  if (seen.may_hold(kHeaderBytes) && contains(r, kHeader)) {
    const size_t from = kHeader.size();
    assert(r.size() >= from);
    state.label_prefix = r.substr(from, r.size() > from + 1 ? r.size() - 1 - from : 0);
    state.label_prefix += '_';
  }

  if (seen.may_hold(kHexNumber)) rewrite_hex_numbers(r);
  apply(r, seen, kConditionStep);
  if (seen.may_hold(kDot)) rewrite_location_counter(r);
  // Last, so that it also takes in the bytes of a label prefix and of a module name. The comment
  // keeps its text: SDCC copies the C source there, strings and all.
  if (non_ascii) {
    const size_t code_end = comment_start(r);
    r = encode_name_bytes(std::string_view(r).substr(0, code_end)) + r.substr(code_end);
  }
  return r;
}

// Only a directive in front of any comment counts: SDCC repeats every C line in a comment, where
// ".ascii" and quotes are words of the comment, rewritten as the rest of it.
bool find_ascii_text(std::string_view line, size_t &open, size_t &close) {
  const size_t directive = line.find(".ascii");
  if (directive == npos || line.find_first_of(";\"") < directive) return false;
  open = line.find('"', directive);
  if (open == npos) return false;
  close = line.find('"', open + 1);
  return close != npos;
}

}  // namespace

// The text between the quotes of an ".ascii" line is the program's data: the steps above would
// change "$", "#", "&", "0x" and more inside it, so it is taken out, the rest of the line rewritten
// as always, and the text put back between the quotes. SDCC writes '"' and '\\' of a string as
// ".db" bytes, so the first closing quote ends the text.
std::string rewrite_line(std::string_view line, rewrite_state &state) {
  size_t open, close;
  if (!find_ascii_text(line, open, close)) return rewrite_code(line, state);
  std::string outside(line.substr(0, open + 1));
  outside.append(line.substr(close));
  std::string r = rewrite_code(outside, state);
  const size_t quotes = r.find("\"\"");
  assert(quotes != npos);  // no step touches a quote, and no other text comes before them
  r.insert(quotes + 1, line.substr(open + 1, close - open - 1));
  return r;
}

}  // namespace quillport
