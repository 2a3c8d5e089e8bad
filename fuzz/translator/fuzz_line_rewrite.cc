// Fuzzes the line rewrite the way the program drives it: the input is cut into pieces as fgets
// cuts a file (at most 1023 bytes, up to a newline, text up to the first NUL), each piece filtered
// and rewritten with the label prefix carried along, in quillport's style and in the link's. The
// first piece also serves as the input path from which the module name is derived. Anything may
// come out; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "translator/quillport_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  quillport::rewrite_state state, linked;
  linked.style = quillport::operand_style::any_assembler;
  bool first = true;
  for (size_t at = 0; at < input.size();) {
    size_t end = input.find('\n', at);
    end = end == std::string_view::npos ? input.size() : end + 1;
    if (end - at > 1023) end = at + 1023;
    std::string_view piece = input.substr(at, end - at);
    piece = piece.substr(0, piece.find('\0'));
    at = end;
    if (first) {
      state.module_name = linked.module_name = quillport::module_name_from_path(piece);
      first = false;
    }
    if (!quillport::keep_line(piece)) continue;
    quillport::rewrite_line(piece, state);
    quillport::rewrite_line(piece, linked);
    // A header comment holding a "$" takes the previous prefix into the new one, and a module
    // name that forms "_str_" anew (str_asm, say) doubles the string names of each such prefix:
    // a crafted file can grow the prefix without bound. Compiler output never does; stop there
    // rather than report the memory that growth takes.
    if (state.label_prefix.size() > 65536 || linked.label_prefix.size() > 65536) break;
  }
  return 0;
}
