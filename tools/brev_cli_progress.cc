// The brev tool's progress line (see brev_cli_progress.h).
#include "brev_cli_progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace brev_cli {
namespace {

using clock_type = std::chrono::steady_clock;
// The first bound delays the first print, so a file done sooner never shows a line; the second is
// the least gap between two rewrites, at most five a second.
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(200);

double megabytes(unsigned long long bytes) {
  return static_cast<double>(bytes) / 1e6;
}

// Set by update() and dropped by clear(), which the destructor calls, so it never points to a
// destroyed line.
progress_line *g_shown = nullptr;  // the line on the terminal, if any

}  // namespace

progress_line::progress_line(const options &opts, std::string name, unsigned long long total)
    : enabled_(opts.verbosity > 0 && opts.progress && isatty(STDERR_FILENO)),
      name_(std::move(name)),
      total_(total),
      start_(clock_type::now()),
      next_(start_ + kQuietStart) {}

// Cheap enough to call for each piece: until next_ is reached it only reads the clock.
void progress_line::update(unsigned long long read, unsigned long long written) {
  if (!enabled_) return;
  const auto now = clock_type::now();
  if (now < next_) return;
  next_ = now + kInterval;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The rate of the content, the larger side: what is read when compressing, what is written
  // when decompressing.
  const unsigned long long content = written != kUnknown && written > read ? written : read;
  // An average since the start of the file, not the rate of the latest interval.
  const double speed = seconds > 0 ? megabytes(content) / seconds : 0.0;
  char made[40] = "";
  if (written != kUnknown) std::snprintf(made, sizeof made, " -> %.1f MB", megabytes(written));
  // A total of 0 means unknown, which must not reach the division. With 3,000,000 of 8,000,000
  // bytes read, the integer division shows 37%.
  if (total_ > 0) {
    // The carriage return goes back to the first column and the escape sequence erases what a
    // longer earlier text left behind.
    std::fprintf(stderr, "\rbrev: %s: %3d%% of %.1f MB%s, %.1f MB/s\033[K", name_.c_str(),
                 static_cast<int>(read * 100 / total_), megabytes(total_), made, speed);
  } else {
    std::fprintf(stderr, "\rbrev: %s: %.1f MB%s, %.1f MB/s\033[K", name_.c_str(), megabytes(read),
                 made, speed);
  }
  std::fflush(stderr);
  shown_ = true;
  g_shown = this;
}

void progress_line::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  // Another line may have been drawn since, and its registration must stay.
  if (g_shown == this) g_shown = nullptr;
}

void progress_line::clear_shown() {
  if (g_shown != nullptr) g_shown->clear();
}

// `line` must point to a live progress_line, since the cast checks nothing. `total` is ignored
// because the line got its own when it was constructed.
extern "C" void brev_cli_progress(void *line, size_t done, size_t total) {
  (void)total;
  static_cast<progress_line *>(line)->update(done, progress_line::kUnknown);
}

}  // namespace brev_cli
