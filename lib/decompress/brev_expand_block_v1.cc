// Format 1 is not offered: this library neither writes nor reads it, and the dispatch keeps its
// slot so that a stream recorded as format 1 is refused like any damaged block.
#include "decompress/brev_blockdec_internal.h"

extern "C" int brev_decompressor_expand_block_v1(const unsigned char *, int, unsigned char *, int,
                                                 int, uint32_t) {
  return -1;
}
