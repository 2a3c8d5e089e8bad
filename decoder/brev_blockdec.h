// Internal to the decoding side: the block decoders that the dispatch calls.
#ifndef BREV_BLOCKDEC_H
#define BREV_BLOCKDEC_H

#ifdef __cplusplus
extern "C" {
#endif

// Expand one block (in forward byte order) into window + history_size, never writing at or past
// window + window_capacity. Returns the bytes decoded or -1 for damaged input.
int brev_decompressor_expand_block_v2(const unsigned char *block, int block_size, unsigned char *window,
                                      int history_size, int window_capacity);
// Format 1 is not offered: always -1.
int brev_decompressor_expand_block_v1(const unsigned char *block, int block_size, unsigned char *window,
                                      int history_size, int window_capacity);

#ifdef __cplusplus
}
#endif

#endif  // BREV_BLOCKDEC_H
