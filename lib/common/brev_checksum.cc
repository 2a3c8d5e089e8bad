// The checksum trailer behind a framed stream: the magic "brvc" and the XXH64 (seed 0) of the
// stream's decoded content, 8 bytes little-endian (docs/format.md).
//
// xxHash is compiled in from its header (XXH_INLINE_ALL), with its names kept private: the
// library then links nothing more, and a program that links xxHash itself meets no clash.
#include <string.h>

#include "brev.h"
#include "common/brev_checksum_internal.h"
#include "common/brev_results_internal.h"

namespace {

constexpr unsigned char kTrailerMagic[4] = {'b', 'r', 'v', 'c'};

}  // namespace

void brev_checksum_reset(brev_checksum_state *state) {
  XXH64_reset(&state->hash, 0);
}

void brev_checksum_update(brev_checksum_state *state, const void *content, size_t size) {
  if (size > 0) XXH64_update(&state->hash, content, size);
}

uint64_t brev_checksum_digest(const brev_checksum_state *state) {
  return XXH64_digest(&state->hash);
}

void brev_trailer_store(unsigned char *out, uint64_t checksum) {
  memcpy(out, kTrailerMagic, sizeof kTrailerMagic);
  for (int i = 0; i < 8; i++) out[4 + i] = static_cast<unsigned char>(checksum >> (8 * i));
}

bool brev_trailer_magic_at(const unsigned char *in, size_t size) {
  return size >= sizeof kTrailerMagic && memcmp(in, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

extern "C" {

uint64_t brev_checksum(const void *content, size_t size) {
  return XXH64(size == 0 ? "" : content, size, 0);
}

size_t brev_write_trailer(unsigned char *out, size_t room, const void *content, size_t size) {
  if (out == nullptr || (content == nullptr && size != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (room < BREV_TRAILER_SIZE) return brev_error_result(BREV_ERROR_ROOM);
  brev_trailer_store(out, brev_checksum(content, size));
  return BREV_TRAILER_SIZE;
}

int brev_read_trailer(const unsigned char *in, size_t size, uint64_t *checksum) {
  if (in == nullptr || size < BREV_TRAILER_SIZE || !brev_trailer_magic_at(in, size)) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | in[4 + i];
  if (checksum != nullptr) *checksum = value;
  return 1;
}

}  // extern "C"
