// The brev tool's commands: compress, decompress and test a list of files, one by one or (several
// files to compress on several threads) together in one call of the library.
#ifndef BREV_CLI_COMMANDS_H
#define BREV_CLI_COMMANDS_H

#include "brev_cli_options.h"

namespace brev_cli {

// Each file is done before the next is read. True when every file succeeded.
bool process_one_by_one(const options &opts);

// All files are read, compressed together (their blocks sharing the threads), then written.
bool process_together(const options &opts);

}  // namespace brev_cli

#endif  // BREV_CLI_COMMANDS_H
