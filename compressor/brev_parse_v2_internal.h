// Internal to the format-2 parser: its bit prices and the insertion of a candidate into an
// arrival row, shared by brev_parse_v2.cc and the parser's unit tests (which drive the insertion
// rules on hand-made rows). C++ only; never installed.
#ifndef BREV_PARSE_V2_INTERNAL_H
#define BREV_PARSE_V2_INTERNAL_H

#include <assert.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brev_compress_internal.h"
#include "layout/brev_layout_v2.h"

// Bits charged once for every command that begins (dropped with BREV_FLAG_RATIO_FIRST): among
// paths of nearly equal size it prefers the one with fewer commands, which unpacks faster.
#define BREV_V2_COMMAND_BIAS 3

// In the initial pass a newer candidate goes in front of an older one of the same cost unless
// its score is this much higher, which in practice never happens: newest first.
#define BREV_V2_INITIAL_TIE_MARGIN 131072

// Bits that one more literal adds to a run that reaches run_length. The token of a command is
// paid by its match step, so a run pays only for its extension as it grows, plus the bias when
// it is the first thing of a command.
static inline int brev_literal_step_bits_v2(int run_length, int command_bias) {
  return BREV_V2_LITERAL_BITS + brev_v2_literals_ext_bits(run_length) -
         brev_v2_literals_ext_bits(run_length - 1) + (run_length == 1 ? command_bias : 0);
}

// e(j): token plus match-length extension of a match or repeat step of length j.
static inline int brev_match_length_bits_v2(int length) {
  return BREV_V2_TOKEN_BITS + brev_v2_match_ext_bits(length);
}

// Number of leading bytes at a and b that are equal, counted from `known` (already proved equal)
// up to limit. The ranges may overlap; only bytes below a + limit and b + limit are read.
static inline int brev_common_length_v2(const unsigned char *a, const unsigned char *b, int known,
                                        int limit) {
  int len = known;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (len + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
#endif
  while (len < limit && a[len] == b[len]) len++;
  return len;
}

enum brev_step_kind_v2 { BREV_STEP_LITERAL_V2, BREV_STEP_MATCH_V2, BREV_STEP_REPEAT_V2 };

enum brev_insert_result_v2 {
  BREV_INSERTED_V2,
  BREV_REFUSED_V2,
  BREV_REFUSED_QUICK_V2,           // not even better than the last slot it could take
  BREV_REFUSED_CHEAPER_REPEAT_V2,  // a cheaper arrival of the row has the same repeat offset
};

static inline bool brev_arrival_is_used_v2(const brev_arrival *a) {
  return a->from_slot != 0;
}

// The literal steps of a position all go to the next row, in an order that is nearly that of
// cost. After a literal is inserted at slot `last`, every slot up to `last` costs no more than
// it, so the next literal of a higher cost passes all of them in the walk: only their repeat
// offsets, kept here, need looking at, and the walk goes on behind `last`. The offsets sit in
// one small array that is searched all at once, so a reset is only a count set back to zero.
struct brev_literal_prefix_v2 {
  int last;  // slot of the last literal inserted, -1 when nothing is known
  int cost;  // its cost
  int count;
  alignas(16) uint16_t reps[BREV_ARRIVALS_PER_ROW];  // repeat offsets of slots 0 to last
};

static inline void brev_init_literal_prefix_v2(brev_literal_prefix_v2 *prefix) {
  memset(prefix, 0, sizeof *prefix);
  prefix->last = -1;
}

static inline void brev_reset_literal_prefix_v2(brev_literal_prefix_v2 *prefix) {
  prefix->last = -1;
  prefix->count = 0;
}

static inline void brev_add_to_literal_prefix_v2(brev_literal_prefix_v2 *prefix, unsigned rep) {
  assert(prefix->count < BREV_ARRIVALS_PER_ROW);
  prefix->reps[prefix->count++] = (uint16_t)rep;
}

static inline bool brev_literal_prefix_has_v2(const brev_literal_prefix_v2 *prefix, unsigned rep) {
  static_assert(BREV_ARRIVALS_PER_ROW == 32, "the search covers 32 offsets");
  const int count = prefix->count;
#if defined(__SSE2__)
  // Compares all 32 offsets, then keeps the lanes below count: two mask bits per lane.
  const __m128i key = _mm_set1_epi16((short)rep);
  const __m128i *v = (const __m128i *)prefix->reps;
  const uint64_t low = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi16(v[0], key)) |
                       ((uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi16(v[1], key)) << 16);
  const uint64_t high = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi16(v[2], key)) |
                        ((uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi16(v[3], key)) << 16);
  const uint64_t hits = count <= 16 ? low & ((1ull << (2 * count)) - 1)
                                    : low | (high & ((1ull << (2 * (count - 16))) - 1));
  return hits != 0;
#else
  for (int q = 0; q < count; q++)
    if (prefix->reps[q] == rep) return true;
  return false;
#endif
}

// Inserts cand into the row of n slots, keeping the row's order and repeat-offset rules.
//   kind:              the step that made the candidate.
//   initial:           initial pass (ties to the newest) or refinement pass (ties to the score).
//   forward_insertion: initial pass with forward insertion, which lets a match step replace an
//                      equal-cost arrival of the same repeat offset whose match began earlier.
//   pos:               the position whose step is running (the candidate's from_pos).
//   prefix:            literal steps only, optional: what the literal steps into this row
//                      already know of it; reset before the first of them.
// cand->from_slot is not 0. Returns why it was refused, or BREV_INSERTED_V2.
template <int kind, bool initial, bool forward_insertion>
static inline int brev_insert_arrival_v2(brev_arrival *row, int n, int pos,
                                         const brev_arrival *cand,
                                         brev_literal_prefix_v2 *prefix = nullptr) {
  static_assert(!forward_insertion || initial, "forward insertion runs in the initial pass only");
  const int margin = initial ? BREV_V2_INITIAL_TIE_MARGIN : 0;
  const int cost = cand->cost;
  const int score = cand->score;
  const unsigned rep = cand->rep_offset;
  auto better_than = [&](const brev_arrival *slot) {
    return cost < slot->cost || (cost == slot->cost && score < slot->score + margin);
  };
  assert(n >= 2 && n <= BREV_ARRIVALS_PER_ROW);
  assert(brev_arrival_is_used_v2(cand));
  assert(kind == BREV_STEP_LITERAL_V2 || prefix == nullptr);

  // Quick test against the last slot the candidate could take: most candidates stop here.
  if (kind == BREV_STEP_LITERAL_V2) {
    if (row[n - 1].cost < cost) return BREV_REFUSED_QUICK_V2;
  } else if (kind == BREV_STEP_MATCH_V2) {
    if (!better_than(&row[n - 2])) return BREV_REFUSED_QUICK_V2;
  } else {
    if (!better_than(&row[n - 1])) return BREV_REFUSED_QUICK_V2;
  }

  int x = 0;
  bool after_prefix = false;
  if (prefix != nullptr && prefix->last >= 0 && cost > prefix->cost) {
    if (brev_literal_prefix_has_v2(prefix, rep)) return BREV_REFUSED_CHEAPER_REPEAT_V2;
    x = prefix->last + 1;
    after_prefix = true;
  }
  const int walk_from = x;
  // The quick test proved a slot that costs at least `cost`, so this walk ends inside the row.
  for (; row[x].cost < cost; x++) {
    assert(x < n);
    if (row[x].rep_offset == rep) return BREV_REFUSED_CHEAPER_REPEAT_V2;
  }
  for (; x < n && row[x].cost == cost && !better_than(&row[x]); x++) {
    if (row[x].rep_offset == rep) return BREV_REFUSED_V2;
  }
  if (x == n) return BREV_REFUSED_V2;
  if (kind == BREV_STEP_MATCH_V2 && x == n - 1) return BREV_REFUSED_V2;

  // An equal-cost arrival with the same repeat offset behind x already stands for this path.
  // Forward insertion makes an exception for a match step while the row has room: its entries
  // are only useful to later passes if the newer match replaces the older one.
  for (int y = x; y < n && row[y].cost == cost; y++) {
    if (row[y].rep_offset != rep) continue;
    if (kind == BREV_STEP_MATCH_V2 && forward_insertion && row[y].rep_pos < pos &&
        !brev_arrival_is_used_v2(&row[n - 1]))
      continue;
    return BREV_REFUSED_V2;
  }

  // Make room: the first free slot or the dearer arrival of the same repeat offset is given up;
  // failing both, the last slot, unless a match would push a literal arrival out of it.
  int z = x;
  while (z <= n - 2 && brev_arrival_is_used_v2(&row[z]) && row[z].rep_offset != rep) z++;
  if (z > n - 2) {
    z = n - 1;
    if (kind == BREV_STEP_MATCH_V2 && brev_arrival_is_used_v2(&row[n - 1]) &&
        row[n - 1].match_len <= 1)
      z = n - 2;
  }
  assert(z >= x);
  const unsigned dropped_rep = row[z].rep_offset;
  if (z > x) memmove(&row[x + 1], &row[x], (size_t)(z - x) * sizeof(brev_arrival));
  row[x] = *cand;

  if (prefix != nullptr) {
    if (after_prefix || prefix->last < 0 || x > prefix->last) {
      // The prefix now ends at x; the slots before x did not move.
      int q = walk_from;
      if (!after_prefix) {
        brev_reset_literal_prefix_v2(prefix);
        q = 0;
      }
      for (; q < x; q++) brev_add_to_literal_prefix_v2(prefix, row[q].rep_offset);
      brev_add_to_literal_prefix_v2(prefix, rep);
      prefix->last = x;
      prefix->cost = cost;
    } else if (z > prefix->last) {
      // Inserted inside the prefix, which grows by one slot and keeps its highest cost.
      brev_add_to_literal_prefix_v2(prefix, rep);
      prefix->last++;
    } else if (dropped_rep != rep) {
      // A slot of the prefix was dropped: its offset may be gone from the row.
      brev_reset_literal_prefix_v2(prefix);
    }
    assert(prefix->count == prefix->last + 1);
  }
  return BREV_INSERTED_V2;
}

#endif  // BREV_PARSE_V2_INTERNAL_H
