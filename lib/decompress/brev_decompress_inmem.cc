// Whole-buffer decompression. The output buffer is the decoding window: each compressed block
// is expanded straight behind the previous block's output, which it may copy from in place, so
// nothing is allocated and no history is ever copied. Block lengths and the counts handed to
// the block decoder are 32-bit, hence buffers of 2^31 bytes or more are refused up front.
#include <string.h>

#include "brev.h"

namespace {

constexpr size_t kFail = (size_t)-1;
constexpr size_t kSizeLimit = (size_t)1 << 31;

}  // namespace

extern "C" {

size_t brev_get_max_decompressed_size_inmem(const unsigned char *input, size_t input_size) {
  const size_t header_size = (size_t)brev_get_header_size();
  const size_t frame_size = (size_t)brev_get_frame_size();
  if (input == nullptr || input_size >= kSizeLimit || input_size < header_size) return kFail;
  int format_version = 0;
  if (brev_decode_header(input, (int)header_size, &format_version) != 0) return kFail;

  size_t total = 0;
  size_t pos = header_size;
  while (pos < input_size) {
    if (input_size - pos < frame_size) return kFail;
    int block_size = 0;
    int is_raw = 0;
    if (brev_decode_frame(input + pos, (int)frame_size, &block_size, &is_raw) != 0) return kFail;
    if (block_size == 0) return total;
    total += BREV_BLOCK_SIZE;
    pos += frame_size;
    if ((size_t)(uint32_t)block_size > input_size - pos) return kFail;
    pos += (uint32_t)block_size;
  }
  return total;
}

size_t brev_decompress_inmem(unsigned char *input, unsigned char *output, size_t input_size,
                             size_t output_capacity, uint32_t flags, int *format_version) {
  return brev_decompress_inmem_prefix(input, output, input_size, output_capacity, flags,
                                      format_version, 0);
}

// A prefix is the first block's history, in place in front of the output like the history of
// every later block; only the last block's worth of it is in reach.
size_t brev_decompress_inmem_prefix(unsigned char *input, unsigned char *output,
                                    size_t input_size, size_t output_capacity, uint32_t flags,
                                    int *format_version, size_t prefix_size) {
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
    if (input_size == 0) return *format_version == 2 ? 0 : kFail;
    const int result = brev_decompressor_expand_block(
        input, (int)input_size, output - prefix_size, (int)prefix_size,
        (int)(prefix_size + output_capacity), *format_version, flags);
    return result < 0 ? kFail : (size_t)result;
  }

  const size_t header_size = (size_t)brev_get_header_size();
  const size_t frame_size = (size_t)brev_get_frame_size();
  if (input_size < header_size) return kFail;
  if (brev_decode_header(input, (int)header_size, format_version) != 0) return kFail;

  size_t pos = header_size;
  size_t written = 0;
  size_t history = prefix_size;
  while (pos < input_size) {
    if (input_size - pos < frame_size) return kFail;
    int block_size = 0;
    int is_raw = 0;
    if (brev_decode_frame(input + pos, (int)frame_size, &block_size, &is_raw) != 0) return kFail;
    if (block_size == 0) break;  // the footer
    if (block_size < 0) return kFail;
    pos += frame_size;
    const size_t length = (size_t)block_size;
    if (length > input_size - pos) return kFail;

    if (is_raw) {
      if (length > output_capacity - written) return kFail;
      memcpy(output + written, input + pos, length);
      history = length;
    } else {
      // history + room left is at most output_capacity, below 2^31.
      const int result = brev_decompressor_expand_block(
          input + pos, block_size, output + written - history, (int)history,
          (int)(history + (output_capacity - written)), *format_version, flags);
      if (result < 0) return kFail;
      history = (size_t)result;
    }
    written += history;
    pos += length;
  }
  return written;
}

int brev_get_stream_info(const unsigned char *input, size_t input_size, brev_stream_info *info) {
  if (info == nullptr) return BREV_STREAM_NOT_BREV;
  *info = brev_stream_info{0, 0, 0, 0};
  const size_t header_size = (size_t)brev_get_header_size();
  const size_t frame_size = (size_t)brev_get_frame_size();
  if (input == nullptr || input_size < header_size) return BREV_STREAM_NOT_BREV;
  int format_version = 0;
  if (brev_decode_header(input, (int)header_size, &format_version) != 0) {
    return BREV_STREAM_NOT_BREV;
  }
  info->format_version = format_version;
  if (format_version != 2) return BREV_STREAM_UNSUPPORTED;

  size_t pos = header_size;
  for (;;) {
    if (input_size - pos < frame_size) return BREV_STREAM_TRUNCATED;
    int block_size = 0;
    int is_raw = 0;
    if (brev_decode_frame(input + pos, (int)frame_size, &block_size, &is_raw) != 0) {
      return BREV_STREAM_DAMAGED;
    }
    pos += frame_size;
    if (block_size == 0) break;
    if ((size_t)(uint32_t)block_size > input_size - pos) return BREV_STREAM_TRUNCATED;
    pos += (uint32_t)block_size;
    info->blocks++;
    // Inputs stay under 2^31, so the bound cannot overflow.
    info->max_decompressed_size += BREV_BLOCK_SIZE;
  }
  if (pos >= kSizeLimit) return BREV_STREAM_DAMAGED;
  info->stream_size = pos;
  return BREV_STREAM_OK;
}

}  // extern "C"
