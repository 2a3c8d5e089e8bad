// Placeholder until this part is built.
#include "brev_compress_internal.h"
void brev_optimize_forward_v2(brev_compressor *, const unsigned char *, brev_match *, int, int, int, int, int) {}
