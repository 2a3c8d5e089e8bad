// The format-2 forward arrival parser: finds the command sequence of least estimated size for
// one block, given the candidate matches of every position.
//
// Arrival rows. The parser walks the block front to back. Row p of `arrivals` (index p - start,
// 32 slots, the first `arrivals_per_pos` of them used) holds the cheapest paths found so far
// that end at position p. Each arrival remembers the step that reached it (from_pos, from_slot,
// match_len), the repeat offset that its path carries and where its last match began (rep_offset,
// rep_pos, rep_len), the literal run in progress and a tie-break score. A row is kept:
//   - contiguous: the first slot whose from_slot is 0 ends it;
//   - sorted by cost, cheapest first; equal costs are ordered by score in a refinement pass
//     (lowest first, then oldest first) and newest first in the initial pass;
//   - as far as possible one arrival per repeat offset, so that a later match at a path's own
//     repeat offset (which costs no offset bits) can be taken from a path that is not the
//     cheapest one.
// When the walk reaches row p, nothing can arrive there any more: every step goes forward. So
// the row is final, and the parser extends every arrival of it by a literal step into row p + 1
// and by the match and repeat steps of p's candidates into later rows.
//
// Cost model, in bits, after the layout sizes: a literal step costs 8 bits plus whatever its run
// adds to the literal-run extension; a match step of length j costs e(j) (token and match-length
// extension) plus its offset field; a repeat step costs e(j) alone. A command bias of 3 bits
// (none with BREV_FLAG_RATIO_FIRST) is charged to a literal or match step that starts a command,
// so equal-size paths with fewer commands win. The last command, which holds literals only, is
// charged no token and no end marker: every path pays them alike. Costs are kept in the low 30
// bits; bit 30 marks an unreached slot, which so compares as dearer than any path.
//
// Trace-back. The cheapest arrival of row `end` is followed back through from_pos/from_slot to
// the start arrival (from_slot -1); at each from_pos the step is written into `chosen`: a
// literal as length 0, a match or repeat step as its length and offset. Positions inside a match
// keep what the caller left there (the caller clears the array).
#include <assert.h>
#include <string.h>

#include <algorithm>

#include "brev_compress_internal.h"
#include "brev_parse_v2_internal.h"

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
      if (forward_insertion)
        brev_insert_forward_match_v2(compressor, window, i, offset, start, end, 0);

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

extern "C" void brev_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window,
                                         brev_match *chosen, int start, int end,
                                         int arrivals_per_pos, int initial_pass,
                                         int forward_insertion) {
  if (end - start > BREV_MAX_BLOCK) return;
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
