// Placeholder until this part is built.
#include "brev_compress_internal.h"
int brev_optimize_command_count_v2(const unsigned char *, brev_match *, int, int) { return 0; }
int brev_get_compressed_size_v2(const brev_compressor *, const brev_match *, int, int) { return 0; }
