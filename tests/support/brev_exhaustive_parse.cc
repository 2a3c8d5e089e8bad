// The dynamic program behind find_smallest_parse.
//
// State (p, r): a command boundary at position p (the block's start, or the end of a match) on a
// path whose repeat offset is r, with C(p, r) the least bits of a path to it. A command from
// (p, r) is a run of L literals, then a match at q = p + L of offset O and length M, which leads
// to (q + M, O) for 8 + ext(L) + 8 L + offset bits + ext(M), the offset bits being 0 when O = r.
//
// Two facts keep it small enough:
//   - Literal runs do not depend on r. For a match at q the cheapest way in, over every
//     boundary p <= q and every r other than O, is a minimum over runs (kept per position as
//     the two cheapest boundaries of different repeat offsets, and for runs of 256 or more, which
//     all cost 8 L + 28, as a running minimum of C - 8 p); only the repeat form needs the states
//     of r = O themselves, kept in a list per offset.
//   - A state (p, r) is never better than the cheapest state (p, r1) of its position by more
//     than r's offset bits: a path from (p, r) does from (p, r1) exactly the same commands, which
//     cost the same but for the first match, which is dearer by at most the offset bits of r (if
//     it is at r) and afterwards both paths carry that match's offset. So a state that costs at
//     least C(p, r1) + offset bits(r) is dropped: it can tie the optimum, never beat it.
#include "tests/support/brev_exhaustive_parse.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace brev_test {
namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 4;
constexpr int kLongRun = 256;  // from here on every run costs 8 L + 28
constexpr int kMaxCount = 65535;

// The size table of the format, written out again on purpose: the oracle does not read the
// compressor's prices.
int run_ext_bits(int count, int nibble_from, int byte_from, int byte_to) {
  if (count < nibble_from) return 0;
  if (count < byte_from) return 4;
  if (count <= byte_to) return 12;
  return 28;
}
int literal_bits(int literals) {
  return 8 * literals + run_ext_bits(literals, 3, 18, 255);
}
int length_bits(int length) {
  return run_ext_bits(length, 9, 24, 255);
}
int offset_bits(int offset) {
  return offset <= 32 ? 4 : offset <= 512 ? 8 : offset <= 8704 ? 12 : 16;
}

// Where a state came from: the boundary before its literal run and the match that ended it.
struct node {
  int64_t cost = kNone;
  int from_pos = -1;  // -1: the start state
  int from_rep = 0;
  int match_at = 0;
  int length = 0;
};

// A way into a match position: its cost so far and the state it left.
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
  size_t frozen = 0;  // states[0, frozen) lie 256 or more before the last query
  way frozen_best;    // the least C - 8 p among them
};

}  // namespace

exhaustive_parse find_smallest_parse(const std::vector<unsigned char> &data, size_t history,
                                     bool bare) {
  const int start = static_cast<int>(history);
  const int end = static_cast<int>(data.size());
  const int span = end - start;
  std::vector<std::unordered_map<int, node>> arriving(static_cast<size_t>(span) + 1);
  std::vector<std::unordered_map<int, node>> final_states(static_cast<size_t>(span) + 1);
  std::vector<two_ways> cheapest(static_cast<size_t>(span) + 1);
  // The least cost that has reached each position so far: an arrival that costs its offset bits
  // more would be dropped when the position is reached, so it is never stored.
  std::vector<int64_t> least_arriving(static_cast<size_t>(span) + 1, kNone);
  std::unordered_map<int, rep_states> by_rep;
  two_ways long_runs;  // C - 8 p over the boundaries 256 or more behind the position
  arriving[0][0] = node{0, -1, 0, 0, 0};

  way answer;
  for (int q = start; q <= end; q++) {
    const size_t at = static_cast<size_t>(q - start);
    // The states of q are complete: every step goes forward. Keep those that can still matter.
    std::unordered_map<int, node> &states = arriving[at];
    int64_t least = kNone;
    for (const auto &[rep, n] : states) least = std::min(least, n.cost);
    for (const auto &[rep, n] : states) {
      if (rep != 0 && n.cost >= least + offset_bits(rep) && n.cost != least) continue;
      final_states[at][rep] = n;
      cheapest[at].offer({n.cost, q, rep});
      by_rep[rep].states.emplace_back(q, n.cost);
    }
    states.clear();
    if (q - kLongRun >= start) {
      const two_ways &old = cheapest[static_cast<size_t>(q - kLongRun - start)];
      for (const way *w : {&old.first, &old.second}) {
        if (w->cost < kNone) long_runs.offer({w->cost - 8 * w->pos, w->pos, w->rep});
      }
    }

    // The ways into a command that begins its match (or, at the end, the last command) at q.
    two_ways into;
    for (int run = 0; run < kLongRun && q - run >= start; run++) {
      const two_ways &from = cheapest[at - static_cast<size_t>(run)];
      for (const way *w : {&from.first, &from.second}) {
        if (w->cost < kNone) into.offer({w->cost + literal_bits(run), w->pos, w->rep});
      }
    }
    for (const way *w : {&long_runs.first, &long_runs.second}) {
      if (w->cost < kNone) into.offer({w->cost + 8 * q + 28, w->pos, w->rep});
    }
    if (q == end) {
      answer = into.first;
      answer.cost += 8 + (bare ? 12 : 0);
      break;
    }
    if (q + 2 > end) continue;

    for (int offset = 1; offset <= std::min(q, kMaxCount); offset++) {
      if (data[static_cast<size_t>(q)] != data[static_cast<size_t>(q - offset)] ||
          data[static_cast<size_t>(q + 1)] != data[static_cast<size_t>(q + 1 - offset)]) {
        continue;
      }
      int longest = 2;
      const int limit = std::min(end - q, kMaxCount);
      while (longest < limit && data[static_cast<size_t>(q + longest)] ==
                                    data[static_cast<size_t>(q + longest - offset)]) {
        longest++;
      }
      way best = into.other_than(offset);
      if (best.cost < kNone) best.cost += offset_bits(offset);
      // The repeat form, from the states whose repeat offset is this one.
      if (auto found = by_rep.find(offset); found != by_rep.end()) {
        rep_states &same = found->second;
        while (same.frozen < same.states.size() && same.states[same.frozen].first <= q - kLongRun) {
          const auto &[pos, cost] = same.states[same.frozen++];
          if (cost - 8 * pos < same.frozen_best.cost)
            same.frozen_best = {cost - 8 * pos, pos, offset};
        }
        if (same.frozen_best.cost < kNone) {
          const int64_t cost = same.frozen_best.cost + 8 * q + 28;
          if (cost < best.cost) best = {cost, same.frozen_best.pos, offset};
        }
        for (size_t k = same.frozen; k < same.states.size(); k++) {
          const auto &[pos, c] = same.states[k];
          const int64_t cost = c + literal_bits(q - pos);
          if (cost < best.cost) best = {cost, pos, offset};
        }
      }
      if (best.cost >= kNone) continue;
      for (int length = 2; length <= longest; length++) {
        const int64_t cost = best.cost + 8 + length_bits(length);
        const size_t to = static_cast<size_t>(q + length - start);
        if (cost >= least_arriving[to] + offset_bits(offset)) continue;
        least_arriving[to] = std::min(least_arriving[to], cost);
        node &target = arriving[to][offset];
        if (cost < target.cost) target = node{cost, best.pos, best.rep, q, length};
      }
    }
  }

  exhaustive_parse result;
  result.bits = answer.cost;
  result.commands.push_back({end - answer.pos, 0, 0});
  int pos = answer.pos, rep = answer.rep;
  while (true) {
    const node &n = final_states[static_cast<size_t>(pos - start)].at(rep);
    if (n.from_pos < 0) break;
    result.commands.push_back({n.match_at - n.from_pos, rep, n.length});
    pos = n.from_pos;
    rep = n.from_rep;
  }
  std::reverse(result.commands.begin(), result.commands.end());
  return result;
}

}  // namespace brev_test
