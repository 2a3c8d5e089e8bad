// The block compressor of the fast levels: a hash-chain match finder and a lazy (level 1) or a
// priced (levels 2 to 4) parse in the format's bits, whose choices the block writer of the
// careful path writes. It needs neither the suffix array nor the arrival parser, and it touches
// a few MiB of the context's tables only.
//
// Chains. pair_first holds 65,536 chain heads, one per hash of a position's first bytes (the two
// bytes themselves with 2-byte matches, a hash of three otherwise), and pos_scratch_b, indexed by
// window position, links each position to the previous one of the same hash. Positions enter in
// order: the history within reach first, then every block position as the parse passes it, so
// that a chain holds only positions before the one searched.
//
// Lazy parse. A candidate's worth is what it saves over literals: 8 bits per byte covered, less
// its token, its offset field (none at the repeat offset) and its length extension. The repeat
// offset is tried first, then up to `depth` chain entries; the worthiest wins, the nearer of two
// equals. The parse looks one position ahead and takes a literal when the match there is worth
// more than that literal costs.
//
// Priced parse. The arrival parser's cost model with one path per position (run_priced).
#include <stdint.h>
#include <string.h>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_parse_internal.h"

namespace {

constexpr int kHeads = 65536;

enum class parse_kind { lazy, priced };

struct fast_plan {
  int depth;  // chain entries looked at per position
  parse_kind kind;
};

// Measured on the corpus against the default (level 6): level 1 +8.2% bytes in 1/59 of the
// time, level 2 +4.9% in 1/19, level 3 +2.3% in 1/9, level 4 +1.4% in 1/4.3
// (brev_bench_suite --levels).
fast_plan plan_of(int level) {
  if (level <= 1) return {16, parse_kind::lazy};
  if (level == 2) return {16, parse_kind::priced};
  if (level == 3) return {64, parse_kind::priced};
  return {256, parse_kind::priced};
}

struct candidate {
  int length = 0;
  int offset = 0;
  int worth = 0;  // bits saved over literals; 0 or less is no candidate
};

class fast_parse {
 public:
  fast_parse(brev_compressor *compressor, const unsigned char *window, int start, int end)
      : window_(window),
        heads_(compressor->pair_first),
        prev_(brev_hash_chain(compressor)),
        start_(start),
        end_(end),
        reach_(brev_reach_of(compressor)),
        min_match_(compressor->min_match_size < BREV_V2_MIN_MATCH ? BREV_V2_MIN_MATCH
                                                                  : compressor->min_match_size),
        plan_(plan_of(brev_level_of(compressor->flags))),
        chosen_(compressor->best_match),
        cost_(reinterpret_cast<int32_t *>(compressor->arrivals)),
        path_(reinterpret_cast<step *>(compressor->arrivals) + path_offset(end - start)) {
    memset(heads_, 0xff, sizeof(int32_t) * kHeads);
    const int first = start - reach_ > 0 ? start - reach_ : 0;
    inserted_ = first;
    insert_to(start);
  }

  void run() {
    if (plan_.kind == parse_kind::priced) {
      run_priced();
      return;
    }
    int i = start_;
    int rep = 0;
    candidate here = best_at(i, rep);
    while (i < end_) {
      if (here.worth <= 0) {
        chosen_[i - start_] = {0, 0};
        i++;
        if (i < end_) here = best_at(i, rep);
        continue;
      }
      if (i + 1 < end_) {
        const candidate next = best_at(i + 1, rep);
        if (next.worth > here.worth + BREV_V2_LITERAL_BITS) {
          chosen_[i - start_] = {0, 0};
          i++;
          here = next;
          continue;
        }
      }
      chosen_[i - start_] = {(uint16_t)here.length, (uint16_t)here.offset};
      rep = here.offset;
      i += here.length;
      if (i < end_) here = best_at(i, rep);
    }
  }

 private:
  // One path per position, the cheapest found: a forward pass over the positions relaxes a
  // literal step and the match steps of each candidate (every length up to kShortLengths, then
  // the ends of the length bands and the candidate's full length), and the cheapest path to the
  // block's end is traced back. Unlike the arrival parser, a position keeps no second path with
  // another repeat offset.
  void run_priced() {
    const int span = end_ - start_;
    cost_[0] = 0;
    for (int k = 1; k <= span; k++) cost_[k] = INT32_MAX;
    path_[0] = {0, 0, 0, 0};
    for (int i = start_; i < end_; i++) {
      const int at = i - start_;
      const step here = path_[at];
      const int32_t base = cost_[at];
      // Literal step.
      const int run = here.literals + 1;
      const int32_t lit = base + BREV_V2_LITERAL_BITS + brev_v2_literals_ext_bits(run) -
                          brev_v2_literals_ext_bits(run - 1);
      if (lit < cost_[at + 1]) {
        cost_[at + 1] = lit;
        path_[at + 1] = {here.rep, run, 0, 0};
      }
      // Match steps: the repeat offset, then the chain, each only when longer than the last.
      insert_to(i);
      const int limit = limit_at(i);
      if (limit < min_match_) continue;
      // A match this long is taken at once and the parse goes on at its end: runs and long
      // repeats would otherwise be measured again at every position they cover.
      const int sufficient = limit < kSufficientLength ? limit : kSufficientLength;
      auto measure = [&](int back) {
        const int length = brev_common_length_v2(window_ + i, window_ + back, 0, sufficient);
        return length < sufficient
                   ? length
                   : brev_common_length_v2(window_ + i, window_ + back, length, limit);
      };
      int longest = min_match_ - 1;
      if (here.rep != 0 && here.rep <= i) {
        const int length = measure(i - here.rep);
        if (length >= min_match_) {
          relax(at, base, here.rep, 0, longest, length);
          longest = length;
        }
      }
      int q = longest >= sufficient ? -1 : heads_[key_at(i)];
      for (int steps = 0; q >= 0 && i - q <= reach_ && steps < plan_.depth; steps++, q = prev_[q]) {
        if (window_[q + longest] != window_[i + longest]) continue;
        const int length = measure(q);
        if (length <= longest) continue;
        const int offset = i - q;
        relax(at, base, offset, offset == here.rep ? 0 : brev_v2_offset_bits(offset), longest,
              length);
        longest = length;
        if (length >= sufficient) break;
      }
      if (longest >= sufficient) i += longest - 1;
    }
    // Trace back, writing each step where it begins.
    int at = span;
    while (at > 0) {
      const step s = path_[at];
      const int from = s.length != 0 ? at - s.length : at - 1;
      chosen_[from] =
          s.length != 0 ? brev_match{(uint16_t)s.length, (uint16_t)s.rep} : brev_match{0, 0};
      at = from;
    }
  }

  static constexpr int kShortLengths = 24;
  static constexpr int kSufficientLength = 256;

  // The lengths up to `covered` came with a candidate seen before, as near or nearer (the chain
  // runs nearest first) or at the repeat offset: this one cannot reach them for less.
  void relax(int at, int32_t base, int offset, int offset_bits, int covered, int length) {
    auto try_length = [&](int j) {
      const int32_t c = base + offset_bits + brev_match_length_bits_v2(j);
      if (c < cost_[at + j]) {
        cost_[at + j] = c;
        path_[at + j] = {offset, 0, j, 0};
      }
    };
    const int short_end = length < kShortLengths ? length : kShortLengths;
    for (int j = covered + 1; j <= short_end; j++) try_length(j);
    if (length > kShortLengths) {
      if (length > BREV_V2_MATCH_BYTE_MAX && covered < BREV_V2_MATCH_BYTE_MAX)
        try_length(BREV_V2_MATCH_BYTE_MAX);
      try_length(length);
    }
  }

  // The chain key of the bytes at p, which has at least min_match_ bytes before end_.
  int key_at(int p) const {
    if (min_match_ == 2) return window_[p] | window_[p + 1] << 8;
    const uint32_t bytes = window_[p] | window_[p + 1] << 8 | (uint32_t)window_[p + 2] << 16;
    return (int)((bytes * 2654435761u) >> 16);
  }

  void insert_to(int pos) {
    const int last = end_ - min_match_;
    for (; inserted_ < pos; inserted_++) {
      if (inserted_ > last) continue;
      const int key = key_at(inserted_);
      prev_[inserted_] = heads_[key];
      heads_[key] = inserted_;
    }
  }

  static int worth_of(int length, int offset_bits) {
    return BREV_V2_LITERAL_BITS * length - brev_match_length_bits_v2(length) - offset_bits;
  }

  int limit_at(int i) const {
    const int left = end_ - i;
    return left < BREV_V2_MAX_COUNT ? left : BREV_V2_MAX_COUNT;
  }

  candidate best_at(int i, int rep) {
    insert_to(i);
    candidate best;
    const int limit = limit_at(i);
    if (limit < min_match_) return best;
    if (rep != 0 && rep <= i) {
      const int length = brev_common_length_v2(window_ + i, window_ + i - rep, 0, limit);
      if (length >= min_match_) best = {length, rep, worth_of(length, 0)};
    }
    int q = heads_[key_at(i)];
    for (int steps = 0; q >= 0 && i - q <= reach_ && steps < plan_.depth; steps++, q = prev_[q]) {
      const int offset = i - q;
      // A candidate no longer than the best cannot be worth more unless it is nearer, and the
      // chain runs nearest first.
      const int probe = best.length < limit ? best.length : limit - 1;
      if (window_[q + probe] != window_[i + probe]) continue;
      const int length = brev_common_length_v2(window_ + i, window_ + q, 0, limit);
      if (length < min_match_) continue;
      const int worth =
          offset == rep ? worth_of(length, 0) : worth_of(length, brev_v2_offset_bits(offset));
      if (worth > best.worth) best = {length, offset, worth};
      if (length == limit) break;
    }
    return best;
  }

  const unsigned char *const window_;
  int32_t *const heads_;
  int32_t *const prev_;
  const int start_, end_;
  const int reach_;
  const int min_match_;
  const fast_plan plan_;
  brev_match *const chosen_;
  int inserted_ = 0;
  // The priced parse's path to each position (index position - start): its repeat offset, the
  // literals since its last match, and the length of the match that ends there (0: a literal).
  struct step {
    int rep;
    int literals;
    int length;
    int unused;
  };
  // Both live in the arrival table, which the fast levels do not otherwise use: the costs of the
  // block's positions first, their steps right behind. The table has a row of arrivals for each
  // position of the largest block that the context takes (fewer than a whole block's in a context
  // for a small input), so both are placed after this block's size, not a whole block's.
  static constexpr size_t path_offset(int span) {
    return ((size_t)(span + 1) * sizeof(int32_t) + sizeof(step) - 1) / sizeof(step);
  }
  static_assert(sizeof(int32_t) + 2 * sizeof(step) <= BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival),
                "the costs and the steps of a position fit its row of the arrival table");
  int32_t *const cost_;
  step *const path_;
};

}  // namespace

extern "C" int brev_compress_fast_block_v2(brev_compressor *compressor, const unsigned char *window,
                                           int history_size, int block_size, unsigned char *out,
                                           int out_capacity) {
  if (history_size < 0 || block_size < 0 || block_size > BREV_BLOCK_SIZE) return -1;
  const int start = history_size;
  const int end = history_size + block_size;
  fast_parse(compressor, window, start, end).run();
  return brev_write_block_v2(compressor, window, compressor->best_match, start, end, out,
                             out_capacity);
}
