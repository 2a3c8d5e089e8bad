// Internal to the format-2 parser: its bit prices and the insertion of a candidate into an
// arrival row, shared by brev_parse.cc and the parser's unit tests (which drive the insertion
// rules on hand-made rows). C++ only; never installed.
#ifndef BREV_PARSE_INTERNAL_H
#define BREV_PARSE_INTERNAL_H

#include <assert.h>
#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/brev_layout_v2.h"
#include "compress/brev_compress_internal.h"

// Bits charged once for every command that begins (dropped with BREV_FLAG_RATIO_FIRST): among
// paths of nearly equal size it prefers the one with fewer commands, which unpacks faster.
#define BREV_V2_COMMAND_BIAS 3

// In the initial pass a newer candidate goes in front of an older one of the same cost unless
// its score is this much higher, which in practice never happens: newest first.
#define BREV_V2_INITIAL_TIE_MARGIN 131072

// Bits that one more literal adds to a run that reaches run_length. The token of a command is
// paid by its match step, so a run pays only for its extension as it grows (the difference of
// brev_v2_literals_ext_bits at run_length and one less), plus the bias when it is the first
// thing of a command. The parser reads it from a table built from this function at compile time
// (brev_parse.cc); the unit tests price paths with it directly.
static constexpr int brev_literal_step_bits_v2(int run_length, int command_bias) {
  return BREV_V2_LITERAL_BITS + brev_v2_literals_ext_bits(run_length) -
         brev_v2_literals_ext_bits(run_length - 1) + command_bias * (run_length == 1);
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

// An arrival row as the parser keeps it in the arrivals table: the arrivals of a position split
// into their costs, their repeat offsets and the rest, so that the questions asked of a row on
// every insertion (how many slots are cheaper than the candidate, which one carries its repeat
// offset) read two small arrays instead of whole records, a vector at a time in a wide row. A
// wide row takes exactly the room of 32 brev_arrival records, so the table keeps its size.
//
// A slot is used exactly when its cost is below BREV_COST_UNREACHED, with one exception: the
// start arrival (slot 0 of the block's first row, from_slot -1) keeps the unreached mark as its
// stored cost, which reads as 0 once masked. Clearing a row only marks its costs; the rest of an
// unused slot is left as it was and never read.
#pragma pack(push, 2)
struct brev_arrival_tail_v2 {
  int16_t from_slot;
  uint16_t rep_len;
  uint16_t match_len;
  int32_t from_pos;
  int32_t rep_pos;
  int32_t num_literals;
  int32_t score;
};
#pragma pack(pop)

// `lanes` is 32 for rows of up to 32 arrivals, or 10 for a parse of at most 10 arrivals per
// position without forward insertion (a full block's 9). A narrow row keeps the costs and the
// offsets of its arrivals in one cache line of their own, which is all that most candidates
// read: a full block's steps sweep hundreds of rows ahead at every position.
template <int lanes>
struct brev_arrival_row_v2 {
  int32_t cost[lanes];
  uint16_t rep_offset[lanes];
  brev_arrival_tail_v2 tail[lanes];
};
template <>
struct brev_arrival_row_v2<10> {
  int32_t cost[10];
  uint16_t rep_offset[10];
  uint16_t unused_keys[2];
  brev_arrival_tail_v2 tail[10];
  uint16_t unused_tail[18];
};
static_assert(sizeof(brev_arrival_row_v2<32>) == BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival),
              "a row takes the room of 32 arrival records");
static_assert(offsetof(brev_arrival_row_v2<10>, tail) == 64 &&
                  sizeof(brev_arrival_row_v2<10>) == 320,
              "a narrow row is five cache lines, the first for the costs and offsets");
static_assert(sizeof(brev_arrival_row_v2<32>) % 64 == 0, "wide rows keep their alignment");

// Forward insertion reads the rows of the parse that calls it, which are always wide.
static inline int brev_row_lanes_v2(int arrivals_per_pos, bool forward_insertion) {
  return arrivals_per_pos <= 10 && !forward_insertion ? 10 : 32;
}

template <int lanes>
static inline brev_arrival_row_v2<lanes> *brev_arrival_row_at_v2(brev_arrival *table,
                                                                 size_t index) {
  return reinterpret_cast<brev_arrival_row_v2<lanes> *>(table) + index;
}

// For every row but the block's first, whose start arrival is the exception above.
template <int lanes>
static inline bool brev_slot_is_used_v2(const brev_arrival_row_v2<lanes> *row, int k) {
  return row->cost[k] != BREV_COST_UNREACHED;
}

// Slot k as one record; an unused slot reads as an empty one (from_slot 0, cost unreached).
template <int lanes>
static inline brev_arrival brev_get_arrival_v2(const brev_arrival_row_v2<lanes> *row, int k) {
  brev_arrival a;
  memset(&a, 0, sizeof a);
  a.cost = row->cost[k];
  if (!brev_slot_is_used_v2(row, k) && row->tail[k].from_slot != -1) return a;
  const brev_arrival_tail_v2 t = row->tail[k];
  a.rep_offset = row->rep_offset[k];
  a.from_slot = t.from_slot;
  a.from_pos = t.from_pos;
  a.rep_len = t.rep_len;
  a.match_len = t.match_len;
  a.rep_pos = t.rep_pos;
  a.num_literals = t.num_literals;
  a.score = t.score;
  return a;
}

// The fields of a record that a row keeps behind its costs and offsets.
static inline brev_arrival_tail_v2 brev_tail_of_v2(const brev_arrival *a) {
  brev_arrival_tail_v2 t;
  t.from_slot = a->from_slot;
  t.rep_len = a->rep_len;
  t.match_len = a->match_len;
  t.from_pos = a->from_pos;
  t.rep_pos = a->rep_pos;
  t.num_literals = a->num_literals;
  t.score = a->score;
  return t;
}

template <int lanes>
static inline void brev_set_arrival_v2(brev_arrival_row_v2<lanes> *row, int k,
                                       const brev_arrival *a) {
  row->cost[k] = a->from_slot != 0 ? a->cost : BREV_COST_UNREACHED;
  row->rep_offset[k] = a->rep_offset;
  row->tail[k] = brev_tail_of_v2(a);
}

// Bit k set when cost[k] < c, for the first `lanes` slots (a multiple of 16).
template <int lanes>
static inline uint32_t brev_cost_below_mask_v2(const int32_t *cost, int32_t c) {
  static_assert(lanes == 16 || lanes == 32, "rows are read 16 slots at a time");
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(c);
  uint32_t mask = 0;
  for (int q = 0; q < lanes; q += 16) {
    const __m128i *v = (const __m128i *)(cost + q);
    const __m128i a = _mm_cmpgt_epi32(key, _mm_loadu_si128(v));
    const __m128i b = _mm_cmpgt_epi32(key, _mm_loadu_si128(v + 1));
    const __m128i d = _mm_cmpgt_epi32(key, _mm_loadu_si128(v + 2));
    const __m128i e = _mm_cmpgt_epi32(key, _mm_loadu_si128(v + 3));
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(d, e));
    mask |= (uint32_t)_mm_movemask_epi8(bytes) << q;
  }
  return mask;
#else
  uint32_t mask = 0;
  for (int k = 0; k < lanes; k++) mask |= (uint32_t)(cost[k] < c) << k;
  return mask;
#endif
}

// Bit k set when rep[k] == r, for the first `lanes` slots (a multiple of 16).
template <int lanes>
static inline uint32_t brev_rep_equal_mask_v2(const uint16_t *rep, unsigned r) {
  static_assert(lanes == 16 || lanes == 32, "rows are read 16 slots at a time");
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi16((short)r);
  uint32_t mask = 0;
  for (int q = 0; q < lanes; q += 16) {
    const __m128i *v = (const __m128i *)(rep + q);
    const __m128i a = _mm_cmpeq_epi16(key, _mm_loadu_si128(v));
    const __m128i b = _mm_cmpeq_epi16(key, _mm_loadu_si128(v + 1));
    mask |= (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b)) << q;
  }
  return mask;
#else
  uint32_t mask = 0;
  for (int k = 0; k < lanes; k++) mask |= (uint32_t)(rep[k] == r) << k;
  return mask;
#endif
}

// The first n slots.
static inline uint32_t brev_slots_below_v2(int n) {
  return n >= 32 ? ~0u : (1u << n) - 1;
}

// Moves slots x to z - 1 of a row up by one, giving up slot z. Usually nothing or one slot
// moves, which a call to memmove would cost more than.
template <int lanes>
static inline void brev_make_room_v2(brev_arrival_row_v2<lanes> *row, int x, int z) {
  if (z == x) return;
  if (z == x + 1) {
    row->cost[z] = row->cost[x];
    row->rep_offset[z] = row->rep_offset[x];
    row->tail[z] = row->tail[x];
    return;
  }
  const size_t count = (size_t)(z - x);
  memmove(&row->cost[x + 1], &row->cost[x], count * sizeof row->cost[0]);
  memmove(&row->rep_offset[x + 1], &row->rep_offset[x], count * sizeof row->rep_offset[0]);
  memmove(&row->tail[x + 1], &row->tail[x], count * sizeof row->tail[0]);
}

// Inserts a candidate of cost `cost`, tie-break score `score` and repeat offset `rep` into a row
// of n slots, keeping the row's order and repeat-offset rules; fill(tail) writes the rest of the
// arrival, and is only called when the candidate goes in.
//   kind:              the step that made the candidate.
//   initial:           initial pass (ties to the newest) or refinement pass (ties to the score).
//   forward_insertion: initial pass with forward insertion, which lets a match step replace an
//                      equal-cost arrival of the same repeat offset whose match began earlier.
//   lanes:             the row layout (see brev_arrival_row_v2). Narrow rows are read one
//                      slot at a time: vector compares over them measured twice as slow (most
//                      likely they wait on scalar stores into the same row moments before).
//   pos:               the position whose step is running (the candidate's from_pos).
//   margin_unreached:  the caller vouches that no score in the row is as far as the initial
//                      tie margin below the candidate's, so that in the initial pass an equal
//                      cost always counts as better, without reading the slot's score.
// Returns why it was refused, or BREV_INSERTED_V2.
template <int kind, bool initial, bool forward_insertion, int lanes, bool margin_unreached = false,
          class Fill>
static inline int brev_insert_arrival_v2(brev_arrival_row_v2<lanes> *row, int n, int pos,
                                         int32_t cost, int32_t score, unsigned rep,
                                         const Fill &fill) {
  static_assert(!forward_insertion || initial, "forward insertion runs in the initial pass only");
  const int margin = initial ? BREV_V2_INITIAL_TIE_MARGIN : 0;
  auto better_than = [&](int k) {
    if constexpr (initial && margin_unreached) return cost <= row->cost[k];
    return cost < row->cost[k] || (cost == row->cost[k] && score < row->tail[k].score + margin);
  };
  assert(n >= 2 && n <= lanes && lanes <= BREV_ARRIVALS_PER_ROW);

  // Quick test against the last slot the candidate could take: most candidates stop here.
  if (kind == BREV_STEP_LITERAL_V2) {
    if (row->cost[n - 1] < cost) return BREV_REFUSED_QUICK_V2;
  } else if (kind == BREV_STEP_MATCH_V2) {
    if (!better_than(n - 2)) return BREV_REFUSED_QUICK_V2;
  } else {
    if (!better_than(n - 1)) return BREV_REFUSED_QUICK_V2;
  }

  // x: the slots cheaper than the candidate, which lead the row.
  const uint32_t slots = brev_slots_below_v2(n);
  int x = 0;
  uint32_t same_rep = 0;
  // A wide row whose slot 16 is free (the used slots lead) is read in its first 16 slots only:
  // the rest are free, never cheaper nor equal, and their stale offsets lie behind the first free
  // slot, where making room stops anyway.
  const bool upper = lanes == 32 && n > 16 && row->cost[16] != BREV_COST_UNREACHED;
  auto cost_below = [&](int32_t c) {
    return upper ? brev_cost_below_mask_v2<32>(row->cost, c)
                 : brev_cost_below_mask_v2<16>(row->cost, c);
  };
  if constexpr (kind == BREV_STEP_LITERAL_V2 || lanes != 32) {
    for (; row->cost[x] < cost; x++)
      if (row->rep_offset[x] == rep) return BREV_REFUSED_CHEAPER_REPEAT_V2;
  } else {
    // Most match and repeat candidates meet a cheaper arrival of their own offset, usually the
    // only slot of the row with that offset: look there first.
    same_rep = (upper ? brev_rep_equal_mask_v2<32>(row->rep_offset, rep)
                      : brev_rep_equal_mask_v2<16>(row->rep_offset, rep)) &
               slots;
    for (uint32_t m = same_rep; m != 0; m &= m - 1)
      if (row->cost[__builtin_ctz(m)] < cost) return BREV_REFUSED_CHEAPER_REPEAT_V2;
    // The row is sorted and its unused slots are marked dearer than any path, so the slots
    // cheaper than the candidate are the leading ones; the quick test proved one that is not.
    const uint32_t cheaper = cost_below(cost) & slots;
    assert(~cheaper != 0);
    x = __builtin_ctz(~cheaper);
  }
  // Equal costs: an arrival of the same repeat offset among them already stands for this path,
  // in front of the candidate's place or behind it. Forward insertion makes an exception for a
  // match step behind its place while the row has room: its entries are only useful to later
  // passes if the newer match replaces the older one.
  constexpr bool tie_exception = kind == BREV_STEP_MATCH_V2 && forward_insertion;
  constexpr bool tie_run_at_once = kind != BREV_STEP_LITERAL_V2 && lanes == 32 && !tie_exception;
  if constexpr (tie_run_at_once) {
    // Every slot of the tie run is looked at, whatever the candidate's place in it: one vector
    // compare finds them all (the slots from x on that cost no more than the candidate).
    if (row->cost[x] == cost) {
      const uint32_t tied = cost_below(cost + 1) & slots & (~0u << x);
      if ((tied & same_rep) != 0) return BREV_REFUSED_V2;
      while (x < n && row->cost[x] == cost && !better_than(x)) x++;
    }
  } else {
    for (; x < n && row->cost[x] == cost && !better_than(x); x++) {
      if (row->rep_offset[x] == rep) return BREV_REFUSED_V2;
    }
  }
  // No place left, or only the last slot for a match step.
  if (x == n) return BREV_REFUSED_V2;
  if (kind == BREV_STEP_MATCH_V2 && x == n - 1) return BREV_REFUSED_V2;
  if constexpr (!tie_run_at_once) {
    for (int y = x; y < n && row->cost[y] == cost; y++) {
      if (row->rep_offset[y] != rep) continue;
      if (tie_exception && row->tail[y].rep_pos < pos && !brev_slot_is_used_v2(row, n - 1))
        continue;
      return BREV_REFUSED_V2;
    }
  }

  // Make room: the first free slot or the dearer arrival of the same repeat offset is given up;
  // failing both, the last slot, unless a match would push a literal arrival out of it. A stale
  // offset in an unused slot cannot end the search early: the free slots before it come first.
  int z = x;
  if constexpr (kind == BREV_STEP_LITERAL_V2 || lanes != 32) {
    while (z <= n - 2 && row->cost[z] != BREV_COST_UNREACHED && row->rep_offset[z] != rep) z++;
  } else {
    const uint32_t same_rep_behind = same_rep & (slots >> 1) & (~0u << x);
    const int limit = same_rep_behind != 0 ? __builtin_ctz(same_rep_behind) : n - 1;
    while (z < limit && row->cost[z] != BREV_COST_UNREACHED) z++;
  }
  if (z == n - 1 && kind == BREV_STEP_MATCH_V2 && brev_slot_is_used_v2(row, n - 1) &&
      row->tail[n - 1].match_len <= 1)
    z = n - 2;
  assert(z >= x);
  brev_make_room_v2(row, x, z);
  row->cost[x] = cost;
  row->rep_offset[x] = (uint16_t)rep;
  fill(row->tail[x]);
  return BREV_INSERTED_V2;
}

// The same insertion for a whole candidate record (cand->from_slot is not 0).
template <int kind, bool initial, bool forward_insertion, int lanes>
static inline int brev_insert_arrival_v2(brev_arrival_row_v2<lanes> *row, int n, int pos,
                                         const brev_arrival *cand) {
  auto fill = [cand](brev_arrival_tail_v2 &t) { t = brev_tail_of_v2(cand); };
  return brev_insert_arrival_v2<kind, initial, forward_insertion, lanes>(
      row, n, pos, cand->cost, cand->score, cand->rep_offset, fill);
}

#endif  // BREV_PARSE_INTERNAL_H
