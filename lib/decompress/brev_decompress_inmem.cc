// Whole-buffer decompression. The output buffer is the decoding window: each compressed block
// is expanded straight behind the previous block's output, which it may copy from in place, so
// nothing is allocated and no history is ever copied. Block lengths and the counts handed to
// the block decoder are 32-bit, hence buffers of 2^31 bytes or more are refused up front.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "brev.h"
#include "common/brev_format_internal.h"
#include "common/brev_results_internal.h"
#include "decompress/brev_frame_cursor_internal.h"

namespace {

constexpr size_t kFail = (size_t)-1;
constexpr size_t kSizeLimit = (size_t)1 << 31;

}  // namespace

extern "C" {

size_t brev_get_max_decompressed_size_inmem(const unsigned char *input, size_t input_size) {
  if (input_size >= kSizeLimit) return kFail;
  frame_cursor frames(input, input_size);
  int format_version = 0;
  if (!frames.read_header(&format_version)) return kFail;

  size_t total = 0;
  for (;;) {
    switch (frames.next()) {
      case frame_step::block:
        total += BREV_BLOCK_SIZE;
        break;
      case frame_step::footer:
      case frame_step::end:
        return total;
      case frame_step::truncated:
      case frame_step::damaged:
        return kFail;
    }
  }
}

size_t brev_decompress_inmem(unsigned char *input, unsigned char *output, size_t input_size,
                             size_t output_capacity, uint32_t flags, int *format_version) {
  return brev_decompress_inmem_prefix(input, output, input_size, output_capacity, flags,
                                      format_version, 0);
}

// A prefix is the first block's history, in place in front of the output like the history of
// every later block; only the last block's worth of it is in reach.
size_t brev_decompress_inmem_prefix(unsigned char *input, unsigned char *output, size_t input_size,
                                    size_t output_capacity, uint32_t flags, int *format_version,
                                    size_t prefix_size) {
  if (format_version == nullptr || input_size >= kSizeLimit || output_capacity >= kSizeLimit) {
    return kFail;
  }
  if (prefix_size > BREV_BLOCK_SIZE) prefix_size = BREV_BLOCK_SIZE;
  if (output == nullptr && prefix_size != 0) return kFail;
  if ((input == nullptr && input_size != 0) || (output == nullptr && output_capacity != 0)) {
    return kFail;
  }

  if (flags & BREV_FLAG_BARE_BLOCK) {
    // Bare compression of an empty input writes nothing, so nothing reads back as nothing.
    if (input_size == 0) return brev_format_is_built(*format_version) ? 0 : kFail;
    const int result = brev_decompressor_expand_block(
        input, (int)input_size, output - prefix_size, (int)prefix_size,
        (int)(prefix_size + output_capacity), *format_version, flags);
    return result < 0 ? kFail : (size_t)result;
  }

  frame_cursor frames(input, input_size);
  if (!frames.read_header(format_version)) return kFail;

  size_t written = 0;
  size_t history = prefix_size;
  for (;;) {
    const frame_step step = frames.next();
    if (step == frame_step::footer || step == frame_step::end) break;
    if (step != frame_step::block) return kFail;
    const size_t length = (size_t)frames.block_size();
    // The block lies in the caller's input, which is writable (reverse mode turns it in place).
    unsigned char *block = const_cast<unsigned char *>(frames.block());

    if (frames.is_raw()) {
      if (length > output_capacity - written) return kFail;
      memcpy(output + written, block, length);
      history = length;
    } else {
      // history + room left is at most output_capacity, below 2^31.
      const int result = brev_decompressor_expand_block(
          block, frames.block_size(), output + written - history, (int)history,
          (int)(history + (output_capacity - written)), *format_version, flags);
      if (result < 0) return kFail;
      history = (size_t)result;
    }
    written += history;
  }
  return written;
}

size_t brev_read_stream_info(const void *input, size_t input_size, brev_stream_info *info) {
  if (info == nullptr || (input == nullptr && input_size != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  *info = brev_stream_info{0, 0, 0, 0};
  frame_cursor frames(static_cast<const unsigned char *>(input), input_size);
  int format_version = 0;
  if (!frames.read_header(&format_version)) return brev_error_result(BREV_ERROR_NOT_BREV);
  info->format_version = format_version;
  if (!brev_format_is_built(format_version)) return brev_error_result(BREV_ERROR_UNSUPPORTED);

  for (bool footer = false; !footer;) {
    switch (frames.next()) {
      case frame_step::block:
        info->blocks++;
        // A stream may be of any size (the streams and the tool read it in pieces); where the
        // bound passes what a size_t holds, it stays at the largest.
        info->max_decompressed_size = info->max_decompressed_size > SIZE_MAX - BREV_BLOCK_SIZE
                                          ? SIZE_MAX
                                          : info->max_decompressed_size + BREV_BLOCK_SIZE;
        break;
      case frame_step::footer:
        footer = true;
        break;
      case frame_step::end:
      case frame_step::truncated:
        return brev_error_result(BREV_ERROR_TRUNCATED);
      case frame_step::damaged:
        return brev_error_result(BREV_ERROR_DAMAGED);
    }
  }
  info->stream_size = frames.position();
  return info->stream_size;
}

int brev_get_stream_info(const unsigned char *input, size_t input_size, brev_stream_info *info) {
  if (info == nullptr) return BREV_STREAM_NOT_BREV;
  switch (brev_get_error_code(brev_read_stream_info(input, input_size, info))) {
    case BREV_OK:
      return BREV_STREAM_OK;
    case BREV_ERROR_UNSUPPORTED:
      return BREV_STREAM_UNSUPPORTED;
    case BREV_ERROR_TRUNCATED:
      return BREV_STREAM_TRUNCATED;
    case BREV_ERROR_DAMAGED:
      return BREV_STREAM_DAMAGED;
    default:  // no header, or no input at all
      return BREV_STREAM_NOT_BREV;
  }
}

}  // extern "C"
