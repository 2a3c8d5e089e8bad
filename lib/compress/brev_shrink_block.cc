// The block compression step: match finding over history and block, then the block compressor
// of the context's format. Reverse mode lives here for the whole block compressor: the block is
// compressed back to front by reversing it in place around the work, and the compressed bytes
// are reversed so that a depacker can read them from the last byte down.
#include "compress/brev_compress_internal.h"

namespace {

void reverse_bytes(unsigned char *bytes, int count) {
  for (int i = 0; i < count / 2; i++) {
    const unsigned char swapped = bytes[i];
    bytes[i] = bytes[count - 1 - i];
    bytes[count - 1 - i] = swapped;
  }
}

}  // namespace

int brev_compressor_shrink_block(brev_compressor *compressor, unsigned char *window,
                                 int history_size, int block_size, unsigned char *out,
                                 int out_capacity) {
  // The tables of the context hold one block and window_size positions: anything larger would
  // be written past them, in a release build without a word.
  if (compressor == nullptr || compressor->pos_scratch_a == nullptr) return -1;
  // Another format has no block compressor here: nothing to sort or match for.
  if (!brev_format_is_built(compressor->format_version)) return -1;
  if (history_size < 0 || block_size < 0 || block_size > BREV_BLOCK_SIZE || out_capacity < 0) {
    return -1;
  }
  if ((int64_t)history_size + block_size > compressor->window_size) return -1;
  if ((window == nullptr && history_size + block_size > 0) ||
      (out == nullptr && out_capacity > 0)) {
    return -1;
  }
  const bool reverse = (compressor->flags & BREV_FLAG_REVERSE) != 0;
  unsigned char *block = window + history_size;
  if (reverse) reverse_bytes(block, block_size);

  int result = -1;
  if (brev_level_of(compressor->flags) <= BREV_LAST_FAST_LEVEL) {
    // A bare block that the fast parse cannot fit into its room goes the careful way, which
    // knows the literal-only block and the split of a full block; that attempt must count as if
    // the fast one had never been made.
    const brev_stats stats = compressor->stats;
    const int32_t command_count = compressor->command_count;
    const int32_t safe_distance = compressor->safe_distance;
    result = brev_compress_fast_block_v2(compressor, window, history_size, block_size, out,
                                         out_capacity);
    if (result >= 0 || !(compressor->flags & BREV_FLAG_BARE_BLOCK)) {
      if (result >= 0 && reverse) reverse_bytes(out, result);
      if (reverse) reverse_bytes(block, block_size);
      return result < 0 ? -1 : result;
    }
    compressor->stats = stats;
    compressor->command_count = command_count;
    compressor->safe_distance = safe_distance;
  }
  const int built = brev_build_suffix_array(compressor, window, history_size + block_size);
  if (built == -BREV_ERROR_MEMORY) {
    // Not a block that does not compress: storing it raw would make the output depend on
    // memory pressure, so the failure goes to the caller as such.
    result = -BREV_ERROR_MEMORY;
  } else if (built == 0) {
    if (history_size != 0) brev_skip_matches(compressor, 0, history_size);
    brev_find_all_matches(compressor, BREV_MATCHES_PER_POS_V2, history_size,
                          history_size + block_size);
    result = brev_optimize_and_write_block_v2(compressor, window, history_size, block_size, out,
                                              out_capacity);
    if (result >= 0 && reverse) reverse_bytes(out, result);
  }

  if (reverse) reverse_bytes(block, block_size);
  if (result == -BREV_ERROR_MEMORY) return result;
  return result < 0 ? -1 : result;
}
