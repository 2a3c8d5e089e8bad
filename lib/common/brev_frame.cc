// The frame codec of framed streams (layout in docs/format.md).
//
// Header, 4 bytes: the magic "BRV" (0x42 0x52 0x56), then the block format version (1 or 2).
// A header records format 1 too, although no block of it is built (common/brev_format_internal.h):
// such a stream is refused as unsupported rather than as foreign data.
// Frame, 3 bytes: a 24-bit little-endian word. Bits 0-16 hold the length of the bytes that follow
// the frame (1 to 65,536; 0 marks the footer), bit 23 is set for a block stored raw, and bits
// 17-22 are 0. A frame with any other content is refused, so that a stream read from the wrong
// offset or from foreign data fails early instead of producing garbage.
#include "brev.h"

namespace {

constexpr int kHeaderSize = 4;
constexpr int kFrameSize = 3;
constexpr unsigned char kMagic[3] = {0x42, 0x52, 0x56};
constexpr int kMinVersion = 1;
constexpr int kMaxVersion = 2;

constexpr uint32_t kLengthMask = 0x1FFFF;
constexpr uint32_t kRawBit = 0x800000;

int write_frame(unsigned char *out, int room, uint32_t word) {
  if (out == nullptr || room < kFrameSize) return -1;
  out[0] = (unsigned char)(word & 0xFF);
  out[1] = (unsigned char)((word >> 8) & 0xFF);
  out[2] = (unsigned char)(word >> 16);
  return kFrameSize;
}

// Block frames record 1 to 65,536 bytes: a length of 0 would read back as the footer.
bool is_block_length(int length) {
  return length >= 1 && length <= BREV_BLOCK_SIZE;
}

}  // namespace

extern "C" {

int brev_get_header_size(void) {
  return kHeaderSize;
}

int brev_get_frame_size(void) {
  return kFrameSize;
}

int brev_encode_header(unsigned char *out, int room, int format_version) {
  if (out == nullptr || room < kHeaderSize) return -1;
  if (format_version < kMinVersion || format_version > kMaxVersion) return -1;
  out[0] = kMagic[0];
  out[1] = kMagic[1];
  out[2] = kMagic[2];
  out[3] = (unsigned char)format_version;
  return kHeaderSize;
}

int brev_encode_compressed_block_frame(unsigned char *out, int room, int compressed_size) {
  if (!is_block_length(compressed_size)) return -1;
  return write_frame(out, room, (uint32_t)compressed_size);
}

int brev_encode_uncompressed_block_frame(unsigned char *out, int room, int block_size) {
  if (!is_block_length(block_size)) return -1;
  return write_frame(out, room, (uint32_t)block_size | kRawBit);
}

int brev_encode_footer_frame(unsigned char *out, int room) {
  return write_frame(out, room, 0);
}

int brev_decode_header(const unsigned char *in, int size, int *format_version) {
  if (in == nullptr || format_version == nullptr || size < kHeaderSize) return 1;
  if (in[0] != kMagic[0] || in[1] != kMagic[1] || in[2] != kMagic[2]) return 1;
  if (in[3] < kMinVersion || in[3] > kMaxVersion) return 1;
  *format_version = in[3];
  return 0;
}

int brev_decode_frame(const unsigned char *in, int size, int *block_size, int *is_raw) {
  if (in == nullptr || block_size == nullptr || is_raw == nullptr || size < kFrameSize) return 1;
  const uint32_t word = (uint32_t)in[0] | ((uint32_t)in[1] << 8) | ((uint32_t)in[2] << 16);
  const uint32_t length = word & kLengthMask;
  const bool raw = (word & kRawBit) != 0;
  if ((word & ~(kLengthMask | kRawBit)) != 0) return 1;
  if (length > (uint32_t)BREV_BLOCK_SIZE) return 1;
  if (raw && length == 0) return 1;  // the footer is never raw
  *block_size = (int)length;
  *is_raw = raw ? 1 : 0;
  return 0;
}

}  // extern "C"
