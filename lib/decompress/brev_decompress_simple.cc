// The simple decoding calls: the exact decoded size of framed streams (or a bare block), and
// one-shot decompression of framed streams with their checksum trailers.
//
// Both take what the brev tool writes: framed streams one after the other, each closed by its
// footer and, if it has one, its trailer. Neither allocates: the size is read from the frames
// and the commands of the compressed blocks, and decompression goes through the whole-buffer
// decoder, stream by stream, straight into the caller's output.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "brev.h"
#include "common/brev_checksum_internal.h"
#include "common/brev_results_internal.h"
#include "decompress/brev_blockdec_internal.h"
#include "decompress/brev_frame_cursor_internal.h"

namespace {

// One framed stream found at the start of the input left: its bytes up to its footer, and its
// trailer if one follows.
struct stream_span {
  size_t size = 0;
  bool has_trailer = false;
  uint64_t checksum = 0;
};

// Finds the stream at `in`; `first` tells whether it is the input's first stream (foreign bytes
// there are not brev at all; after a stream they are damage). Returns 0 or an error code.
int find_stream(const unsigned char *in, size_t size, bool first, stream_span &span) {
  brev_stream_info info{};
  const int code = brev_get_error_code(brev_read_stream_info(in, size, &info));
  if (code == BREV_ERROR_NOT_BREV && !first) return BREV_ERROR_DAMAGED;
  if (code != BREV_OK) return code;
  span.size = info.stream_size;
  span.has_trailer = brev_read_trailer(in + span.size, size - span.size, &span.checksum) != 0;
  return 0;
}

size_t trailer_size(const stream_span &span) {
  return span.has_trailer ? BREV_TRAILER_SIZE : 0;
}

// The decoded size of the stream found by find_stream, or an error result.
size_t measure_stream(const unsigned char *in, const stream_span &span, uint32_t flags) {
  frame_cursor frames(in, span.size);
  int format_version = 0;
  frames.read_header(&format_version);  // found by find_stream, as every frame up to the footer
  size_t total = 0;
  for (;;) {
    switch (frames.next()) {
      case frame_step::block:
        break;
      case frame_step::footer:
        return total;
      default:
        return brev_error_result(BREV_ERROR_DAMAGED);
    }
    if (frames.is_raw()) {
      total += static_cast<size_t>(frames.block_size());
    } else {
      const int decoded =
          brev_measure_block_v2(frames.block(), frames.block_size(), flags & BREV_FLAG_REVERSE);
      if (decoded < 0) return brev_error_result(BREV_ERROR_DAMAGED);
      total += static_cast<size_t>(decoded);
    }
  }
}

}  // namespace

extern "C" {

size_t brev_get_decompressed_size(const void *src, size_t src_size, uint32_t flags) {
  const auto *in = static_cast<const unsigned char *>(src);
  if (in == nullptr && src_size != 0) return brev_error_result(BREV_ERROR_ARGUMENT);
  if (flags & BREV_FLAG_BARE_BLOCK) {
    if (src_size == 0) return 0;  // what bare compression writes for nothing
    if (src_size > BREV_BARE_BOUND(BREV_BLOCK_SIZE)) return brev_error_result(BREV_ERROR_DAMAGED);
    const int decoded = brev_measure_block_v2(in, static_cast<int>(src_size), flags);
    return decoded < 0 ? brev_error_result(BREV_ERROR_DAMAGED) : static_cast<size_t>(decoded);
  }
  size_t total = 0;
  size_t pos = 0;
  do {
    stream_span span;
    const int error = find_stream(in + pos, src_size - pos, pos == 0, span);
    if (error != 0) return brev_error_result(error);
    const size_t decoded = measure_stream(in + pos, span, flags);
    if (brev_is_error(decoded)) return decoded;
    if (decoded > SIZE_MAX - total || brev_is_error(total + decoded)) {
      return brev_error_result(BREV_ERROR_TOO_LARGE);  // a size that no size_t holds
    }
    total += decoded;
    pos += span.size + trailer_size(span);
  } while (pos < src_size);
  return total;
}

size_t brev_decompress(void *dst, size_t dst_capacity, const void *src, size_t src_size) {
  auto *out = static_cast<unsigned char *>(dst);
  const auto *in = static_cast<const unsigned char *>(src);
  if ((in == nullptr && src_size != 0) || (out == nullptr && dst_capacity != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  // No room needs no buffer, but the block decoder refuses a NULL window even for a block that
  // decodes to nothing: it gets a place of no bytes instead.
  unsigned char nowhere = 0;
  if (out == nullptr) out = &nowhere;
  size_t written = 0;
  size_t pos = 0;
  do {
    stream_span span;
    const int error = find_stream(in + pos, src_size - pos, pos == 0, span);
    if (error != 0) return brev_error_result(error);
    const size_t room = dst_capacity - written;
    // Forward streams are only read: the decoder writes its input in reverse mode alone.
    int format_version = 0;
    // The whole-buffer decoder counts in 32 bits: a stream of more than INT_MAX bytes is not
    // handed to it, and it decodes into at most INT_MAX bytes.
    constexpr auto kReach = static_cast<size_t>(INT_MAX);
    const size_t reach = room < kReach ? room : kReach;
    const size_t decoded =
        span.size > kReach
            ? static_cast<size_t>(-1)
            : brev_decompress_inmem(const_cast<unsigned char *>(in + pos), out + written, span.size,
                                    reach, 0, &format_version);
    if (decoded == static_cast<size_t>(-1)) {
      // Damaged, too large for the room, or too large for any room: the commands tell which.
      const size_t needed = measure_stream(in + pos, span, 0);
      if (brev_is_error(needed)) return needed;
      if (needed > kReach || span.size > kReach) return brev_error_result(BREV_ERROR_TOO_LARGE);
      return brev_error_result(needed > room ? BREV_ERROR_ROOM : BREV_ERROR_DAMAGED);
    }
    if (span.has_trailer && brev_checksum(out + written, decoded) != span.checksum) {
      return brev_error_result(BREV_ERROR_CHECKSUM);
    }
    written += decoded;
    pos += span.size + trailer_size(span);
  } while (pos < src_size);
  return written;
}

}  // extern "C"
