#include "quillport_link_library.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "quillport_link_output.h"
#include "quillport_link_process.h"

namespace quillport_link {

namespace fs = std::filesystem;

namespace {

bool is_label_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// The plain label that a line defines at its start ("__mul16::", ".dodiv:"), or empty.
std::string plain_label_of(const std::string &line) {
  size_t end = 0;
  while (end < line.size() && is_label_char(line[end])) end++;
  if (end == 0 || end >= line.size() || line[end] != ':') return {};
  if (std::isdigit(static_cast<unsigned char>(line[0])) != 0) return {};  // "1$:" is local
  return line.substr(0, end);
}

// The comment of a line starts at its first ";" outside quotes; rewrites stop there.
size_t code_length(const std::string &line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return i;
  }
  return line.size();
}

std::string label_safe(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '.' ? '_' : c;
  return out;
}

// The directive of a line: its first word after a label, if the word starts with a dot.
size_t directive_at(const std::string &code) {
  size_t at = 0;
  const std::string label = plain_label_of(code);
  if (!label.empty()) {
    at = label.size();
    while (at < code.size() && code[at] == ':') at++;
  }
  at = code.find_first_not_of(" \t", at);
  return at != std::string::npos && code[at] == '.' ? at : std::string::npos;
}

// True when `code` holds `word` at `at`, followed by a blank or its end.
bool word_at(const std::string &code, size_t at, std::string_view word) {
  return code.compare(at, word.size(), word) == 0 &&
         (at + word.size() == code.size() || code[at + word.size()] == ' ' ||
          code[at + word.size()] == '\t');
}

// sdasz80's other spellings of what SDCC's own output writes one way, as projects use them:
// equates (".equ", "=:", and "==", which also makes the name public), ".asciz" (a text and its
// NUL), ".blkb" and ".blkw" (room), ".word". Lines that the spelling needs in front (a ".globl")
// or behind (the NUL) go to `before` and `after`.
std::string respell_directives(const std::string &code, std::vector<std::string> *before,
                               std::vector<std::string> *after) {
  const size_t name_end = code.find_first_of(" \t=");
  if (name_end != std::string::npos && name_end > 0 && is_label_char(code[0]) &&
      std::isdigit(static_cast<unsigned char>(code[0])) == 0) {
    const std::string name = code.substr(0, name_end);
    const size_t op = code.find_first_not_of(" \t", name_end);
    if (op != std::string::npos) {
      std::string value;
      if (code.compare(op, 2, "==") == 0) {
        before->push_back("\t.globl\t" + name);
        value = code.substr(op + 2);
      } else if (code.compare(op, 2, "=:") == 0) {
        value = code.substr(op + 2);
      } else if (word_at(code, op, ".equ")) {
        value = code.substr(op + 4);
      }
      // An equate with no value is left as written, for the assembler to refuse by its line.
      const size_t value_at = value.find_first_not_of(" \t");
      if (value_at != std::string::npos) return name + " = " + value.substr(value_at);
    }
  }
  const size_t at = directive_at(code);
  if (at == std::string::npos) return code;
  std::string out = code;
  if (word_at(code, at, ".asciz")) {
    out.replace(at, 6, ".ascii");
    after->push_back("\t.db\t0");
  } else if (word_at(code, at, ".blkb")) {
    out.replace(at, 5, ".ds");
  } else if (word_at(code, at, ".blkw")) {
    const size_t count = code.find_first_not_of(" \t", at + 5);
    if (count != std::string::npos)
      out = code.substr(0, at) + ".ds\t2 * (" + code.substr(count) + ")";
  } else if (word_at(code, at, ".word")) {
    out.replace(at, 5, ".dw");
  }
  return out;
}

}  // namespace

std::optional<sdcc_library> sdcc_library::locate(std::string *error) {
  std::string output;
  if (run_captured({"sdcc", "-mz80", "--print-search-dirs"}, &output) != 0) {
    *error = "cannot run sdcc to find its library (is SDCC installed and on the PATH?)";
    return std::nullopt;
  }
  std::istringstream lines(output);
  std::string line;
  bool in_libdir = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == ':' && line.find('/') == std::string::npos) {
      in_libdir = line == "libdir:";
      continue;
    }
    if (in_libdir && fs::exists(fs::path(line) / "z80.lib")) return open(line, error);
  }
  *error = "sdcc names no library folder that holds z80.lib (is sdcc-libraries installed?)";
  return std::nullopt;
}

std::optional<sdcc_library> sdcc_library::open(const std::string &lib_folder, std::string *error) {
  const fs::path archive_path = fs::path(lib_folder) / "z80.lib";
  std::ifstream in(archive_path, std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) archive.clear();
  if (archive.compare(0, 8, "!<arch>\n") != 0) {
    *error = "cannot read SDCC's library archive " + archive_path.string();
    return std::nullopt;
  }
  sdcc_library library;
  library.folder_ = lib_folder;
  const fs::path sources = fs::path(lib_folder).parent_path() / "src";
  std::string long_names;
  // An ar member: a 60-byte header (name, dates, modes, decimal size, "`\n"), then its bytes,
  // padded to an even length.
  size_t at = 8;
  while (at + 60 <= archive.size()) {
    std::string name = archive.substr(at, 16);
    const size_t size = std::strtoul(archive.substr(at + 48, 10).c_str(), nullptr, 10);
    const size_t body = at + 60;
    if (body + size > archive.size()) break;
    at = body + size + (size & 1);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name == "//") {
      long_names = archive.substr(body, size);
      continue;
    }
    if (name == "/" || name.empty()) continue;  // the archive's own symbol table
    if (name[0] == '/') {                       // "/123": a long name
      const size_t offset = std::strtoul(name.c_str() + 1, nullptr, 10);
      name = long_names.substr(offset, long_names.find('\n', offset) - offset);
    }
    if (!name.empty() && name.back() == '/') name.pop_back();
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".rel") != 0) continue;
    library_module module;
    module.name = name.substr(0, name.size() - 4);
    const fs::path hand_written = sources / "z80" / (module.name + ".s");
    const fs::path in_c = sources / (module.name + ".c");
    if (fs::exists(hand_written)) {
      module.source = hand_written.string();
      module.hand_written = true;
    } else if (fs::exists(in_c)) {
      module.source = in_c.string();
    }
    // "S name Def0000": a symbol that this object defines.
    std::istringstream object(archive.substr(body, size));
    std::string line;
    while (std::getline(object, line)) {
      if (line.compare(0, 2, "S ") != 0) continue;
      const size_t space = line.find(' ', 2);
      if (space == std::string::npos || line.compare(space + 1, 3, "Def") != 0) continue;
      const std::string symbol = line.substr(2, space - 2);
      if (symbol == ".__.ABS.") continue;
      library.module_of_symbol_.emplace(symbol, module.name);
    }
    library.modules_.emplace(module.name, module);
  }
  if (library.modules_.empty()) {
    *error = "SDCC's library archive " + archive_path.string() + " holds no module";
    return std::nullopt;
  }
  return library;
}

const library_module *sdcc_library::find(std::string_view symbol) const {
  const auto found = module_of_symbol_.find(symbol);
  if (found == module_of_symbol_.end()) return nullptr;
  return &modules_.find(found->second)->second;
}

std::vector<library_module> sdcc_library::hand_written_modules() const {
  std::vector<library_module> out;
  for (const auto &[name, module] : modules_) {
    if (module.hand_written) out.push_back(module);
  }
  return out;
}

std::vector<std::string> rewrite_hand_written(const std::vector<std::string> &lines,
                                              std::string_view module) {
  // Dot labels are renamed wherever they are used, so they are collected first.
  std::vector<std::string> dot_labels;
  for (const std::string &line : lines) {
    const std::string label = plain_label_of(line);
    if (!label.empty() && label[0] == '.') dot_labels.push_back(label);
  }

  std::vector<std::string> out;
  std::string scope = label_safe(module);
  for (const std::string &raw : lines) {
    std::string line = raw;
    const size_t code_end = code_length(line);
    const std::string comment = line.substr(code_end);
    std::vector<std::string> before, after;
    std::string code = respell_directives(line.substr(0, code_end), &before, &after);
    out.insert(out.end(), before.begin(), before.end());

    // One tab between the mnemonic and its operands, as SDCC's compiled output has.
    const size_t first = code.find_first_not_of(" \t");
    if (first != std::string::npos && first > 0 && code[first] != '.') {
      size_t end = first;
      while (end < code.size() && std::isalpha(static_cast<unsigned char>(code[end])) != 0) end++;
      const size_t operands = code.find_first_not_of(" \t", end);
      if (end > first && end < code.size() && (code[end] == ' ' || code[end] == '\t')) {
        std::string normal = "\t";
        normal.append(code, first, end - first);
        normal += '\t';
        if (operands != std::string::npos) normal.append(code, operands);
        code = std::move(normal);
      } else {
        code.erase(0, first);
        code.insert(code.begin(), '\t');
      }
    }

    for (const std::string &dot : dot_labels) {
      std::string renamed;
      size_t i = 0;
      while (i < code.size()) {
        if (code.compare(i, dot.size(), dot) == 0 &&
            (i + dot.size() == code.size() || !is_label_char(code[i + dot.size()])) &&
            (i == 0 || !is_label_char(code[i - 1]))) {
          renamed += "dot_" + dot.substr(1);
          i += dot.size();
        } else {
          renamed += code[i++];
        }
      }
      code = renamed;
    }

    const std::string label = plain_label_of(code);
    if (!label.empty()) scope = label_safe(label);

    // "12$" becomes "<scope>_l12": the digits in front of every "$" of the code.
    std::string scoped;
    for (size_t i = 0; i < code.size(); i++) {
      if (std::isdigit(static_cast<unsigned char>(code[i])) != 0 &&
          (i == 0 || !is_label_char(code[i - 1]))) {
        size_t end = i;
        while (end < code.size() && std::isdigit(static_cast<unsigned char>(code[end])) != 0) end++;
        if (end < code.size() && code[end] == '$') {
          scoped += scope + "_l" + code.substr(i, end - i);
          i = end;
          continue;
        }
      }
      scoped += code[i];
    }
    out.push_back(scoped + comment);
    out.insert(out.end(), after.begin(), after.end());
  }
  return out;
}

namespace {

// The options of SDCC's own library build for the Z80.
const std::vector<std::string> kLibraryOptions = {"--max-allocs-per-node", "25000"};

bool run_sdcc(const std::string &source, const std::string &output,
              const std::vector<std::string> &options, std::string *error) {
  std::vector<std::string> argv = {"sdcc", "-mz80", "-S"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {source, "-o", output});
  std::string messages;
  const int status = run_captured(argv, &messages);
  if (status == 0 && fs::exists(output)) return true;
  *error = status < 0 ? "cannot run sdcc" : "sdcc failed on " + source + ":\n" + messages;
  return false;
}

fs::path cache_folder() {
  const char *chosen = std::getenv("QUILLPORT_LINK_CACHE");
  if (chosen != nullptr && *chosen != 0) {
    return std::string(chosen) == "off" ? fs::path() : fs::path(chosen);
  }
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "quillport-link";
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return fs::path(home) / ".cache" / "quillport-link";
  return {};
}

// FNV-1a, 64 bits, in hexadecimal: the same on every build, so that a cache outlives the program.
std::string fnv1a64_hex(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// What the compiled text depends on: the compiler, its options, the source.
std::string cache_key(const std::string &source) {
  static const std::string version = [] {  // one compiler for the whole run
    std::string text;
    run_captured({"sdcc", "--version"}, &text);
    return text;
  }();
  std::error_code ignored;
  const auto size = fs::file_size(source, ignored);
  const auto time = fs::last_write_time(source, ignored).time_since_epoch().count();
  std::string key =
      version + "\n" + source + "\n" + std::to_string(size) + "\n" + std::to_string(time);
  for (const std::string &option : kLibraryOptions) key += "\n" + option;
  return fnv1a64_hex(key);
}

// A cache entry is the compiled text behind a first line that names the key it was made for and
// the hash of the text: an entry cut short (a full disk, a crash), edited, or made for another
// source is taken for none and made again.
std::string cache_entry_header(const std::string &key, std::string_view text,
                               const std::string &source) {
  return "; quillport-link cache entry: key " + key + " content " + fnv1a64_hex(text) + " of " +
         source + "\n";
}

std::optional<std::string> read_cache_entry(const fs::path &entry, const std::string &key,
                                            const std::string &source) {
  std::ifstream in(entry, std::ios::binary);
  if (!in) return std::nullopt;
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  const size_t body = whole.find('\n');
  if (body == std::string::npos) return std::nullopt;
  std::string text = whole.substr(body + 1);
  if (whole.compare(0, body + 1, cache_entry_header(key, text, source)) != 0) return std::nullopt;
  return text;
}

bool read_whole(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool compile_with_sdcc(const std::string &source, const std::string &output, std::string *error) {
  return run_sdcc(source, output, {}, error);
}

bool compile_library_module(const std::string &source, const std::string &output, bool *from_cache,
                            std::string *error) {
  *from_cache = false;
  const fs::path folder = cache_folder();
  if (folder.empty()) return run_sdcc(source, output, kLibraryOptions, error);
  const std::string key = cache_key(source);
  const fs::path entry = folder / (fs::path(source).stem().string() + "-" + key + ".asm");
  if (const std::optional<std::string> text = read_cache_entry(entry, key, source)) {
    std::string why;
    if (!put_in_place({{output, *text}}, nullptr, &why)) {
      *error = why;
      return false;
    }
    *from_cache = true;
    return true;
  }
  std::string text;
  if (!run_sdcc(source, output, kLibraryOptions, error)) return false;
  if (!read_whole(output, &text)) {
    *error = "cannot read what sdcc wrote for " + source;
    return false;
  }
  // Into the cache by a rename, so that two links at once never see half an entry; a cache that
  // cannot be written only costs the next link the compile.
  std::error_code failed;
  fs::create_directories(folder, failed);
  std::string ignored;
  put_in_place({{entry.string(), cache_entry_header(key, text, source) + text}}, nullptr, &ignored);
  return true;
}

}  // namespace quillport_link
