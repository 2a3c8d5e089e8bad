// Putting a link's files in place without losing anyone's file: each is written to a temporary of
// its own beside its final name (no other link and no user file has that name) and renamed over
// it only when all are written. The first line of each file says that quillport-link wrote it,
// so that a later link replaces or removes only such files.
#ifndef QUILLPORT_LINK_OUTPUT_H
#define QUILLPORT_LINK_OUTPUT_H

#include <string>
#include <string_view>
#include <vector>

namespace quillport_link {

// What the first line of each file holds: "; OUT.asm: written by quillport-link from ..." and
// "quillport-link map of OUT.asm".
inline constexpr std::string_view kSourceMark = ": written by quillport-link";
inline constexpr std::string_view kMapMark = "quillport-link map of ";

enum class output_kind { source, map };

// Whether `path` is a regular file whose first line is the one that quillport-link writes at the
// top of that kind of file.
bool written_by_quillport_link(const std::string &path, output_kind kind);

// The cause of a failed write as the user needs it: "no such folder", "disk full", or the system's
// words.
std::string write_failure_reason(int error);

struct output_file {
  std::string path;
  std::string text;
};

// Writes every file to a temporary beside it, in the order given, then renames them into place
// from the last to the first: once the first (the one a build looks at) is in place, so are the
// others. Returns false with "cannot write PATH: cause" in `error`; then no temporary is left,
// and a file already renamed into place stays (the caller removes it, it knows which it may).
// Nothing is renamed when `stopping` says so once all are written.
bool put_in_place(const std::vector<output_file> &files, bool (*stopping)(), std::string *error);

}  // namespace quillport_link

#endif  // QUILLPORT_LINK_OUTPUT_H
