/*
 * Turns the numbers of one packed block into the text of two include files, one for assemblers and
 * one for C. Both share the same description and symbol lines and differ only in what stands
 * around them. The symbol prefix is used as given, so it must be valid already: derived from a
 * path or checked by the functions here.
 */
#include "brev_figures.h"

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

std::string brev_figures_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name;
  for (const unsigned char c : base) {
    name += is_alnum(c) ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  // An empty base, as from "maps/", gives "_".
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(name.begin(), '_');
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

std::string brev_figures_c(const brev_figures &f) {
  const std::string guard = f.name + "_BREV_H";
  return "/* " + describe(f) + " */\n#ifndef " + guard + "\n#define " + guard + "\n" +
         lines(f, "#define ", " ") + "#endif\n";
}
