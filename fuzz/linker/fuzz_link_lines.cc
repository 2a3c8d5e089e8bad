// Fuzzes what quillport-link reads off each line of a module or of a plain source: the
// hand-written library rewrites over the whole input, then per line the translation, its parts,
// its size (with "$" and the names met so far for ds counts), the names it uses and their
// renaming. Anything may be refused; nothing may crash, hang or overflow, and two properties hold:
// renaming nothing changes nothing, and the text of an ".ascii" directive comes out as it went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "quillport_link_library.h"
#include "quillport_link_z80.h"
#include "quillport_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> lines;
  for (size_t at = 0; at < input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(at, std::min<size_t>(end - at, 1023)));
    at = end + 1;
  }
  lines = quillport_link::rewrite_hand_written(lines, "fuzz");

  quillport::rewrite_state state;
  state.module_name = "fuzz_asm";
  state.style = quillport::operand_style::any_assembler;  // as the link runs the rewrite
  std::map<std::string, long, std::less<>> known;
  const quillport_link::name_value value_of = [&](std::string_view name) -> std::optional<long> {
    const auto it = known.find(name);
    return it == known.end() ? std::nullopt : std::optional<long>(it->second);
  };
  long here = 0x8000;
  for (const std::string &line : lines) {
    if (line.find('\0') != std::string::npos) continue;
    std::string text = quillport::rewrite_line(line + "\n", state);
    text.pop_back();
    if (state.label_prefix.size() > 65536) break;  // a crafted prefix can grow without bound

    // An ".ascii" behind a comment's ';' (or inside a string) is a word of that text, not a
    // directive: only a directive's string is kept as written.
    size_t directive = line.find(".ascii");
    if (line.find_first_of(";\"") < directive) directive = std::string::npos;
    const size_t open = directive == std::string::npos ? directive : line.find('"', directive);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos &&
        text.find(line.substr(open, close - open + 1)) == std::string::npos) {
      std::abort();  // the string's text changed
    }

    const quillport_link::asm_line parsed = quillport_link::parse_line(text);
    if (!parsed.label.empty()) known[parsed.label] = here;
    std::string why;
    if (const auto bytes = quillport_link::line_size(parsed, &why, here, value_of)) here += *bytes;
    quillport_link::evaluate(parsed.equ_value, here, value_of);
    quillport_link::rename_map renames;
    for (const std::string &operand : parsed.operands) {
      for (const std::string &name : quillport_link::names_in(operand)) renames[name] = name + "_m";
    }
    if (quillport_link::rename_in_line(text, {}) != text) std::abort();
    quillport_link::rename_in_line(text, renames);
  }
  return 0;
}
