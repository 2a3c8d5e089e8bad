// Format 1 has no block compressor in this library: a context of format version 1 can be set up
// (its match lists are sized for it), but every block it is given fails, which a framed stream
// stores raw and a bare block reports as a failure. The function is kept for the documented
// interface of the block compression step, which dispatches on the context's format version.
#include "compress/brev_compress_internal.h"

extern "C" int brev_optimize_and_write_block_v1(brev_compressor *, const unsigned char *, int, int,
                                                unsigned char *, int) {
  return -1;
}
