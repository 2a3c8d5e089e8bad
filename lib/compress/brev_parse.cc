// The format-2 forward arrival parser: finds the command sequence of least estimated size for
// one block, given the candidate matches of every position.
//
// Arrival rows. The parser walks the block front to back. Row p of `arrivals` (index p - start,
// 32 or 10 slots, see brev_arrival_row_v2; the first `arrivals_per_pos` of them used) holds the
// cheapest paths found so far that end at position p. Each arrival remembers the step that reached
// it (from_pos, from_slot, match_len), the repeat offset that its path carries and where its last
// match began (rep_offset, rep_pos, rep_len), the literal run in progress and a tie-break score. A
// row is kept:
//   - contiguous: the first unused slot ends it;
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
// so equal-size paths with fewer commands win (from level 7 on, none either). The last command,
// which holds literals only, is charged no token and no end marker: every path pays them alike.
// Costs are kept in the low 30 bits; bit 30 marks an unreached slot, which so compares as dearer
// than any path.
//
// Trace-back. The cheapest arrival of row `end` is followed back through from_pos/from_slot to
// the start arrival (from_slot -1); at each from_pos the step is written into `chosen`: a
// literal as length 0, a match or repeat step as its length and offset. Positions inside a match
// keep what the caller left there (the caller clears the array).
#include <assert.h>
#include <string.h>

#include <algorithm>

#include "compress/brev_compress_internal.h"
#include "compress/brev_parse_internal.h"
#include "compress/brev_tuning.h"
#include "compress/brev_z80_speed.h"

namespace {

// The repeat memo: one 32-bit word per repeat length, bit k for slot k, so that the slots still
// to try at a length are one mask. 1024 lengths x 32 slots fill the 4 KiB table exactly.
constexpr int kMemoLengths = 1024;
static_assert(BREV_V2_MEASURE_CAP < kMemoLengths, "every repeat length has its memo word");
static_assert(kMemoLengths * 4 <= 4096, "the memo fits aux_4k");

constexpr size_t kList = BREV_MATCHES_PER_POS_V2;
using arrival_tail = brev_arrival_tail_v2;

inline uint32_t memo_word(const unsigned char *memo, int length) {
  uint32_t word;
  memcpy(&word, memo + (size_t)length * 4, 4);
  return word;
}

inline void add_memo_bits(unsigned char *memo, int length, uint32_t slots) {
  const uint32_t word = memo_word(memo, length) | slots;
  memcpy(memo + (size_t)length * 4, &word, 4);
}

// Sets a row to nothing reached. Only the first n slots of a row are ever filled, and slot n
// (when there is one) ends the used part of a full row for the forward insertion, which reads
// rows without knowing n; the slots behind it are never read.
template <int lanes>
inline void clear_row(brev_arrival_row_v2<lanes> *row, int n) {
  const int cleared = std::min(n + 1, lanes);
  for (int k = 0; k < cleared; k++) row->cost[k] = BREV_COST_UNREACHED;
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

// brev_literal_step_bits_v2 without the command bias, for each run length up to kLongRun; every
// longer run costs the same as kLongRun. A position's literal steps price up to 32 runs of
// different lengths, where one load beats the function's four compares.
constexpr int kLongRun = 257;
struct literal_bits_table {
  uint8_t bits[kLongRun + 1];
  constexpr literal_bits_table() : bits() {
    for (int run = 0; run <= kLongRun; run++)
      bits[run] = (uint8_t)brev_literal_step_bits_v2(run, 0);
  }
};
constexpr literal_bits_table kLiteralBits;

// A run's price grows only where the writer switches the form of its extension, by what the new
// form adds: a nibble at BREV_V2_LITERALS_NIBBLE_MIN, a byte at BREV_V2_LITERALS_BYTE_MIN, 16 bits
// past BREV_V2_LITERALS_BYTE_MAX (the writer's bands, brev_block.cc). kLongRun lies past the
// last of them, so the table's last entry stands for every longer run.
constexpr int literal_bits_expected(int run) {
  return BREV_V2_LITERAL_BITS + (run == BREV_V2_LITERALS_NIBBLE_MIN     ? BREV_V2_NIBBLE_BITS
                                 : run == BREV_V2_LITERALS_BYTE_MIN     ? BREV_V2_BYTE_BITS
                                 : run == BREV_V2_LITERALS_BYTE_MAX + 1 ? BREV_V2_WORD_BITS
                                                                        : 0);
}
// Every run up to one past the table, and the longest: past the last band the price is the same
// for every run (a check of all 65,535 would pass compilers' limits on constant evaluation).
constexpr bool literal_bits_follow_the_bands() {
  for (int run = 1; run <= kLongRun + 1; run++) {
    const int table_run = run < kLongRun ? run : kLongRun;
    if (brev_literal_step_bits_v2(run, 0) != literal_bits_expected(run) ||
        kLiteralBits.bits[table_run] != literal_bits_expected(run)) {
      return false;
    }
  }
  return brev_literal_step_bits_v2(BREV_V2_MAX_COUNT, 0) ==
         literal_bits_expected(BREV_V2_MAX_COUNT);
}
static_assert(literal_bits_follow_the_bands(), "literal prices follow the writer's bands");

// One parse of a block: the walk over its positions in one mode. `lanes` is the row layout: 10
// for a full block's few arrivals, else 32 (see brev_arrival_row_v2).
template <bool initial, bool forward_insertion, int lanes>
class block_parse {
  static_assert(!forward_insertion || initial, "forward insertion runs in the initial pass only");
  using arrival_row = brev_arrival_row_v2<lanes>;

 public:
  block_parse(brev_compressor *compressor, const unsigned char *window, int start, int end, int n)
      : compressor_(compressor),
        window_(window),
        rows_(brev_arrival_row_at_v2<lanes>(compressor->arrivals, 0)),
        run_end_(brev_run_end_table(compressor)),
        memo_(brev_repeat_memo(compressor)),
        start_(start),
        end_(end),
        n_(n),
        slots_(brev_slots_below_v2(n)),
        bias_((compressor->flags & BREV_FLAG_RATIO_FIRST) || brev_level_of(compressor->flags) >= 7
                  ? 0
                  : BREV_V2_COMMAND_BIAS),
        first_literal_bits_(brev_literal_step_bits_v2(1, bias_)),
        // A match step of length 0 or 1 would land in the row being walked: never below 2.
        min_match_(std::max(compressor->min_match_size, BREV_V2_MIN_MATCH)),
        long_match_(n == BREV_V2_ARRIVALS_FULL_BLOCK ? BREV_V2_LONG_MATCH_FULL_BLOCK
                                                     : BREV_V2_LONG_MATCH),
        cleared_to_(start) {
    if (initial) memset(memo_, 0, (size_t)kMemoLengths * 4);
    memset(seen_, 0xff, sizeof seen_);
    brev_z80_speed_init_v2(&speed_, compressor->flags);
  }

  void run() {
    for (int i = start_; i < end_; i++) step_position(i);
  }

 private:
  arrival_row *row_of(int pos) const { return rows_ + (pos - start_); }

  template <int kind, class Fill>
  int insert(arrival_row *target, int i, int32_t cost, int32_t score, unsigned rep,
             const Fill &fill) {
    assert(score <= 2 * (target - rows_));
    return brev_insert_arrival_v2<kind, initial, forward_insertion, lanes, true>(
        target, n_, i, cost, score, rep, fill);
  }

  // Rows are cleared just before the first step into them, while they are about to be used
  // anyway, rather than all at once ahead of the walk. Every row up to `end` is reached.
  void clear_rows_to(int pos) {
    for (; cleared_to_ < pos; cleared_to_++) clear_row(row_of(cleared_to_ + 1), n_);
  }

  // Number of used slots: the used slots lead the row. The block's first row holds the start
  // arrival alone.
  int count_used(int i, const arrival_row *row) const {
    if (i == start_) return 1;
    if constexpr (lanes != 32) {
      int used = 0;
      while (used < n_ && row->cost[used] != BREV_COST_UNREACHED) used++;
      return used;
    } else {
      const uint32_t unused =
          ~brev_cost_below_mask_v2<lanes>(row->cost, BREV_COST_UNREACHED) | ~slots_;
      return unused != 0 ? __builtin_ctz(unused) : BREV_ARRIVALS_PER_ROW;
    }
  }

  void step_position(int i) {
    arrival_row *const row = row_of(i);
    const int num = count_used(i, row);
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

  // The literal steps of i, each with the outcome that brev_insert_arrival_v2 would give it.
  // All of them go to the next row, and two facts make most of them cheap:
  //   - A candidate whose repeat offset is on no arrival of the next row (as it stood before
  //     these steps) and on no earlier literal candidate can meet no slot with its offset: no
  //     refusal by offset and no dearer slot of its offset to drop. It only needs its place by
  //     cost, and the first free slot is the one to give up. Offsets already met are marked in
  //     a small table tagged with the position; a false mark only sends a candidate the long way.
  //   - The candidates come nearly in order of cost: once one has gone in at slot `last`, every
  //     slot up to `last` costs no more than it, so a dearer candidate looks for its place
  //     behind `last`. Most of them are dearer than every arrival of the row, and then their
  //     place is the first free slot.
  void take_literal_steps(int i, const arrival_row *row, int num) {
    arrival_row *const t = row_of(i + 1);
    clear_rows_to(i + 1);
    const int n = n_;
    const uint32_t tag = (uint32_t)i;
    int used = count_used(i + 1, t);
    for (int k = 0; k < used; k++) seen_[offset_hash(t->rep_offset[k])] = tag;

    // Every slot up to last costs no more than last_cost, and those from tie_start on cost
    // exactly that.
    int last = -1;
    int tie_start = 0;
    int32_t last_cost = 0, last_score = 0;
    for (int k = 0; k < num; k++) {
      const unsigned rep = row->rep_offset[k];
      uint32_t &mark = seen_[offset_hash(rep)];
      const bool plain = mark != tag;
      mark = tag;
      const int run = row->tail[k].num_literals + 1;
      const int32_t cost =
          (row->cost[k] & BREV_COST_MASK) +
          (run == 1 ? first_literal_bits_ : kLiteralBits.bits[std::min(run, kLongRun)]) +
          speed_.literal[std::min(run, kLongRun)];
      const int32_t score = row->tail[k].score + 1;
      if (t->cost[n - 1] < cost) continue;  // the quick test

      auto write = [&](int x) {
        t->cost[x] = cost;
        t->rep_offset[x] = (uint16_t)rep;
        arrival_tail &a = t->tail[x];
        a.from_slot = (int16_t)(k + 1);
        a.rep_len = row->tail[k].rep_len;
        a.match_len = 0;
        a.from_pos = i;
        a.rep_pos = row->tail[k].rep_pos;
        a.num_literals = run;
        a.score = score;
      };
      if (plain && used < n && (used == 0 || t->cost[used - 1] < cost)) {
        // Dearer than every arrival: it goes into the first free slot.
        write(used);
        last = tie_start = used++;
        last_cost = cost;
        last_score = score;
        continue;
      }

      int x, z, ties = 0;
      if (plain) {
        // In a refinement pass a tie of no lower score than the last one goes behind it.
        const bool behind_last = !initial && last >= 0 && cost == last_cost && score >= last_score;
        x = 0;
        if (behind_last) {
          x = last + 1;
          if (x == n) continue;  // as far as the full walk would have gone
        } else if (last >= 0 && cost >= last_cost)
          x = cost > last_cost ? last + 1 : tie_start;
        while (t->cost[x] < cost) x++;
        ties = behind_last ? tie_start : x;

        while (x < n && t->cost[x] == cost && !better_on_tie(score, t->tail[x].score)) x++;
        if (x == n) continue;
        z = used <= n - 2 ? used : n - 1;
      } else {
        x = literal_place(t, cost, score, rep, &ties);
        if (x < 0) continue;
        z = x;
        while (z <= n - 2 && z < used && t->rep_offset[z] != rep) z++;
        if (z > n - 2) z = n - 1;
      }
      assert(x <= z && x <= used);
      if (z >= used) used++;
      brev_make_room_v2(t, x, z);
      write(x);
      if (x > last) {
        last = x;
        last_cost = cost;
        last_score = score;
        tie_start = ties;
      } else {
        last = -1;  // rare: a cheaper candidate came late
      }
    }
  }

  static int offset_hash(unsigned offset) { return (int)((offset * 0x9E3779B1u) >> 22); }

  // Equal costs: in a refinement pass the lower score first, then the older; in the initial
  // pass the newer first, unless its score is far higher, which a parse never sees: a step adds
  // at most 2 to the score for every byte it covers (4 for a match of at least 2 bytes, 1 for a
  // literal), so scores in row p are at most 2 (p - start), never above the margin for a block,
  // while every arrival but the start's has a score of at least 1.
  static bool better_on_tie(int32_t score, int32_t slot_score) {
    static_assert(2 * BREV_BLOCK_SIZE <= BREV_V2_INITIAL_TIE_MARGIN,
                  "the margin outruns any score");
    if (initial) return true;
    return score < slot_score;
  }

  // The slot that a literal candidate takes in row t by the full rules, or -1 when it is
  // refused (a slot as cheap or cheaper carries its offset, or the row has no place for it).
  int literal_place(const arrival_row *t, int32_t cost, int32_t score, unsigned rep,
                    int *ties) const {
    const int n = n_;
    int x = 0;
    for (; t->cost[x] < cost; x++)
      if (t->rep_offset[x] == rep) return -1;
    *ties = x;
    for (; x < n && t->cost[x] == cost && !better_on_tie(score, t->tail[x].score); x++)
      if (t->rep_offset[x] == rep) return -1;
    if (x == n) return -1;
    for (int y = x; y < n && t->cost[y] == cost; y++)
      if (t->rep_offset[y] == rep) return -1;
    return x;
  }

  // How far each arrival's repeat offset matches from i. Most offsets fail on the first byte,
  // so that test is made for all slots without branches, and only the slots that pass it are
  // measured; the run-end table proves the part that lies inside runs of one byte on both
  // sides. Only the slots that reach min_match_ take repeat steps, so max_rep_ is taken over
  // them.
  void measure_repeat_lengths(int i, const arrival_row *row, int num) {
    max_rep_ = 0;
    rep_mask_ = 0;
    if (i + 1 >= end_) return;
    const unsigned char here = window_[i];
    uint32_t first_byte_equal = 0;
    for (int k = 0; k < num; k++) {
      const unsigned rep = row->rep_offset[k];
      const bool inside = (rep != 0) & (rep < (unsigned)i);
      const int back = inside ? i - (int)rep : i;
      first_byte_equal |= (uint32_t)(inside & (window_[back] == here)) << k;
    }
    const int limit = std::min(end_ - i, BREV_V2_MEASURE_CAP);
    const int run_here = run_end_[i] - i;
    for (uint32_t m = first_byte_equal; m != 0; m &= m - 1) {
      const int k = __builtin_ctz(m);
      const int back = i - (int)row->rep_offset[k];
      const int known = std::min({run_here, run_end_[back] - back, limit});
      const int len = brev_common_length_v2(window_ + i, window_ + back, known, limit);
      rep_lengths_[k] = len;
      if (len >= min_match_) {
        rep_mask_ |= 1u << k;
        max_rep_ = std::max(max_rep_, len);
        // The repeat steps read these many times over, while they write rows ahead.
        slot_cost_[k] = (row->cost[k] & BREV_COST_MASK) + speed_.offset[4] +
                        (row->tail[k].num_literals == 0 ? speed_.command : 0);
        slot_score_[k] = row->tail[k].score;
      }
    }
  }

  // The cheapest arrival whose repeat offset is not `offset`, or -1: on the others a match at
  // this offset is a repeat step.
  int match_source(const arrival_row *row, int num, int offset) const {
    for (int k = 0; k < num; k++)
      if (row->rep_offset[k] != offset) return k;
    return -1;
  }

  // The match steps of one list entry, and the repeat steps of the lengths it reaches.
  void take_entry_steps(int i, const arrival_row *row, int num, int offset, int len, int weight) {
    const int offset_bits = brev_v2_offset_bits(offset);
    const int source = match_source(row, num, offset);
    int first_len, last_len;
    lengths_to_try(len, min_match_, long_match_, &first_len, &last_len);

    // Slots whose repeat length reaches j, kept as a mask that loses slots as j passes their
    // lengths; reach is the shortest repeat length left in it.
    uint32_t reaching = rep_mask_;
    int reach = -1;

    // What a match step's cost and score owe to its source, the same for every length.
    int32_t match_cost = 0, match_score = 0;
    if (source >= 0) {
      match_cost = (row->cost[source] & BREV_COST_MASK) + offset_bits +
                   (row->tail[source].num_literals == 0 ? bias_ + speed_.command : 0) +
                   speed_.offset[brev_z80_speed_form_v2(offset)];
      match_score = row->tail[source].score + weight;
    }

    clear_rows_to(i + last_len);
    // e(j) only changes where the match-length field grows.
    int length_bits = 0, next_band = first_len;
    for (int j = first_len; j <= last_len; j++) {
      arrival_row *const target = row_of(i + j);
      if (speed_.on) {
        length_bits = brev_match_length_bits_v2(j) + speed_.length_price(j);
        next_band = j + 1;
      } else if (j == next_band) {
        length_bits = brev_match_length_bits_v2(j);
        next_band = j < BREV_V2_MATCH_NIBBLE_MIN  ? BREV_V2_MATCH_NIBBLE_MIN
                    : j < BREV_V2_MATCH_BYTE_MIN  ? BREV_V2_MATCH_BYTE_MIN
                    : j <= BREV_V2_MATCH_BYTE_MAX ? BREV_V2_MATCH_BYTE_MAX + 1
                                                  : last_len + 1;
      }
      if (source >= 0)
        take_match_step(i, source, target, j, match_cost + length_bits, match_score, offset);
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

  void take_match_step(int i, int source, arrival_row *target, int j, int32_t cost, int32_t score,
                       int offset) {
    insert<BREV_STEP_MATCH_V2>(target, i, cost, score, (unsigned)offset,
                               [&](arrival_tail &t) { fill_step(t, source, i, j, score); });
  }

  // The rest of an arrival that a match or repeat step of length j from slot `source` of row i
  // brings: a new last match begins at i, no literals pending.
  static void fill_step(arrival_tail &t, int source, int i, int j, int32_t score) {
    t.from_slot = (int16_t)(source + 1);
    t.rep_len = (uint16_t)j;
    t.match_len = (uint16_t)j;
    t.from_pos = i;
    t.rep_pos = i;
    t.num_literals = 0;
    t.score = score;
  }

  // The repeat steps of length j from the slots that reach it, in slot order (the lowest bit
  // comes first). The first one that the row's last slot refuses ends them.
  void take_repeat_steps(int i, const arrival_row *row, arrival_row *target, int j, int length_bits,
                         uint32_t reaching) {
    uint32_t slots = reaching;
    if (initial) slots &= ~memo_word(memo_, j);
    uint32_t cheaper_refused = 0;  // memo bits of this length, written once at the end
    for (; slots != 0; slots &= slots - 1) {
      const int k = __builtin_ctz(slots);
      const int32_t cost = slot_cost_[k] + length_bits;
      const int32_t score = slot_score_[k] + 2;
      const int result =
          insert<BREV_STEP_REPEAT_V2>(target, i, cost, score, row->rep_offset[k],
                                      [&](arrival_tail &t) { fill_step(t, k, i, j, score); });
      if (result == BREV_REFUSED_QUICK_V2) break;
      if (result == BREV_REFUSED_CHEAPER_REPEAT_V2) cheaper_refused |= 1u << k;
    }
    if (initial && cheaper_refused != 0) {
      add_memo_bits(memo_, j, cheaper_refused);
      memo_lengths_ = std::max(memo_lengths_, j + 1);
    }
  }

  brev_compressor *const compressor_;
  const unsigned char *const window_;
  arrival_row *const rows_;
  const int32_t *const run_end_;
  unsigned char *const memo_;
  const int start_, end_, n_;
  const uint32_t slots_;
  const int bias_;
  const int first_literal_bits_;
  const int min_match_;
  const int long_match_;
  int cleared_to_;
  // The memo only has bits set where a repeat step was refused: only those words are cleared.
  int memo_lengths_ = 0;
  int rep_done_ = 0;
  int max_rep_ = 0;
  uint32_t rep_mask_ = 0;  // slots whose repeat length reaches min_match_
  int rep_lengths_[BREV_ARRIVALS_PER_ROW];
  // Masked costs and scores of the slots of the row being walked that take repeat steps.
  int32_t slot_cost_[BREV_ARRIVALS_PER_ROW];
  int32_t slot_score_[BREV_ARRIVALS_PER_ROW];
  // Offsets met by the literal steps of a position, tagged with the position (offset_hash).
  uint32_t seen_[1024];
  // What the chosen Z80 depacker spends, in bits (all 0 unless BREV_FLAG_Z80_SPEED asks).
  brev_z80_speed_v2 speed_;
};

// Follows the cheapest arrival of row `end` back to the start arrival, writing each step where
// it begins.
template <int lanes>
void trace_back(const brev_arrival_row_v2<lanes> *rows, brev_match *chosen, int start, int end) {
  const brev_arrival_row_v2<lanes> *row = rows + (end - start);
  arrival_tail a = row->tail[0];
  uint16_t rep = row->rep_offset[0];
  while (a.from_slot > 0 && a.from_pos >= 0 && a.from_pos < end) {
    assert(a.from_pos >= start);
    brev_match *m = &chosen[a.from_pos - start];
    m->length = a.match_len;
    m->offset = a.match_len != 0 ? rep : 0;
    row = rows + (a.from_pos - start);
    rep = row->rep_offset[a.from_slot - 1];
    a = row->tail[a.from_slot - 1];
  }
}

template <bool initial, bool forward_insertion, int lanes>
void run_parse(brev_compressor *compressor, const unsigned char *window, brev_match *chosen,
               int start, int end, int n) {
  brev_arrival_row_v2<lanes> *const rows = brev_arrival_row_at_v2<lanes>(compressor->arrivals, 0);
  clear_row(rows, n);
  arrival_tail &first = rows[0].tail[0];
  first.from_slot = -1;
  first.rep_len = 0;
  first.match_len = 0;
  first.from_pos = 0;
  first.rep_pos = 0;
  first.num_literals = 0;
  first.score = 0;
  rows[0].rep_offset[0] = 0;
  block_parse<initial, forward_insertion, lanes>(compressor, window, start, end, n).run();
  trace_back(rows, chosen, start, end);
}

}  // namespace

extern "C" void brev_optimize_forward_v2(brev_compressor *compressor, const unsigned char *window,
                                         brev_match *chosen, int start, int end,
                                         int arrivals_per_pos, int initial_pass,
                                         int forward_insertion) {
  if (end - start > BREV_BLOCK_SIZE) return;
  // Outside the contract; refused rather than let rows run into each other.
  if (end < start || arrivals_per_pos < 2 || arrivals_per_pos > BREV_ARRIVALS_PER_ROW) return;
  const int n = arrivals_per_pos;
  const bool narrow = brev_row_lanes_v2(n, initial_pass && forward_insertion) == 10;
  if (initial_pass && forward_insertion) {
    memset(brev_visit_cache(compressor), 0, (size_t)(end - start) * sizeof(int32_t));
    run_parse<true, true, 32>(compressor, window, chosen, start, end, n);
  } else if (initial_pass) {
    if (narrow)
      run_parse<true, false, 10>(compressor, window, chosen, start, end, n);
    else
      run_parse<true, false, 32>(compressor, window, chosen, start, end, n);
  } else if (narrow) {
    run_parse<false, false, 10>(compressor, window, chosen, start, end, n);
  } else {
    run_parse<false, false, 32>(compressor, window, chosen, start, end, n);
  }
}
