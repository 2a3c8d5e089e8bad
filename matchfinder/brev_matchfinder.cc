// Placeholder until this part is built.
#include "brev_compress_internal.h"
int brev_build_suffix_array(brev_compressor *, const unsigned char *, int) { return -1; }
void brev_skip_matches(brev_compressor *, int, int) {}
void brev_find_all_matches(brev_compressor *, int, int, int) {}
