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
// suffixes is the smallest LCP value between their ranks. Positions are entered into a tree
// over the ranks in window order: the history first (brev_skip_matches), then each block
// position just after its list is made. Each word of the tree holds the newest position entered
// in its range of ranks and the smallest LCP value there. Since only older positions are in the
// tree when p's list is made, the staircase is found from p's rank outwards on both sides at
// once, longest common prefix first: the nearest rank in reach on each side that holds a
// position, then again and again the nearest rank beyond a side's cursor holding a position newer
// than the last step. Each search scans the neighbours of the cursor in its group of 16, then
// those of its ancestors, and descends where a newer position lies, gathering the common prefix
// from the words passed over; a word whose LCP drops below the minimum match ends the side, so
// random data costs a short scan per position. Positions tied at one common prefix length are
// stepped through one by one for the first two, then jumped over to the newest of the tie.
//
// Cost. Every search costs O(log n) and either yields a staircase step or ends a side. A step is
// a change of the newest position along the path from p's leaf to the root of the suffix tree;
// those changes amortise to O(log n) per position (the preferred-path argument of link-cut
// trees). With the tie jumps, no input makes the finder quadratic; runs and periodic data have
// one- or two-step staircases, and their common prefixes come from the LCP array, never from
// comparing bytes.
//
// Working memory: pos_scratch_a (the suffix array, then the steps of the current position),
// pos_scratch_b (the ranks) and the tree of the sorter state; finder_stack is not needed. The
// block compressor overwrites pos_scratch_a and pos_scratch_b after matching; nothing here is
// read afterwards.
#include <assert.h>
#include <divsufsort.h>
#include <limits.h>
#include <string.h>

#include <initializer_list>

#include "common/brev_layout_v2.h"
#include "compress/brev_matchfinder_internal.h"

namespace {

constexpr int kMaxListWidth = 64;
constexpr int kOffsetClasses = 4;
constexpr int kNone = -1;
// Steps through tied positions, one by one, before the walk jumps to the newest of the tie.
constexpr int kStepsBeforeJump = 2;
// Positions ahead whose leaves are fetched into the cache while the current one is searched.
constexpr int kPrefetchDistance = 8;

// A staircase step: the offset back to a position and its common prefix with p, as listed (at
// most 32,767). The steps of one position go into pos_scratch_a, free once the suffix array has
// given the ranks; each step is a different position, so they never exceed the window.
struct staircase_step {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(staircase_step) == sizeof(int32_t), "a step takes one entry of the table");

int listed_length(int lcp) {
  return lcp < BREV_FINDER_MAX_LENGTH ? lcp : BREV_FINDER_MAX_LENGTH;
}

constexpr int kFanout = BREV_FINDER_FANOUT;
constexpr int kFanoutBits = BREV_FINDER_FANOUT_BITS;

int round_to_group(int count) {
  return (count + kFanout - 1) & ~(kFanout - 1);
}

// The tree over the ranks (layout in brev_matchfinder_internal.h). Inside the tree positions
// count from the first position indexed plus 1 (0: none), as the words hold them; the functions
// below take and return positions counted that way.
struct rank_tree {
  brev_finder_node *word;
  int levels = 0;
  int level_start[BREV_FINDER_MAX_LEVELS] = {};
  int level_size[BREV_FINDER_MAX_LEVELS] = {};

  rank_tree(brev_finder_node *tree_words, int ranks) : word(tree_words) {
    int size = round_to_group(ranks > 0 ? ranks : 1), start = 0;
    for (;;) {
      assert(levels < BREV_FINDER_MAX_LEVELS);
      level_start[levels] = start;
      level_size[levels] = size;
      levels++;
      start += size;
      if (size == kFanout) break;
      size = round_to_group(size >> kFanoutBits);
    }
    assert(start <= BREV_FINDER_TREE_WORDS);
  }

  brev_finder_node *level(int h) const { return word + level_start[h]; }
  static int newest_at(brev_finder_node w) { return (int)(w & BREV_FINDER_NEWEST_MASK); }
  static int lcp_at(brev_finder_node w) { return (int)(w >> BREV_FINDER_NEWEST_BITS); }
  int newest(int rank) const { return newest_at(word[rank]); }
  int lcp(int rank) const { return lcp_at(word[rank]); }
};

// Positions newer than this are in reach of tree position `position`: at most `max_offset`
// (the format's 65,535, or the context's lower limit) back.
int reach_limit(int position, int max_offset) {
  return position - max_offset - 1 < 0 ? 0 : position - max_offset - 1;
}

// A cursor on one side of p's rank: a rank and p's common prefix with it.
struct rank_cursor {
  int rank = kNone;
  int lcp = 0;
};

// The nearest rank below (kLower) or above `from.rank` that holds a position newer than
// `newer_than`, with its common prefix; no rank when there is none, or when the common prefix
// would fall below `floor`. The walk scans the neighbours of `from` in its group, then those of
// its ancestors, and descends into the first word that holds a newer position; the common prefix
// is the smallest LCP value of the ranks passed over. Going down, the LCP value of a rank lies
// between it and the rank below it: it counts for the rank passed from, going up for the rank
// reached.
template <bool kLower>
rank_cursor find_newer(const rank_tree &tree, rank_cursor from, int newer_than, int floor) {
  int common = from.lcp;
  if (kLower && tree.lcp(from.rank) < common) common = tree.lcp(from.rank);
  if (common < floor) return rank_cursor{};
  int h = 0, i = from.rank;
  for (;;) {
    const brev_finder_node *level = tree.level(h);
    const int group_edge = kLower ? i & ~(kFanout - 1) : i | (kFanout - 1);
    bool found = false;
    while (i != group_edge) {
      i += kLower ? -1 : 1;
      if (rank_tree::newest_at(level[i]) > newer_than) {
        found = true;
        break;
      }
      if (rank_tree::lcp_at(level[i]) < common) common = rank_tree::lcp_at(level[i]);
      if (common < floor) return rank_cursor{};
    }
    if (found) break;
    if (++h == tree.levels) return rank_cursor{};
    i >>= kFanoutBits;
  }
  while (h > 0) {
    const brev_finder_node *level = tree.level(--h);
    i = (i << kFanoutBits) + (kLower ? kFanout - 1 : 0);
    while (rank_tree::newest_at(level[i]) <= newer_than) {
      if (rank_tree::lcp_at(level[i]) < common) common = rank_tree::lcp_at(level[i]);
      if (common < floor) return rank_cursor{};
      i += kLower ? -1 : 1;
    }
  }
  if (!kLower && tree.lcp(i) < common) common = tree.lcp(i);
  if (common < floor) return rank_cursor{};
  return rank_cursor{i, common};
}

// The ranks beyond `at` (below it, or above it) whose common prefix with p is still at least
// at.lcp all tie with `at`; returns the newest position among `at` and them. Without this jump
// a walk would step through every tied position in rank order, one by one: thousands per
// position on periodic data. A rank below ties while the LCP values from the rank above it up
// to `at` reach at.lcp; a rank above while those from it down to the rank above `at` do.
template <bool kLower>
int newest_of_tie(const rank_tree &tree, rank_cursor at) {
  const int target = at.lcp;
  int best = tree.newest(at.rank);
  if (kLower && tree.lcp(at.rank) < target) return best;
  // Level 0 from `at` outwards, then whole words of the levels above, then down into the word
  // where the tie ends.
  int h = 0, i = at.rank;
  for (;;) {
    const brev_finder_node *level = tree.level(h);
    const int group_edge = kLower ? i & ~(kFanout - 1) : i | (kFanout - 1);
    while (i != group_edge) {
      i += kLower ? -1 : 1;
      const brev_finder_node w = level[i];
      if (rank_tree::lcp_at(w) < target) {
        if (h == 0)
          return kLower && rank_tree::newest_at(w) > best ? rank_tree::newest_at(w) : best;
        goto descend;
      }
      if (rank_tree::newest_at(w) > best) best = rank_tree::newest_at(w);
    }
    if (++h == tree.levels) return best;
    i >>= kFanoutBits;
  }
descend:
  while (h > 0) {
    const brev_finder_node *level = tree.level(--h);
    i = (i << kFanoutBits) + (kLower ? kFanout - 1 : 0);
    for (;; i += kLower ? -1 : 1) {
      const brev_finder_node w = level[i];
      if (rank_tree::lcp_at(w) < target) break;
      if (rank_tree::newest_at(w) > best) best = rank_tree::newest_at(w);
    }
  }
  // Level 0, the rank whose LCP value ends the tie: below `at` it still ties.
  if (kLower && rank_tree::newest_at(tree.word[i]) > best)
    best = rank_tree::newest_at(tree.word[i]);
  return best;
}

// Enters a position: it becomes the newest one of its rank and of every word above.
void enter_position(const rank_tree &tree, int rank, int position) {
  for (int h = 0; h < tree.levels; h++, rank >>= kFanoutBits) {
    brev_finder_node &w = tree.level(h)[rank];
    w = (w & ~BREV_FINDER_NEWEST_MASK) | (brev_finder_node)position;
  }
}

// The list of one position, gathered nearest entry first before it is written.
struct list_builder {
  explicit list_builder(int list_width) : width(list_width) {}

  void add_staircase(brev_match entry) {
    if (nearest_count < width) nearest[nearest_count++] = entry;
    champion[brev_v2_offset_class(entry.offset)] = entry;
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
void write_list(const list_builder &builder, brev_match extra, brev_match *out) {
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

// The long-repeat candidate of tree position p: the longest match at another position than
// `longest`, the newest of the longest matches. On each side the longest match is the nearest
// rank in reach, `first`; where that is `longest` itself, the next rank in reach beyond it.
staircase_step find_long_repeat_candidate(const rank_tree &tree, int p, int floor, int longest,
                                          rank_cursor first_lower, rank_cursor first_higher,
                                          int reach) {
  rank_cursor best;
  int best_position = 0;
  for (const bool lower : {true, false}) {
    rank_cursor c = lower ? first_lower : first_higher;
    if (c.rank == kNone) continue;
    if (tree.newest(c.rank) == longest) {
      c = lower ? find_newer<true>(tree, c, reach, floor)
                : find_newer<false>(tree, c, reach, floor);
      if (c.rank == kNone) continue;
    }
    const int position = tree.newest(c.rank);
    assert(position != longest);
    if (c.lcp > best.lcp || (c.lcp == best.lcp && position > best_position)) {
      best = c;
      best_position = position;
    }
  }
  if (best_position == 0) return staircase_step{0, 0};
  return staircase_step{(uint16_t)(p - best_position), (uint16_t)listed_length(best.lcp)};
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
  int32_t *suffixes = brev_finder_suffix_array(compressor);
  int32_t *rank = brev_finder_rank_table(compressor);

  state->window = window;
  state->window_start = start;
  state->window_end = window_size;
  state->next_position = start;
  const rank_tree tree((brev_finder_node *)state->tree, size);
  state->tree_leaves = tree.level_size[0];
  // libdivsufsort allocates its buckets on every call; -2 is its report of a failed allocation.
  if (size > 0) {
    const saint_t sorted = divsufsort(text, suffixes, size);
    if (sorted == -2) return -BREV_ERROR_MEMORY;
    if (sorted != 0) return -1;
  }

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
  // Level 0 takes the LCP values in rank order, capped as the lists cap lengths; rank[] becomes
  // the rank of each position. Each word above takes the smallest LCP value of its 16.
  brev_finder_node *level = tree.level(0);
  for (int k = 0; k < size; k++) {
    const int position = suffixes[k];
    level[k] = (brev_finder_node)listed_length(rank[position]) << BREV_FINDER_NEWEST_BITS;
    rank[position] = k;
  }
  for (int k = size; k < tree.level_size[0]; k++) level[k] = 0;
  for (int h = 1; h < tree.levels; h++) {
    const brev_finder_node *below = tree.level(h - 1);
    brev_finder_node *above = tree.level(h);
    const int filled = tree.level_size[h - 1] >> kFanoutBits;
    for (int k = 0; k < filled; k++) {
      brev_finder_node smallest = below[k << kFanoutBits];
      for (int j = 1; j < kFanout; j++)
        if (below[(k << kFanoutBits) + j] < smallest) smallest = below[(k << kFanoutBits) + j];
      above[k] = smallest & ~BREV_FINDER_NEWEST_MASK;
    }
    for (int k = filled; k < tree.level_size[h]; k++) above[k] = 0;
  }
  return 0;
}

void brev_skip_matches(brev_compressor *compressor, int start_offset, int end_offset) {
  brev_sorter_state *state = &compressor->sorter_state;
  if (state->window == nullptr) return;
  const rank_tree tree((brev_finder_node *)state->tree, state->window_end - state->window_start);
  int position = start_offset;
  if (position < state->next_position) position = state->next_position;
  if (end_offset > state->window_end) end_offset = state->window_end;
  const int32_t *rank = brev_finder_rank_table(compressor);
  for (; position < end_offset; position++) {
    const int indexed = position - state->window_start;
    enter_position(tree, rank[indexed], indexed + 1);
  }
  if (position > state->next_position) state->next_position = position;
}

void brev_find_all_matches(brev_compressor *compressor, int match_count, int start_offset,
                           int end_offset) {
  brev_sorter_state *state = &compressor->sorter_state;
  assert(match_count >= 1 && match_count <= kMaxListWidth);
  assert(end_offset - start_offset <= BREV_BLOCK_SIZE);
  if (state->window == nullptr || start_offset < state->next_position ||
      end_offset > state->window_end) {
    // Only reachable by breaking the calling order; the lists must still read as empty.
    for (int p = start_offset; p < end_offset; p++)
      memset(compressor->match_table + (size_t)(p - start_offset) * match_count, 0,
             sizeof(brev_match) * match_count);
    return;
  }
  const rank_tree tree((brev_finder_node *)state->tree, state->window_end - state->window_start);
  const int32_t *rank = brev_finder_rank_table(compressor);
  const int floor = compressor->min_match_size > 2 ? compressor->min_match_size : 2;
  const int max_offset = brev_reach_of(compressor);
  staircase_step *steps = (staircase_step *)brev_finder_step_area(compressor);

  for (int position = start_offset; position < end_offset; position++) {
    const int p = position - state->window_start + 1;  // counted as the tree counts
    const int p_rank = rank[p - 1];
    if (position + kPrefetchDistance < end_offset)
      __builtin_prefetch(&tree.word[rank[p - 1 + kPrefetchDistance]]);
    const rank_cursor at_p{p_rank, INT_MAX};
    const int reach = reach_limit(p, max_offset);
    int newer_than = reach;
    const rank_cursor first_lower = find_newer<true>(tree, at_p, newer_than, floor);
    const rank_cursor first_higher = find_newer<false>(tree, at_p, newer_than, floor);

    // Both sides at once, longest common prefix first: each step is the newest position found
    // so far whose common prefix reaches the step's length, so it is nearer than every step
    // before it. A step as long as the one before replaces it; it also shows that the tie may
    // hold more positions, so the walk jumps to the newest of them at once.
    int count = 0;
    int last_lcp = INT_MAX;
    int ties_at_lcp = 0;
    rank_cursor lower = first_lower, higher = first_higher;
    for (;;) {
      if (lower.rank != kNone && tree.newest(lower.rank) <= newer_than)
        lower = find_newer<true>(tree, lower, newer_than, floor);
      if (higher.rank != kNone && tree.newest(higher.rank) <= newer_than)
        higher = find_newer<false>(tree, higher, newer_than, floor);
      if (lower.rank == kNone && higher.rank == kNone) break;
      const bool take_lower =
          lower.rank != kNone && (higher.rank == kNone || lower.lcp >= higher.lcp);
      rank_cursor &side = take_lower ? lower : higher;
      int older = tree.newest(side.rank);
      if (side.lcp == last_lcp) {
        // Most ties hold one or two newer positions: step to them; jump from the third on.
        if (++ties_at_lcp >= kStepsBeforeJump) {
          const int newest =
              take_lower ? newest_of_tie<true>(tree, side) : newest_of_tie<false>(tree, side);
          if (newest != older) {
            older = newest;
            side.rank = rank[older - 1];
          }
        }
        count--;
      } else {
        ties_at_lcp = 0;
      }
      assert(older < p && older > reach);
      last_lcp = side.lcp;
      steps[count++] = staircase_step{(uint16_t)(p - older), (uint16_t)side.lcp};
      if (older == p - 1) break;
      newer_than = older;
    }

    // Nearest first, the steps make the staircase.
    list_builder builder(match_count);
    for (int i = count - 1; i >= 0; i--)
      builder.add_staircase(brev_match{steps[i].length, steps[i].offset});

    brev_match extra{0, 0};
    if (builder.longest.length >= BREV_FINDER_LONG_MATCH) {
      const staircase_step candidate = find_long_repeat_candidate(
          tree, p, floor, p - builder.longest.offset, first_lower, first_higher, reach);
      if (candidate.length > builder.second_longest.length)
        extra = brev_match{candidate.length, candidate.offset};
    }

    write_list(builder, extra,
               compressor->match_table + (size_t)(position - start_offset) * match_count);
    enter_position(tree, p_rank, p);
  }
  state->next_position = end_offset;
}
