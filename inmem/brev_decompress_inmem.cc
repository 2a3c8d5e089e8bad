// Placeholder until this part is built.
#include "brev.h"
size_t brev_get_max_decompressed_size_inmem(const unsigned char *, size_t) { return (size_t)-1; }
size_t brev_decompress_inmem(unsigned char *, unsigned char *, size_t, size_t, uint32_t, int *) { return (size_t)-1; }
