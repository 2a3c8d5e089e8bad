// Internal to the library: the running checksum of a stream's content and the trailer's bytes,
// shared by the simple calls and the streams.
#ifndef BREV_CHECKSUM_INTERNAL_H
#define BREV_CHECKSUM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

// XXH64 (seed 0) of everything given to brev_checksum_update since the reset: four lanes that
// take 32 bytes at a time, and the bytes of a stripe not yet complete.
struct brev_checksum_state {
  uint64_t lanes[4];
  unsigned char stripe[32];
  size_t buffered;  // bytes waiting in stripe, fewer than 32
  uint64_t total;   // bytes given since the reset
};

void brev_checksum_reset(brev_checksum_state *state);
void brev_checksum_update(brev_checksum_state *state, const void *content, size_t size);
uint64_t brev_checksum_digest(const brev_checksum_state *state);

// Writes the BREV_TRAILER_SIZE bytes of a trailer that records `checksum`.
void brev_trailer_store(unsigned char *out, uint64_t checksum);
// Whether the trailer's magic starts at `in` (with `size` bytes there).
bool brev_trailer_magic_at(const unsigned char *in, size_t size);

#endif  // BREV_CHECKSUM_INTERNAL_H
