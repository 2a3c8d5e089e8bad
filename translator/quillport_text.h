// Text substitution primitives of quillport.
//
// The whole translator works by searching for fixed byte texts and replacing them. The five
// operations below differ only in where each search starts and whether text that a replacement
// produced is searched again, and the line rewrite depends on those differences: runs of colons
// collapse because `replace_all` restarts at the beginning, and the one replacement that contains
// its own needle terminates because `replace_all_copy` resumes behind what it inserted.
//
// Matching is exact and byte-wise (case-sensitive, no patterns, no word boundaries). Positions are
// byte indexes; `npos` is the not-found position, beyond every real one.
#ifndef QUILLPORT_TEXT_H
#define QUILLPORT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quillport {

inline constexpr size_t npos = std::string::npos;

// True when `needle` occurs anywhere in `text`.
bool contains(std::string_view text, std::string_view needle);

// Replaces occurrences of `needle` until none is left; every search starts again at position 0,
// so occurrences that a replacement forms with its neighbours are replaced too.
// REQUIRES: `needle` is not empty and does not occur in `replacement` (the call would not end).
void replace_all(std::string &text, std::string_view needle, std::string_view replacement);

// As `replace_all`, but every search starts at `start`; occurrences beginning in front of it stay.
// A start beyond the end of the text (npos included) replaces nothing.
// REQUIRES: as `replace_all`.
void replace_all_from(std::string &text, std::string_view needle, std::string_view replacement,
                      size_t start);

// Replaces the first occurrence of `needle`, if any. REQUIRES: `needle` is not empty.
void replace_first(std::string &text, std::string_view needle, std::string_view replacement);

// Returns a copy of `text` in which each occurrence of `needle` is replaced, every search resuming
// right behind the replacement just inserted: inserted text is never searched again, so this ends
// even when `replacement` contains `needle`. REQUIRES: `needle` is not empty.
std::string replace_all_copy(std::string_view text, std::string_view needle,
                             std::string_view replacement);

}  // namespace quillport

#endif  // QUILLPORT_TEXT_H
