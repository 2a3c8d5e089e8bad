/*
 * Turns one line of assembler text into structured parts, works out its size in bytes, and
 * rewrites its spelling or its names. Parsing cuts off the comment and separates label, EQU and
 * instruction; sizing then sorts the operands into kinds and applies the encoding rules for the
 * mnemonic. The Zilog rewrite parses a line in the same way but edits the original text, while
 * renaming scans the raw text by itself. Expressions go through a small recursive reader that asks
 * a caller's callback for the value of names. Nothing is kept between calls, and a form that
 * cannot be sized gives an empty result.
 */
#include "quillport_link_z80.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillport_link {

namespace {

// A dot counts as part of a name, so ".blkb" or ".byte" is read as one word. The cast matters
// because the character functions are undefined for negative char values.
bool is_name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}
// The apostrophe is not a name character, so af' reads as "af" and the quote mark is left for the
// caller to step over.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Where the comment of a line starts: its first ";" outside double quotes.
size_t comment_start(std::string_view line) {
  // An unclosed quote hides every later ";", and the result is then the line's length, so callers
  // can cut at the returned position without a test.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return i;
  }
  return line.size();
}

constexpr std::array<std::string_view, 30> kRegisterNames = {
    "a",  "b",  "c",   "d",   "e",   "h",   "l",  "i", "r",  "af", "af'", "bc", "de", "hl", "sp",
    "ix", "iy", "ixh", "ixl", "iyh", "iyl", "nz", "z", "nc", "po", "pe",  "p",  "m",  "xh", "xl"};

constexpr std::array<std::string_view, 92> kOtherReservedWords = {
    "adc",    "add",   "and",    "bit",     "call",   "ccf",   "cp",   "cpd",  "cpdr", "cpi",
    "cpir",   "cpl",   "daa",    "dec",     "di",     "djnz",  "ei",   "ex",   "exx",  "halt",
    "im",     "in",    "inc",    "ind",     "indr",   "ini",   "inir", "jp",   "jr",   "ld",
    "ldd",    "lddr",  "ldi",    "ldir",    "neg",    "nop",   "or",   "otdr", "otir", "out",
    "outd",   "outi",  "pop",    "push",    "res",    "ret",   "reti", "retn", "rl",   "rla",
    "rlc",    "rlca",  "rld",    "rr",      "rra",    "rrc",   "rrca", "rrd",  "rst",  "sbc",
    "scf",    "set",   "sla",    "sll",     "sra",    "srl",   "sub",  "xor",  "db",   "dw",
    "ds",     "defb",  "defw",   "defs",    "defm",   "equ",   "org",  "end",  "if",   "else",
    "endif",  "ifdef", "ifndef", "include", "incbin", "macro", "endm", "rept", "endr", "align",
    "assert", "print"};

bool is_register_name(std::string_view name) {
  const std::string folded = lower(name);
  return std::find(kRegisterNames.begin(), kRegisterNames.end(), folded) != kRegisterNames.end();
}

// The loop runs one step past the last character, so the end of the text closes the last operand
// just as a comma does. Empty text therefore gives one empty operand, not none, which is why
// parse_line tests for emptiness first.
std::vector<std::string> split_operands(std::string_view text) {
  std::vector<std::string> out;
  int depth = 0;
  bool quoted = false;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || (text[i] == ',' && depth == 0 && !quoted)) {
      out.emplace_back(trim(text.substr(from, i - from)));
      from = i + 1;
      continue;
    }
    // The quote state is updated before brackets are counted, so a "(" inside a string cannot
    // change the depth and hide the commas after it.
    if (text[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (text[i] == '(') depth++;
    if (text[i] == ')') depth--;
  }
  return out;
}

// Sizes depend on these kinds, not on the particular register, except where ld with an address has
// a shorter encoding for hl.
enum class operand_kind {
  reg8,        // a b c d e h l
  index_half,  // ixh ixl iyh iyl
  special,     // i r
  reg16,       // bc de hl sp af af'
  index16,     // ix iy
  at_hl,       // (hl)
  at_pair,     // (bc) (de)
  at_sp,       // (sp)
  at_c,        // (c)
  at_index,    // (ix+d) (iy-d) (ix)
  at_address,  // (nn)
  condition,   // nz z nc po pe p m (c is taken as a register)
  immediate,   // anything else: n or nn
};

// True when the "(" at 0 closes at the last byte, as in "(x+1)" and not in "(a)+(b)".
bool is_bracketed(std::string_view op) {
  if (op.size() < 2 || op.front() != '(' || op.back() != ')') return false;
  int depth = 0;
  for (size_t i = 0; i < op.size(); i++) {
    if (op[i] == '(') depth++;
    if (op[i] == ')' && --depth == 0 && i + 1 != op.size()) return false;
  }
  return true;
}

// Matching runs from the most specific form to the least, and what nothing claims is an immediate,
// so a label or an expression needs no test of its own. Works on a lower-case copy, since
// parse_line keeps the operands' case.
operand_kind classify(std::string_view op) {
  const std::string folded = lower(op);
  if (is_bracketed(folded)) {
    const std::string_view inner = trim(std::string_view(folded).substr(1, folded.size() - 2));
    if (inner == "hl") return operand_kind::at_hl;
    if (inner == "bc" || inner == "de") return operand_kind::at_pair;
    if (inner == "sp") return operand_kind::at_sp;
    if (inner == "c") return operand_kind::at_c;
    // The third character must end the register name; otherwise a label in brackets such as
    // (ixtable) would be taken for an indexed operand and counted with a prefix and a
    // displacement.
    if ((inner.starts_with("ix") || inner.starts_with("iy")) &&
        (inner.size() == 2 || inner[2] == '+' || inner[2] == '-' || inner[2] == ' ')) {
      return operand_kind::at_index;
    }
    return operand_kind::at_address;
  }
  static constexpr std::string_view kReg8[] = {"a", "b", "c", "d", "e", "h", "l"};
  if (std::find(std::begin(kReg8), std::end(kReg8), folded) != std::end(kReg8)) {
    return operand_kind::reg8;
  }
  if (folded == "ixh" || folded == "ixl" || folded == "iyh" || folded == "iyl") {
    return operand_kind::index_half;
  }
  if (folded == "i" || folded == "r") return operand_kind::special;
  if (folded == "bc" || folded == "de" || folded == "hl" || folded == "sp" || folded == "af" ||
      folded == "af'") {
    return operand_kind::reg16;
  }
  if (folded == "ix" || folded == "iy") return operand_kind::index16;
  if (folded == "nz" || folded == "z" || folded == "nc" || folded == "po" || folded == "pe" ||
      folded == "p" || folded == "m") {
    return operand_kind::condition;
  }
  return operand_kind::immediate;
}

// Bytes of one "db" item: a quoted text gives one byte per character, anything else one byte.
unsigned db_item_size(std::string_view item) {
  // The two quote marks are not counted: "AB" is four characters and gives two bytes.
  if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
    return static_cast<unsigned>(item.size() - 2);
  }
  return 1;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

// A label or an EQU name is recognised only when it starts in the first column. A name there that
// is followed by neither a colon nor an EQU form falls through and is read as the mnemonic, and so
// is the first word of an indented line.
asm_line parse_line(std::string_view line) {
  asm_line out;
  std::string_view rest = line.substr(0, comment_start(line));
  if (!rest.empty() && is_name_start(rest[0])) {
    size_t end = 1;
    while (end < rest.size() && is_name_char(rest[end])) end++;
    const std::string_view name = rest.substr(0, end);
    std::string_view after = rest.substr(end);
    if (!after.empty() && after[0] == ':') {
      // All colons after the name are dropped, so "name:" and "name::" give the same label.
      out.label = name;
      while (!after.empty() && after[0] == ':') after.remove_prefix(1);
      rest = after;
    } else {
      const std::string_view spaced = trim(after);
      // Three characters are enough to spot EQU in any case; the test of the fourth below keeps a
      // longer word that merely begins with those letters from matching.
      const std::string word = lower(spaced.substr(0, std::min<size_t>(spaced.size(), 3)));
      if (!spaced.empty() && spaced[0] == '=') {
        out.equ_name = name;
        // sdasz80's "==" makes the name global too; the caller reads that from the line.
        out.equ_value = trim(spaced.substr(spaced.starts_with("==") ? 2 : 1));
        // Leaves the mnemonic empty, which makes line_size count a definition as zero bytes.
        return out;
      }
      if (word == "equ" && (spaced.size() == 3 || spaced[3] == ' ' || spaced[3] == '\t')) {
        out.equ_name = name;
        out.equ_value = trim(spaced.substr(3));
        return out;
      }
    }
  }
  rest = trim(rest);
  if (rest.empty()) return out;
  // With no blank the position is npos, and the cut below then takes the whole rest as the
  // mnemonic.
  const size_t blank = rest.find_first_of(" \t");
  out.mnemonic = lower(rest.substr(0, blank));
  if (blank != std::string_view::npos) {
    const std::string_view operands = trim(rest.substr(blank));
    if (!operands.empty()) out.operands = split_operands(operands);
  }
  return out;
}

// Register names and condition codes come from one table, mnemonics and directives from the other;
// names_in filters by the first table only, so a mnemonic passed to it would come out as a symbol.
bool is_reserved_word(std::string_view name) {
  const std::string folded = lower(name);
  return is_register_name(folded) ||
         std::find(kOtherReservedWords.begin(), kOtherReservedWords.end(), folded) !=
             kOtherReservedWords.end();
}

// Walks the text token by token. A name used twice is listed twice, and case is kept as written.
std::vector<std::string> names_in(std::string_view operand) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < operand.size()) {
    const char c = operand[i];
    if (c == '"') {
      const size_t close = operand.find('"', i + 1);
      // An unclosed quote swallows the rest of the operand, so no names are taken from inside it.
      i = close == std::string_view::npos ? operand.size() : close + 1;
    } else if (c == '#' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // The whole run of letters and digits is skipped at once; otherwise the letters of "0FFh"
      // would come out as a symbol called FFh.
      i++;  // a number: "#1F", "0x1F", "12", "0FFh"
      while (i < operand.size() && std::isalnum(static_cast<unsigned char>(operand[i])) != 0) i++;
    } else if (is_name_start(c)) {
      const size_t from = i;
      while (i < operand.size() && is_name_char(operand[i])) i++;
      const std::string_view name = operand.substr(from, i - from);
      if (i < operand.size() && operand[i] == '\'') i++;  // af'
      if (!is_register_name(name)) out.emplace_back(name);
    } else {
      i++;
    }
  }
  return out;
}

// Strips the sign, then a base marker, then reads digits. "0FFh" loses its suffix, "0FF" is read
// in base 16 and the result is 255; "-0x10" gives -16. A lone sign or marker gives nothing.
std::optional<long> parse_number(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text = trim(text.substr(1));
  }
  int base = 10;
  if (text.starts_with("#") || text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    base = 16;
    text.remove_suffix(1);
  }
  // At most eight digits may remain after the markers, leading zeros included, which keeps the
  // value no larger than 0xFFFFFFFF.
  if (text.empty() || text.size() > 8) return std::nullopt;
  long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// Sizes follow the Z80's encoding: one opcode byte, one more for the CB or ED page, one for the
// DD/FD prefix of an index register, one for an index displacement, one or two for an immediate or
// an address.
namespace {

// A recursive descent over the usual precedence: terms of factors of unary operands.
class expression_reader {
 public:
  // Keeps a view of the text and a reference to the callback, so the reader must not outlive
  // either; evaluate uses it as a temporary within one call.
  expression_reader(std::string_view text, long here, const name_value &value_of)
      : text_(text), here_(here), value_of_(value_of) {}

  // The whole text has to be consumed: "5 6" reads a 5, stops at the 6 and gives nothing instead
  // of 5.
  std::optional<long> read() {
    const std::optional<long> value = sum();
    skip_blanks();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) at_++;
  }
  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      at_++;
      return true;
    }
    return false;
  }
  // Values stay within 32 bits, as the assemblers keep them; beyond, the expression is not one
  // that a program writes, and no operation may overflow.
  static std::optional<long> bounded(long value) {
    // The range is the same on both sides of zero, so changing the sign of a bounded value in
    // unary() cannot leave it.
    constexpr long kLimit = 0x7FFFFFFF;
    if (value > kLimit || value < -kLimit) return std::nullopt;
    return value;
  }
  // Works from left to right, so 10-3-2 is 5. A failed operand empties the value, which ends the
  // loop and passes the failure up.
  std::optional<long> sum() {
    std::optional<long> value = product();
    while (value) {
      if (take('+')) {
        const auto right = product();
        value = right ? bounded(*value + *right) : std::nullopt;
      } else if (take('-')) {
        const auto right = product();
        value = right ? bounded(*value - *right) : std::nullopt;
      } else {
        break;
      }
    }
    return value;
  }
  // Binds tighter than sum() and also goes left to right with truncating division: 7/2*2 is 3*2,
  // that is 6.
  std::optional<long> product() {
    std::optional<long> value = unary();
    while (value) {
      const char op = take('*') ? '*' : take('/') ? '/' : take('%') ? '%' : 0;
      if (op == 0) break;
      const auto right = unary();
      // The zero divisor has to be caught here, because the integer division and remainder below
      // are undefined for it.
      if (!right || (op != '*' && *right == 0)) return std::nullopt;
      value = bounded(op == '*' ? *value * *right : op == '/' ? *value / *right : *value % *right);
    }
    return value;
  }
  std::optional<long> unary() {
    if (take('-') || take('+')) {
      // take() has already stepped over the sign, so the character just behind the position tells
      // which of the two it was.
      const bool minus = text_[at_ - 1] == '-';
      // Signs and brackets share one depth count, and the 65th nested level fails, so a long row
      // of them cannot exhaust the call stack.
      if (++depth_ > kMaxDepth) return std::nullopt;
      const auto value = unary();
      depth_--;
      return value && minus ? std::optional<long>(-*value) : value;
    }
    if (take('(')) {
      if (++depth_ > kMaxDepth) return std::nullopt;
      const auto value = sum();
      depth_--;
      if (!take(')')) return std::nullopt;
      return value;
    }
    skip_blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    // A "$" followed by a hexadecimal digit starts a number, otherwise it is the current address:
    // with here at 0x8000, "$+5" gives 0x8005 while "$5" gives 5.
    if (c == '$' && (at_ + 1 >= text_.size() ||
                     std::isxdigit(static_cast<unsigned char>(text_[at_ + 1])) == 0)) {
      at_++;
      return here_;
    }
    const size_t from = at_;
    if (c == '#' || c == '$' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
      at_++;
      while (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_])) != 0) at_++;
      const std::optional<long> number = parse_number(text_.substr(from, at_ - from));
      return number ? bounded(*number) : std::nullopt;
    }
    if (is_name_start(c)) {
      while (at_ < text_.size() && is_name_char(text_[at_])) at_++;
      // line_size passes an empty callback by default, and calling an empty std::function throws;
      // a name then simply has no value.
      if (!value_of_) return std::nullopt;
      const std::optional<long> value = value_of_(text_.substr(from, at_ - from));
      return value ? bounded(*value) : std::nullopt;
    }
    return std::nullopt;
  }

  static constexpr int kMaxDepth = 64;  // brackets and signs; no program nests deeper
  std::string_view text_;
  size_t at_ = 0;
  int depth_ = 0;
  long here_;
  const name_value &value_of_;
};

}  // namespace

std::optional<long> evaluate(std::string_view expression, long here, const name_value &value_of) {
  return expression_reader(expression, here, value_of).read();
}

// Expects Zilog spelling, as zilog_form gives it. The mnemonic picks a rule, and the operand kinds
// add the prefix, displacement and immediate bytes.
std::optional<unsigned> line_size(const asm_line &line, std::string *why, long here,
                                  const name_value &value_of) {
  const std::string &m = line.mnemonic;
  const auto &ops = line.operands;
  if (m.empty()) return 0u;
  auto unknown = [&]() -> std::optional<unsigned> {
    if (why != nullptr) *why = "an instruction of a form the link step does not know";
    return std::nullopt;
  };

  // Items add up one by one: a db of "AB",0 takes two bytes for the text and one for the zero.
  if (m == "db" || m == "defb" || m == "defm") {
    unsigned bytes = 0;
    for (const std::string &item : ops) bytes += db_item_size(item);
    return bytes;
  }
  if (m == "dw" || m == "defw") return static_cast<unsigned>(2 * ops.size());
  if (m == "ds" || m == "defs") {
    // Only the first operand is the count; a fill value after it does not change the size. The
    // upper bound is the Z80's whole address space.
    const std::optional<long> count = ops.empty() ? std::nullopt : evaluate(ops[0], here, value_of);
    if (!count || *count < 0 || *count > 65536) {
      if (why != nullptr) *why = "a ds whose count depends on what comes after it";
      return std::nullopt;
    }
    return static_cast<unsigned>(*count);
  }

  std::vector<operand_kind> kinds;
  for (const std::string &op : ops) kinds.push_back(classify(op));
  auto any = [&](operand_kind k) {
    return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
  };
  // One prefix byte covers the instruction even when both operands name the index register: "add
  // ix,ix" is one prefix and one opcode, two bytes.
  const unsigned prefix =
      any(operand_kind::index_half) || any(operand_kind::index16) || any(operand_kind::at_index)
          ? 1
          : 0;
  // The displacement byte is encoded even when the source leaves it out, so "inc (ix)" is three
  // bytes: prefix, opcode and a zero displacement.
  const unsigned displacement = any(operand_kind::at_index) ? 1 : 0;

  if (is_one_of(m, {"nop", "halt", "di", "ei", "exx", "rlca", "rla", "rrca", "rra", "daa", "cpl",
                    "scf", "ccf", "rst"})) {
    return 1u;
  }
  if (m == "ret") return 1u;
  if (m == "ex" || m == "push" || m == "pop") return 1 + prefix;
  if (is_one_of(m, {"reti", "retn", "neg",  "ldi", "ldir", "ldd", "lddr", "cpi",
                    "cpir", "cpd",  "cpdr", "ini", "inir", "ind", "indr", "outi",
                    "otir", "outd", "otdr", "rld", "rrd",  "im",  "in",   "out"})) {
    return 2u;
  }
  if (m == "jp") {
    // The indirect jumps are tested first because everything else is an opcode and a two-byte
    // address. "jp (ix)" looks like an indexed operand but has no displacement byte, so the
    // general sum would give one too many.
    if (kinds.size() == 1 && kinds[0] == operand_kind::at_hl) return 1u;
    if (kinds.size() == 1 && kinds[0] == operand_kind::at_index) return 2u;
    return 3u;
  }
  if (m == "jr" || m == "djnz") return 2u;
  if (m == "call") return 3u;
  if (is_one_of(
          m, {"rlc", "rl", "rrc", "rr", "sla", "sra", "sll", "sl1", "srl", "bit", "set", "res"})) {
    // "sla b" is 2 bytes, while "bit 7,(ix+3)" is 2+1+1, that is 4; the bit number is part of the
    // opcode and adds nothing.
    return 2 + prefix + displacement;
  }
  if (m == "inc" || m == "dec") {
    if (kinds.size() != 1) return unknown();
    return 1 + prefix + displacement;
  }
  if (is_one_of(m, {"add", "adc", "sub", "sbc", "and", "or", "xor", "cp"})) {
    if (kinds.empty() || kinds.size() > 2) return unknown();
    // The 16-bit forms have to leave before the byte arithmetic below. "add hl,de" is 1 byte, "adc
    // hl,de" needs the ED page and is 2, and "add ix,bc" is 2 with its prefix.
    if (kinds.size() == 2 &&
        (kinds[0] == operand_kind::reg16 || kinds[0] == operand_kind::index16)) {
      return (m == "add" ? 1u : 2u) + prefix;  // add hl,rr / adc hl,rr / add ix,rr
    }
    // Taking the last operand makes the size the same with or without the accumulator written:
    // "and 7" and "add a,7" are both 2 bytes.
    const operand_kind source = kinds.back();
    return 1 + prefix + displacement + (source == operand_kind::immediate ? 1 : 0);
  }
  if (m == "ld") {
    if (kinds.size() != 2) return unknown();
    const operand_kind to = kinds[0], from = kinds[1];
    using k = operand_kind;
    auto byte_place = [](k kind) {
      return kind == k::reg8 || kind == k::index_half || kind == k::at_hl;
    };
    // Loads to or from i and r sit on the ED page, so they are two bytes and must not reach the
    // plain register rules.
    if (to == k::special || from == k::special) return 2u;
    if (byte_place(to) && byte_place(from)) return 1 + prefix;
    if ((to == k::reg8 && from == k::at_index) || (to == k::at_index && from == k::reg8)) return 3u;
    if (to == k::at_index && from == k::immediate) return 4u;
    // Opcode and value: "ld b,5" and "ld (hl),5" are 2 bytes, "ld ixl,5" is 3 with its prefix.
    if (byte_place(to) && from == k::immediate) return 2 + prefix;
    if ((to == k::reg8 && from == k::at_pair) || (to == k::at_pair && from == k::reg8)) return 1u;
    if ((to == k::reg8 && from == k::at_address) || (to == k::at_address && from == k::reg8)) {
      return 3u;
    }
    if (to == k::reg16 && from == k::immediate) return 3u;
    if (to == k::index16 && from == k::immediate) return 4u;
    // hl has a one-byte opcode for loads to and from an address, 3 bytes in all; the other
    // register pairs go through the ED page and take 4. Operands keep the case of the source,
    // hence the folding.
    const bool hl = lower(ops[0]) == "hl" || lower(ops[1]) == "hl";
    if ((to == k::reg16 && from == k::at_address) || (to == k::at_address && from == k::reg16)) {
      return hl ? 3u : 4u;
    }
    if ((to == k::index16 && from == k::at_address) ||
        (to == k::at_address && from == k::index16)) {
      return 4u;
    }
    if (to == k::reg16 && (from == k::reg16 || from == k::index16)) return 1 + prefix;  // ld sp,hl
    return unknown();
  }
  return unknown();
}

namespace {

// "4(IX)" or "-2 (iy)" as "(ix+4)" and "(iy-2)"; nothing for any other operand.
std::optional<std::string> index_operand(std::string_view op) {
  // The lower-case copy is used only to recognise the register; the displacement is cut from the
  // original text, because symbol names keep their case.
  const std::string folded = lower(op);
  if (folded.size() < 5 || is_bracketed(folded)) return std::nullopt;
  const std::string_view tail = std::string_view(folded).substr(folded.size() - 4);
  if (tail != "(ix)" && tail != "(iy)") return std::nullopt;
  const std::string_view offset = trim(op.substr(0, op.size() - 4));
  if (offset.empty()) return std::nullopt;
  std::string out = "(";
  out.append(tail.substr(1, 2));
  // Drops the first character, so it means something only when that character is the minus sign
  // tested below.
  const std::string_view magnitude = trim(offset.substr(1));
  auto simple = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return is_name_char(c) || c == '#'; });
  };
  if (offset[0] == '-' && simple(magnitude)) {
    out.push_back('-');
    out.append(magnitude);
  } else if (simple(offset)) {
    out.push_back('+');
    out.append(offset);
  } else {
    // Brackets keep an expression's value whatever the assembler's precedence.
    out.append("+(");
    out.append(offset);
    out.push_back(')');
  }
  out.push_back(')');
  return out;
}

}  // namespace

// Changes the parsed parts first and rebuilds the text only if something changed. Lines without an
// instruction, such as labels, comments and EQU definitions, come back as they are.
std::string zilog_form(const std::string &line) {
  asm_line parsed = parse_line(line);
  if (parsed.mnemonic.empty()) return line;
  bool changed = false;
  std::string &m = parsed.mnemonic;
  std::vector<std::string> &ops = parsed.operands;
  if (is_one_of(m, {".blkb", ".rmb", ".blkw", ".rmw"}) && ops.size() == 1) {
    // The brackets make the doubling cover the whole count: ".blkw N+1" becomes 2*(N+1), where
    // 2*N+1 would reserve a byte too few.
    if (m == ".blkw" || m == ".rmw") ops[0] = "2*(" + ops[0] + ")";
    m = "ds";
    changed = true;
  } else if (m == ".byte" || m == ".word") {
    m = m == ".byte" ? "db" : "dw";
    changed = true;
  }
  for (std::string &op : ops) {
    if (const std::optional<std::string> indexed = index_operand(op)) {
      op = *indexed;
      changed = true;
    }
  }
  if (is_one_of(m, {"add", "adc", "sbc"}) && ops.size() == 1) {
    // Only a byte operand implies the accumulator. A lone 16-bit register is left alone, since "a"
    // in front of it would form no Z80 instruction.
    const operand_kind kind = classify(ops[0]);
    if (kind == operand_kind::reg8 || kind == operand_kind::index_half ||
        kind == operand_kind::at_hl || kind == operand_kind::at_index ||
        kind == operand_kind::immediate) {
      ops.insert(ops.begin(), "a");
      changed = true;
    }
  }
  // pasmo takes these with the accumulator left implicit only ("sub a, e" is refused).
  if (is_one_of(m, {"sub", "and", "or", "xor", "cp"}) && ops.size() == 2 && lower(ops[0]) == "a") {
    ops.erase(ops.begin());
    changed = true;
  }
  // Returning the original keeps its spacing and the case of its mnemonic, which a rebuild would
  // not.
  if (!changed) return line;
  // The line again from its mnemonic on; its label and comment as they were.
  const size_t comment = comment_start(line);
  std::string_view code = std::string_view(line).substr(0, comment);
  size_t mnemonic_at = 0;
  if (!parsed.label.empty()) {
    // A parsed label guarantees a colon directly after it, so the first colon in the line is the
    // label's own, and any further ones are skipped with it.
    mnemonic_at = code.find(':') + 1;
    while (mnemonic_at < code.size() && code[mnemonic_at] == ':') mnemonic_at++;
  }
  mnemonic_at = code.find_first_not_of(" \t", mnemonic_at);
  std::string out(code.substr(0, mnemonic_at));
  out.append(m);
  // A tab precedes the first operand and bare commas the others: "loop: ADD e ; x" comes out as
  // "loop: add", tab, "a,e", tab, "; x".
  for (size_t i = 0; i < ops.size(); i++) {
    out.push_back(i == 0 ? '\t' : ',');
    out.append(ops[i]);
  }
  if (comment < line.size()) {
    out.push_back('\t');
    out.append(line, comment);
  }
  return out;
}

// A single pass over the text, so a replacement is not looked up again and two names can be
// swapped. Registers and mnemonics are looked up like any other word, so the map must not hold a
// key spelled like one that has to stay.
std::string rename_in_line(std::string_view line, const rename_map &renames) {
  const size_t code_end = comment_start(line);
  std::string out;
  size_t i = 0;
  while (i < code_end) {
    const char c = line[i];
    if (c == '"') {
      const size_t close = line.find('"', i + 1);
      const size_t end = close == std::string_view::npos || close > code_end ? code_end : close + 1;
      out.append(line.substr(i, end - i));
      i = end;
    } else if (c == '#' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // The number is copied as one piece, so its letters cannot match a key: in "0x1b" no name
      // "b" is seen.
      const size_t from_at = i++;
      while (i < code_end && std::isalnum(static_cast<unsigned char>(line[i])) != 0) i++;
      out.append(line.substr(from_at, i - from_at));
    } else if (is_name_start(c)) {
      const size_t from_at = i;
      while (i < code_end && is_name_char(line[i])) i++;
      const std::string_view name = line.substr(from_at, i - from_at);
      // The map's transparent comparison lets the view be looked up directly, without building a
      // string for every word.
      const auto renamed = renames.find(name);
      out.append(renamed == renames.end() ? name : std::string_view(renamed->second));
    } else {
      out.push_back(c);
      i++;
    }
  }
  out.append(line.substr(code_end));
  return out;
}

}  // namespace quillport_link
