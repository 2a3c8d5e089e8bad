// The exact parse of a block for a Z80 depacker: the command sequence of least bits + weight x
// T-states / 1000 over every match of every offset and length, with the T-states of each command
// exactly as the depackers' model counts them (z80/unpack_costs.h), for the build and direction
// that the flags name. It is the exact parse of the smallest level (brev_exact_parse.cc) with one
// more coordinate in its state, and costs counted in thousandths of a bit (1000 x bits +
// weight x T-states), so that no rounding enters the comparison.
//
// State (p, r, s): a command boundary at p on a path whose repeat offset is r, with a nibble
// pending (s = 1) or not at the next token. A command's T-states depend on s (which of its nibble
// reads fetches a byte, which page of the turbo build it runs on) and on the token's whole offset
// mode (the Z bit selects paths too), so a command from (p, r, s) of L literals and a match of
// offset O and length M leads to (p + L + M, O, s') for its bits and its T-states on s, where s'
// flips once for every nibble that the command reads.
//
// The search keeps the shape of the size-only parse:
//   - The literal run of a command does not depend on r. Its T-states do depend on its class
//     (none, 1, 2, a nibble, a byte, 16 bits), because the depackers dispatch on it, but within
//     a class they grow by a fixed amount per literal, the same for every match that follows
//     (the copy happens before the offset is read; the tests hold the model to that). So the
//     cheapest way into a match at q is kept per nibble state and run class, as the two cheapest
//     boundaries of different repeat offsets, and for runs of 256 or more as running minima.
//   - A boundary (p, r, s) is kept for a later repeat match only while the same command written
//     with an explicit offset from the cheapest boundary of p of another repeat offset could not
//     do as well: taken from the boundary with the same s when the offset form of r reads no
//     nibble, with the other s when it reads one (then both commands leave the same nibble
//     state), it costs at most the offset's bits and the largest difference in T-states that the
//     model gives between the two forms over every command. Nothing else is dropped: two
//     boundaries of different nibble states may cost different T-states on every later command,
//     so no bound holds between them.
// The work is counted (candidate lengths tried, times the ways weighed at each, the repeat states
// scanned, the states created, each of which holds memory until the block is done); past the budget
// the block goes to the arrival parser instead, so that the result depends on the bytes alone.
#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_z80_speed.h"

namespace {

constexpr int64_t kNone = INT64_MAX / 4;
constexpr int64_t kPerBit = 1000;
constexpr int kLongRun = BREV_V2_LITERALS_BYTE_MAX + 1;  // runs from here on: one class, one slope
constexpr int kClasses = 6;                              // of literal runs, as the token reads them
constexpr int kClassBase[kClasses] = {
    0, 1, 2, BREV_V2_LITERALS_NIBBLE_MIN, BREV_V2_LITERALS_BYTE_MIN, kLongRun};
// Matches up to this length are priced from a table per nibble state, run class and offset mode;
// longer ones add what the length adds beyond it, which the copy alone spends, the same for all.
constexpr int kLengthTable = 512;
// The work of a state created (its memory), against that of one way weighed at one length.
constexpr int64_t kStateWork = 100;
constexpr int kRepeatMode = 7;

int run_class(int literals) {
  return literals < BREV_V2_LITERALS_NIBBLE_MIN ? literals
         : literals < BREV_V2_LITERALS_BYTE_MIN ? 3
         : literals < kLongRun                  ? 4
                                                : 5;
}

// Token bits 7-5 of an explicit offset: the form and its Z bit.
unsigned mode_of(int offset) {
  const unsigned negated = (65536u - (unsigned)offset) & 0xffff;
  if (offset <= BREV_V2_OFFSET_5BIT_MAX) return (negated & 1) ? 0 : 1;
  if (offset <= BREV_V2_OFFSET_9BIT_MAX) return (negated & 0x100) ? 2 : 3;
  if (offset <= BREV_V2_OFFSET_13BIT_MAX) return ((512u - (unsigned)offset) & 0x100) ? 4 : 5;
  return 6;
}

bool reads_nibble(unsigned mode) {
  return mode < 2 || mode == 4 || mode == 5;
}

// What the build's depacker spends, from the model: per nibble state, run class, offset mode
// and length, with the literals of a run beyond its class's first added at their own rate.
class prices {
 public:
  // For matches up to `longest`.
  prices(uint32_t flags, int longest)
      : build_((int)((flags & BREV_Z80_SPEED_MASK) >> BREV_Z80_SPEED_SHIFT) - 1),
        backward_((flags & BREV_FLAG_REVERSE) != 0),
        weight_((flags & BREV_Z80_WEIGHT_MASK) >> BREV_Z80_WEIGHT_SHIFT),
        core_((size_t)2 * kClasses * 8 * (kLengthTable + 1)) {
    if (longest > kLengthTable) {
      beyond_.resize((size_t)(longest - kLengthTable) + 1);
      const int64_t at_table = model(0, 2, kLengthTable, 0);
      for (int length = kLengthTable; length <= longest; length++)
        beyond_[(size_t)(length - kLengthTable)] = model(0, 2, (unsigned)length, 0) - at_table;
    }
    for (int s = 0; s < 2; s++) {
      for (int c = 0; c < kClasses; c++) {
        for (unsigned mode = 0; mode < 8; mode++) {
          int64_t *row = &core_[index(s, c, mode)];
          for (int length = BREV_V2_MIN_MATCH; length <= kLengthTable; length++)
            row[length] = model((unsigned)kClassBase[c], mode, (unsigned)length, s);
        }
        end_[s][c] = model((unsigned)kClassBase[c], kRepeatMode, 0, s);
      }
      for (int run = 0; run <= kLongRun; run++) {
        const int base = kClassBase[run_class(run)];
        run_[s][run] = kPerBit * (BREV_V2_LITERAL_BITS * run + brev_v2_literals_ext_bits(run)) +
                       weight_ * (model((unsigned)run, 2, 3, s) - model((unsigned)base, 2, 3, s));
      }
    }
    const int64_t per_literal =
        (model(2 * kLongRun, 2, 3, 0) - model(kLongRun, 2, 3, 0)) / kLongRun;
    per_literal_ = kPerBit * BREV_V2_LITERAL_BITS + weight_ * per_literal;

    for (unsigned mode = 0; mode < kRepeatMode; mode++) {
      int64_t most = INT64_MIN;
      for (int s = 0; s < 2; s++) {
        const int other = reads_nibble(mode) ? 1 - s : s;
        for (int c = 0; c < kClasses; c++) {
          for (int length = BREV_V2_MIN_MATCH; length <= kLengthTable; length++) {
            most = std::max(most, core_[index(other, c, mode) + (size_t)length] -
                                      core_[index(s, c, kRepeatMode) + (size_t)length]);
          }
        }
      }
      const int offset_bits = mode < 2 ? 4 : mode < 4 ? 8 : mode < 6 ? 12 : 16;
      margin_[mode] = kPerBit * offset_bits + weight_ * most;
    }
  }

  // T-states of a command of the class's first run length.
  int64_t tstates(int s, int c, unsigned mode, int length) const {
    const int64_t *at = &core_[index(s, c, mode)];
    if (length <= kLengthTable) return at[length];
    return at[kLengthTable] + beyond_[(size_t)(length - kLengthTable)];
  }
  const int64_t *row(int s, int c, unsigned mode) const { return &core_[index(s, c, mode)]; }
  int64_t weight() const { return weight_; }
  // The weighted cost of a run of `run` literals (up to kLongRun) beyond its class's first
  // command: bits and the T-states of the literals past the class's first run length.
  int64_t run(int s, int run) const { return run_[s][run]; }
  // Each literal of a run of kLongRun or more past that length.
  int64_t per_literal() const { return per_literal_; }
  int64_t end(int s, int c) const { return end_[s][c]; }
  // How much more a command written with the explicit offset of mode `mode` can cost than the
  // same command in the repeat form (from a boundary of the matching nibble state).
  int64_t repeat_margin(unsigned mode) const { return margin_[mode]; }

 private:
  static size_t index(int s, int c, unsigned mode) {
    return (((size_t)s * kClasses + (size_t)c) * 8 + mode) * (kLengthTable + 1);
  }
  int64_t model(unsigned literals, unsigned mode, unsigned length, int s) const {
    return (int64_t)brev_z80_command_tstates_v2(build_, backward_, literals, mode, length, s != 0);
  }

  int build_;
  bool backward_;
  int64_t weight_;
  std::vector<int64_t> core_;
  std::vector<int64_t> beyond_;  // by length from kLengthTable on
  int64_t run_[2][kLongRun + 1];
  int64_t end_[2][kClasses];
  int64_t per_literal_ = 0;
  int64_t margin_[kRepeatMode];
};

// A state's key: its repeat offset and its nibble state.
int key_of(int rep, int s) {
  return rep << 1 | s;
}

struct node {
  int64_t cost = kNone;
  int from_pos = -1;  // -1: the start state
  int from_key = 0;
  int match_at = 0;
  int length = 0;
};

struct way {
  int64_t cost = kNone;
  int pos = -1;
  int key = 0;
};

// The two cheapest ways of different repeat offsets.
struct two_ways {
  way first, second;
  void offer(const way &w) {
    if (w.cost >= kNone) return;
    if ((w.key >> 1) == (first.key >> 1) && first.cost < kNone) {
      if (w.cost < first.cost) first = w;
      return;
    }
    if (w.cost < first.cost) {
      second = first;
      first = w;
    } else if (w.cost < second.cost && (w.key >> 1) != (first.key >> 1)) {
      second = w;
    }
  }
  const way &other_than(int rep) const { return (first.key >> 1) != rep ? first : second; }
};

struct rep_state {
  int pos;
  int s;
  int64_t cost;
};

struct rep_states {
  std::vector<rep_state> states;  // positions rising
  size_t frozen = 0;              // states[0, frozen) lie a long run or more behind the last query
  way frozen_best[2];             // the least cost - per_literal x p among them, per nibble state
};

using keyed_node = std::pair<int, node>;

const node &node_at(const std::vector<keyed_node> &states, int key) {
  const auto found = std::lower_bound(states.begin(), states.end(), key,
                                      [](const keyed_node &a, int k) { return a.first < k; });
  return found->second;
}

int64_t parse(const brev_compressor *compressor, const unsigned char *window, brev_match *chosen,
              int start, int end, int64_t budget) {
  const prices price(compressor->flags, std::min(end - start, BREV_V2_MAX_COUNT));
  const int64_t weight = price.weight();
  const int64_t slope = price.per_literal();
  const bool bare = (compressor->flags & BREV_FLAG_BARE_BLOCK) != 0;
  const int reach = brev_reach_of(compressor);
  const int min_match = std::max(compressor->min_match_size, BREV_V2_MIN_MATCH);
  const size_t span = (size_t)(end - start) + 1;
  std::vector<std::unordered_map<int, node>> arriving(span);
  std::vector<std::vector<keyed_node>> final_states(span);
  std::vector<std::array<two_ways, 2>> cheapest(span);
  std::vector<std::array<two_ways, 2>> arrived(span);  // the same, while states still arrive
  std::unordered_map<int, rep_states> by_rep;
  two_ways long_runs[2];
  arriving[0][key_of(0, 0)] = node{0, -1, 0, 0, 0};

  way answer;
  for (int q = start; q <= end; q++) {
    const size_t at = (size_t)(q - start);
    // In a fixed order, so that equal costs resolve the same way on every run.
    std::vector<keyed_node> here(arriving[at].begin(), arriving[at].end());
    std::unordered_map<int, node>().swap(arriving[at]);
    std::sort(here.begin(), here.end(),
              [](const keyed_node &a, const keyed_node &b) { return a.first < b.first; });
    for (const auto &[key, n] : here) cheapest[at][key & 1].offer({n.cost, q, key});
    std::vector<keyed_node> &kept = final_states[at];
    for (const auto &[key, n] : here) {
      const int rep = key >> 1, s = key & 1;
      const two_ways &mine = cheapest[at][s];
      const bool cheap = (mine.first.cost < kNone && mine.first.key == key) ||
                         (mine.second.cost < kNone && mine.second.key == key);
      bool repeatable = rep != 0;
      if (repeatable) {
        const unsigned mode = mode_of(rep);
        const way &other = cheapest[at][reads_nibble(mode) ? 1 - s : s].other_than(rep);
        if (other.cost < kNone && n.cost >= other.cost + price.repeat_margin(mode))
          repeatable = false;
      }
      if (repeatable) by_rep[rep].states.push_back({q, s, n.cost});
      if (repeatable || cheap) kept.emplace_back(key, n);
    }
    if (q - kLongRun >= start) {
      for (int s = 0; s < 2; s++) {
        const two_ways &old = cheapest[at - kLongRun][s];
        for (const way *w : {&old.first, &old.second})
          if (w->cost < kNone) long_runs[s].offer({w->cost - slope * w->pos, w->pos, w->key});
      }
    }

    two_ways into[2][kClasses];
    for (int run = 0; run < kLongRun && q - run >= start; run++) {
      const int c = run_class(run);
      for (int s = 0; s < 2; s++) {
        const two_ways &from = cheapest[at - (size_t)run][s];
        for (const way *w : {&from.first, &from.second})
          if (w->cost < kNone) into[s][c].offer({w->cost + price.run(s, run), w->pos, w->key});
      }
    }
    for (int s = 0; s < 2; s++) {
      for (const way *w : {&long_runs[s].first, &long_runs[s].second}) {
        if (w->cost < kNone) {
          into[s][5].offer(
              {w->cost + slope * (q - kLongRun) + price.run(s, kLongRun), w->pos, w->key});
        }
      }
    }
    if (q == end) {
      for (int s = 0; s < 2; s++) {
        for (int c = 0; c < kClasses; c++) {
          way w = into[s][c].first;
          if (w.cost >= kNone) continue;
          w.cost += kPerBit * (BREV_V2_TOKEN_BITS + (bare ? BREV_V2_END_OF_DATA_BITS : 0)) +
                    weight * price.end(s, c);
          if (w.cost < answer.cost) answer = w;
        }
      }
      break;
    }
    if (q + min_match > end) continue;

    const int farthest = std::min({q, reach, BREV_V2_MAX_COUNT});
    for (int offset = 1; offset <= farthest; offset++) {
      if (window[q] != window[q - offset] || window[q + 1] != window[q + 1 - offset]) continue;
      const int limit = std::min(end - q, BREV_V2_MAX_COUNT);
      int longest = 2;
      while (longest < limit && window[q + longest] == window[q + longest - offset]) longest++;
      if (longest < min_match) continue;

      // The ways into this match: explicit offset or repeat, per nibble state and run class.
      struct source {
        way from;
        const int64_t *tstates;  // by length, from the table
        int s, c;
        unsigned mode;
        int leaves;  // the nibble state after the command, for a length below 9
      };
      source sources[2 * 2 * kClasses];
      int count = 0;
      const unsigned mode = mode_of(offset);
      for (int s = 0; s < 2; s++) {
        for (int c = 0; c < kClasses; c++) {
          way w = into[s][c].other_than(offset);
          if (w.cost >= kNone) continue;
          w.cost += kPerBit * (BREV_V2_TOKEN_BITS + brev_v2_offset_bits(offset));
          sources[count++] = {
              w, price.row(s, c, mode), s, c, mode, s ^ (c >= 3) ^ (reads_nibble(mode) ? 1 : 0)};
        }
      }
      if (auto found = by_rep.find(offset); found != by_rep.end()) {
        rep_states &same = found->second;
        while (same.frozen < same.states.size() && same.states[same.frozen].pos <= q - kLongRun) {
          const rep_state &r = same.states[same.frozen++];
          if (r.cost - slope * r.pos < same.frozen_best[r.s].cost)
            same.frozen_best[r.s] = {r.cost - slope * r.pos, r.pos, key_of(offset, r.s)};
        }
        way best[2][kClasses];
        for (int s = 0; s < 2; s++) {
          if (same.frozen_best[s].cost < kNone) {
            best[s][5] = same.frozen_best[s];
            best[s][5].cost += slope * (q - kLongRun) + price.run(s, kLongRun);
          }
        }
        budget -= (int64_t)(same.states.size() - same.frozen);
        for (size_t k = same.frozen; k < same.states.size(); k++) {
          const rep_state &r = same.states[k];
          const int run = q - r.pos;
          const int64_t cost = r.cost + price.run(r.s, run);
          way &b = best[r.s][run_class(run)];
          if (cost < b.cost) b = {cost, r.pos, key_of(offset, r.s)};
        }
        for (int s = 0; s < 2; s++) {
          for (int c = 0; c < kClasses; c++) {
            way w = best[s][c];
            if (w.cost >= kNone) continue;
            w.cost += kPerBit * BREV_V2_TOKEN_BITS;
            sources[count++] = {w, price.row(s, c, kRepeatMode), s, c, kRepeatMode, s ^ (c >= 3)};
          }
        }
      }
      if (count == 0) continue;
      budget -= (int64_t)longest * count;
      if (budget < 0) return -1;

      for (int length = min_match; length <= longest; length++) {
        const int64_t bits = kPerBit * brev_v2_match_ext_bits(length);
        const int flip = length >= BREV_V2_MATCH_NIBBLE_MIN ? 1 : 0;
        int64_t least[2] = {kNone, kNone};
        const source *which[2] = {nullptr, nullptr};
        for (int k = 0; k < count; k++) {
          const source &src = sources[k];
          const int64_t t = length <= kLengthTable ? src.tstates[length]
                                                   : price.tstates(src.s, src.c, src.mode, length);
          const int64_t cost = src.from.cost + bits + weight * t;
          const int leaves = src.leaves ^ flip;
          if (cost < least[leaves]) {
            least[leaves] = cost;
            which[leaves] = &src;
          }
        }
        const size_t to = (size_t)(q + length - start);
        for (int s = 0; s < 2; s++) {
          if (which[s] == nullptr) continue;
          // A state that two cheaper ones of other repeat offsets keep out of the cheapest of
          // its nibble state, and that the margin keeps from repeat matches, is never used.
          const two_ways &mine = arrived[to][s];
          if (mine.second.cost <= least[s] && (mine.first.key >> 1) != offset &&
              (mine.second.key >> 1) != offset) {
            const way &other = arrived[to][reads_nibble(mode) ? 1 - s : s].other_than(offset);
            if (other.cost < kNone && other.cost + price.repeat_margin(mode) <= least[s]) continue;
          }
          auto [slot, created] = arriving[to].try_emplace(key_of(offset, s));
          if (created) budget -= kStateWork;
          node &target = slot->second;
          if (least[s] < target.cost) {
            target = node{least[s], which[s]->from.pos, which[s]->from.key, q, length};
            arrived[to][s].offer({least[s], q + length, key_of(offset, s)});
          }
        }
      }
    }
  }

  for (int p = start; p < end; p++) chosen[p - start] = {0, 0};
  int pos = answer.pos, key = answer.key;
  while (true) {
    const node &n = node_at(final_states[(size_t)(pos - start)], key);
    if (n.from_pos < 0) break;
    chosen[n.match_at - start] = {(uint16_t)n.length, (uint16_t)(key >> 1)};
    pos = n.from_pos;
    key = n.from_key;
  }
  return answer.cost;
}

}  // namespace

extern "C" int64_t brev_optimize_exact_z80_v2(const brev_compressor *compressor,
                                              const unsigned char *window, brev_match *chosen,
                                              int start, int end, int64_t budget) {
  try {
    return parse(compressor, window, chosen, start, end, budget);
  } catch (const std::bad_alloc &) {
    return -BREV_ERROR_MEMORY;
  }
}
