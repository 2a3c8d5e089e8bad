// The block formats that this library builds. The interface can name format 1 (a header can
// record it, and the block step and the decoder dispatch have a slot for it), but the library
// has no format-1 codec: it writes and reads format 2 only. Every call that takes a format
// version asks brev_format_is_built before any work and refuses another version at once, as
// unsupported; the format-1 slots below are what those refusals amount to.
#ifndef BREV_FORMAT_INTERNAL_H
#define BREV_FORMAT_INTERNAL_H

#include <stdint.h>

#include "brev.h"

static inline int brev_format_is_built(int format_version) {
  return format_version == BREV_FORMAT_VERSION;
}

struct brev_compressor;

// The format-1 block compressor and decoder of the block step and the dispatch: not built,
// so always -1.
static inline int brev_optimize_and_write_block_v1(struct brev_compressor *, const unsigned char *,
                                                   int, int, unsigned char *, int) {
  return -1;
}
static inline int brev_decompressor_expand_block_v1(const unsigned char *, int, unsigned char *,
                                                    int, int, uint32_t) {
  return -1;
}

#endif  // BREV_FORMAT_INTERNAL_H
