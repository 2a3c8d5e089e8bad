// Internal to the compressor: the records and routines that the context, the match finder and
// the format-2 block compressor share with each other and with their unit tests. Never
// installed; hosts see only brev.h.
#ifndef BREV_COMPRESS_INTERNAL_H
#define BREV_COMPRESS_INTERNAL_H

#include <stdint.h>

#include "brev.h"
#include "common/brev_layout_v2.h"

#ifdef __cplusplus
extern "C" {
#endif

// A candidate match (match lists) or a chosen command (chosen-command arrays).
// Match lists: bits 0-14 of `length` are the match length, bit 15 a mark of the match finder.
// Chosen-command arrays: length 0 or 1 is a literal, 2 or more a match of that many bytes.
typedef struct brev_match {
  uint16_t length;
  uint16_t offset;
} brev_match;

#define BREV_MATCH_LENGTH_MASK 0x7fff
#define BREV_MATCH_MARK 0x8000

// One parse candidate of the forward arrival parser: the cheapest paths that end at a position,
// up to 32 per position, kept sorted by cost (see brev_parse_v2.cc for the ordering rules).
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

#define BREV_ARRIVALS_PER_ROW 32
#define BREV_MATCHES_PER_POS_V2 64
#define BREV_MATCHES_PER_POS_V1 8

// Whether max_offset is a limit that a context takes: 1 to BREV_V2_MAX_OFFSET, the farthest the
// format reaches. Every requested limit is checked here: brev_compressor_set_max_offset, the
// whole-buffer options and the compression stream's options (the two option records also take
// 0, which asks for the format's own limit and leaves the context as init set it).
int brev_is_offset_limit(int max_offset);

// The farthest back a match of this context may reach. A record that init did not fill (the unit
// tests build their own) has 0 there, which means no limit beyond the format's.
static inline int brev_reach_of(const brev_compressor *compressor) {
  const int limit = compressor->max_offset;
  return limit > 0 && limit < BREV_V2_MAX_OFFSET ? limit : BREV_V2_MAX_OFFSET;
}
#define BREV_COST_UNREACHED 0x40000000
#define BREV_COST_MASK 0x3fffffff

// Suffix sorter state (the suffix array itself comes from libdivsufsort). Our own prefix: the
// library we link owns divsufsort_, and a symbol of ours under it could clash with one of its.
int brev_sorter_init(brev_sorter_state *state);
void brev_sorter_destroy(brev_sorter_state *state);

// Match finder. brev_build_suffix_array returns 0, -BREV_ERROR_MEMORY when the suffix sorting
// cannot allocate its buckets (the one allocation made while compressing a block), or -1.
int brev_build_suffix_array(brev_compressor *compressor, const unsigned char *window, int window_size);
void brev_skip_matches(brev_compressor *compressor, int start_offset, int end_offset);
void brev_find_all_matches(brev_compressor *compressor, int match_count, int start_offset, int end_offset);

// Format-2 block compressor.
void brev_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window, brev_match *chosen,
                              int start, int end, int arrivals_per_pos, int initial_pass,
                              int forward_insertion);
void brev_insert_forward_match_v2(brev_compressor *compressor, const unsigned char *window, int pos,
                                  int match_offset, int start, int end, int depth);
int brev_optimize_command_count_v2(const unsigned char *window, brev_match *chosen, int start, int end);
int brev_get_compressed_size_v2(const brev_compressor *compressor, const brev_match *chosen, int start,
                                int end);
int brev_optimize_and_write_block_v2(brev_compressor *compressor, const unsigned char *window,
                                     int history_size, int block_size, unsigned char *out,
                                     int out_capacity);

// Format 1 is not offered: always -1.
int brev_optimize_and_write_block_v1(brev_compressor *compressor, const unsigned char *window,
                                     int history_size, int block_size, unsigned char *out,
                                     int out_capacity);

#ifdef __cplusplus
}
#endif

#endif  // BREV_COMPRESS_INTERNAL_H
