/*
 * Turns finished texts into files in two passes: a temporary is written for each file, then the
 * temporaries are renamed over the final names. A failure in the first pass leaves the old files
 * untouched. Causes travel as errno values, saved before cleanup calls can change them, and are
 * put into words last. The check of a file's first line stands apart from this and only reads.
 */
#include "quillport_link_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace quillport_link {

// The type is tested before opening, since opening a pipe could block. An empty or unreadable file
// counts as not ours.
bool written_by_quillport_link(const std::string &path, output_kind kind) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!std::getline(in, first)) return false;
  if (kind == output_kind::map) return first.starts_with(kMapMark);
  return first.starts_with("; ") && first.find(kSourceMark) != std::string::npos;
}

std::string write_failure_reason(int error) {
  if (error == ENOENT) return "no such folder";
  if (error == ENOSPC || error == EDQUOT) return "disk full";
  return std::strerror(error);
}

namespace {

bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of 0 bytes sets no errno; without a cause here, the caller could read 0 and take
      // the failure for success.
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// ".NAME.XXXXXX" beside NAME; a long name is cut short there, the temporary only needs to be
// unique and within the length that the folder takes.
std::string temporary_pattern(const std::string &path) {
  constexpr size_t kNameKept = 200;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base.substr(0, kNameKept) + ".XXXXXX";
}

mode_t file_mode() {  // what a file made with open(..., 0666) would get
  // The mask can only be read by setting it, so it is 0 for a moment and must be put back at once.
  // With mask 022 the result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool put_in_place(const std::vector<output_file> &files, bool (*stopping)(), std::string *error) {
  std::vector<std::string> temporaries;
  auto fail = [&](const std::string &path, int cause) {
    for (const std::string &temporary : temporaries) unlink(temporary.c_str());
    *error = "cannot write " + path + ": " + write_failure_reason(cause);
    return false;
  };
  const mode_t mode = file_mode();
  for (const output_file &file : files) {
    std::string temporary = temporary_pattern(file.path);
    // mkostemp fills in the X's within the string itself, so the name is recorded only afterwards.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(file.path, errno);
    temporaries.push_back(temporary);
    int cause = 0;
    if (!write_all(fd, file.text) || fchmod(fd, mode) != 0) cause = errno;
    if (close(fd) != 0 && cause == 0) cause = errno;  // a full disk may show only here
    if (cause != 0) return fail(file.path, cause);
  }
  if (stopping != nullptr && stopping()) {
    for (const std::string &temporary : temporaries) unlink(temporary.c_str());
    *error = "stopped";
    return false;
  }
  for (size_t i = files.size(); i-- > 0;) {
    if (rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
      const int cause = errno;
      // With three files and a failure at i = 1, file 2 is already in place and temporaries 0 and
      // 1 are left for `fail` to remove.
      temporaries.resize(i + 1);  // the others are in place
      return fail(files[i].path, cause);
    }
  }
  return true;
}

}  // namespace quillport_link
