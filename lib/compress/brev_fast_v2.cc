// The block compressor of the fast levels: a hash-chain match finder and a greedy (level 1) or
// lazy (levels 2 and 3) parse, priced in the format's bits, whose choices the block writer of
// the careful path writes. It needs neither the suffix array nor the arrival rows, so it also
// leaves most pages of the context untouched.
//
// Chains. pair_first holds 65,536 chain heads, one per hash of a position's first bytes (the two
// bytes themselves with 2-byte matches, a hash of three otherwise), and pos_scratch_b, indexed by
// window position, links each position to the previous one of the same hash. Positions enter in
// order: the history within reach first, then every block position as the parse passes it, so
// that a chain holds only positions before the one searched.
//
// Choice. A candidate's worth is what it saves over literals: 8 bits per byte covered, less its
// token, its offset field (none at the repeat offset) and its length extension. The repeat
// offset is tried first, then up to `depth` chain entries; the worthiest wins, the nearer of two
// equals. The lazy parse looks one position ahead and takes a literal when the match there is
// worth more than that literal costs.
#include <string.h>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_v2_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_parse_v2_internal.h"

namespace {

constexpr int kHeads = 65536;

struct fast_plan {
  int depth;  // chain entries looked at per position
  bool lazy;
};

fast_plan plan_of(int level) {
  if (level <= 1) return {4, false};
  if (level == 2) return {8, true};
  return {256, true};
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
        chosen_(compressor->best_match) {
    memset(heads_, 0xff, sizeof(int32_t) * kHeads);
    const int first = start - reach_ > 0 ? start - reach_ : 0;
    inserted_ = first;
    insert_to(start);
  }

  void run() {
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
      if (plan_.lazy && i + 1 < end_) {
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
