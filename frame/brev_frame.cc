// Placeholder until this part is built.
#include "brev.h"
// Both size queries report 3 bytes, while the encode and decode calls return -1 without touching
// their buffers.
int brev_get_header_size(void) { return 3; }
int brev_get_frame_size(void) { return 3; }
int brev_encode_header(unsigned char *, int, int) { return -1; }
int brev_encode_compressed_block_frame(unsigned char *, int, int) { return -1; }
int brev_encode_uncompressed_block_frame(unsigned char *, int, int) { return -1; }
int brev_encode_footer_frame(unsigned char *, int) { return -1; }
// The output int stays unwritten, so callers must test for -1 before reading it.
int brev_decode_header(const unsigned char *, int, int *) { return -1; }
int brev_decode_frame(const unsigned char *, int, int *, int *) { return -1; }
