// Internal to the decoding side: the block decoders that the dispatch calls.
#ifndef BREV_BLOCKDEC_INTERNAL_H
#define BREV_BLOCKDEC_INTERNAL_H

#include <stdint.h>

#include "common/brev_format_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// Expand one block (in forward byte order) into window + history_size, never writing at or past
// window + window_capacity. With BREV_FLAG_BARE_BLOCK in flags the block must end at its
// end-of-data marker; otherwise either ending is accepted. Returns the bytes decoded or -1 for
// damaged input.
int brev_decompressor_expand_block_v2(const unsigned char *block, int block_size,
                                      unsigned char *window, int history_size, int window_capacity,
                                      uint32_t flags);
// The number of bytes that a format-2 block decodes to, read from its commands without decoding
// it (BREV_FLAG_REVERSE: stored back to front; BREV_FLAG_BARE_BLOCK: it must end at its marker);
// -1 for a block that the decoder would refuse whatever its history.
int brev_measure_block_v2(const unsigned char *block, int block_size, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // BREV_BLOCKDEC_INTERNAL_H
