// Placeholder until this part is built.
#include "brev_compress_internal.h"
int divsufsort_init(brev_sorter_state *s) { s->ready = 1; return 0; }
void divsufsort_destroy(brev_sorter_state *s) { s->ready = 0; }
