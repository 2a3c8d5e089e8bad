// The state that the match finder keeps with a compressor context. Its one table, the search
// tree over suffix ranks, has a fixed size (the finder never indexes more than
// BREV_FINDER_MAX_INDEXED positions), so it is allocated once with the context and compressing
// a block allocates nothing of ours.
#include <stdlib.h>

#include "compress/brev_matchfinder_internal.h"

int brev_sorter_init(brev_sorter_state *state) {
  state->window = nullptr;
  state->window_start = 0;
  state->window_end = 0;
  state->next_position = 0;
  state->tree_leaves = 0;
  // On a cache line, so that each group of 16 children is one line as the layout intends.
  void *tree = nullptr;
  state->tree = posix_memalign(&tree, 64, sizeof(brev_finder_node) * BREV_FINDER_TREE_WORDS) == 0
                    ? tree
                    : nullptr;
  return state->tree != nullptr ? 0 : -1;
}

void brev_sorter_destroy(brev_sorter_state *state) {
  free(state->tree);
  state->tree = nullptr;
  state->window = nullptr;
  state->tree_leaves = 0;
}
