// Placeholder until this part is built.
#include "brev_compress_internal.h"
int brev_compressor_init(brev_compressor *, int, int, int, uint32_t) { return BREV_ERROR_MEMORY; }
void brev_compressor_destroy(brev_compressor *) {}
int brev_compressor_get_command_count(const brev_compressor *c) { return c->command_count; }
