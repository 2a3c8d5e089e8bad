// Placeholder until this part is built.
#include "brev_compress_internal.h"
void brev_insert_forward_match_v2(brev_compressor *, const unsigned char *, int, int, int, int, int) {}
