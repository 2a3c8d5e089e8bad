// The brev tool's work on a file in pieces, through the library's streams: compression of a
// framed stream on one thread, and decompression and testing of framed streams. Memory stays
// bounded whatever the size of the input: the library's stream and a piece of input and of
// output at a time.
#ifndef BREV_CLI_STREAM_H
#define BREV_CLI_STREAM_H

#include "brev_cli_files.h"
#include "brev_cli_options.h"

namespace brev_cli {

struct stream_totals {
  unsigned long long read = 0;     // input bytes
  unsigned long long written = 0;  // output bytes (decoded bytes when testing)
  unsigned streams = 0;            // framed streams decoded
  unsigned checked = 0;            // of them, verified against their trailer
};

// Whether a file is compressed in pieces: a framed stream on one thread with no summary to
// print (--stats) needs no more than that; the rest uses the whole-buffer calls.
bool compresses_in_pieces(const options &opts);

// Compresses `in` into `out` (its pieces written with write_output). False with the reason
// printed.
bool compress_in_pieces(const options &opts, input_file &in, output_file &out,
                        stream_totals &totals);

// Decompresses `in` into `out`, or only checks it when `out` is null. False with the reason
// printed.
bool decompress_in_pieces(const options &opts, input_file &in, output_file *out,
                          stream_totals &totals);

}  // namespace brev_cli

#endif  // BREV_CLI_STREAM_H
