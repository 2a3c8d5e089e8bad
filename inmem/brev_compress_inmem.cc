// Placeholder until this part is built.
#include "brev.h"
size_t brev_get_max_compressed_size_inmem(size_t n) { return n; }
size_t brev_compress_inmem(unsigned char *, unsigned char *, size_t, size_t, uint32_t, int, int) { return (size_t)-1; }
