// Placeholder until this part is built.
#include "brev_compress_internal.h"
int brev_compressor_shrink_block(brev_compressor *, unsigned char *, int, int, unsigned char *, int) { return -1; }
