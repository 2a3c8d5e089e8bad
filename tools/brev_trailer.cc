/*
 * Writes and recognises a 12-byte trailer: four magic bytes, then a 64-bit checksum, lowest byte
 * first whatever the machine's byte order.
 */
#include "brev_trailer.h"

#include <xxhash.h>

#include <cstring>

namespace {

constexpr unsigned char kMagic[4] = {'b', 'r', 'v', 'c'};

}  // namespace

uint64_t trailer_checksum(const unsigned char *content, size_t size) {
  return XXH64(content, size, 0);
}

// `content` must not point into `out`: the resize may move the bytes before they are summed.
size_t trailer_append(const unsigned char *content, size_t size, std::vector<unsigned char> &out,
                      size_t at) {
  if (out.size() < at + kTrailerSize) out.resize(at + kTrailerSize);
  std::memcpy(out.data() + at, kMagic, sizeof kMagic);
  const uint64_t checksum = trailer_checksum(content, size);
  for (int i = 0; i < 8; i++) {
    out[at + sizeof kMagic + static_cast<size_t>(i)] =
        static_cast<unsigned char>(checksum >> (8 * i));
  }
  return kTrailerSize;
}

bool trailer_read(const unsigned char *data, size_t size, uint64_t &checksum) {
  // On false, `checksum` is left untouched.
  if (size < kTrailerSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  checksum = 0;
  for (int i = 7; i >= 0; i--) checksum = checksum << 8 | data[sizeof kMagic + static_cast<size_t>(i)];
  return true;
}
