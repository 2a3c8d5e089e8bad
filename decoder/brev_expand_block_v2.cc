// Placeholder until this part is built.
#include "decoder/brev_blockdec.h"
int brev_decompressor_expand_block_v2(const unsigned char *, int, unsigned char *, int, int) { return -1; }
