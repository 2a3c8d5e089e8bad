// The brev tool's progress line: on standard error, for a file that takes longer than about a
// second, only when standard error is a terminal, never with -q or --no-progress (as zstd shows
// it). The line is rewritten in place a few times a second and erased when the file is done, so
// that the messages that follow start on a clean line.
#ifndef BREV_CLI_PROGRESS_H
#define BREV_CLI_PROGRESS_H

#include <chrono>
#include <string>

#include "brev_cli_options.h"

namespace brev_cli {

class progress_line {
 public:
  // total: the input's size, or 0 when it is not known (standard input, a pipe).
  progress_line(const options &opts, std::string name, unsigned long long total);
  progress_line(const progress_line &) = delete;
  progress_line &operator=(const progress_line &) = delete;
  ~progress_line() { clear(); }

  // read: input bytes taken so far; written: output bytes made so far, or kUnknown.
  static constexpr unsigned long long kUnknown = ~0ull;
  void update(unsigned long long read, unsigned long long written);
  // Erases the line if it was shown.
  void clear();
  // Erases whichever line is shown, so that a message starts on a clean line (message() calls it).
  static void clear_shown();

 private:
  bool enabled_;
  std::string name_;
  unsigned long long total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
  bool shown_ = false;
};

// A progress function for the library's whole-buffer calls, with a progress_line as its opaque
// argument (the calls count input bytes only).
extern "C" void brev_cli_progress(void *line, size_t done, size_t total);

}  // namespace brev_cli

#endif  // BREV_CLI_PROGRESS_H
