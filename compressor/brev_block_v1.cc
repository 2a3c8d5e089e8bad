// Placeholder until this part is built.
#include "brev_compress_internal.h"
int brev_optimize_and_write_block_v1(brev_compressor *, const unsigned char *, int, int, unsigned char *, int) { return -1; }
