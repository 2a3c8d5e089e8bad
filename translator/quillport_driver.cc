#include "quillport_driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "quillport_rewrite.h"

namespace quillport {

namespace {

// Reports go to standard output line by line, flushed so that they interleave correctly with
// whatever the build script around the tool prints.
void say(const std::string &line) {
  std::fputs(line.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void say_banner() {
  say("quillport V1.0 - brevkit toolkit (c) 2026 - SDCC to Rasm translator for the game build");
}

// The report of a file that cannot be used: "Can not open" for the input, "Can not write" for
// the output.
int fail_on_file(const char *what, const char *path) {
  say_banner();
  say(std::string(what) + path);
  say("");
  say("");
  return 1;
}

bool is_directory(std::FILE *file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `path` leads to the open file (by device and inode, so that ./a, a symbolic link to a
// and a hard link of a are all a).
bool names_file(const char *path, std::FILE *file) {
  struct stat named {
  }, opened{};
  return stat(path, &named) == 0 && fstat(fileno(file), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool is_regular(std::FILE *file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int quillport_main(int argc, char **argv) {
  if (argc != 4) {
    say_banner();
    for (const char *line :
         {"Not enough parameters !", "", "Usage:", "  ARG1 = asm filename (SDCC output)",
          "  ARG2 = asm filename (Rasm compatible output)", ""}) {
      say(line);
    }
    return 1;
  }
  const char *input_path = argv[2];
  const char *output_path = argv[3];

  // A directory opens for reading but reads nothing: it is an input that cannot be used.
  std::FILE *input = std::fopen(input_path, "r");
  if (input != nullptr && is_directory(input)) {
    std::fclose(input);
    input = nullptr;
  }
  if (input == nullptr) return fail_on_file("Can not open ", input_path);
  // Opening the input for writing would empty it before its first line is read.
  std::FILE *output = names_file(output_path, input) ? nullptr : std::fopen(output_path, "w");
  if (output == nullptr) {
    std::fclose(input);
    return fail_on_file("Can not write ", output_path);
  }

  // Lines are short; larger stream buffers than the default save most of the system calls.
  char input_buffer[1 << 16], output_buffer[1 << 16];
  std::setvbuf(input, input_buffer, _IOFBF, sizeof input_buffer);
  std::setvbuf(output, output_buffer, _IOFBF, sizeof output_buffer);

  rewrite_state state;
  state.module_name = module_name_from_path(input_path);

  // Lines longer than the buffer arrive in pieces of 1023 bytes, each filtered and rewritten as a
  // line of its own; a NUL byte ends the text of its piece.
  // A read or write error (a full disk, an input that fails half-way) must not end as a success:
  // the build would go on with a truncated translation.
  char buffer[1024];
  bool written = true;
  while (written && std::fgets(buffer, sizeof buffer, input) != nullptr) {
    const std::string_view line(buffer, std::strlen(buffer));
    if (!keep_line(line)) continue;
    written = std::fputs(rewrite_line(line, state).c_str(), output) != EOF;
  }
  const bool read = std::ferror(input) == 0;
  std::fclose(input);
  // A partial translation must not stay behind, whether the output or the input failed: a
  // build would take it as up to date. Only a regular file that the output path still names
  // goes (never /dev/full, say).
  const bool removable = is_regular(output) && names_file(output_path, output);
  written = std::fclose(output) == 0 && written;
  if ((!written || !read) && removable) std::remove(output_path);
  if (!read) return fail_on_file("Can not open ", input_path);
  if (!written) return fail_on_file("Can not write ", output_path);
  return 0;
}

}  // namespace quillport
