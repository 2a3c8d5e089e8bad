// brev: the command-line front end of the library, in the conventions of gzip, lz4 and zstd.
//
// A framed stream on one thread is compressed, and every framed stream decompressed, in pieces
// through the library's streams, so that memory stays bounded whatever the input's size; a bare
// block, --stats and several threads read their input whole (the library's whole-buffer calls).
// Every output is written to a temporary file beside its destination, then moved into place, so
// that an error or an interruption never leaves a partial file behind and never replaces an
// existing file unless -f was given. Messages go to standard error, one line per file, so that
// standard output carries only data.
//
// Behind each framed stream it writes, the tool has the library add a checksum of the content,
// and verify it when decoding: the block format has no redundancy of its own, so most damage
// would otherwise decode to wrong bytes without an error. A damaged file is refused before its
// output is put in place (on standard output, after what came before the damage, past the first
// 4 MiB held back).
//
// The parts: the command line (brev_cli_options), files and messages (brev_cli_files), the
// commands (brev_cli_commands), the work in pieces (brev_cli_stream), the progress line
// (brev_cli_progress), -l (brev_cli_list) and -b (brev_cli_bench). Several files given together
// on several threads are compressed in one call, so that their blocks share the threads of -T;
// each output is the same as that file compressed alone.
#include <new>

#include "brev_cli_bench.h"
#include "brev_cli_commands.h"
#include "brev_cli_files.h"
#include "brev_cli_list.h"
#include "brev_cli_options.h"

using namespace brev_cli;

int main(int argc, char **argv) {
  open_standard_descriptors();
  options opts;
  const int parsed = parse_arguments(argc, argv, opts);
  if (parsed != 0) return parsed - 1;
  install_signal_handlers();
  if (opts.op == operation::list) return list_files(opts) && !opts.unread_folders ? 0 : 1;
  if (opts.op == operation::benchmark) {
    try {
      return benchmark_files(opts) && !opts.unread_folders ? 0 : 1;
    } catch (const std::bad_alloc &) {
      message("out of memory: benchmark fewer files at once");
      return 1;
    }
  }

  // Several files on several threads are compressed together, so that their blocks share the
  // threads; otherwise each file is done before the next is read.
  const bool together =
      opts.op == operation::compress && opts.files.size() > 1 && opts.threads != 1;
  bool all_ok = false;
  if (!together) {
    all_ok = process_one_by_one(opts);
  } else {
    try {
      all_ok = process_together(opts);
    } catch (const std::bad_alloc &) {
      message("out of memory: compress fewer files at once");
    }
  }
  return all_ok && !opts.unread_folders ? 0 : 1;
}
