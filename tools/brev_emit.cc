#include "brev_emit.h"

#include <cstdio>

namespace {

// A file name inside a comment line: nothing that could end the comment or the line.
std::string printable(const std::string &text) {
  std::string out;
  for (const unsigned char c : text) {
    const bool ends_comment = c == '/' && !out.empty() && out.back() == '*';
    out += (c < 0x20 || c == 0x7F || ends_comment) ? '?' : char(c);
  }
  return out;
}

// The bytes as 0xNN separated by commas, `per_line` a line, each line between `before` and a
// line end; the last line of a C array takes no comma after its last byte.
std::string byte_lines(const unsigned char *bytes, size_t size, const char *before,
                       bool comma_at_line_end) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < size; i += 16) {
    out += before;
    for (size_t j = i; j < size && j < i + 16; j++) {
      std::snprintf(hex, sizeof hex, "0x%02X", bytes[j]);
      out += hex;
      const bool line_end = j + 1 == size || j + 1 == i + 16;
      if (!line_end || (comma_at_line_end && j + 1 < size)) out += ",";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

unsigned brev_emit_form_of(const std::string &name) {
  if (name == "asm") return kEmitAsm;
  if (name == "c") return kEmitC;
  return 0;
}

std::string brev_emit_asm(const std::string &name, const std::string &packed_as,
                          const unsigned char *bytes, size_t size) {
  return "; brev " + printable(packed_as) + ": " + std::to_string(size) + " packed bytes\n" + name +
         ":\n" + byte_lines(bytes, size, "        db      ", false);
}

std::string brev_emit_c(const std::string &name, const std::string &packed_as,
                        const unsigned char *bytes, size_t size) {
  // An empty array is not C; a block is never empty, but the text must stay valid.
  return "/* brev " + printable(packed_as) + ": " + std::to_string(size) + " packed bytes */\n" +
         "const unsigned char " + name + "[" + std::to_string(size == 0 ? 1 : size) + "] = {\n" +
         (size == 0 ? std::string("    0\n") : byte_lines(bytes, size, "    ", true)) + "};\n";
}
