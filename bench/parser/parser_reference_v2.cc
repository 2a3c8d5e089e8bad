// A frozen copy of the forward arrival parser and its forward match insertion as they stood
// before the parser was made faster, linked into the parser benchmark only: the benchmark runs
// both on the same match lists in one process, prints their speeds side by side and checks that
// they choose the same commands. Never change it to follow the library; it is the yardstick.
#include "parser_reference_v2.h"

#include <assert.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "common/brev_layout_v2.h"

namespace brev_reference {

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

void insert_forward_match(brev_compressor *compressor, const unsigned char *window, int pos,
                          int match_offset, int start, int end, int depth);

namespace {

// Past this length an entry is tried at its full length only; with the 9 arrivals of a full
// block the parse is cheaper per position, so it can afford to try more lengths.
constexpr int kLongMatchFew = 1000;
constexpr int kLongMatchMany = 300;
// An entry this long makes the shorter entries behind it of little use: the list is read on only
// while the entries stay this long.
constexpr int kLongEntry = 1023;
constexpr int kMaxRepeatLength = 1023;
// rep_done does not cover lengths from here on: they are weighed again for every entry.
constexpr int kRepDoneLimit = 300;
// The repeat memo: one 32-bit word per repeat length, bit k for slot k, so that the slots still
// to try at a length are one mask. 1024 lengths x 32 slots fill the 4 KiB table exactly.
constexpr int kMemoLengths = 1024;
static_assert(kMaxRepeatLength < kMemoLengths, "every repeat length has its memo word");

constexpr size_t kRow = BREV_ARRIVALS_PER_ROW;
constexpr size_t kList = BREV_MATCHES_PER_POS_V2;

inline uint32_t memo_word(const unsigned char *memo, int length) {
  uint32_t word;
  memcpy(&word, memo + (size_t)length * 4, 4);
  return word;
}

inline void set_memo_bit(unsigned char *memo, int slot, int length) {
  const uint32_t word = memo_word(memo, length) | (1u << slot);
  memcpy(memo + (size_t)length * 4, &word, 4);
}

// Sets a row to nothing reached. Only the first n slots of a row are ever filled, and slot n
// (when there is one) ends the used part of a full row; the slots behind it are never read.
inline void clear_row(brev_arrival *row, int n) {
  const int cleared = std::min(n + 1, BREV_ARRIVALS_PER_ROW);
  memset(row, 0, (size_t)cleared * sizeof(brev_arrival));
  for (int k = 0; k < cleared; k++) row[k].cost = BREV_COST_UNREACHED;
}

// Number of used slots of a row. A row is contiguous and slot n is never used (when the row
// has one), so the used slots are the leading ones among slots 0 to n: a binary search.
inline int count_used(const brev_arrival *row, int n) {
  int lo = 1, hi = std::min(n, BREV_ARRIVALS_PER_ROW);  // slot 0 is used, the answer is in [lo, hi]
  assert(brev_arrival_is_used_v2(&row[0]));
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (brev_arrival_is_used_v2(&row[mid - 1]))
      lo = mid;
    else
      hi = mid - 1;
  }
  assert(lo == n || !brev_arrival_is_used_v2(&row[lo]));
  return lo;
}

template <bool initial, bool forward_insertion>
void parse_block(brev_compressor *compressor, const unsigned char *window, int start, int end,
                 int n) {
  static_assert(!forward_insertion || initial, "forward insertion runs in the initial pass only");
  brev_arrival *const arrivals = compressor->arrivals;
  const int32_t *const run_end = compressor->pos_scratch_a;
  unsigned char *const memo = compressor->aux_4k;
  const int bias = (compressor->flags & BREV_FLAG_RATIO_FIRST) ? 0 : BREV_V2_COMMAND_BIAS;
  // A match step of length 0 or 1 would land in the row being walked: never shorter than 2.
  const int min_match = std::max(compressor->min_match_size, BREV_V2_MIN_MATCH);
  const int long_match = n == 9 ? kLongMatchFew : kLongMatchMany;
  int rep_lengths[BREV_ARRIVALS_PER_ROW];
  brev_literal_prefix_v2 prefix;
  brev_init_literal_prefix_v2(&prefix);

  // Rows are cleared just before the first step into them, while they are about to be used
  // anyway, rather than all at once ahead of the walk. Every row up to `end` is reached.
  int cleared_to = start;
  auto clear_rows_to = [&](int pos) {
    for (; cleared_to < pos; cleared_to++)
      clear_row(arrivals + (size_t)(cleared_to + 1 - start) * kRow, n);
  };

  // The repeat memo only has bits set where a repeat step was refused: clear those words alone.
  int memo_lengths = 0;
  static_assert(kMemoLengths * 4 <= 4096, "the memo fits aux_4k");
  if (initial) memset(memo, 0, (size_t)kMemoLengths * 4);

  for (int i = start; i < end; i++) {
    brev_arrival *const row = arrivals + (size_t)(i - start) * kRow;
    const int num = count_used(row, n);

    // Literal steps.
    brev_arrival *const next_row = row + kRow;
    clear_rows_to(i + 1);
    brev_reset_literal_prefix_v2(&prefix);
    for (int k = 0; k < num; k++) {
      const brev_arrival *src = &row[k];
      brev_arrival cand;
      const int run = src->num_literals + 1;
      cand.cost = (src->cost & BREV_COST_MASK) + brev_literal_step_bits_v2(run, bias);
      cand.rep_offset = src->rep_offset;
      cand.from_slot = (int16_t)(k + 1);
      cand.from_pos = i;
      cand.rep_len = src->rep_len;
      cand.match_len = 0;
      cand.rep_pos = src->rep_pos;
      cand.num_literals = run;
      cand.score = src->score + 1;
      brev_insert_arrival_v2<BREV_STEP_LITERAL_V2, initial, forward_insertion>(next_row, n, i,
                                                                               &cand, &prefix);
    }

    // Repeat steps come with the match entries: a position without any takes literal steps only.
    const brev_match *const list = compressor->match_table + (size_t)(i - start) * kList;
    if (list[0].length == 0) continue;

    // How far each arrival's repeat offset matches from i. The run-end table proves the part
    // that lies inside runs of one byte on both sides.
    int max_rep = 0;
    uint32_t rep_mask = 0;  // slots whose repeat length reaches min_match
    for (int k = 0; k < num; k++) {
      const int rep = row[k].rep_offset;
      int len = 0;
      if (i + 1 < end && rep != 0 && rep < i && window[i] == window[i - rep]) {
        const int limit = std::min(end - i, kMaxRepeatLength);
        const int known = std::min({run_end[i] - i, run_end[i - rep] - (i - rep), limit});
        len = brev_common_length_v2(window + i, window + i - rep, known, limit);
      }
      rep_lengths[k] = len;
      max_rep = std::max(max_rep, len);
      if (len >= min_match) rep_mask |= 1u << k;
    }

    // Every entry of the list drives the repeat steps of its lengths again. In the initial pass
    // the memo remembers the (slot, length) pairs that a cheaper arrival of the same repeat
    // offset refused; in a refinement pass rep_done says up to which length they have run.
    int rep_done = 0;
    if (initial) {
      memset(memo, 0, (size_t)memo_lengths * 4);
      memo_lengths = 0;
    }

    for (size_t e = 0; e < kList; e++) {
      const unsigned word = list[e].length;
      if (word == 0) break;
      const int offset = list[e].offset;
      if (forward_insertion) insert_forward_match(compressor, window, i, offset, start, end, 0);

      int len = (int)(word & BREV_MATCH_LENGTH_MASK);
      if (i + len > end) len = end - i;
      const int offset_bits = brev_v2_offset_bits(offset);
      const int weight = (word & BREV_MATCH_MARK) ? 4 : 3;

      // The cheapest path whose repeat offset is not this offset; on the others this match is a
      // repeat step, weighed below.
      int source = -1;
      for (int k = 0; k < num; k++) {
        if (row[k].rep_offset != offset) {
          source = k;
          break;
        }
      }

      int first_len = min_match, last_len = len;
      if (len >= long_match) {
        first_len = len;
      } else if (len < min_match) {
        last_len = first_len - 1;
      }

      // Slots whose repeat length reaches j, kept as a mask that loses slots as j passes their
      // lengths; reach is the shortest repeat length left in it.
      uint32_t reaching = rep_mask;
      int reach = -1;

      clear_rows_to(i + last_len);
      for (int j = first_len; j <= last_len; j++) {
        brev_arrival *const target = row + (size_t)j * kRow;
        const int length_bits = brev_match_length_bits_v2(j);
        if (source >= 0) {
          const brev_arrival *src = &row[source];
          brev_arrival cand;
          cand.cost = (src->cost & BREV_COST_MASK) + length_bits + offset_bits +
                      (src->num_literals == 0 ? bias : 0);
          cand.rep_offset = (uint16_t)offset;
          cand.from_slot = (int16_t)(source + 1);
          cand.from_pos = i;
          cand.rep_len = (uint16_t)j;
          cand.match_len = (uint16_t)j;
          cand.rep_pos = i;
          cand.num_literals = 0;
          cand.score = src->score + weight;
          brev_insert_arrival_v2<BREV_STEP_MATCH_V2, initial, forward_insertion>(target, n, i,
                                                                                 &cand);
        }

        if (j > max_rep || (!initial && j <= rep_done)) continue;
        if (j > reach) {
          reach = kMemoLengths;
          for (uint32_t m = reaching; m != 0; m &= m - 1) {
            const int k = __builtin_ctz(m);
            if (rep_lengths[k] < j)
              reaching &= ~(1u << k);
            else
              reach = std::min(reach, rep_lengths[k]);
          }
        }
        // In slot order, as the lowest bit comes first.
        uint32_t slots = reaching;
        if (initial) slots &= ~memo_word(memo, j);
        for (; slots != 0; slots &= slots - 1) {
          const int k = __builtin_ctz(slots);
          const brev_arrival *src = &row[k];
          brev_arrival cand;
          cand.cost = (src->cost & BREV_COST_MASK) + length_bits;
          cand.rep_offset = src->rep_offset;
          cand.from_slot = (int16_t)(k + 1);
          cand.from_pos = i;
          cand.rep_len = (uint16_t)j;
          cand.match_len = (uint16_t)j;
          cand.rep_pos = i;
          cand.num_literals = 0;
          cand.score = src->score + 2;
          const int result =
              brev_insert_arrival_v2<BREV_STEP_REPEAT_V2, initial, forward_insertion>(target, n, i,
                                                                                      &cand);
          if (result == BREV_REFUSED_QUICK_V2) break;
          if (initial && result == BREV_REFUSED_CHEAPER_REPEAT_V2) {
            set_memo_bit(memo, k, j);
            memo_lengths = std::max(memo_lengths, j + 1);
          }
        }
        if (!initial && j < kRepDoneLimit) rep_done = j;
      }

      if (len >= kLongEntry && (e + 1 == kList || list[e + 1].length < kLongEntry)) break;
    }
  }
}

}  // namespace

static void optimize_forward(brev_compressor *compressor, const unsigned char *window,
                             brev_match *chosen, int start, int end, int arrivals_per_pos,
                             int initial_pass, int forward_insertion) {
  if (end - start > BREV_BLOCK_SIZE) return;
  // Outside the contract; refused rather than let rows run into each other.
  if (end < start || arrivals_per_pos < 2 || arrivals_per_pos > BREV_ARRIVALS_PER_ROW) return;
  const int n = arrivals_per_pos;
  brev_arrival *const arrivals = compressor->arrivals;

  clear_row(arrivals, n);
  arrivals[0].from_slot = -1;

  if (initial_pass && forward_insertion) {
    memset(compressor->pos_scratch_b, 0, (size_t)(end - start) * sizeof(int32_t));
    parse_block<true, true>(compressor, window, start, end, n);
  } else if (initial_pass) {
    parse_block<true, false>(compressor, window, start, end, n);
  } else {
    parse_block<false, false>(compressor, window, start, end, n);
  }

  const brev_arrival *a = arrivals + (size_t)(end - start) * kRow;
  while (a->from_slot > 0 && a->from_pos >= 0 && a->from_pos < end) {
    assert(a->from_pos >= start);
    brev_match *m = &chosen[a->from_pos - start];
    m->length = a->match_len;
    m->offset = a->match_len != 0 ? a->rep_offset : 0;
    a = arrivals + (size_t)(a->from_pos - start) * kRow + (a->from_slot - 1);
  }
}

namespace {

constexpr int kMaxDepth = 9;
constexpr int kMaxInsertedLength = 1023;

inline brev_match load_visit(const int32_t *cache, int index) {
  brev_match v;
  memcpy(&v, &cache[index], sizeof v);
  return v;
}

inline void store_visit(int32_t *cache, int index, int length, int offset) {
  const brev_match v = {(uint16_t)length, (uint16_t)offset};
  memcpy(&cache[index], &v, sizeof v);
}

}  // namespace

void insert_forward_match(brev_compressor *compressor, const unsigned char *window, int pos,
                          int match_offset, int start, int end, int depth) {
  static_assert(sizeof(brev_match) == sizeof(int32_t), "a visit-cache entry is one brev_match");
  const brev_arrival *const row =
      compressor->arrivals + (size_t)(pos - start) * BREV_ARRIVALS_PER_ROW;
  const int32_t *const run_end = compressor->pos_scratch_a;
  int32_t *const cache = compressor->pos_scratch_b;

  for (int k = 0; k < BREV_ARRIVALS_PER_ROW && brev_arrival_is_used_v2(&row[k]); k++) {
    const brev_arrival *a = &row[k];
    const int rep = a->rep_offset;
    const int match_len = a->rep_len;
    const int match_pos = a->rep_pos;
    if (rep == 0 || rep == match_offset || match_len < 2 || match_offset >= match_pos ||
        match_pos + match_len > end)
      continue;
    assert(match_pos >= start && match_pos < pos);

    brev_match *const list =
        compressor->match_table + (size_t)(match_pos - start) * BREV_MATCHES_PER_POS_V2;
    if (list[BREV_MATCHES_PER_POS_V2 - 1].length != 0) continue;

    const int index = match_pos - start;
    const brev_match visit = load_visit(cache, index);
    if (visit.offset == match_offset && match_len >= visit.length) continue;
    store_visit(cache, index, match_len, match_offset);

    const unsigned char *const here = window + match_pos;
    const unsigned char *const there = here - match_offset;
    if (here[0] != there[0]) continue;
    // Both sides lie in runs of the same byte for this many bytes.
    const int overlap = std::min(run_end[match_pos - match_offset] - (match_pos - match_offset),
                                 run_end[match_pos] - match_pos);
    if (match_len > overlap &&
        memcmp(here + overlap, there + overlap, (size_t)(match_len - overlap)) != 0)
      continue;
    store_visit(cache, index, 0, match_offset);

    int free_entry = -1;
    for (int e = 0; e < BREV_MATCHES_PER_POS_V2; e++) {
      if (list[e].length <= 1) {
        free_entry = e;
        break;
      }
      if (list[e].offset == match_offset) break;
    }
    if (free_entry < 0) continue;

    const int limit = std::min(end - match_pos, kMaxInsertedLength);
    const int known = std::min(std::max(match_len, overlap), limit);
    const int length = brev_common_length_v2(here, there, known, limit);
    assert(length >= 2 && length <= kMaxInsertedLength);
    list[free_entry].length = (uint16_t)length;
    list[free_entry].offset = (uint16_t)match_offset;

    if (depth != kMaxDepth)
      insert_forward_match(compressor, window, match_pos, match_offset, start, end, depth + 1);
  }
}

}  // namespace brev_reference

void brev_reference_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window,
                                        brev_match *chosen, int start, int end,
                                        int arrivals_per_pos, int initial_pass,
                                        int forward_insertion) {
  brev_reference::optimize_forward(compressor, window, chosen, start, end, arrivals_per_pos,
                                   initial_pass, forward_insertion);
}
