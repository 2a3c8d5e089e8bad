#include "quillport_text.h"

#include <cassert>

namespace quillport {

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != npos;
}

void replace_all_from(std::string &text, std::string_view needle, std::string_view replacement,
                      size_t start) {
  assert(!needle.empty() && replacement.find(needle) == npos);
  // Restarting at the same fixed position after every replacement is what lets a replacement
  // join with the bytes around it into a new occurrence that is then replaced as well.
  for (size_t at = text.find(needle, start); at != npos; at = text.find(needle, start)) {
    text.replace(at, needle.size(), replacement);
  }
}

void replace_all(std::string &text, std::string_view needle, std::string_view replacement) {
  replace_all_from(text, needle, replacement, 0);
}

void replace_first(std::string &text, std::string_view needle, std::string_view replacement) {
  assert(!needle.empty());
  const size_t at = text.find(needle);
  if (at != npos) text.replace(at, needle.size(), replacement);
}

std::string replace_all_copy(std::string_view text, std::string_view needle,
                             std::string_view replacement) {
  assert(!needle.empty());
  std::string copy(text);
  for (size_t at = copy.find(needle); at != npos; at = copy.find(needle, at + replacement.size())) {
    copy.replace(at, needle.size(), replacement);
  }
  return copy;
}

}  // namespace quillport
