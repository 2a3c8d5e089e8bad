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
#include "brev_tuning_v2.h"

namespace {

// The repeat memo: one 32-bit word per repeat length, bit k for slot k, so that the slots still
// to try at a length are one mask. 1024 lengths x 32 slots fill the 4 KiB table exactly.
constexpr int kMemoLengths = 1024;
static_assert(BREV_V2_MEASURE_CAP < kMemoLengths, "every repeat length has its memo word");
static_assert(kMemoLengths * 4 <= 4096, "the memo fits aux_4k");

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

// Past the long-match limit an entry is tried at its full length only; below the minimum match
// it is not tried at all (its lengths still drive the repeat steps). Gives [first, last], empty
// when first > last.
inline void lengths_to_try(int len, int min_match, int long_match, int *first, int *last) {
  *first = min_match;
  *last = len;
  if (len >= long_match) {
    *first = len;
  } else if (len < min_match) {
    *last = min_match - 1;
  }
}

// After an entry of the measuring cap or more (its length cut at the block's end) the list is
// read on only while the next entry's whole length word is as long.
inline bool list_is_cut_after(const brev_match *list, size_t e, int len) {
  return len >= BREV_V2_MEASURE_CAP && (e + 1 == kList || list[e + 1].length < BREV_V2_MEASURE_CAP);
}

// The cheapest arrival whose repeat offset is not `offset`, or -1: on the others a match at this
// offset is a repeat step.
inline int match_source(const brev_arrival *row, int num, int offset) {
  for (int k = 0; k < num; k++)
    if (row[k].rep_offset != offset) return k;
  return -1;
}

// One parse of a block: the walk over its positions in one mode.
template <bool initial, bool forward_insertion>
class BlockParse {
  static_assert(!forward_insertion || initial, "forward insertion runs in the initial pass only");

 public:
  BlockParse(brev_compressor *compressor, const unsigned char *window, int start, int end, int n)
      : compressor_(compressor),
        window_(window),
        arrivals_(compressor->arrivals),
        run_end_(compressor->pos_scratch_a),
        memo_(compressor->aux_4k),
        start_(start),
        end_(end),
        n_(n),
        bias_((compressor->flags & BREV_FLAG_RATIO_FIRST) ? 0 : BREV_V2_COMMAND_BIAS),
        // A match step of length 0 or 1 would land in the row being walked: never below 2.
        min_match_(std::max(compressor->min_match_size, BREV_V2_MIN_MATCH)),
        long_match_(n == BREV_V2_ARRIVALS_FULL_BLOCK ? BREV_V2_LONG_MATCH_FULL_BLOCK
                                                     : BREV_V2_LONG_MATCH),
        cleared_to_(start) {
    brev_init_literal_prefix_v2(&prefix_);
    if (initial) memset(memo_, 0, (size_t)kMemoLengths * 4);
  }

  void run() {
    for (int i = start_; i < end_; i++) step_position(i);
  }

 private:
  brev_arrival *row_of(int pos) const { return arrivals_ + (size_t)(pos - start_) * kRow; }

  // Rows are cleared just before the first step into them, while they are about to be used
  // anyway, rather than all at once ahead of the walk. Every row up to `end` is reached.
  void clear_rows_to(int pos) {
    for (; cleared_to_ < pos; cleared_to_++) clear_row(row_of(cleared_to_ + 1), n_);
  }

  void step_position(int i) {
    brev_arrival *const row = row_of(i);
    const int num = count_used(row, n_);
    take_literal_steps(i, row, num);

    // Repeat steps come with the match entries: a position without any takes literal steps only.
    const brev_match *const list = compressor_->match_table + (size_t)(i - start_) * kList;
    if (list[0].length == 0) return;
    measure_repeat_lengths(i, row, num);

    // Every entry of the list drives the repeat steps of its lengths again. In the initial pass
    // the memo remembers the (slot, length) pairs that a cheaper arrival of the same repeat
    // offset refused; in a refinement pass rep_done_ says up to which length they have run.
    rep_done_ = 0;
    if (initial) {
      memset(memo_, 0, (size_t)memo_lengths_ * 4);
      memo_lengths_ = 0;
    }
    for (size_t e = 0; e < kList; e++) {
      const unsigned word = list[e].length;
      if (word == 0) break;
      const int offset = list[e].offset;
      if (forward_insertion)
        brev_insert_forward_match_v2(compressor_, window_, i, offset, start_, end_, 0);
      int len = (int)(word & BREV_MATCH_LENGTH_MASK);
      if (i + len > end_) len = end_ - i;
      take_entry_steps(i, row, num, offset, len, (word & BREV_MATCH_MARK) ? 4 : 3);
      if (list_is_cut_after(list, e, len)) break;
    }
  }

  void take_literal_steps(int i, const brev_arrival *row, int num) {
    brev_arrival *const next_row = row_of(i + 1);
    clear_rows_to(i + 1);
    brev_reset_literal_prefix_v2(&prefix_);
    for (int k = 0; k < num; k++) {
      const brev_arrival *src = &row[k];
      brev_arrival cand;
      const int run = src->num_literals + 1;
      cand.cost = (src->cost & BREV_COST_MASK) + brev_literal_step_bits_v2(run, bias_);
      cand.rep_offset = src->rep_offset;
      cand.from_slot = (int16_t)(k + 1);
      cand.from_pos = i;
      cand.rep_len = src->rep_len;
      cand.match_len = 0;
      cand.rep_pos = src->rep_pos;
      cand.num_literals = run;
      cand.score = src->score + 1;
      brev_insert_arrival_v2<BREV_STEP_LITERAL_V2, initial, forward_insertion>(next_row, n_, i,
                                                                               &cand, &prefix_);
    }
  }

  // How far each arrival's repeat offset matches from i. The run-end table proves the part that
  // lies inside runs of one byte on both sides.
  void measure_repeat_lengths(int i, const brev_arrival *row, int num) {
    max_rep_ = 0;
    rep_mask_ = 0;
    for (int k = 0; k < num; k++) {
      const int rep = row[k].rep_offset;
      int len = 0;
      if (i + 1 < end_ && rep != 0 && rep < i && window_[i] == window_[i - rep]) {
        const int limit = std::min(end_ - i, BREV_V2_MEASURE_CAP);
        const int known = std::min({run_end_[i] - i, run_end_[i - rep] - (i - rep), limit});
        len = brev_common_length_v2(window_ + i, window_ + i - rep, known, limit);
      }
      rep_lengths_[k] = len;
      max_rep_ = std::max(max_rep_, len);
      if (len >= min_match_) rep_mask_ |= 1u << k;
    }
  }

  // The match steps of one list entry, and the repeat steps of the lengths it reaches.
  void take_entry_steps(int i, const brev_arrival *row, int num, int offset, int len, int weight) {
    const int offset_bits = brev_v2_offset_bits(offset);
    const int source = match_source(row, num, offset);
    int first_len, last_len;
    lengths_to_try(len, min_match_, long_match_, &first_len, &last_len);

    // Slots whose repeat length reaches j, kept as a mask that loses slots as j passes their
    // lengths; reach is the shortest repeat length left in it.
    uint32_t reaching = rep_mask_;
    int reach = -1;

    clear_rows_to(i + last_len);
    for (int j = first_len; j <= last_len; j++) {
      brev_arrival *const target = row_of(i + j);
      const int length_bits = brev_match_length_bits_v2(j);
      if (source >= 0)
        take_match_step(i, row, source, target, j, length_bits + offset_bits, offset, weight);
      if (j > max_rep_ || (!initial && j <= rep_done_)) continue;
      if (j > reach) {
        reach = kMemoLengths;
        for (uint32_t m = reaching; m != 0; m &= m - 1) {
          const int k = __builtin_ctz(m);
          if (rep_lengths_[k] < j)
            reaching &= ~(1u << k);
          else
            reach = std::min(reach, rep_lengths_[k]);
        }
      }
      take_repeat_steps(i, row, target, j, length_bits, reaching);
      if (!initial && j < BREV_V2_REP_DONE_LIMIT) rep_done_ = j;
    }
  }

  void take_match_step(int i, const brev_arrival *row, int source, brev_arrival *target, int j,
                       int bits, int offset, int weight) {
    const brev_arrival *src = &row[source];
    brev_arrival cand;
    cand.cost = (src->cost & BREV_COST_MASK) + bits + (src->num_literals == 0 ? bias_ : 0);
    cand.rep_offset = (uint16_t)offset;
    cand.from_slot = (int16_t)(source + 1);
    cand.from_pos = i;
    cand.rep_len = (uint16_t)j;
    cand.match_len = (uint16_t)j;
    cand.rep_pos = i;
    cand.num_literals = 0;
    cand.score = src->score + weight;
    brev_insert_arrival_v2<BREV_STEP_MATCH_V2, initial, forward_insertion>(target, n_, i, &cand);
  }

  // The repeat steps of length j from the slots that reach it, in slot order (the lowest bit
  // comes first). The first one that the row's last slot refuses ends them.
  void take_repeat_steps(int i, const brev_arrival *row, brev_arrival *target, int j,
                         int length_bits, uint32_t reaching) {
    uint32_t slots = reaching;
    if (initial) slots &= ~memo_word(memo_, j);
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
      const int result = brev_insert_arrival_v2<BREV_STEP_REPEAT_V2, initial, forward_insertion>(
          target, n_, i, &cand);
      if (result == BREV_REFUSED_QUICK_V2) break;
      if (initial && result == BREV_REFUSED_CHEAPER_REPEAT_V2) {
        set_memo_bit(memo_, k, j);
        memo_lengths_ = std::max(memo_lengths_, j + 1);
      }
    }
  }

  brev_compressor *const compressor_;
  const unsigned char *const window_;
  brev_arrival *const arrivals_;
  const int32_t *const run_end_;
  unsigned char *const memo_;
  const int start_, end_, n_;
  const int bias_;
  const int min_match_;
  const int long_match_;
  int cleared_to_;
  // The memo only has bits set where a repeat step was refused: only those words are cleared.
  int memo_lengths_ = 0;
  int rep_done_ = 0;
  int max_rep_ = 0;
  uint32_t rep_mask_ = 0;  // slots whose repeat length reaches min_match_
  int rep_lengths_[BREV_ARRIVALS_PER_ROW];
  brev_literal_prefix_v2 prefix_;
};

// Follows the cheapest arrival of row `end` back to the start arrival, writing each step where
// it begins.
void trace_back(const brev_arrival *arrivals, brev_match *chosen, int start, int end) {
  const brev_arrival *a = arrivals + (size_t)(end - start) * kRow;
  while (a->from_slot > 0 && a->from_pos >= 0 && a->from_pos < end) {
    assert(a->from_pos >= start);
    brev_match *m = &chosen[a->from_pos - start];
    m->length = a->match_len;
    m->offset = a->match_len != 0 ? a->rep_offset : 0;
    a = arrivals + (size_t)(a->from_pos - start) * kRow + (a->from_slot - 1);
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
  clear_row(compressor->arrivals, n);
  compressor->arrivals[0].from_slot = -1;

  if (initial_pass && forward_insertion) {
    memset(compressor->pos_scratch_b, 0, (size_t)(end - start) * sizeof(int32_t));
    BlockParse<true, true>(compressor, window, start, end, n).run();
  } else if (initial_pass) {
    BlockParse<true, false>(compressor, window, start, end, n).run();
  } else {
    BlockParse<false, false>(compressor, window, start, end, n).run();
  }
  trace_back(compressor->arrivals, chosen, start, end);
}
