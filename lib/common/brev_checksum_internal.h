// Internal to the library: the running checksum of a stream's content and the trailer's bytes,
// shared by the simple calls and the streams.
#ifndef BREV_CHECKSUM_INTERNAL_H
#define BREV_CHECKSUM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

struct brev_checksum_state {
  XXH64_state_t hash;
};

void brev_checksum_reset(brev_checksum_state *state);
void brev_checksum_update(brev_checksum_state *state, const void *content, size_t size);
uint64_t brev_checksum_digest(const brev_checksum_state *state);

// Writes the BREV_TRAILER_SIZE bytes of a trailer that records `checksum`.
void brev_trailer_store(unsigned char *out, uint64_t checksum);
// Whether the trailer's magic starts at `in` (with `size` bytes there).
bool brev_trailer_magic_at(const unsigned char *in, size_t size);

#endif  // BREV_CHECKSUM_INTERNAL_H
