#include "quillport_link_program.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "quillport_link_output.h"
#include "quillport_link_process.h"
#include "quillport_link_startup.h"
#include "quillport_link_z80.h"
#include "quillport_rewrite.h"

namespace quillport_link {

namespace fs = std::filesystem;

namespace {

// Where a line of a module goes in the program.
enum class area {
  code,         // _CODE, _HOME and any area of the program's own: instructions and constants
  initializer,  // _INITIALIZER: the initial values, copied to the initialised variables
  gsinit,       // _GSINIT, _GSFINAL: start-up code of the module, run before main
  zeroed,       // _DATA, _BSS, _HEAP: variables, cleared by the start-up
  initialized,  // _INITIALIZED: variables with an initial value
  absolute,     // an area declared (ABS): its lines sit at the addresses its ".org"s give
  none,         // SDCC's output in front of its first area: only EQUs
};

struct module_line {
  area where;
  std::string area_name;        // the area as the source names it, "_CODE" by default
  std::string text;             // translated, without its newline
  std::optional<unsigned> org;  // an ".org" of an absolute area: the address of what follows
};

struct data_symbol {
  std::string name;
  area where;       // zeroed or initialized
  unsigned offset;  // from the start of the module's part of that category
  std::string area_name;
  unsigned area_offset;  // from the start of the module's part of that area
};

struct module {
  std::string path;     // as given, or the library source
  std::string display;  // how messages name it
  std::string tag;      // appended to its private names where they collide
  bool library = false;
  bool plain = false;  // a plain source, taken as it is
  std::vector<module_line> lines;
  // Every area in the order of its first mention; "_CODE" first, as sdasz80 opens it by default
  // and so writes it first into every object file.
  std::vector<std::string> areas{"_CODE"};
  std::set<std::string, std::less<>> absolute_areas;
  std::map<std::string, unsigned, std::less<>> data_area_size;  // bytes of each data area
  std::set<std::string, std::less<>> globl;                     // ".globl" names
  std::set<std::string, std::less<>> defined;                   // labels and EQUs
  std::set<std::string, std::less<>> exported;                  // defined and global
  std::map<std::string, std::string, std::less<>> equs;         // name -> value
  std::set<std::string, std::less<>> used;                      // names in operands and values
  std::vector<data_symbol> data;
  unsigned zeroed_size = 0, initialized_size = 0;
  rename_map renames;
};

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "#%04X", value & 0xFFFF);
  return text;
}
std::string hex0x(unsigned value) {  // 0x10000 for the end of a range that ends at the top
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The word after a directive: ".area _CODE" gives "_CODE".
std::string word_after(std::string_view line, std::string_view directive) {
  std::string_view rest = trimmed(line.substr(line.find(directive) + directive.size()));
  const size_t end = rest.find_first_of(" \t;(");
  return std::string(rest.substr(0, end));
}

area area_named(std::string_view name) {
  if (name == "_INITIALIZER") return area::initializer;
  if (name == "_GSINIT" || name == "_GSFINAL") return area::gsinit;
  if (name == "_DATA" || name == "_BSS" || name == "_BSEG" || name == "_HEAP" ||
      name == "_HEAP_END") {
    return area::zeroed;
  }
  if (name == "_INITIALIZED") return area::initialized;
  return area::code;
}

// Reads a source's lines. Returns why it could not, in the system's words, or nothing.
std::string read_lines(const std::string &path, std::vector<std::string> *lines) {
  // A folder opens as a stream on Linux and fails only at the first read, without errno's word.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return "is a directory";
  errno = 0;
  std::ifstream in(path);
  if (!in) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
  }
  if (in.bad()) return errno != 0 ? std::strerror(errno) : "read error";
  return {};
}

// The name that a raw line defines as global without ".globl": a label written "name::" or an
// equate written "name == value" (sdasz80's forms, in inline assembler too, indented).
std::string global_definition(std::string_view line) {
  line = trimmed(line);
  size_t end = 0;
  while (end < line.size() && line[end] != ':' && line[end] != '=' && line[end] != ' ' &&
         line[end] != '\t' && line[end] != ';') {
    end++;
  }
  if (end == 0) return {};
  const std::string_view after = trimmed(line.substr(end));
  if (after.starts_with("::") || (after.starts_with("==") && line[end] != ':')) {
    return std::string(line.substr(0, end));
  }
  return {};
}

// Inline assembler may indent a label ("\tend:", in SDCC's own memset) or an equate (SDCC
// writes a __banked function's bank number as "\tb_name = 0"): it goes to the start of the line,
// where both assemblers take a definition.
void hoist_label(std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == 0 || first == std::string::npos) return;
  size_t end = first;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '_' || text[end] == '.')) {
    end++;
  }
  if (end == first || std::isdigit(static_cast<unsigned char>(text[first])) != 0) return;
  const size_t next = text.find_first_not_of(" \t", end);
  const bool label = end < text.size() && text[end] == ':';
  const bool equate = next != std::string::npos && text[next] == '=';
  if (label || equate) text.erase(0, first);
}

// What a layout writes: the source, the rows of the map's parts and every symbol by address, with
// the address that the next line assembles at. Every range of bytes (and of data) that it places
// is kept with its owner, so that two that overlap can be named.
struct placed_range {
  unsigned start, end;
  std::string owner;
};

class program_text {
 public:
  std::ostringstream out, parts;
  std::map<unsigned, std::vector<std::string>> symbols_by_address;
  std::vector<placed_range> ranges;
  unsigned address = 0;

  // Sizes one line at `address` and records what it defines; an EQU (in a plain source) takes no
  // room. Returns false with the cause in `why`.
  bool size_line(const std::string &text, const std::string &where, unsigned *bytes,
                 std::string *why) {
    const asm_line parsed = parse_line(text);
    *bytes = 0;
    if (!parsed.equ_name.empty()) {
      const std::optional<long> value = evaluate(parsed.equ_value, address, value_of_);
      if (value) {
        known_[parsed.equ_name] = *value;
        symbols_by_address[static_cast<unsigned>(*value) & 0xFFFF].push_back(parsed.equ_name);
      }
      return true;
    }
    if (!parsed.label.empty()) define(parsed.label, address);
    std::string cause;
    const std::optional<unsigned> size = line_size(parsed, &cause, address, value_of_);
    if (!size) {
      *why = where + ": " + cause + ": \"" + std::string(trimmed(text)) + "\"";
      return false;
    }
    *bytes = *size;
    return true;
  }
  void define(const std::string &name, unsigned at) {
    symbols_by_address[at].push_back(name);
    known_[name] = at;
  }
  void part_row(const std::string &name, unsigned start, unsigned end) {
    char row[160];
    std::snprintf(row, sizeof row, "%-40s %s  %s  %6u\n", name.c_str(), hex0x(start).c_str(),
                  hex0x(end).c_str(), end - start);
    parts << row;
  }
  // The first two ranges that share a byte, as a message, or empty.
  std::string overlap() const {
    std::vector<placed_range> sorted;
    for (const placed_range &range : ranges) {
      if (range.end > range.start) sorted.push_back(range);
    }
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const placed_range &a, const placed_range &b) { return a.start < b.start; });
    for (size_t i = 1, widest = 0; i < sorted.size(); i++) {
      if (sorted[i].start < sorted[widest].end) {
        const placed_range &a = sorted[widest], &b = sorted[i];
        return a.owner + " (" + hex0x(a.start) + " to " + hex0x(a.end) + ") and " + b.owner + " (" +
               hex0x(b.start) + " to " + hex0x(b.end) + ") overlap";
      }
      if (sorted[i].end > sorted[widest].end) widest = i;
    }
    for (const placed_range &range : sorted) {
      if (range.end > 0x10000) {
        return range.owner + " (from " + hex0x(range.start) + ", " +
               std::to_string(range.end - range.start) + " bytes) runs past the end of memory";
      }
    }
    return {};
  }

 private:
  // Names met so far, for the "ds" counts of plain sources (alignment, say).
  std::map<std::string, long, std::less<>> known_;
  name_value value_of_ = [this](std::string_view name) -> std::optional<long> {
    const auto it = known_.find(name);
    return it == known_.end() ? std::nullopt : std::optional<long>(it->second);
  };
};

// True for a line that takes room without writing bytes, or none at all: a label, a "ds".
bool reserves_only(const std::string &text) {
  const asm_line parsed = parse_line(text);
  return parsed.mnemonic.empty() || parsed.mnemonic == "ds" || parsed.mnemonic == "defs";
}

void write_header(std::ostringstream &out, const link_options &options,
                  const std::vector<module> &modules) {
  out << "; " << fs::path(options.output).filename().string() << kSourceMark << " from";
  for (const module &m : modules) {
    if (!m.library) out << " " << fs::path(m.path).filename().string();
  }
  out << "\n; Assemble it with pasmo or Rasm; its map is "
      << (options.map.empty() ? fs::path(map_path_for(options.output)).filename().string()
                              : options.map)
      << ".\n\n";
}

void write_fixed_addresses(program_text &text, const std::vector<module> &modules) {
  text.out << "; Fixed addresses (__at and __sfr)\n";
  for (const module &m : modules) {
    for (const auto &[name, value] : m.equs) {
      text.out << name << "\tEQU\t" << value << "\n";
      const std::optional<long> number = parse_number(value);
      if (number) text.symbols_by_address[static_cast<unsigned>(*number) & 0xFFFF].push_back(name);
    }
  }
}

// The start-up's data set-up routine, all that --no-startup keeps of it.
std::string_view data_set_up_text() {
  const std::string_view startup = kStartup;
  return startup.substr(startup.find("\n; void quillport_init") + 1);
}

// The names that the link itself defines around its start-up, whatever the program holds.
constexpr const char *kLinkNames[] = {"qpl_stack",  "qpl_initialized_size", "qpl_zeroed_size",
                                      "qpl_gsinit", "qpl_initializer",      "qpl_code_end",
                                      "qpl_data",   "qpl_main_result"};

// Below the stack's start, the start-up's call of main and a few nested calls of SDCC's code
// with their frames need at least this much room before the stack reaches the code or the data.
constexpr unsigned kMinimumStack = 64;

// The figures of a program that quillport-link lays out around a start-up of its own (or its data
// set-up alone, with --no-startup), step by step: the sizes of the data, then where the code ends
// and what it holds, then where the data go.
struct program_layout {
  unsigned initialized = 0, zeroed = 0;  // the data's two parts; main's result ends the cleared
  unsigned initial_values = 0;           // what the start-up copies (may be under initialized)
  unsigned modules_bytes = 0, runtime_bytes = 0;
  unsigned gsinit_start = 0, code_end = 0;
  unsigned data = 0, data_end = 0;
  std::string stack_room = "the program's own (--no-startup)";
};

// The areas of a program with a start-up of its own, in SDCC's linker's order, and where each of
// the relocatable ones starts and how long it is.
struct area_layout {
  std::vector<std::string> order;
  std::set<std::string, std::less<>> absolute;
  std::map<std::string, std::pair<unsigned, unsigned>, std::less<>> extent;  // start, length
};

// The word that keeps main's result comes last in the cleared data.
constexpr unsigned kMainResultSize = 2;

class linker {
 public:
  linker(const link_options &options, const sdcc_library *library)
      : options_(options), library_(library) {}
  ~linker() {
    if (!temp_folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(temp_folder_, ignored);
    }
  }

  bool run(std::string *error);

 private:
  bool load(const std::string &path, const std::string &display, bool library, bool hand_written,
            const std::string &module_name);
  bool read_module(module &m, const std::vector<std::string> &raw, bool sdcc_output,
                   const std::string &module_name);
  bool load_plain(const std::string &path);
  bool resolve();
  bool load_library_module(const library_module &source);
  bool check_exports();
  void make_private_names_unique();
  void make_names_unique_in_any_case();
  bool lay_out_and_write();
  bool size_data(program_layout &layout);
  bool write_code(program_text &text, program_layout &layout);
  bool write_startup(program_text &text, std::string_view lines, const std::string &title);
  bool write_area(program_text &text, const module &m, area where, const std::string &title,
                  program_layout &layout);
  bool place_data(program_text &text, program_layout &layout);
  bool write_data(program_text &text, program_layout &layout);
  std::string program_map(const program_text &text, const program_layout &layout);
  bool lay_out_areas();
  bool order_areas(area_layout &layout);
  bool place_areas(program_text &text, area_layout &layout, std::ostringstream &body);
  void write_area_extents(program_text &text, const area_layout &layout);
  std::string areas_map(const program_text &text, const area_layout &layout);
  bool write_absolute(program_text &text, std::string_view only_area, std::ostringstream &body);
  void write_symbols(std::ostringstream &map, const program_text &text);
  bool write_outputs(const std::string &source, const std::string &map);
  bool check_stack(const std::vector<placed_range> &ranges, std::string *room);
  bool is_area_symbol(std::string_view name) const;
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  std::string unique_tag(std::string tag);

  const link_options &options_;
  const sdcc_library *library_;
  std::vector<module> modules_;
  std::set<std::string, std::less<>> library_loaded_;
  std::set<std::string> tags_;
  std::set<std::string, std::less<>> startup_names_;  // what the start-up defines
  std::map<std::string, std::string> case_renamed_;   // new name -> the module's spelling
  // An _HEADER area in a module: the program's own start-up, laid out as SDCC's linker does.
  bool own_startup_ = false;
  std::vector<placed_range> placed_bytes_;  // what the binary holds, by owner
  std::string temp_folder_;
  std::string error_;
  std::chrono::steady_clock::duration sdcc_time_{};
  int sdcc_compiles_ = 0;
  int cached_compiles_ = 0;
};

std::string linker::unique_tag(std::string tag) {
  std::string candidate = tag;
  for (int n = 2; tags_.count(candidate) != 0; n++) candidate = tag + "_" + std::to_string(n);
  tags_.insert(candidate);
  return candidate;
}

bool linker::load(const std::string &path, const std::string &display, bool library,
                  bool hand_written, const std::string &module_name) {
  std::vector<std::string> raw;
  if (const std::string why = read_lines(path, &raw); !why.empty()) {
    return fail("cannot read " + display + ": " + why);
  }
  module m;
  m.path = path;
  m.display = display;
  m.library = library;
  // SDCC's output named FILE.s (sdcc -S -o FILE.s) is read as SDCC's output.
  const bool compiled = std::any_of(raw.begin(), raw.end(), [](const std::string &line) {
    return trimmed(line).starts_with(".optsdcc");
  });
  if (compiled && !library) hand_written = false;
  if (hand_written) raw = rewrite_hand_written(raw, module_name);
  if (!read_module(m, raw, !hand_written, module_name)) return false;
  modules_.push_back(std::move(m));
  return true;
}

bool linker::read_module(module &m, const std::vector<std::string> &raw, bool sdcc_output,
                         const std::string &module_name) {
  if (sdcc_output) {
    const bool compiled_for_z80 = std::any_of(raw.begin(), raw.end(), [](const std::string &l) {
      return l.find(".optsdcc -mz80") != std::string::npos;
    });
    if (!compiled_for_z80) {
      return fail(m.display +
                  " is not SDCC output for the Z80 (no \".optsdcc -mz80\" line): compile C "
                  "with sdcc -mz80 -S, name a hand-written sdasz80 source FILE.s, give one in "
                  "plain Zilog syntax with --asm");
    }
  }
  // Two files whose names map to one module name ("my-level.asm", "my_level.asm") still get
  // tags, and so string names, of their own.
  m.tag = unique_tag(module_name);
  quillport::rewrite_state state;
  state.module_name = m.tag;
  state.style = quillport::operand_style::any_assembler;
  // sdasz80 starts in the code area; SDCC's output names its areas, and writes only the
  // addresses of __sfr variables before the first.
  area where = sdcc_output ? area::none : area::code;
  std::string area_name = sdcc_output ? "" : "_CODE";
  unsigned line_number = 0;
  auto at_line = [&](std::string_view code) {
    return m.display + ":" + std::to_string(line_number) + ": \"" + std::string(code) + "\"";
  };
  for (const std::string &line : raw) {
    line_number++;
    const std::string_view code = trimmed(line);
    if (code.starts_with(".area")) {
      area_name = word_after(line, ".area");
      if (std::find(m.areas.begin(), m.areas.end(), area_name) == m.areas.end()) {
        m.areas.push_back(area_name);
      }
      // An area keeps the attributes of its first declaration when it is opened again.
      const size_t attributes = line.find('(', line.find(area_name) + area_name.size());
      std::string declared = attributes == std::string::npos ? "" : line.substr(attributes);
      for (char &c : declared) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (declared.find("ABS") != std::string::npos) m.absolute_areas.insert(area_name);
      where = m.absolute_areas.count(area_name) != 0 ? area::absolute : area_named(area_name);
      continue;
    }
    if (code.starts_with(".globl")) {
      m.globl.insert(word_after(line, ".globl"));
      continue;
    }
    if (code.starts_with(".module") || code.starts_with(".optsdcc")) continue;
    if (!quillport::keep_line(line)) continue;
    if (code.starts_with(".org") && (code.size() == 4 || code[4] == ' ' || code[4] == '\t')) {
      if (where != area::absolute) {
        return fail(at_line(code) + ": .org places code only in an absolute area (\".area " +
                    (area_name.empty() ? std::string("_CODE") : area_name) +
                    " (ABS)\"); a relocatable one follows the areas before it");
      }
      const std::string_view value = trimmed(code.substr(4, code.find(';') - 4));
      const name_value known = [&](std::string_view name) -> std::optional<long> {
        const auto it = m.equs.find(name);
        return it == m.equs.end() ? std::nullopt : parse_number(it->second);
      };
      const std::optional<long> address = evaluate(value, 0, known);
      if (!address || *address < 0 || *address > 0xFFFF) {
        return fail(at_line(code) + ": the address of an .org must be a number from 0 to 0xFFFF");
      }
      m.lines.push_back({where, area_name, "", static_cast<unsigned>(*address)});
      continue;
    }
    for (std::string_view directive : {".bndry", ".even", ".odd", ".include", ".macro", ".if"}) {
      if (code.starts_with(directive)) {
        return fail(at_line(code) + " is not supported by quillport-link");
      }
    }

    std::string text = quillport::rewrite_line(line + "\n", state);
    text.pop_back();
    hoist_label(text);
    text = zilog_form(text);
    const asm_line parsed = parse_line(text);
    const std::string global = global_definition(line);

    if (!parsed.equ_name.empty()) {
      m.defined.insert(parsed.equ_name);
      if (global == parsed.equ_name) m.exported.insert(parsed.equ_name);
      m.equs[parsed.equ_name] = parsed.equ_value;
      for (std::string &name : names_in(parsed.equ_value)) m.used.insert(std::move(name));
      continue;
    }
    if (!parsed.label.empty()) {
      m.defined.insert(parsed.label);
      if (!global.empty()) m.exported.insert(parsed.label);
    }
    for (const std::string &operand : parsed.operands) {
      for (std::string &name : names_in(operand)) m.used.insert(std::move(name));
    }

    if (where == area::zeroed || where == area::initialized) {
      unsigned &size = where == area::zeroed ? m.zeroed_size : m.initialized_size;
      unsigned &in_area = m.data_area_size[area_name];
      if (!parsed.label.empty()) m.data.push_back({parsed.label, where, size, area_name, in_area});
      if (parsed.mnemonic.empty()) continue;
      std::string why;
      const std::optional<unsigned> bytes = line_size(parsed, &why);
      if (parsed.mnemonic != "ds" || !bytes) {
        return fail(m.display + ":" + std::to_string(line_number) +
                    ": a data area holds only labels and ds, not \"" + std::string(code) + "\"");
      }
      size += *bytes;
      in_area += *bytes;
      continue;
    }
    if (where == area::none && (!parsed.label.empty() || !parsed.mnemonic.empty())) {
      return fail(at_line(code) + ": code or data in front of the first .area");
    }
    m.lines.push_back({where, area_name, text, std::nullopt});
  }
  for (const std::string &name : m.globl) {
    if (m.defined.count(name) != 0) {
      m.exported.insert(name);
    } else if (!sdcc_output && !m.library) {
      // sdasz80 makes it a reference, which pulls in the library module that defines it, as a
      // start-up asks for a routine that it does not call itself.
      m.used.insert(name);
    }
  }
  return true;
}

bool linker::load_plain(const std::string &path) {
  std::vector<std::string> raw;
  if (const std::string why = read_lines(path, &raw); !why.empty()) {
    return fail("cannot read " + path + ": " + why);
  }
  module m;
  m.path = m.display = path;
  m.plain = true;
  m.tag = unique_tag(quillport::module_name_from_path(path));
  unsigned line_number = 0;
  for (const std::string &line : raw) {
    line_number++;
    const std::string_view code = trimmed(line);
    for (std::string_view directive : {".area", ".globl", ".module"}) {
      if (code.starts_with(directive)) {
        return fail(path + ":" + std::to_string(line_number) + ": \"" + std::string(code) +
                    "\" is sdasz80's syntax, but --asm takes plain Zilog syntax: give a "
                    "hand-written sdasz80 source as a module named FILE.s");
      }
    }
    const asm_line parsed = parse_line(line);
    for (const std::string *name : {&parsed.label, &parsed.equ_name}) {
      if (name->empty()) continue;
      m.defined.insert(*name);
      m.exported.insert(*name);
    }
    for (std::string &name : names_in(parsed.equ_value)) m.used.insert(std::move(name));
    for (const std::string &operand : parsed.operands) {
      for (std::string &name : names_in(operand)) m.used.insert(std::move(name));
    }
    m.lines.push_back({area::code, "_CODE", line, std::nullopt});
  }
  modules_.push_back(std::move(m));
  return true;
}

bool linker::load_library_module(const library_module &source) {
  library_loaded_.insert(source.name);
  if (source.source.empty()) {
    return fail("the source of SDCC's library module " + source.name + " is not installed");
  }
  const std::string display = "SDCC library " + fs::path(source.source).filename().string();
  const std::string tag = "lib" + source.name;
  if (source.hand_written) return load(source.source, display, true, true, tag);
  if (temp_folder_.empty()) {
    std::string pattern = (fs::temp_directory_path() / "quillport-link-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary folder");
    temp_folder_ = pattern;
  }
  const std::string compiled = (fs::path(temp_folder_) / (source.name + ".asm")).string();
  std::string why;
  const auto compile_start = std::chrono::steady_clock::now();
  bool from_cache = false;
  const bool compiled_fine = compile_library_module(source.source, compiled, &from_cache, &why);
  sdcc_time_ += std::chrono::steady_clock::now() - compile_start;
  (from_cache ? cached_compiles_ : sdcc_compiles_)++;
  if (!compiled_fine) return fail(why);
  return load(compiled, display, true, false, tag);
}

// Pulls in the library modules that define what the program uses and does not define, then
// what those use, until nothing more is found; what is still missing is an error.
bool linker::resolve() {
  std::map<std::string, std::vector<std::string>, std::less<>> missing;
  for (size_t i = 0; i < modules_.size(); i++) {
    if (stop_signal() != 0) return fail("stopped");
    // Copied: loading a module may move the vector.
    const std::set<std::string, std::less<>> used = modules_[i].used;
    for (const std::string &name : used) {
      if (modules_[i].defined.count(name) != 0 || startup_names_.count(name) != 0) continue;
      const bool exported = std::any_of(modules_.begin(), modules_.end(), [&](const module &m) {
        return m.exported.count(name) != 0;
      });
      if (exported) continue;
      const library_module *found = library_ == nullptr ? nullptr : library_->find(name);
      if (found != nullptr && library_loaded_.count(found->name) == 0) {
        if (!load_library_module(*found)) return false;
        if (modules_.back().exported.count(name) != 0) continue;
      }
      missing[name].push_back(modules_[i].display);
    }
  }
  // A name may have been missing when its module was read and found later.
  std::string report;
  for (const auto &entry : missing) {
    const std::string &name = entry.first;
    const std::vector<std::string> &users = entry.second;
    const bool exported = std::any_of(modules_.begin(), modules_.end(),
                                      [&](const module &m) { return m.exported.count(name) != 0; });
    if (exported || (own_startup_ && is_area_symbol(name))) continue;
    std::string list;
    for (const std::string &user : users) list += (list.empty() ? "" : ", ") + user;
    report += "undefined symbol " + name + " (used in " + list + ")";
    if (own_startup_ && name == "_quillport_init") {
      report +=
          ": a start-up of the program's own (its _HEADER area) sets up the data itself, "
          "from s__INITIALIZER, l__INITIALIZER, s__INITIALIZED, s__DATA and l__DATA\n";
    } else if (!own_startup_ && is_area_symbol(name)) {
      report +=
          ": SDCC's linker defines it for an area, and so does quillport-link for a "
          "program with a start-up of its own (an _HEADER area), not beside its own\n";
    } else {
      report += library_ == nullptr ? ": no module defines it and SDCC's library was not found\n"
                                    : ": neither the modules nor SDCC's library define it\n";
    }
  }
  if (!report.empty()) {
    report.pop_back();
    return fail(report);
  }
  return true;
}

// "s__DATA", "l__INITIALIZER": the start or the length of an area that some module declares.
bool linker::is_area_symbol(std::string_view name) const {
  if (!name.starts_with("s__") && !name.starts_with("l__")) return false;
  const std::string_view area_name = name.substr(2);
  return std::any_of(modules_.begin(), modules_.end(), [&](const module &m) {
    return std::find(m.areas.begin(), m.areas.end(), area_name) != m.areas.end();
  });
}

// Two modules may not export one name, except the same fixed address, which every module that
// declares an __at or __sfr variable writes.
bool linker::check_exports() {
  std::map<std::string, size_t, std::less<>> owner;
  for (size_t i = 0; i < modules_.size(); i++) {
    module &m = modules_[i];
    for (const std::string &name : std::set<std::string, std::less<>>(m.exported)) {
      if (startup_names_.count(name) != 0) {
        return fail("the start-up and " + m.display + " both define " + name);
      }
      const auto [it, fresh] = owner.emplace(name, i);
      if (fresh) continue;
      const module &first = modules_[it->second];
      const auto a = first.equs.find(name);
      const auto b = m.equs.find(name);
      if (a != first.equs.end() && b != m.equs.end() && a->second == b->second) {
        m.exported.erase(name);  // the same address: this module's copy becomes private
        continue;
      }
      return fail("two modules export " + name + ": " + first.display + " and " + m.display);
    }
  }
  return true;
}

void linker::make_private_names_unique() {
  std::map<std::string, int, std::less<>> definitions;
  std::set<std::string, std::less<>> exported;
  for (const module &m : modules_) {
    for (const std::string &name : m.defined) definitions[name]++;
    for (const std::string &name : m.exported) exported.insert(name);
  }
  for (module &m : modules_) {
    for (const std::string &name : m.defined) {
      if (m.exported.count(name) != 0) continue;
      const bool clashes = definitions[name] > 1 || exported.count(name) != 0 ||
                           is_reserved_word(name) || name.starts_with("qpl_") ||
                           startup_names_.count(name) != 0;
      if (!clashes) continue;
      std::string renamed = name + "_" + m.tag;
      while (definitions.count(renamed) != 0) renamed += "_";
      definitions[renamed]++;
      m.renames[name] = renamed;
    }
    if (m.renames.empty()) continue;
    for (module_line &line : m.lines) line.text = rename_in_line(line.text, m.renames);
    for (data_symbol &symbol : m.data) {
      const auto it = m.renames.find(symbol.name);
      if (it != m.renames.end()) symbol.name = it->second;
    }
    std::map<std::string, std::string, std::less<>> equs;
    for (const auto &[name, value] : m.equs) {
      const auto it = m.renames.find(name);
      equs[it == m.renames.end() ? name : it->second] = rename_in_line(value, m.renames);
    }
    m.equs = std::move(equs);
  }
}

// Rasm's labels ignore case, so no two names of the output may differ only in case. The first
// of such names keeps its spelling (the start-up's, then the public names, then the private
// ones, in the order of the modules); every other gets a number that makes it unique in any
// case. Every spelling is the name of one symbol by now, so the new names apply to every module.
void linker::make_names_unique_in_any_case() {
  auto fold = [](std::string_view name) {
    std::string folded(name);
    for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  };
  std::map<std::string, std::string> kept;  // folded -> the spelling that keeps it
  for (const std::string &name : startup_names_) kept.emplace(fold(name), name);
  // What the start-up calls (main) keeps its name too.
  std::istringstream startup{std::string(kStartup)};
  for (std::string line; std::getline(startup, line);) {
    for (const std::string &operand : parse_line(line).operands) {
      for (const std::string &name : names_in(operand)) kept.emplace(fold(name), name);
    }
  }
  std::vector<std::string> clashing;
  for (const bool public_names : {true, false}) {
    for (const module &m : modules_) {
      for (const std::string &defined : m.defined) {
        if ((m.exported.count(defined) != 0) != public_names) continue;
        const auto renamed = m.renames.find(defined);
        const std::string &name = renamed == m.renames.end() ? defined : renamed->second;
        const auto [it, fresh] = kept.emplace(fold(name), name);
        if (!fresh && it->second != name) clashing.push_back(name);
      }
    }
  }
  if (clashing.empty()) return;
  rename_map renames;
  for (const std::string &name : clashing) {
    if (renames.count(name) != 0) continue;
    std::string candidate;
    for (int n = 2; candidate.empty() || kept.count(fold(candidate)) != 0; n++) {
      candidate = name + "_" + std::to_string(n);
    }
    kept.emplace(fold(candidate), candidate);
    renames[name] = candidate;
    case_renamed_[candidate] = name;
  }
  for (module &m : modules_) {
    for (module_line &line : m.lines) line.text = rename_in_line(line.text, renames);
    for (data_symbol &symbol : m.data) {
      const auto it = renames.find(symbol.name);
      if (it != renames.end()) symbol.name = it->second;
    }
    std::map<std::string, std::string, std::less<>> equs;
    for (const auto &[name, value] : m.equs) {
      const auto it = renames.find(name);
      equs[it == renames.end() ? name : it->second] = rename_in_line(value, renames);
    }
    m.equs = std::move(equs);
  }
}

// The lines of the absolute areas, one block for each ".org" (the first, at 0 unless an .org
// says otherwise, for lines before any): each is written at its address, or, when it only
// reserves room, given its labels by EQU.
bool linker::write_absolute(program_text &text, std::string_view only_area,
                            std::ostringstream &body) {
  for (const module &m : modules_) {
    std::map<std::string, unsigned, std::less<>> reached;  // where each area's lines go on
    size_t i = 0;
    while (i < m.lines.size()) {
      const module_line &first = m.lines[i];
      if (first.where != area::absolute || (!only_area.empty() && first.area_name != only_area)) {
        i++;
        continue;
      }
      const std::string &name = first.area_name;
      unsigned start = first.org ? *first.org : reached[name];
      size_t end = i + 1;
      while (end < m.lines.size() &&
             !(m.lines[end].where == area::absolute && m.lines[end].area_name != name) &&
             !(m.lines[end].area_name == name && m.lines[end].org)) {
        end++;
      }
      bool writes = false;
      for (size_t k = i; k < end; k++) {
        const module_line &l = m.lines[k];
        if (l.area_name == name && !l.org && !reserves_only(l.text)) writes = true;
      }
      text.address = start;
      if (writes) {
        body << "\n; " << m.display << ": " << name << " at " << hex0x(start) << "\n\tORG\t"
             << hex(start) << "\n";
      }
      for (size_t k = i; k < end; k++) {
        const module_line &l = m.lines[k];
        if (l.area_name != name || l.org) continue;
        unsigned bytes;
        std::string why;
        if (!text.size_line(l.text, m.display, &bytes, &why)) return fail(why);
        if (writes) {
          body << l.text << "\n";
        } else {
          const asm_line parsed = parse_line(l.text);
          if (!parsed.label.empty()) body << parsed.label << "\tEQU\t" << hex(text.address) << "\n";
        }
        text.address += bytes;
      }
      reached[name] = text.address;
      // Named by its first label where it has one: the object that SDCC placed there.
      std::string first_label;
      for (size_t k = i; k < end && first_label.empty(); k++) {
        if (m.lines[k].area_name != name) continue;
        const asm_line parsed = parse_line(m.lines[k].text);
        first_label = parsed.label;
        if (!parsed.mnemonic.empty()) break;  // a label further on is not the block's
      }
      const std::string owner = (first_label.empty() ? "" : first_label + " in ") + m.display +
                                " " + name + " at " + hex0x(start);
      if (text.address > start) {
        text.ranges.push_back({start, text.address, owner});
        text.part_row(owner + (writes ? "" : " (reserved)"), start, text.address);
      }
      if (writes) placed_bytes_.push_back({start, text.address, owner});
      i = end;
    }
  }
  return true;
}

// The program in the order it is written: the EQUs of fixed addresses and of the start-up's
// figures; the start-up, the code of the modules, of the plain sources and of the runtime, the
// modules' start-up code, the initial values; the absolute areas at their addresses; then the
// EQUs of the data.
bool linker::lay_out_and_write() {
  program_text text;
  program_layout layout;
  if (!size_data(layout) || !write_code(text, layout) || !place_data(text, layout) ||
      !write_data(text, layout)) {
    return false;
  }
  return write_outputs(text.out.str(), program_map(text, layout));
}

// SDCC's linker copies the initial values that there are, in order, from the first initialised
// variable on: SDCC 4.2.0 writes fewer than the variables take for some initialisers (an array
// of structs that starts with a zero-width bit-field). The start-up copies as many; the bytes
// left over, which SDCC's start-up leaves as memory holds them, are cleared with the rest.
bool linker::size_data(program_layout &layout) {
  layout.zeroed = kMainResultSize;
  for (const module &m : modules_) {
    layout.initialized += m.initialized_size;
    layout.zeroed += m.zeroed_size;
  }
  std::string why;
  for (const module &m : modules_) {
    for (const module_line &l : m.lines) {
      if (l.where != area::initializer) continue;
      const std::optional<unsigned> bytes = line_size(parse_line(l.text), &why);
      if (!bytes)
        return fail(m.display + ": " + why + ": \"" + std::string(trimmed(l.text)) + "\"");
      layout.initial_values += *bytes;
    }
  }
  if (layout.initial_values > layout.initialized) {
    return fail("the initial values take " + std::to_string(layout.initial_values) +
                " bytes but the initialised variables " + std::to_string(layout.initialized));
  }
  return true;
}

// Lines of the start-up at the current address, as one part of the map.
bool linker::write_startup(program_text &text, std::string_view lines, const std::string &title) {
  std::istringstream startup_lines{std::string(lines)};
  std::string line, why;
  const unsigned start = text.address;
  while (std::getline(startup_lines, line)) {
    unsigned bytes;
    if (!text.size_line(line, "the start-up", &bytes, &why)) return fail(why);
    text.address += bytes;
    text.out << line << "\n";
  }
  text.part_row(title, start, text.address);
  return true;
}

// One module's lines of one area at the current address; with a title, they are a part of the
// map and count towards the modules' or the runtime's bytes.
bool linker::write_area(program_text &text, const module &m, area where, const std::string &title,
                        program_layout &layout) {
  bool any = false;
  const unsigned start = text.address;
  std::string why;
  for (const module_line &l : m.lines) {
    if (l.where != where) continue;
    if (!any && !title.empty()) text.out << "\n; " << title << "\n";
    any = true;
    unsigned bytes;
    if (!text.size_line(l.text, m.display, &bytes, &why)) return fail(why);
    text.address += bytes;
    text.out << l.text << "\n";
  }
  if (any && !title.empty()) {
    text.part_row(title, start, text.address);
    (m.library ? layout.runtime_bytes : layout.modules_bytes) += text.address - start;
  }
  return true;
}

// The binary from --org: the start-up, every module's code, the modules' start-up code and the
// initial values. With --no-startup only the start-up's data set-up routine is written, behind
// the code, so that the program's own first byte comes first.
bool linker::write_code(program_text &text, program_layout &layout) {
  std::ostringstream &out = text.out;
  write_header(out, options_, modules_);
  write_fixed_addresses(text, modules_);
  out << "\nqpl_stack\tEQU\t" << hex(options_.stack) << "\n";
  out << "qpl_initialized_size\tEQU\t" << layout.initial_values << "\n";
  out << "qpl_zeroed_size\tEQU\t" << layout.zeroed + (layout.initialized - layout.initial_values)
      << "\n\n";
  out << "\tORG\t" << hex(options_.org) << "\n\n";
  text.address = options_.org;

  if (options_.startup && !write_startup(text, kStartup, "start-up")) return false;
  for (const module &m : modules_) {
    const std::string title = m.library ? "runtime: " + m.display
                              : m.plain ? "source " + m.display
                                        : "module " + m.display;
    if (!write_area(text, m, area::code, title, layout)) return false;
  }
  if (!options_.startup) {
    out << "\n";
    if (!write_startup(text, data_set_up_text(), "data set-up (--no-startup)")) return false;
  }

  layout.gsinit_start = text.address;
  out << "\n; The modules' own start-up code\nqpl_gsinit:\n";
  text.define("qpl_gsinit", text.address);
  for (const module &m : modules_) {
    if (!write_area(text, m, area::gsinit, "", layout)) return false;
  }
  out << "\tret\n";
  text.address += 1;
  text.part_row("modules' start-up code", layout.gsinit_start, text.address);

  const unsigned initializer_start = text.address;
  out << "\n; The initial values of the initialised variables, in the order of the data\n"
         "qpl_initializer:\n";
  text.define("qpl_initializer", text.address);
  for (const module &m : modules_) {
    if (!write_area(text, m, area::initializer, "", layout)) return false;
  }
  text.part_row("initial values", initializer_start, text.address);
  out << "qpl_code_end:\n";
  text.define("qpl_code_end", text.address);
  layout.code_end = text.address;
  if (layout.code_end > 0x10000) {
    return fail("the program does not fit in memory: it ends at " +
                std::to_string(layout.code_end));
  }
  text.ranges.push_back({options_.org, layout.code_end, "the code"});
  return true;
}

// Where the data go (--data, or right behind the code), and the absolute areas at their
// addresses: nothing may overlap, and nothing may come in front of --org, where the binary starts
// and is loaded.
bool linker::place_data(program_text &text, program_layout &layout) {
  const unsigned size = layout.initialized + layout.zeroed;
  layout.data = options_.data.value_or(layout.code_end);
  layout.data_end = layout.data + size;
  if (layout.data_end > 0x10000) {
    return fail("the data (" + std::to_string(size) + " bytes from " + hex0x(layout.data) +
                ") do not fit below the end of memory");
  }
  if (layout.data < layout.code_end && layout.data_end > options_.org && size > 0) {
    return fail("the data (" + hex0x(layout.data) + " to " + hex0x(layout.data_end) +
                ") overlap the code (" + hex0x(options_.org) + " to " + hex0x(layout.code_end) +
                ")");
  }
  text.ranges.push_back({layout.data, layout.data_end, "the data"});

  std::ostringstream absolute;
  if (!write_absolute(text, "", absolute)) return false;
  for (const placed_range &range : placed_bytes_) {
    if (range.start < options_.org) {
      return fail(range.owner + " lies in front of --org (" + hex0x(options_.org) +
                  "), where the binary starts");
    }
  }
  const std::string overlap = text.overlap();
  if (!overlap.empty()) return fail(overlap);
  text.out << absolute.str();
  return true;
}

// The data by EQU, so that they take no room in the binary: every module's initialised
// variables, then every module's others, then main's result; and the stack below them all.
bool linker::write_data(program_text &text, program_layout &layout) {
  std::ostringstream &out = text.out;
  const unsigned data = layout.data;
  out << "\n; The data: initialised variables, then the others\n";
  if (options_.data) {
    out << "qpl_data\tEQU\t" << hex(data) << "\n";
  } else {
    out << "qpl_data\tEQU\tqpl_code_end\n";
  }
  text.symbols_by_address[data].push_back("qpl_data");
  unsigned initialized_at = 0, zeroed_at = layout.initialized;
  for (const module &m : modules_) {
    for (const data_symbol &symbol : m.data) {
      const unsigned offset =
          (symbol.where == area::initialized ? initialized_at : zeroed_at) + symbol.offset;
      out << symbol.name << "\tEQU\tqpl_data + " << offset << "\n";
      text.symbols_by_address[data + offset].push_back(symbol.name);
    }
    if (m.initialized_size > 0) {
      text.part_row("data of " + m.display, data + initialized_at,
                    data + initialized_at + m.initialized_size);
    }
    initialized_at += m.initialized_size;
    zeroed_at += m.zeroed_size;
  }
  zeroed_at = layout.initialized;
  for (const module &m : modules_) {
    if (m.zeroed_size > 0) {
      text.part_row("data of " + m.display + " (cleared)", data + zeroed_at,
                    data + zeroed_at + m.zeroed_size);
    }
    zeroed_at += m.zeroed_size;
  }
  if (options_.startup && !check_stack(text.ranges, &layout.stack_room)) return false;
  out << "qpl_main_result\tEQU\tqpl_data + " << zeroed_at << "\n";
  text.symbols_by_address[data + zeroed_at].push_back("qpl_main_result");
  text.part_row("main's result (start-up)", data + zeroed_at, data + zeroed_at + kMainResultSize);
  return true;
}

// The map: parts, totals, then every symbol by address.
std::string linker::program_map(const program_text &text, const program_layout &layout) {
  const unsigned org = options_.org;
  std::ostringstream map;
  map << kMapMark << options_.output << "\n\n";
  map << "part                                     start   end      bytes\n" << text.parts.str();
  map << "\ncode " << layout.code_end - org << " bytes (" << hex0x(org) << " to "
      << hex0x(layout.code_end) << "): start-up and set-up "
      << (layout.gsinit_start - org) - layout.modules_bytes - layout.runtime_bytes << ", modules "
      << layout.modules_bytes << ", runtime " << layout.runtime_bytes << ", initial values "
      << layout.initial_values << "\n";
  map << "data " << layout.initialized + layout.zeroed << " bytes (" << hex0x(layout.data) << " to "
      << hex0x(layout.data_end) << "): initialised " << layout.initialized << ", cleared "
      << layout.zeroed << "\n";
  map << "stack " << layout.stack_room << "\n\nsymbols\n";
  write_symbols(map, text);
  return map.str();
}

// A program with a start-up of its own (an _HEADER area, as SDCC's crt0.s has) is laid out as
// SDCC's linker lays it out: its areas in the order of their first mention across the modules in
// link order (the start-up first, so it decides where its _GSINIT, _INITIALIZER or _DATA go;
// _CODE before all, as every object file names it first), each the parts of every module in that
// order. _CODE starts at --org and _DATA at --data when given; every other relocatable area
// follows the one before it. Areas that only reserve room (the data) are placed by EQU and take
// no room in the binary; the absolute areas sit at their .org addresses. The areas' starts and
// lengths are there for the start-up as SDCC's linker names them (s__DATA, l__INITIALIZER, ...).
bool linker::lay_out_areas() {
  area_layout layout;
  if (!order_areas(layout)) return false;
  program_text text;
  std::ostringstream body;
  if (!place_areas(text, layout, body)) return false;
  std::ostringstream &out = text.out;
  write_header(out, options_, modules_);
  write_fixed_addresses(text, modules_);
  write_area_extents(text, layout);
  out << body.str();
  return write_outputs(out.str(), areas_map(text, layout));
}

// The areas in the order of their first mention across the modules; --area may name only
// relocatable ones that some module declares.
bool linker::order_areas(area_layout &layout) {
  std::vector<std::string> &order = layout.order;
  for (const module &m : modules_) {
    for (const std::string &name : m.areas) {
      if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    layout.absolute.insert(m.absolute_areas.begin(), m.absolute_areas.end());
  }
  for (const auto &[name, start] : options_.area_starts) {
    if (std::find(order.begin(), order.end(), name) == order.end()) {
      return fail("--area " + name + ": no module declares the area " + name);
    }
    if (layout.absolute.count(name) != 0) {
      return fail("--area " + name + ": the area is absolute; its .org lines place it");
    }
  }
  return true;
}

// Every area at its start, each the parts of every module in link order, into `body`; nothing
// may overlap.
bool linker::place_areas(program_text &text, area_layout &layout, std::ostringstream &body) {
  const std::vector<std::string> &order = layout.order;
  const std::set<std::string, std::less<>> &absolute = layout.absolute;
  auto &extent = layout.extent;
  long assembled_at = -1;  // where the assembler's counter stands, once anything is written
  unsigned next = options_.org;
  std::string why;
  for (const std::string &name : order) {
    if (absolute.count(name) != 0) {
      assembled_at = -1;
      if (!write_absolute(text, name, body)) return false;
      continue;
    }
    unsigned start = next;
    if (name == "_CODE") start = options_.org;
    if (name == "_DATA" && options_.data) start = *options_.data;
    const auto given = options_.area_starts.find(name);
    if (given != options_.area_starts.end()) start = given->second;
    const area kind = area_named(name);
    bool writes = false;
    for (const module &m : modules_) {
      for (const module_line &l : m.lines) {
        if (l.area_name == name && !reserves_only(l.text)) writes = true;
      }
    }
    text.address = start;
    if (writes) {
      body << "\n; area " << name << "\n";
      if (assembled_at != static_cast<long>(start)) body << "\tORG\t" << hex(start) << "\n";
    }
    for (const module &m : modules_) {
      const unsigned from = text.address;
      if (kind == area::zeroed || kind == area::initialized) {
        for (const data_symbol &symbol : m.data) {
          if (symbol.area_name != name) continue;
          body << symbol.name << "\tEQU\t" << hex(from + symbol.area_offset) << "\n";
          text.define(symbol.name, from + symbol.area_offset);
        }
        const auto size = m.data_area_size.find(name);
        if (size != m.data_area_size.end()) text.address += size->second;
      }
      for (const module_line &l : m.lines) {
        if (l.area_name != name) continue;
        unsigned bytes;
        if (!text.size_line(l.text, m.display, &bytes, &why)) return fail(why);
        if (writes) {
          body << l.text << "\n";
        } else {
          const asm_line parsed = parse_line(l.text);
          if (!parsed.label.empty()) body << parsed.label << "\tEQU\t" << hex(text.address) << "\n";
        }
        text.address += bytes;
      }
      if (text.address == from) continue;
      const std::string owner = m.display + " " + name;
      text.ranges.push_back({from, text.address, owner});
      text.part_row(owner + (writes ? "" : " (reserved)"), from, text.address);
      if (writes) placed_bytes_.push_back({from, text.address, owner});
    }
    extent[name] = {start, text.address - start};
    next = text.address;
    if (writes) assembled_at = text.address;
  }
  const std::string overlap = text.overlap();
  return overlap.empty() || fail(overlap);
}

// The areas' starts and lengths that the modules use, under the names that SDCC's linker gives
// them.
void linker::write_area_extents(program_text &text, const area_layout &layout) {
  text.out << "\n; The areas' starts and lengths, as SDCC's linker names them\n";
  for (const auto &[name, place] : layout.extent) {
    for (const auto &[prefix, value] : {std::pair{"s_", place.first}, {"l_", place.second}}) {
      const std::string symbol = prefix + name;
      const bool used = std::any_of(modules_.begin(), modules_.end(),
                                    [&](const module &m) { return m.used.count(symbol) != 0; });
      if (!used) continue;
      text.out << symbol << "\tEQU\t" << hex(value) << "\n";
      text.symbols_by_address[value & 0xFFFF].push_back(symbol);
    }
  }
}

// The map: parts, the areas in their order, the binary's extent, then every symbol by address.
std::string linker::areas_map(const program_text &text, const area_layout &layout) {
  unsigned low = 0x10000, high = 0;
  for (const placed_range &range : placed_bytes_) {
    low = std::min(low, range.start);
    high = std::max(high, range.end);
  }
  std::ostringstream map;
  map << kMapMark << options_.output << "\n\n";
  map << "part                                     start   end      bytes\n" << text.parts.str();
  map << "\nareas in the order of SDCC's linker\n";
  for (const std::string &name : layout.order) {
    const auto place = layout.extent.find(name);
    if (place == layout.extent.end()) {
      map << name << " (absolute)\n";
    } else {
      map << name << "  " << hex0x(place->second.first) << "  " << place->second.second << "\n";
    }
  }
  if (high > low) {
    map << "\nbinary " << high - low << " bytes (" << hex0x(low) << " to " << hex0x(high)
        << "), from the program's own start-up\n";
  }
  map << "\nsymbols\n";
  write_symbols(map, text);
  return map.str();
}

void linker::write_symbols(std::ostringstream &map, const program_text &text) {
  for (const auto &[at, names] : text.symbols_by_address) {
    for (const std::string &name : names) {
      map << hex0x(at) << "  " << name;
      const auto renamed = case_renamed_.find(name);
      if (renamed != case_renamed_.end()) map << "  (" << renamed->second << ")";
      map << "\n";
    }
  }
}

bool linker::write_outputs(const std::string &source, const std::string &map) {
  if (stop_signal() != 0) return fail("stopped");
  const std::string refusal = output_refusal(options_);  // a file may have come meanwhile
  if (!refusal.empty()) return fail(refusal);
  return put_in_place(
      {{options_.output, source}, {map_path(options_), map}}, [] { return stop_signal() != 0; },
      &error_);
}

// The stack grows down from its start (0 for the top of memory) and wraps below 0x0000. It may not
// start inside anything the program places (the code, the data, an absolute area), and must have
// kMinimumStack bytes below before it reaches one; `room` then tells how far it may grow.
bool linker::check_stack(const std::vector<placed_range> &ranges, std::string *room) {
  const unsigned top = options_.stack == 0 ? 0x10000 : options_.stack;
  auto named = [](const placed_range &range) {
    return range.owner + " (" + hex0x(range.start) + " to " + hex0x(range.end) + ")";
  };
  const placed_range *nearest = nullptr;
  unsigned free_bytes = 0x10000;
  for (const placed_range &range : ranges) {
    if (range.start == range.end) continue;
    if (range.start < top && top < range.end) {
      return fail("the stack at " + hex0x(options_.stack) + " starts inside " + named(range) +
                  ": give --stack an address with at least " + std::to_string(kMinimumStack) +
                  " free bytes below it");
    }
    const unsigned distance = (top - range.end + 0x10000) % 0x10000;
    if (distance < free_bytes) {
      free_bytes = distance;
      nearest = &range;
    }
  }
  if (nearest == nullptr) {
    *room = "from " + hex0x(options_.stack) + " down";
    return true;
  }
  if (free_bytes < kMinimumStack) {
    return fail("the stack at " + hex0x(options_.stack) +
                (options_.stack == 0 ? " (the top of memory)" : "") + " has " +
                std::to_string(free_bytes) + " bytes before it reaches " + named(*nearest) +
                ", fewer than the " + std::to_string(kMinimumStack) +
                " it needs at least: give --stack or --data another address");
  }
  *room = "from " + hex0x(options_.stack) + " down: " + std::to_string(free_bytes) +
          " bytes before it reaches " + nearest->owner;
  return true;
}

bool linker::run(std::string *error) {
  const auto start = std::chrono::steady_clock::now();
  std::istringstream startup{
      std::string(options_.startup ? std::string_view(kStartup) : data_set_up_text())};
  for (std::string line; std::getline(startup, line);) {
    const asm_line parsed = parse_line(line);
    if (!parsed.label.empty()) startup_names_.insert(parsed.label);
  }
  startup_names_.insert(std::begin(kLinkNames), std::end(kLinkNames));
  bool ok = true;
  for (const std::string &path : options_.modules) {
    // A hand-written source in sdasz80's syntax, as SDCC's library has them.
    const bool hand_written = fs::path(path).extension() == ".s";
    ok = load(path, path, false, hand_written, quillport::module_name_from_path(path));
    if (!ok) break;
  }
  for (const std::string &path : options_.plain_sources) {
    if (ok) ok = load_plain(path);
  }
  own_startup_ = std::any_of(modules_.begin(), modules_.end(), [](const module &m) {
    return std::find(m.areas.begin(), m.areas.end(), "_HEADER") != m.areas.end();
  });
  if (own_startup_) startup_names_.clear();
  if (ok && !own_startup_) {
    const bool has_main = std::any_of(modules_.begin(), modules_.end(), [](const module &m) {
      return m.exported.count("_main") != 0;
    });
    if (options_.startup && !has_main) ok = fail("no module defines main (_main)");
  }
  ok = ok && resolve() && check_exports();
  if (ok) make_private_names_unique();
  if (ok) make_names_unique_in_any_case();
  if (ok && !own_startup_ && !options_.area_starts.empty()) {
    ok = fail("--area " + options_.area_starts.begin()->first +
              ": areas are given addresses only for a program with a start-up of its own (an "
              "_HEADER area); quillport-link's start-up lays them out itself");
  }
  ok = ok && (own_startup_ ? lay_out_areas() : lay_out_and_write());
  if (!ok) *error = error_;
  if (ok && options_.verbose) {
    using ms = std::chrono::duration<double, std::milli>;
    int runtime = 0;
    for (const module &m : modules_) runtime += m.library ? 1 : 0;
    std::fprintf(stderr,
                 "quillport-link: %s: %zu modules and sources, %d runtime modules; %.0f ms, of "
                 "which %.0f ms for the library's C modules (%d compiled by sdcc, %d from the "
                 "cache)\n",
                 options_.output.c_str(), modules_.size() - runtime, runtime,
                 ms(std::chrono::steady_clock::now() - start).count(), ms(sdcc_time_).count(),
                 sdcc_compiles_, cached_compiles_);
  }
  return ok;
}

}  // namespace

std::string map_path_for(const std::string &output) {
  const fs::path path(output);
  if (path.extension() == ".asm") return fs::path(path).replace_extension(".map").string();
  return output + ".map";
}

std::string map_path(const link_options &options) {
  return options.map.empty() ? map_path_for(options.output) : options.map;
}

namespace {

bool same_file(const std::string &a, const std::string &b) {
  std::error_code absent;
  return a == b || fs::equivalent(a, b, absent);  // false when either is absent
}

}  // namespace

std::string output_refusal(const link_options &options) {
  std::vector<std::string> inputs = options.modules;
  inputs.insert(inputs.end(), options.plain_sources.begin(), options.plain_sources.end());
  const std::string map = map_path(options);
  if (same_file(options.output, map)) return "the output and the map are one file, " + map;
  for (const std::string &output : {options.output, map}) {
    const std::string what = output == map ? "the map " : "the output ";
    for (const std::string &input : inputs) {
      if (same_file(output, input)) return what + output + " is also an input";
    }
    std::error_code absent;
    const fs::file_status status = fs::status(output, absent);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      return what + output + " is not a regular file";
    }
  }
  std::error_code absent;
  if (fs::exists(map, absent) && !written_by_quillport_link(map, output_kind::map)) {
    return map + " is not a map that quillport-link wrote, and the link would replace it: give " +
           "the map another name with --map FILE";
  }
  return {};
}

bool link_program(const link_options &options, const sdcc_library *library, std::string *error) {
  const std::string refusal = output_refusal(options);
  if (!refusal.empty()) {
    *error = refusal;
    return false;
  }
  linker link(options, library);
  if (link.run(error)) return true;
  if (stop_signal() != 0) return false;
  // A build that goes on after the failure must not find an earlier link's output; a file that
  // quillport-link did not write is the user's (a source of theirs given to -o, say) and stays.
  const std::pair<std::string, output_kind> outputs[] = {{options.output, output_kind::source},
                                                         {map_path(options), output_kind::map}};
  for (const auto &[path, kind] : outputs) {
    if (written_by_quillport_link(path, kind)) unlink(path.c_str());
  }
  return false;
}

}  // namespace quillport_link
