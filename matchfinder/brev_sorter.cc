// The state that the match finder keeps with a compressor context. Its one table, the search
// tree over suffix ranks, has a fixed size (the finder never indexes more than
// BREV_FINDER_MAX_INDEXED positions), so it is allocated once with the context and compressing
// a block allocates nothing of ours.
#include <stdlib.h>

#include "brev_compress_internal.h"
#include "matchfinder/brev_matchfinder_internal.h"

int divsufsort_init(brev_sorter_state *state) {
  state->window = nullptr;
  state->window_start = 0;
  state->window_end = 0;
  state->next_position = 0;
  state->tree_leaves = 0;
  state->tree = malloc(sizeof(brev_finder_node) * BREV_FINDER_TREE_WORDS);
  return state->tree != nullptr ? 0 : -1;
}

void divsufsort_destroy(brev_sorter_state *state) {
  free(state->tree);
  state->tree = nullptr;
  state->window = nullptr;
  state->tree_leaves = 0;
}
