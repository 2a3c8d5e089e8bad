// Internal to the format-2 block compressor: the steps of the block driver, exposed separately
// so that the unit tests can drive the writer with hand-made chosen-command arrays and check the
// choice between parses on estimates alone. Never installed.
#ifndef BREV_BLOCK_INTERNAL_H
#define BREV_BLOCK_INTERNAL_H

#include "compress/brev_compress_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// Which parse of a block the driver writes.
enum brev_parse_choice_v2 {
  BREV_V2_WRITE_FIRST_PARSE = 1,
  BREV_V2_WRITE_SECOND_PARSE = 2,
  BREV_V2_WRITE_THIRD_PARSE = 3,
};

// Picks the parse to write from the size estimates of the three parses; an estimate of 0 or
// less stands for a parse that did not run. Ties go to the earlier parse of the pair compared.
// The driver runs the third parse exactly when (s1, s2, 0) picks the second.
int brev_pick_parse_v2(int s1, int s2, int s3);

// Fills run_end[p], for every window position p below end, with the first position after the
// run of equal bytes that holds p (end for the run that reaches the end of the window).
void brev_fill_run_ends_v2(const unsigned char *window, int end, int32_t *run_end);

// Builds the pair chains of the block (pair_first, pair_next) and adds, among the first 15
// entries of each block position's match list, candidates at the offsets of earlier block
// positions that start with the same two bytes. Afterwards pair_first is valid for the pairs
// that occur in the block only; the heads of other pairs keep whatever they held.
void brev_add_pair_candidates_v2(brev_compressor *compressor, const unsigned char *window,
                                 int start, int end);

// Writes the commands of a chosen-command array as a format-2 block (framed, or bare with
// BREV_FLAG_BARE_BLOCK in the compressor's flags), updating the statistics, safe_distance and
// command_count of the compressor as it goes. Returns the bytes written, or -1 when the block
// does not fit out_capacity; counters keep what the commands written before then added.
int brev_write_block_v2(brev_compressor *compressor, const unsigned char *window,
                        const brev_match *chosen, int start, int end, unsigned char *out,
                        int out_capacity);

// Writes the bare literal-only block of the block_size bytes at window + start and sets
// command_count to 1. Returns the bytes written (block_size + 3 to + 6), or -1 when they do not
// fit out_capacity or block_size is beyond the 16-bit literal count.
int brev_write_literal_block_v2(brev_compressor *compressor, const unsigned char *window, int start,
                                int block_size, unsigned char *out, int out_capacity);

#ifdef __cplusplus
}
#endif

#endif  // BREV_BLOCK_INTERNAL_H
