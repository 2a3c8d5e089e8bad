// brev -l: what each compressed file holds, as zstd -l and lz4 --list tell it: its streams and
// blocks, its compressed and decoded sizes, their ratio, and whether its streams carry the
// checksum trailer. The decoded size is read from the frames and the blocks' commands, without
// decoding (brev_get_decompressed_size), so listing is quick and reads each file once, in pieces.
#ifndef BREV_CLI_LIST_H
#define BREV_CLI_LIST_H

#include "brev_cli_options.h"

namespace brev_cli {

// Lists opts.files on standard output. True when every file could be read through.
bool list_files(const options &opts);

}  // namespace brev_cli

#endif  // BREV_CLI_LIST_H
