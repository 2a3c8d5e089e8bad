// Internal to the compressor: the records and routines that the context, the block compression
// step and the format-2 block compressor share with each other and with their unit tests. The
// match finder's own records and calls (brev_match among them) are in
// brev_matchfinder_internal.h, included here: the compressor calls the finder, and the finder
// knows no more of the compressor than the context record of brev.h. Never installed; hosts see
// only brev.h.
#ifndef BREV_COMPRESS_INTERNAL_H
#define BREV_COMPRESS_INTERNAL_H

#include <stdint.h>

#include "brev.h"
#include "common/brev_format_internal.h"
#include "common/brev_layout_v2.h"
#include "compress/brev_matchfinder_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// One parse candidate of the forward arrival parser: the cheapest paths that end at a position,
// up to 32 per position, kept sorted by cost (see brev_parse.cc for the ordering rules).
typedef struct brev_arrival {
  int32_t cost;          // bits of the path in the low 30 bits; bit 30 marks an unreached slot
  uint16_t rep_offset;   // offset of the path's last match, 0 before the first
  int16_t from_slot;     // 1-based slot of the source arrival in row from_pos; 0 empty, -1 start
  int32_t from_pos;      // window position where the path's last step began
  uint16_t rep_len;      // length of the path's last match
  uint16_t match_len;    // length of the step that arrived here, 0 for a literal
  int32_t rep_pos;       // window position where the path's last match began
  int32_t num_literals;  // literals since the path's last match
  int32_t score;         // tie-break weight, lower is better
} brev_arrival;

// The context's shared work tables, named for each use. The uses of one table follow each other
// while a block is compressed and never overlap:
//   pos_scratch_a  the finder's suffix array, then its staircase steps of one position at a time
//                  (brev_finder_suffix_array, brev_finder_step_area); after matching, the format-2
//                  run-end table over the whole window (brev_run_end_table), filled by the block
//                  driver before its first parse and read by the parser and the forward insertion.
//   pos_scratch_b  the finder's permuted LCP array, then the rank of every indexed position
//                  (brev_finder_rank_table); after matching, the visit cache of the forward
//                  insertion (brev_visit_cache), cleared by the parser at the start of every
//                  initial pass with forward insertion.
//                  At the fast levels, which run no finder and no parser, the links of the hash
//                  chains instead, indexed by window position (brev_hash_chain), with their heads
//                  in pair_first.
//   aux_4k         the parser's repeat memo (brev_repeat_memo), initial passes only; format 2.
// finder_stack is allocated with the others but has no use: it is kept for the documented
// interface of the context (32,772 bytes for the match finder), and this finder needs no stack.
static inline int32_t *brev_run_end_table(const brev_compressor *compressor) {
  return compressor->pos_scratch_a;
}
static inline int32_t *brev_visit_cache(const brev_compressor *compressor) {
  return compressor->pos_scratch_b;
}
static inline int32_t *brev_hash_chain(const brev_compressor *compressor) {
  return compressor->pos_scratch_b;
}
static inline unsigned char *brev_repeat_memo(const brev_compressor *compressor) {
  return compressor->aux_4k;
}

#define BREV_ARRIVALS_PER_ROW 32
#define BREV_MATCHES_PER_POS_V2 64
#define BREV_MATCHES_PER_POS_V1 8

// Whether max_offset is a limit that a context takes: 1 to BREV_MAX_OFFSET, the farthest the
// format reaches. Every requested limit is checked here: brev_compressor_set_max_offset, the
// whole-buffer options and the compression stream's options (the two option records also take
// 0, which asks for the format's own limit and leaves the context as init set it).
int brev_is_offset_limit(int max_offset);

// The level that a flags word asks for: BREV_LEVEL_DEFAULT for bits of 0, or 0 for bits that
// name no level (refused by every entry point that takes flags).
static inline int brev_level_of(uint32_t flags) {
  const int level = (int)((flags & BREV_LEVEL_MASK) >> BREV_LEVEL_SHIFT);
  if (level == 0) return BREV_LEVEL_DEFAULT;
  return level <= BREV_LEVEL_MAX ? level : 0;
}

// The shortest match of a level when the caller's options leave it open: the smallest levels
// take 2-byte matches, which pay for their token on data with many short repeats.
static inline int brev_default_min_match(int level) {
  return level >= 8 ? 2 : 3;
}

// From this level down the block is parsed by brev_compress_fast_block_v2, without the suffix
// array or the arrival parser.
#define BREV_LAST_FAST_LEVEL 4

#define BREV_COST_UNREACHED 0x40000000
#define BREV_COST_MASK 0x3fffffff

// Format-2 block compressor.
void brev_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window,
                              brev_match *chosen, int start, int end, int arrivals_per_pos,
                              int initial_pass, int forward_insertion);
void brev_insert_forward_match_v2(brev_compressor *compressor, const unsigned char *window, int pos,
                                  int match_offset, int start, int end, int depth);
// The least-bits parse of window[start, end) over every match, written into `chosen` (the block's
// entries; each match at its first position, 0 elsewhere). Returns its bits, -1 when the work
// would pass `budget` candidate lengths (chosen is then undefined), or -BREV_ERROR_MEMORY.
// Allocates its tables, and frees them before it returns.
int brev_optimize_exact_v2(const brev_compressor *compressor, const unsigned char *window,
                           brev_match *chosen, int start, int end, int64_t budget);
// The same for the parse that weighs a Z80 depacker's T-states (the build and weight of the
// flags' BREV_FLAG_Z80_SPEED): the least 1000 x bits + weight x T-states, exactly, over every
// match. Returns that cost, -1 past the budget (candidate lengths times the ways weighed at
// each, and the states that it scans and creates), or -BREV_ERROR_MEMORY.
int64_t brev_optimize_exact_z80_v2(const brev_compressor *compressor, const unsigned char *window,
                                   brev_match *chosen, int start, int end, int64_t budget);
int brev_optimize_command_count_v2(const unsigned char *window, brev_match *chosen, int start,
                                   int end);
int brev_get_compressed_size_v2(const brev_compressor *compressor, const brev_match *chosen,
                                int start, int end);
int brev_optimize_and_write_block_v2(brev_compressor *compressor, const unsigned char *window,
                                     int history_size, int block_size, unsigned char *out,
                                     int out_capacity);

// The fast levels' block compressor: a hash-chain match finder over history and block and a
// greedy or lazy parse priced in the format's bits, written by the block writer. Returns what
// brev_optimize_and_write_block_v2 returns, except that a bare block that does not fit gives -1:
// the caller then compresses it the careful way, which also knows the block's last resorts.
int brev_compress_fast_block_v2(brev_compressor *compressor, const unsigned char *window,
                                int history_size, int block_size, unsigned char *out,
                                int out_capacity);

#ifdef __cplusplus
}
#endif

#endif  // BREV_COMPRESS_INTERNAL_H
