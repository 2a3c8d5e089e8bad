// Internal to the match finder: its calls, the match-list entry that it writes, the search tree
// that brev_sorter.cc allocates with the context and brev_matchfinder.cc walks, and the limits
// that size it. The compressor includes this header; the finder needs nothing of the
// compressor's but the context record of brev.h. Shared with the unit tests; never installed.
#ifndef BREV_MATCHFINDER_INTERNAL_H
#define BREV_MATCHFINDER_INTERNAL_H

#include <stdint.h>

#include "brev.h"
#include "common/brev_layout_v2.h"
#include "compress/brev_tuning.h"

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
// Bit 15 of a list entry's length: the parser scores the steps of a marked entry 4, not 3, in its
// tie-break (lower wins). This finder never sets it (it has no second kind of entry); the mark is
// kept for the documented interface of the match lists, which the parser still reads.
#define BREV_MATCH_MARK 0x8000

// The farthest back a match of this context may reach. A record that init did not fill (the unit
// tests build their own) has 0 there, which means no limit beyond the format's.
static inline int brev_reach_of(const brev_compressor *compressor) {
  const int limit = compressor->max_offset;
  return limit > 0 && limit < BREV_MAX_OFFSET ? limit : BREV_MAX_OFFSET;
}

// The finder's uses of the context's shared work tables (which uses share each table, and in
// what order, is told in brev_compress_internal.h). Between brev_build_suffix_array and the last
// brev_find_all_matches of a block they belong to the finder.
// The suffix array of the indexed window, built into pos_scratch_a.
static inline int32_t *brev_finder_suffix_array(const brev_compressor *compressor) {
  return compressor->pos_scratch_a;
}
// The staircase steps of the position being listed, in pos_scratch_a once the suffix array has
// given the ranks.
static inline int32_t *brev_finder_step_area(const brev_compressor *compressor) {
  return compressor->pos_scratch_a;
}
// The permuted LCP array, then the rank of every indexed position, in pos_scratch_b.
static inline int32_t *brev_finder_rank_table(const brev_compressor *compressor) {
  return compressor->pos_scratch_b;
}

// Suffix sorter state (the suffix array itself comes from libdivsufsort). Our own prefix: the
// library we link owns divsufsort_, and a symbol of ours under it could clash with one of its.
int brev_sorter_init(brev_sorter_state *state);
void brev_sorter_destroy(brev_sorter_state *state);

// Match finder. brev_build_suffix_array returns 0, -BREV_ERROR_MEMORY when the suffix sorting
// cannot allocate its buckets (the one allocation made while compressing a block), or -1.
int brev_build_suffix_array(brev_compressor *compressor, const unsigned char *window,
                            int window_size);
void brev_skip_matches(brev_compressor *compressor, int start_offset, int end_offset);
void brev_find_all_matches(brev_compressor *compressor, int match_count, int start_offset,
                           int end_offset);

#ifdef __cplusplus
}
#endif

// A block holds at most BREV_BLOCK_SIZE bytes and an offset reaches at most BREV_MAX_OFFSET
// bytes back, so no block position can see a window position older than this many bytes before
// the window's end. The finder indexes only that tail, which bounds its tree whatever window size
// a host chooses.
#define BREV_FINDER_MAX_INDEXED (BREV_BLOCK_SIZE + BREV_MAX_OFFSET)

// The search tree has a fan-out of 16, so that the 16 children of a node fill one 64-byte cache
// line: level 0 holds one word per rank, each level above one word per 16 of the level below,
// every level padded to a multiple of 16, up to a level of a single group of 16. For the
// largest window: 131,072 + 8,192 + 512 + 32 + 16 words.
#define BREV_FINDER_FANOUT_BITS 4
#define BREV_FINDER_FANOUT 16
#define BREV_FINDER_MAX_LEVELS 6
#define BREV_FINDER_TREE_WORDS (131072 + 8192 + 512 + 32 + 16)

// The longest length that a match-list entry states; longer matches are listed with it.
#define BREV_FINDER_MAX_LENGTH 0x7fff

// From this length on, the parser tries a candidate at its full length only (with 32 arrivals
// per position; with 9 from a longer limit on), so a position whose longest match reaches it
// also gets a second long candidate at another offset (see brev_matchfinder.cc).
#define BREV_FINDER_LONG_MATCH BREV_V2_LONG_MATCH

// A word of the tree over the suffix-array ranks of the indexed window (one word per node, so
// that the tree, 560 KiB, stays in cache as much as it can). A word stands for a range of ranks:
// one rank at level 0, 16 at level 1, 256 at level 2 and so on.
//   bits 0-16:  the newest position entered so far whose rank lies in the range, counted from
//               the first position indexed plus 1; 0 when none is entered yet.
//   bits 17-31: the smallest LCP value in the range, capped at 32,767, where the LCP value of
//               rank k is the common prefix length of the suffixes of ranks k - 1 and k (0 for
//               rank 0 and for the padding).
typedef uint32_t brev_finder_node;
#define BREV_FINDER_NEWEST_BITS 17
#define BREV_FINDER_NEWEST_MASK ((1u << BREV_FINDER_NEWEST_BITS) - 1)

#endif  // BREV_MATCHFINDER_INTERNAL_H
