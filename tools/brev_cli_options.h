// The brev tool's command line: its options, read from one table, and the help that lists them.
#ifndef BREV_CLI_OPTIONS_H
#define BREV_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brev.h"

namespace brev_cli {

enum class operation { compress, decompress, test, list, benchmark };

struct options {
  operation op = operation::compress;
  bool to_stdout = false;
  bool force = false;
  bool remove_input = false;
  bool recursive = false;       // -r: the files under each folder given
  bool unread_folders = false;  // -r met a folder that it could not read: the run fails
  bool stats = false;
  bool figures = false;
  std::optional<std::string> figures_name;
  unsigned emit = 0;     // --emit: brev_emit_form bits
  bool checksum = true;  // write the trailer; verify it when decoding
  int verbosity = 1;     // 0 quiet, 1 normal, 2 verbose
  // -T: 0 is one per core; -1, none given (BREV_NBTHREADS, else 1).
  int threads = -1;
  int level = 0;       // 1 to 9; 0: none given (BREV_CLEVEL, else the library's default)
  int min_match = 0;   // 0: the level's own (2 at levels 8 and 9, else 3)
  int max_offset = 0;  // 0: the format's own limit

  bool progress = true;             // the progress line on a terminal (--no-progress, -q: none)
  bool exclude_compressed = false;  // compressing: skip the inputs that are compressed already
  // -b measures the levels from `level` up to `last_level` (0: `level` alone), each for at
  // least bench_seconds (-1: none given, 3).
  int last_level = 0;
  int bench_seconds = -1;

  uint32_t flags = 0;
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> prefix_path;
  std::vector<unsigned char> prefix;  // read once, before any file
  std::vector<std::string> files;
};

// Reads the command line into `opts` (and the --prefix file into opts.prefix). Returns 0 to go
// on, or the exit status + 1 when the command line ends the run (--help, --version: 0; a wrong
// command line: 1, with the reason printed).
int parse_arguments(int argc, char **argv, options &opts);

// The library's options for what the command line asks, at `level` (0: the library's default).
brev_options library_options(const options &opts, int level);

}  // namespace brev_cli

#endif  // BREV_CLI_OPTIONS_H
