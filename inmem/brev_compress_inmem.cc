// Whole-buffer compression: cuts the input into 65,536-byte blocks, compresses each through one
// compressor context with the whole previous block as history, and frames the blocks (header,
// one frame per block, footer), or writes a single bare block.
//
// Every compressed block is written straight to its final place in the output, behind the room
// kept for its frame; only a block that does not compress is copied, raw, behind an
// uncompressed-block frame. Block walk and room counts are 32-bit, hence the 2^31 limit on the
// input. The output capacity is not limited: rooms handed to 32-bit callees are clamped instead,
// so the bound below stays valid for every accepted input.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "brev.h"

namespace {

constexpr size_t kFailure = static_cast<size_t>(-1);
constexpr size_t kMaxInputSize = static_cast<size_t>(INT_MAX);

// Room for a 32-bit callee: what is left of the output, never negative, never past INT_MAX.
int clamp_room(size_t capacity, size_t used) {
  if (used >= capacity) return 0;
  return static_cast<int>(std::min(capacity - used, static_cast<size_t>(INT_MAX)));
}

}  // namespace

size_t brev_get_max_compressed_size_inmem(size_t input_size) {
  if (input_size > kMaxInputSize) return kFailure;
  const size_t blocks = (input_size + BREV_BLOCK_SIZE - 1) / BREV_BLOCK_SIZE;
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  return static_cast<size_t>(brev_get_header_size()) + blocks * frame + frame + input_size;
}

size_t brev_compress_inmem(unsigned char *input, unsigned char *output, size_t input_size,
                           size_t output_capacity, uint32_t flags, int min_match_size,
                           int format_version) {
  if (input_size > kMaxInputSize) return kFailure;
  // Format 2 is the only block format with a compressor here; a stream of another version would
  // hold raw blocks only.
  if (format_version != 2) return kFailure;
  const bool bare = (flags & BREV_FLAG_BARE_BLOCK) != 0;
  // A bare stream holds one block; refusing a longer input before compressing its first block
  // gives the same result without the wasted work.
  if (bare && input_size > BREV_BLOCK_SIZE) return kFailure;

  brev_compressor context;
  if (brev_compressor_init(&context, BREV_WINDOW_SIZE, min_match_size, format_version, flags) !=
      0) {
    return kFailure;  // init has released everything already
  }

  size_t written = 0;
  bool failed = false;
  if (!bare) {
    const int header = brev_encode_header(output, clamp_room(output_capacity, 0), format_version);
    if (header < 0) {
      failed = true;
    } else {
      written = static_cast<size_t>(header);
    }
  }

  const auto frame_size = static_cast<size_t>(brev_get_frame_size());
  size_t position = 0;
  int history = 0;
  while (!failed && position < input_size) {
    const int block = static_cast<int>(std::min(input_size - position, size_t{BREV_BLOCK_SIZE}));
    unsigned char *window = input + position - history;
    if (bare) {
      const int room = std::min(clamp_room(output_capacity, written), BREV_BLOCK_SIZE);
      const int packed =
          brev_compressor_shrink_block(&context, window, history, block, output + written, room);
      if (packed < 0) {
        failed = true;
        break;
      }
      written += static_cast<size_t>(packed);
    } else {
      const int left = clamp_room(output_capacity, written);
      // Two frames stay free behind the block: its own and the footer.
      const int room =
          std::clamp(left - 2 * static_cast<int>(frame_size), 0, static_cast<int>(BREV_BLOCK_SIZE));
      const int packed = brev_compressor_shrink_block(&context, window, history, block,
                                                      output + written + frame_size, room);
      if (packed >= 0) {
        const int frame = brev_encode_compressed_block_frame(output + written, left, packed);
        if (frame < 0) {
          failed = true;
          break;
        }
        assert(static_cast<size_t>(frame) == frame_size);  // the block already stands behind it
        written += static_cast<size_t>(frame) + static_cast<size_t>(packed);
      } else {
        const int frame = brev_encode_uncompressed_block_frame(output + written, left, block);
        if (frame < 0 ||
            static_cast<size_t>(block) + written + static_cast<size_t>(frame) > output_capacity) {
          failed = true;
          break;
        }
        std::memcpy(output + written + frame, input + position, static_cast<size_t>(block));
        written += static_cast<size_t>(frame) + static_cast<size_t>(block);
      }
    }
    position += static_cast<size_t>(block);
    history = block;
  }

  if (!failed && !bare) {
    const int footer =
        brev_encode_footer_frame(output + written, clamp_room(output_capacity, written));
    if (footer < 0) {
      failed = true;
    } else {
      written += static_cast<size_t>(footer);
    }
  }

  brev_compressor_destroy(&context);
  return failed ? kFailure : written;
}
