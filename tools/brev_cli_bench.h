// brev -b: the benchmark of the user's own files. Each file is compressed and decompressed in
// memory, as `brev FILE` and `brev -d` would (the same options, the checksum trailer included),
// at every level asked for; every round trip is compared with the input byte for byte. One line
// per file and level on standard output, as lz4 and zstd print theirs: the sizes, the ratio and
// the speed of both directions (the fastest of the runs that fill the time of -i), and a total
// line for several files.
#ifndef BREV_CLI_BENCH_H
#define BREV_CLI_BENCH_H

#include "brev_cli_options.h"

namespace brev_cli {

// True when every file was read, compressed and decompressed back to itself at every level.
bool benchmark_files(const options &opts);

}  // namespace brev_cli

#endif  // BREV_CLI_BENCH_H
