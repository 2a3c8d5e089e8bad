#include "brev_figures.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Compares ASCII ranges by hand, so the locale plays no part and bytes from 0x80 up never count.
bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A file name inside a comment line: nothing that could end the comment or the line.
std::string printable(const std::string &text) {
  std::string out;
  for (const unsigned char c : text) {
    const bool ends_comment = c == '/' && !out.empty() && out.back() == '*';
    out += (c < 0x20 || c == 0x7F || ends_comment) ? '?' : char(c);
  }
  return out;
}

std::string describe(const brev_figures &f) {
  return "brev figures of " + printable(f.packed_as) + ": one bare block" +
         (f.reverse ? ", reversed (backward depackers)" : " (forward depackers)");
}

// The three figures, each as `before` NAME_FIELD `between` value.
std::string lines(const brev_figures &f, const std::string &before, const std::string &between) {
  const std::pair<const char *, long long> fields[] = {
      {"SIZE", static_cast<long long>(f.size)},
      {"PACKED_SIZE", static_cast<long long>(f.packed_size)},
      {"SAFE_DISTANCE", f.safe_distance}};
  std::string out;
  for (const auto &[field, value] : fields) {
    out += before + f.name + "_" + field + between + std::to_string(value) + "\n";
  }
  return out;
}

}  // namespace

namespace {

// Words that a Z80 assembler reads as something else than a label at the start of a line, in
// any case: registers, conditions, instructions, and the directives of pasmo and Rasm.
constexpr const char *kAssemblerWords[] = {
    "a",         "b",        "c",        "d",         "e",       "h",       "l",       "i",
    "r",         "af",       "bc",       "de",        "hl",      "sp",      "ix",      "iy",
    "ixh",       "ixl",      "iyh",      "iyl",       "xh",      "xl",      "yh",      "yl",
    "hx",        "lx",       "hy",       "ly",        "nz",      "z",       "nc",      "po",
    "pe",        "p",        "m",        "adc",       "add",     "and",     "bit",     "call",
    "ccf",       "cp",       "cpd",      "cpdr",      "cpi",     "cpir",    "cpl",     "daa",
    "dec",       "di",       "djnz",     "ei",        "ex",      "exx",     "halt",    "im",
    "in",        "inc",      "ind",      "indr",      "ini",     "inir",    "jp",      "jr",
    "ld",        "ldd",      "lddr",     "ldi",       "ldir",    "neg",     "nop",     "or",
    "otdr",      "otir",     "out",      "outd",      "outi",    "pop",     "push",    "res",
    "ret",       "reti",     "retn",     "rl",        "rla",     "rlc",     "rlca",    "rld",
    "rr",        "rra",      "rrc",      "rrca",      "rrd",     "rst",     "sbc",     "scf",
    "set",       "sla",      "sll",      "sl1",       "sra",     "srl",     "sub",     "xor",
    "org",       "equ",      "defl",     "db",        "defb",    "dw",      "defw",    "ds",
    "defs",      "dm",       "defm",     "dz",        "end",     "include", "incbin",  "binary",
    "if",        "ifdef",    "ifndef",   "if1",       "if2",     "else",    "elseif",  "endif",
    "macro",     "endm",     "mend",     "rept",      "endr",    "repeat",  "rend",    "until",
    "while",     "wend",     "irp",      "irpc",      "local",   "public",  "global",  "extern",
    "proc",      "endp",     "exitm",    "align",     "assert",  "struct",  "ends",    "endstruct",
    "print",     "fail",     "stop",     "bank",      "bankset", "save",    "run",     "limit",
    "list",      "nolist",   "let",      "str",       "charset", "nul",     "defr",    "dr",
    "protect",   "write",    "module",   "endmodule", "switch",  "case",    "default", "break",
    "endswitch", "buildsna", "buildcpr", "undef",
};

// C keywords, up to C23 (SDCC's newer standards among them).
constexpr const char *kCWords[] = {
    "auto",         "break",  "case",          "char",    "const",    "continue",  "default",
    "do",           "double", "else",          "enum",    "extern",   "float",     "for",
    "goto",         "if",     "inline",        "int",     "long",     "register",  "restrict",
    "return",       "short",  "signed",        "sizeof",  "static",   "struct",    "switch",
    "typedef",      "union",  "unsigned",      "void",    "volatile", "while",     "bool",
    "true",         "false",  "nullptr",       "alignas", "alignof",  "constexpr", "static_assert",
    "thread_local", "typeof", "typeof_unqual",
};

std::string lower_case(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return out;
}

bool among(const std::string &word, const char *const *words, size_t count) {
  return std::any_of(words, words + count, [&](const char *w) { return word == w; });
}

}  // namespace

const char *brev_figures_name_reserved(const std::string &name) {
  if (among(lower_case(name), kAssemblerWords, std::size(kAssemblerWords))) {
    return "a register, condition, instruction or directive of Z80 assemblers";
  }
  if (among(name, kCWords, std::size(kCWords))) return "a keyword of C";
  // The names that C keeps for the compiler (_Bool, __LINE__, SDCC's __SDCC): any that starts
  // with two underscores, or one and a capital letter.
  if (name.size() >= 2 && name[0] == '_' &&
      (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) {
    return "reserved in C (it starts with __, or _ and a capital letter)";
  }
  return nullptr;
}

std::string brev_figures_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name;
  for (const unsigned char c : base) {
    name += is_alnum(c) ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  // Leading underscores would make a name that C reserves (_SPRITES, __LINE__).
  name.erase(0, std::min(name.find_first_not_of('_'), name.size()));
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(name.begin(), '_');
  if (brev_figures_name_reserved(name) != nullptr) name += '_';  // HL_, END_
  return name;
}

bool brev_figures_name_is_valid(const std::string &name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const unsigned char c : name) {
    if (!is_alnum(c) && c != '_') return false;
  }
  return true;
}

// For example "LEVEL1_SIZE EQU 100".
std::string brev_figures_asm(const brev_figures &f) {
  return "; " + describe(f) + "\n" + lines(f, "", " EQU ");
}

// The header also declares the array that --emit c defines under the same name, so that a C
// program includes the header and uses the block; a name that cannot stand alone as an
// identifier (the prefix of a --figures-name that C reserves) gets no declaration.
std::string brev_figures_c(const brev_figures &f) {
  const std::string guard = f.name + "_BREV_H";
  std::string out = "/* " + describe(f) + " */\n#ifndef " + guard + "\n#define " + guard + "\n";
  out += lines(f, "#define ", " ");
  if (brev_figures_name_reserved(f.name) == nullptr) {
    out += "extern const unsigned char " + f.name + "[" + f.name + "_PACKED_SIZE];\n";
  }
  return out + "#endif\n";
}
