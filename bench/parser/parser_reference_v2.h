// The forward arrival parser as it stood before it was made faster, for the parser benchmark.
#ifndef BREV_PARSER_REFERENCE_V2_H
#define BREV_PARSER_REFERENCE_V2_H

#include "compress/brev_compress_internal.h"

// Same arguments and effects as brev_optimize_forward_v2 (forward insertion included).
void brev_reference_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window,
                                        brev_match *chosen, int start, int end,
                                        int arrivals_per_pos, int initial_pass,
                                        int forward_insertion);

#endif  // BREV_PARSER_REFERENCE_V2_H
