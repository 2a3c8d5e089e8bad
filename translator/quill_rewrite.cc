#include "quill_rewrite.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>

#include "quill_text.h"

namespace quill {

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
constexpr fixed_step kNumberSteps[] = {{"0x", " #"}, {"IF NOT DEFINED", "IFNDEF"}};

constexpr byte_set kDollar("$");
constexpr byte_set kIx("(ix)");
constexpr byte_set kIy("(iy)");
constexpr byte_set kLowSelect("#<");
constexpr byte_set kHighSelect("#>");
constexpr byte_set kParenImmediate("#(");
constexpr byte_set kStringName("_str_");
constexpr std::string_view kHeader = "; Function ";
constexpr byte_set kHeaderBytes(kHeader);

}  // namespace

std::string module_name_from_path(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  std::string name(separator == npos ? path : path.substr(separator + 1));
  replace_all(name, ".", "_");
  return name;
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
  // In "bit 3, (ix)" the 3 is a bit number, not a displacement; the substring tests are
  // deliberately loose (they also fire inside "reset" or "offset"), offset_absent decides.
  if ((contains(read, "bit") || contains(read, "set") || contains(read, "res")) &&
      offset_absent(rewritten)) {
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
// the expression: lines are never parsed, and SDCC writes the operand last.
void rewrite_byte_select(std::string &rewritten, std::string_view read, bool high) {
  const std::string_view marker = high ? "#>" : "#<";
  if (!contains(read, marker)) return;
  const size_t operand = rewritten.find(marker);
  // A "#<" call on the same line already stripped this marker along with its own: the line has
  // its operator, a second one would only corrupt it.
  if (operand == npos) return;
  for (std::string_view byte : {"#", "(", ")", "<", ">"}) {
    replace_all_from(rewritten, byte, "", operand);
  }
  // A line without a newline (the last one of a file, or a piece of an over-long line) gets the
  // suffix at its very end rather than in front of the last byte of its expression.
  const bool has_newline = !rewritten.empty() && rewritten.back() == '\n';
  rewritten.insert(rewritten.size() - (has_newline ? 1 : 0), high ? " / 256" : " & 255");
}

void rewrite_paren_immediate(std::string &rewritten, std::string_view read,
                             std::string_view marker) {
  if (!contains(read, marker)) return;
  replace_all(rewritten, marker, "");
  replace_first(rewritten, ")", "");
}

// The steps run in this order and each sees what the ones before it wrote: the byte selects write
// " / 256" and " & 255" before "#" is dropped and "&" becomes "#", and the last two of those steps
// turn " # 255" back into " & 255"; "xor\ta," is shortened before "or\ta," could match inside it;
// hexadecimal "0x" becomes " #" only after every "#" of the source is gone.
namespace {

std::string rewrite_code(std::string_view line, quill_state &state) {
  std::string r(line);
  byte_set seen(line);

  // Compiler-local labels "00101$" become "<function>_00101". A definition gets the prefix in
  // front of the whole line; a reference in front of the digits of its first "$".
  if (seen.may_hold(kDollar)) {
    if (contains(line, "$:")) {
      r.insert(0, state.label_prefix);
      replace_all(r, "$", "");
    } else if (contains(line, "$")) {
      size_t at = r.find('$');
      while (at > 0 && is_digit(r[at - 1])) at--;
      r.insert(at, state.label_prefix);
      replace_all(r, "$", "");
    }
    seen.add(state.label_prefix);
  }

  if (seen.may_hold(kIx)) rewrite_index_operand(r, line, "(ix)");
  if (seen.may_hold(kIy)) rewrite_index_operand(r, line, "(iy)");
  seen.add("+");
  if (seen.may_hold(kLowSelect)) rewrite_byte_select(r, line, false);
  if (seen.may_hold(kHighSelect)) rewrite_byte_select(r, line, true);
  seen.add(" & 255 / 256");

  for (const fixed_step &step : kDirectiveSteps) apply(r, seen, step);
  if (seen.may_hold(kParenImmediate)) rewrite_paren_immediate(r, line, "#(");
  for (const fixed_step &step : kOperatorSteps) apply(r, seen, step);

  // String constants are named ___str_<n> in every module; "_str_<module>_" keeps them apart.
  if (seen.may_hold(kStringName) && contains(r, "_str_")) {
    r = replace_all_copy(r, "_str_", "_str_" + state.module_name + "_");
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

  for (const fixed_step &step : kNumberSteps) apply(r, seen, step);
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
std::string rewrite_line(std::string_view line, quill_state &state) {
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

}  // namespace quill
