// The exact parse of the smallest level: for a block whose window is small, the least-bits
// command sequence over every match of every offset and length, not only over the candidates of
// the match lists. The arrival parser sees at most 64 candidates per position; on repetitive
// data the smallest block takes offsets beyond them (farther copies of the same bytes that set
// up a repeat offset later), which no list holds.
//
// State (p, r): a command boundary at window position p (the block's start, or the end of a
// match) on a path whose repeat offset is r, costing C(p, r) bits. A command from (p, r) is a run
// of L literals, then a match at q = p + L of offset O and length M, leading to (q + M, O) for
// brev_v2_command_bits(L, O, r, M). Two facts keep the search small:
//   - Literal runs do not depend on r: the cheapest way into a match at q over every boundary is
//     a minimum over runs, kept per position as the two cheapest boundaries of different repeat
//     offsets (the match's own offset may be the cheapest one's), and for runs of 256 or more,
//     which all cost the same extension, as a running minimum of C - 8 p. Only the repeat form
//     needs the states whose r is O, kept in a list per offset.
//   - A state (p, r) never beats the cheapest state (p, r1) of its position by more than the
//     offset bits of r: a path from (p, r) does from (p, r1) the same commands, dearer only at
//     its first match, and by at most those bits. A state that costs that much more is dropped.
// The work is counted (candidate lengths tried); past the budget the block goes to the arrival
// parser instead, so that the result depends on the bytes alone.
#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"

namespace {

constexpr int64_t kNone = INT64_MAX / 4;
constexpr int kLongRun = BREV_V2_LITERALS_BYTE_MAX + 1;  // every longer run costs as much more

int run_bits(int literals) {
  return BREV_V2_LITERAL_BITS * literals + brev_v2_literals_ext_bits(literals);
}

struct node {
  int64_t cost = kNone;
  int from_pos = -1;  // -1: the start state
  int from_rep = 0;
  int match_at = 0;
  int length = 0;
};

struct way {
  int64_t cost = kNone;
  int pos = -1;
  int rep = 0;
};

// The two cheapest ways of different repeat offsets.
struct two_ways {
  way first, second;
  void offer(const way &w) {
    if (w.cost >= kNone) return;
    if (w.rep == first.rep && first.cost < kNone) {
      if (w.cost < first.cost) first = w;
      return;
    }
    if (w.cost < first.cost) {
      second = first;
      first = w;
    } else if (w.cost < second.cost && w.rep != first.rep) {
      second = w;
    }
  }
  const way &other_than(int rep) const { return first.rep != rep ? first : second; }
};

struct rep_states {
  std::vector<std::pair<int, int64_t>> states;  // (position, cost), positions rising
  size_t frozen = 0;  // states[0, frozen) lie a long run or more behind the last query
  way frozen_best;    // the least C - 8 p among them
};

int64_t parse(const brev_compressor *compressor, const unsigned char *window, brev_match *chosen,
              int start, int end, int64_t budget) {
  const bool bare = (compressor->flags & BREV_FLAG_BARE_BLOCK) != 0;
  const int reach = brev_reach_of(compressor);
  const int min_match = std::max(compressor->min_match_size, BREV_V2_MIN_MATCH);
  const size_t span = (size_t)(end - start) + 1;
  std::vector<std::unordered_map<int, node>> arriving(span), final_states(span);
  std::vector<two_ways> cheapest(span);
  std::vector<int64_t> least_arriving(span, kNone);
  std::unordered_map<int, rep_states> by_rep;
  two_ways long_runs;
  arriving[0][0] = node{0, -1, 0, 0, 0};

  way answer;
  for (int q = start; q <= end; q++) {
    const size_t at = (size_t)(q - start);
    std::unordered_map<int, node> &states = arriving[at];
    int64_t least = kNone;
    for (const auto &[rep, n] : states) least = std::min(least, n.cost);
    // In a fixed order, so that equal costs resolve the same way on every run.
    std::vector<std::pair<int, node>> kept;
    for (const auto &[rep, n] : states) {
      if (rep != 0 && n.cost != least && n.cost >= least + brev_v2_offset_bits(rep)) continue;
      kept.emplace_back(rep, n);
    }
    std::sort(kept.begin(), kept.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[rep, n] : kept) {
      final_states[at][rep] = n;
      cheapest[at].offer({n.cost, q, rep});
      by_rep[rep].states.emplace_back(q, n.cost);
    }
    std::unordered_map<int, node>().swap(states);
    if (q - kLongRun >= start) {
      const two_ways &old = cheapest[at - kLongRun];
      for (const way *w : {&old.first, &old.second})
        if (w->cost < kNone) long_runs.offer({w->cost - 8 * (int64_t)w->pos, w->pos, w->rep});
    }

    two_ways into;
    for (int run = 0; run < kLongRun && q - run >= start; run++) {
      const two_ways &from = cheapest[at - (size_t)run];
      for (const way *w : {&from.first, &from.second})
        if (w->cost < kNone) into.offer({w->cost + run_bits(run), w->pos, w->rep});
    }
    for (const way *w : {&long_runs.first, &long_runs.second}) {
      if (w->cost < kNone) {
        into.offer(
            {w->cost + 8 * (int64_t)q + brev_v2_literals_ext_bits(kLongRun), w->pos, w->rep});
      }
    }
    if (q == end) {
      answer = into.first;
      answer.cost += BREV_V2_TOKEN_BITS + (bare ? BREV_V2_END_OF_DATA_BITS : 0);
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
      budget -= longest;
      if (budget < 0) return -1;

      way best = into.other_than(offset);
      if (best.cost < kNone) best.cost += brev_v2_offset_bits(offset);
      if (auto found = by_rep.find(offset); found != by_rep.end()) {
        rep_states &same = found->second;
        while (same.frozen < same.states.size() && same.states[same.frozen].first <= q - kLongRun) {
          const auto &[pos, cost] = same.states[same.frozen++];
          if (cost - 8 * pos < same.frozen_best.cost)
            same.frozen_best = {cost - 8 * (int64_t)pos, pos, offset};
        }
        if (same.frozen_best.cost < kNone) {
          const int64_t cost =
              same.frozen_best.cost + 8 * (int64_t)q + brev_v2_literals_ext_bits(kLongRun);
          if (cost < best.cost) best = {cost, same.frozen_best.pos, offset};
        }
        for (size_t k = same.frozen; k < same.states.size(); k++) {
          const int64_t cost = same.states[k].second + run_bits(q - same.states[k].first);
          if (cost < best.cost) best = {cost, same.states[k].first, offset};
        }
      }
      if (best.cost >= kNone) continue;
      for (int length = min_match; length <= longest; length++) {
        const int64_t cost = best.cost + BREV_V2_TOKEN_BITS + brev_v2_match_ext_bits(length);
        const size_t to = (size_t)(q + length - start);
        if (cost >= least_arriving[to] + brev_v2_offset_bits(offset)) continue;
        least_arriving[to] = std::min(least_arriving[to], cost);
        node &target = arriving[to][offset];
        if (cost < target.cost) target = node{cost, best.pos, best.rep, q, length};
      }
    }
  }

  for (int p = start; p < end; p++) chosen[p - start] = {0, 0};
  int pos = answer.pos, rep = answer.rep;
  while (true) {
    const node &n = final_states[(size_t)(pos - start)].at(rep);
    if (n.from_pos < 0) break;
    chosen[n.match_at - start] = {(uint16_t)n.length, (uint16_t)rep};
    pos = n.from_pos;
    rep = n.from_rep;
  }
  return answer.cost;
}

}  // namespace

extern "C" int brev_optimize_exact_v2(const brev_compressor *compressor,
                                      const unsigned char *window, brev_match *chosen, int start,
                                      int end, int64_t budget) {
  try {
    const int64_t bits = parse(compressor, window, chosen, start, end, budget);
    return bits < 0 || bits > INT32_MAX ? -1 : (int)bits;
  } catch (const std::bad_alloc &) {
    return -BREV_ERROR_MEMORY;
  }
}
