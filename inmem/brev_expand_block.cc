// Placeholder until this part is built.
#include "brev.h"
int brev_decompressor_expand_block(unsigned char *, int, unsigned char *, int, int, int, uint32_t) { return -1; }
