// The match finder: for every position of a block, the candidate matches that the optimal
// parser weighs.
//
// What a list holds. For a position p and a length L, the only match of length L worth offering
// is the nearest one: a farther one yields the same bytes for at least as many offset bits. The
// nearest matches of all lengths form a staircase: going back from p, every position whose
// common prefix with p is longer than that of all nearer positions. A list is that staircase
// (lengths of at least min_match_size, listed nearest and shortest first), plus, where the
// longest match is long, one more long candidate at another offset (see "Long repeats" below).
//
// When the staircase does not fit the list width (64 entries, or 8 for other formats), the
// entries kept are, in this order: the longest match; the long-repeat candidate; for each of the
// format's offset classes (1-32, 33-512, 513-8,704, 8,705-65,535) the longest match whose offset
// lies in it; then the nearest of the others. An offset class costs the same bits for any offset
// in it, so the longest entry of each class offers every length up to its own at the price of
// that class: with those entries kept, every length still has a candidate that costs no more
// offset bits than its nearest match. The nearest of the rest are the likeliest to come back as
// repeat offsets.
//
// Long repeats. The parser tries an entry of 300 bytes or more (1000 with 9 arrivals per
// position) at its full length only, and it cannot take a match at the repeat offset of the path
// it extends. Along a long run every path reaching a position may already carry the run's
// offset, and its repeat steps stop at 1023 bytes; so when the longest match at p reaches
// BREV_FINDER_LONG_MATCH and the staircase holds no other match as long as a candidate at
// another offset would be, that candidate (the longest match at any other offset) is listed too.
// In a run of one byte it is offset 2 beside offset 1; in data of period d, offset 2d beside d.
//
// Order and marks. The parser stops reading a list after an entry of 1023 bytes or more unless
// the next one is as long, so entries are listed by increasing length. Bit 15 of the length
// word is never set: this finder has no second kind of entry to mark.
//
// How it is found. libdivsufsort builds the suffix array of the window (only its last
// BREV_FINDER_MAX_INDEXED bytes, the most a block can reach) into pos_scratch_a; the LCP array
// follows from the permuted LCP (Kärkkäinen, Manzini and Puglisi), computed in place in
// pos_scratch_b, which then becomes the rank of every position. The common prefix of two
// suffixes is the smallest LCP value between their ranks. Positions are entered into a binary
// tree over the ranks in window order: the history first (brev_skip_matches), then each block
// position just after its list is made. Each node holds the newest position entered below it
// and the smallest LCP value below it. Since only older positions are in the tree when p's list
// is made, the staircase on either side of p's rank is: the nearest rank in reach that holds an
// entered position, then again and again the nearest rank beyond the last one found that holds a
// newer position. Each step is one climb and descent of the tree, gathering the common prefix
// from the subtrees passed over; a subtree whose LCP drops below the minimum match ends the
// walk, so random data costs one short climb per position.
//
// Cost. Each step costs O(log n) and yields a staircase entry of one side. A staircase entry is
// a change of the newest position along the path from p's leaf to the root of the suffix tree;
// those changes amortise to O(log n) per position (the preferred-path argument of link-cut
// trees). So no input makes the finder quadratic; runs and periodic data have one- or two-step
// staircases, and their common prefixes come from the LCP array, never from comparing bytes.
//
// Working memory: pos_scratch_a (suffix array), pos_scratch_b (ranks), finder_stack (the two
// sides' steps of one position) and the tree of the sorter state. The block compressor
// overwrites pos_scratch_a and pos_scratch_b after matching; nothing here is read afterwards.
#include <assert.h>
#include <divsufsort.h>
#include <limits.h>
#include <string.h>

#include "brev_compress_internal.h"
#include "matchfinder/brev_matchfinder_internal.h"

namespace {

constexpr int kMaxOffset = 65535;
constexpr int kMaxListWidth = 64;
constexpr int kOffsetClasses = 4;
constexpr int kNone = -1;

// One step found on one side of a position's rank: the offset back to the position found and
// the common prefix with it, as listed (at most 32,767). The steps of both sides of one
// position go into pos_scratch_a, free once the suffix array has given the ranks: the lower
// side from its start, the higher side from the end of the indexed window down. Each step is a
// different rank, so both together never exceed the window.
struct Step {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(Step) == sizeof(int32_t), "a step takes one entry of pos_scratch_a");

struct StepStack {
  Step *first;
  int direction;  // +1 or -1
  Step &operator[](int i) const { return first[direction * i]; }
};

int offset_class(int offset) {
  if (offset <= 32) return 0;
  if (offset <= 512) return 1;
  if (offset <= 8704) return 2;
  return 3;
}

struct Tree {
  brev_finder_node *node;
  int leaves;
};

// The nearest rank below `from` that holds a position newer than `newer_than`. *lcp holds the
// common prefix of p with the suffix of rank `from` on entry and with the one found on return.
// Returns kNone when there is none, or when the common prefix would fall below `floor`.
int find_lower(const Tree &tree, int from, int newer_than, int floor, int *lcp) {
  const brev_finder_node *node = tree.node;
  int common = *lcp < node[tree.leaves + from].lcp ? *lcp : node[tree.leaves + from].lcp;
  if (common < floor) return kNone;
  int v = tree.leaves + from;
  for (;;) {
    if (v == 1) return kNone;
    if (v & 1) {
      if (node[v - 1].newest > newer_than) {
        v = v - 1;
        break;
      }
      if (node[v - 1].lcp < common) common = node[v - 1].lcp;
      if (common < floor) return kNone;
    }
    v >>= 1;
  }
  while (v < tree.leaves) {
    const int right = 2 * v + 1;
    if (node[right].newest > newer_than) {
      v = right;
    } else {
      if (node[right].lcp < common) common = node[right].lcp;
      if (common < floor) return kNone;
      v = 2 * v;
    }
  }
  *lcp = common;
  return v - tree.leaves;
}

// The same towards higher ranks: the common prefix now also takes the LCP value of the rank
// found, which lies between it and the rank before it.
int find_higher(const Tree &tree, int from, int newer_than, int floor, int *lcp) {
  const brev_finder_node *node = tree.node;
  int common = *lcp;
  int v = tree.leaves + from;
  for (;;) {
    if (v == 1) return kNone;
    if (!(v & 1)) {
      if (node[v + 1].newest > newer_than) {
        v = v + 1;
        break;
      }
      if (node[v + 1].lcp < common) common = node[v + 1].lcp;
      if (common < floor) return kNone;
    }
    v >>= 1;
  }
  while (v < tree.leaves) {
    const int left = 2 * v;
    if (node[left].newest > newer_than) {
      v = left;
    } else {
      if (node[left].lcp < common) common = node[left].lcp;
      if (common < floor) return kNone;
      v = left + 1;
    }
  }
  if (node[v].lcp < common) common = node[v].lcp;
  if (common < floor) return kNone;
  *lcp = common;
  return v - tree.leaves;
}

int listed_length(int lcp) {
  return lcp < BREV_FINDER_MAX_LENGTH ? lcp : BREV_FINDER_MAX_LENGTH;
}

// Positions newer than this are in reach of `position`.
int reach_limit(int position) {
  return position - kMaxOffset - 1 < -1 ? -1 : position - kMaxOffset - 1;
}

// Walks one side of rank `rank`: the steps come out farthest first, each nearer than the one
// before and with a common prefix no longer. Returns the number of steps.
template <bool kLower>
int walk_side(const Tree &tree, int rank, int position, int floor, StepStack steps) {
  int newer_than = reach_limit(position);
  int lcp = INT_MAX;
  int from = rank;
  int count = 0;
  for (;;) {
    const int found = kLower ? find_lower(tree, from, newer_than, floor, &lcp)
                             : find_higher(tree, from, newer_than, floor, &lcp);
    if (found == kNone) break;
    const int older = tree.node[tree.leaves + found].newest;
    assert(older < position && older >= position - kMaxOffset);
    steps[count++] = Step{(uint16_t)(position - older), (uint16_t)listed_length(lcp)};
    if (older == position - 1) break;
    from = found;
    newer_than = older;
  }
  return count;
}

// Enters a position: it becomes the newest one of its leaf and of every node above.
void enter_position(const Tree &tree, int rank, int position) {
  for (int v = tree.leaves + rank; v >= 1; v >>= 1) tree.node[v].newest = position;
}

// The list of one position, gathered nearest entry first before it is written.
struct ListBuilder {
  explicit ListBuilder(int list_width) : width(list_width) {}

  void add_staircase(brev_match entry) {
    if (nearest_count < width) nearest[nearest_count++] = entry;
    champion[offset_class(entry.offset)] = entry;
    second_longest = longest;
    longest = entry;
    staircase_count++;
  }

  int width;
  brev_match nearest[kMaxListWidth];  // the first staircase entries, nearest first
  int nearest_count = 0;
  brev_match champion[kOffsetClasses] = {};  // the longest entry of each offset class
  brev_match longest = {};
  brev_match second_longest = {};
  int staircase_count = 0;
};

bool contains(const brev_match *list, int count, brev_match entry) {
  for (int i = 0; i < count; i++)
    if (list[i].offset == entry.offset) return true;
  return false;
}

// Writes the chosen entries of a list, shortest first, and clears the rest of it. `extra` is
// the long-repeat candidate, length 0 when there is none.
void write_list(const ListBuilder &builder, brev_match extra, brev_match *out) {
  brev_match chosen[kMaxListWidth];
  int count = 0;
  const int width = builder.width;
  if (builder.staircase_count + (extra.length != 0) <= width) {
    for (int i = 0; i < builder.nearest_count; i++) chosen[count++] = builder.nearest[i];
    if (extra.length != 0) chosen[count++] = extra;
  } else {
    brev_match priority[2 + kOffsetClasses];
    int priorities = 0;
    priority[priorities++] = builder.longest;
    if (extra.length != 0) {
      priority[priorities++] = extra;
    } else if (builder.longest.length >= BREV_FINDER_LONG_MATCH &&
               builder.second_longest.length != 0) {
      priority[priorities++] = builder.second_longest;
    }
    for (int c = kOffsetClasses - 1; c >= 0; c--)
      if (builder.champion[c].length != 0) priority[priorities++] = builder.champion[c];
    for (int i = 0; i < priorities && count < width; i++)
      if (!contains(chosen, count, priority[i])) chosen[count++] = priority[i];
    for (int i = 0; i < builder.nearest_count && count < width; i++)
      if (!contains(chosen, count, builder.nearest[i])) chosen[count++] = builder.nearest[i];
  }
  // Insertion sort by length, then offset: lists are short.
  for (int i = 1; i < count; i++) {
    const brev_match entry = chosen[i];
    int j = i;
    while (j > 0 &&
           (chosen[j - 1].length > entry.length ||
            (chosen[j - 1].length == entry.length && chosen[j - 1].offset > entry.offset))) {
      chosen[j] = chosen[j - 1];
      j--;
    }
    chosen[j] = entry;
  }
  memcpy(out, chosen, sizeof(brev_match) * count);
  memset(out + count, 0, sizeof(brev_match) * (width - count));
}

// The long-repeat candidate of position p: the longest match at another offset than the
// longest one, `longest`, which is a step of side `longest_side`. On the other side it is that
// side's first step; on the longest one's side, that side's first step unless it is the longest
// match itself, else the next rank in reach beyond it.
brev_match find_long_repeat_candidate(const Tree &tree, const int32_t *rank, int window_start,
                                      int p, int floor, Step longest, bool longest_lower,
                                      StepStack lower, int lower_count, StepStack higher,
                                      int higher_count) {
  Step candidate{0, 0};
  if (longest_lower ? higher_count > 0 : lower_count > 0)
    candidate = longest_lower ? higher[0] : lower[0];
  const Step same_first = longest_lower ? lower[0] : higher[0];
  Step same{0, 0};
  if (same_first.offset != longest.offset) {
    same = same_first;
  } else {
    int lcp = longest.length;
    const int from = rank[p - longest.offset - window_start];
    const int found = longest_lower ? find_lower(tree, from, reach_limit(p), floor, &lcp)
                                    : find_higher(tree, from, reach_limit(p), floor, &lcp);
    if (found != kNone)
      same = Step{(uint16_t)(p - tree.node[tree.leaves + found].newest), (uint16_t)lcp};
  }
  if (same.length > candidate.length ||
      (same.length == candidate.length && same.offset < candidate.offset))
    candidate = same;
  return brev_match{candidate.length, candidate.offset};
}

}  // namespace

int brev_build_suffix_array(brev_compressor *compressor, const unsigned char *window,
                            int window_size) {
  brev_sorter_state *state = &compressor->sorter_state;
  if (state->tree == nullptr || window_size < 0) return -1;
  const int start =
      window_size > BREV_FINDER_MAX_INDEXED ? window_size - BREV_FINDER_MAX_INDEXED : 0;
  const int size = window_size - start;
  const unsigned char *text = window + start;
  int32_t *suffixes = compressor->pos_scratch_a;
  int32_t *rank = compressor->pos_scratch_b;

  int leaves = 1;
  while (leaves < size) leaves <<= 1;
  state->window = window;
  state->window_start = start;
  state->window_end = window_size;
  state->next_position = start;
  state->tree_leaves = leaves;
  brev_finder_node *node = (brev_finder_node *)state->tree;
  if (size > 0 && divsufsort(text, suffixes, size) != 0) return -1;

  // Permuted LCP in rank[], indexed by text position: first the position of the suffix ranked
  // just before each one, then, in text order, the common prefix with it. In text order each
  // value is at least the previous one minus 1, so the comparisons total O(n).
  if (size > 0) rank[suffixes[0]] = -1;
  for (int i = 1; i < size; i++) rank[suffixes[i]] = suffixes[i - 1];
  int common = 0;
  for (int i = 0; i < size; i++) {
    const int before = rank[i];
    if (before < 0) {
      rank[i] = 0;
      common = 0;
      continue;
    }
    const int limit = size - (i > before ? i : before);
    while (common < limit && text[i + common] == text[before + common]) common++;
    rank[i] = common;
    if (common > 0) common--;
  }
  // Leaves take the LCP values in rank order; rank[] becomes the rank of each position.
  for (int k = 0; k < size; k++) {
    const int position = suffixes[k];
    node[leaves + k].lcp = rank[position];
    node[leaves + k].newest = -1;
    rank[position] = k;
  }
  for (int k = size; k < leaves; k++) node[leaves + k] = brev_finder_node{-1, 0};
  for (int v = leaves - 1; v >= 1; v--) {
    const int lcp_left = node[2 * v].lcp, lcp_right = node[2 * v + 1].lcp;
    node[v] = brev_finder_node{-1, lcp_left < lcp_right ? lcp_left : lcp_right};
  }
  return 0;
}

void brev_skip_matches(brev_compressor *compressor, int start_offset, int end_offset) {
  brev_sorter_state *state = &compressor->sorter_state;
  if (state->window == nullptr) return;
  const Tree tree{(brev_finder_node *)state->tree, state->tree_leaves};
  int position = start_offset;
  if (position < state->next_position) position = state->next_position;
  if (end_offset > state->window_end) end_offset = state->window_end;
  const int32_t *rank = compressor->pos_scratch_b;
  for (; position < end_offset; position++)
    enter_position(tree, rank[position - state->window_start], position);
  if (position > state->next_position) state->next_position = position;
}

void brev_find_all_matches(brev_compressor *compressor, int match_count, int start_offset,
                           int end_offset) {
  brev_sorter_state *state = &compressor->sorter_state;
  assert(match_count >= 1 && match_count <= kMaxListWidth);
  assert(end_offset - start_offset <= BREV_MAX_BLOCK);
  if (state->window == nullptr || start_offset < state->next_position ||
      end_offset > state->window_end) {
    // Only reachable by breaking the calling order; the lists must still read as empty.
    for (int p = start_offset; p < end_offset; p++)
      memset(compressor->match_table + (size_t)(p - start_offset) * match_count, 0,
             sizeof(brev_match) * match_count);
    return;
  }
  const Tree tree{(brev_finder_node *)state->tree, state->tree_leaves};
  const int32_t *rank = compressor->pos_scratch_b;
  const int floor = compressor->min_match_size > 2 ? compressor->min_match_size : 2;
  Step *steps = (Step *)compressor->pos_scratch_a;
  const StepStack lower{steps, 1};
  const StepStack higher{steps + (state->window_end - state->window_start) - 1, -1};

  for (int p = start_offset; p < end_offset; p++) {
    const int p_rank = rank[p - state->window_start];
    const int lower_count = walk_side<true>(tree, p_rank, p, floor, lower);
    const int higher_count = walk_side<false>(tree, p_rank, p, floor, higher);
    assert(lower_count + higher_count < state->window_end - state->window_start);

    // Merge both sides nearest first; a step belongs to the staircase when its common prefix
    // beats that of every nearer one.
    ListBuilder builder(match_count);
    int i = lower_count - 1, j = higher_count - 1;
    int best = 0;
    Step longest{0, 0};
    bool longest_lower = false;
    while (i >= 0 || j >= 0) {
      const bool take_lower = j < 0 || (i >= 0 && lower[i].offset < higher[j].offset);
      const Step step = take_lower ? lower[i--] : higher[j--];
      if (step.length <= best) continue;
      best = step.length;
      builder.add_staircase(brev_match{step.length, step.offset});
      longest = step;
      longest_lower = take_lower;
      if (step.length == BREV_FINDER_MAX_LENGTH) break;  // anything farther is listed no longer
    }

    brev_match extra{0, 0};
    if (longest.length >= BREV_FINDER_LONG_MATCH) {
      extra = find_long_repeat_candidate(tree, rank, state->window_start, p, floor, longest,
                                         longest_lower, lower, lower_count, higher, higher_count);
      if (extra.length <= builder.second_longest.length) extra = brev_match{0, 0};
    }

    write_list(builder, extra, compressor->match_table + (size_t)(p - start_offset) * match_count);
    enter_position(tree, p_rank, p);
  }
  state->next_position = end_offset;
}
