// The checksum trailer behind a framed stream: the magic "brvc" and the XXH64 (seed 0) of the
// stream's decoded content, 8 bytes little-endian (docs/format.md).
//
// XXH64 is written out here rather than taken from xxHash: it is a page of arithmetic, and a
// program that builds only the library then needs nothing beyond libdivsufsort. Its values are
// checked against xxHash's own by the tests.
#include <string.h>

#include "brev.h"
#include "common/brev_checksum_internal.h"
#include "common/brev_results_internal.h"

namespace {

// Hashes content that may arrive in pieces and converts the result to and from a 12-byte trailer.
// A state must be reset before its first update; updates fold whole 32-byte stripes into four
// lanes and hold the remainder back, and the digest combines lanes, total length and remainder.
// The one-shot checksum runs these three steps on a local state, and the trailer writer stores its
// result. Reading a trailer only recovers the stored value; comparing it with the content is left
// to the caller.
constexpr unsigned char kTrailerMagic[4] = {'b', 'r', 'v', 'c'};

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;
constexpr size_t kStripe = 32;

// bits must lie in 1..63: a count of 0 would shift right by 64, which is undefined.
constexpr uint64_t rotate_left(uint64_t value, int bits) {
  return value << bits | value >> (64 - bits);
}

// Little-endian loads whatever the host's order; compilers turn them into single loads.
uint64_t load64(const unsigned char *at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | at[i];
  return value;
}

// Returns 64 bits so that the digest's multiplication by a prime is not cut to 32.
uint64_t load32(const unsigned char *at) {
  return uint64_t{at[0]} | uint64_t{at[1]} << 8 | uint64_t{at[2]} << 16 | uint64_t{at[3]} << 24;
}

uint64_t mix_lane(uint64_t lane, uint64_t input) {
  lane += input * kPrime2;
  return rotate_left(lane, 31) * kPrime1;
}

uint64_t merge_lane(uint64_t hash, uint64_t lane) {
  hash ^= mix_lane(0, lane);
  return hash * kPrime1 + kPrime4;
}

void take_stripe(brev_checksum_state *state, const unsigned char *at) {
  for (int i = 0; i < 4; i++) state->lanes[i] = mix_lane(state->lanes[i], load64(at + 8 * i));
}

}  // namespace

void brev_checksum_reset(brev_checksum_state *state) {
  state->lanes[0] = kPrime1 + kPrime2;
  state->lanes[1] = kPrime2;
  state->lanes[2] = 0;
  state->lanes[3] = 0 - kPrime1;
  state->buffered = 0;
  state->total = 0;
}

// How the content is split does not affect the digest. With 20 bytes buffered and 50 arriving, 12
// complete the stripe, 32 are taken straight from the input and 6 stay buffered.
void brev_checksum_update(brev_checksum_state *state, const void *content, size_t size) {
  // Returning here lets an empty update pass a null pointer, which memcpy must not be given.
  if (size == 0) return;
  const auto *at = static_cast<const unsigned char *>(content);
  state->total += size;
  // Between calls fewer than 32 bytes are buffered; a stripe that becomes full is consumed at
  // once.
  if (state->buffered + size < kStripe) {
    memcpy(state->stripe + state->buffered, at, size);
    state->buffered += size;
    return;
  }
  if (state->buffered > 0) {
    const size_t fill = kStripe - state->buffered;
    memcpy(state->stripe + state->buffered, at, fill);
    take_stripe(state, state->stripe);
    at += fill;
    size -= fill;
    state->buffered = 0;
  }
  for (; size >= kStripe; at += kStripe, size -= kStripe) take_stripe(state, at);
  memcpy(state->stripe, at, size);
  state->buffered = size;
}

// Leaves the state unchanged, so more content can be added afterwards and a new digest taken.
uint64_t brev_checksum_digest(const brev_checksum_state *state) {
  const uint64_t *lanes = state->lanes;
  uint64_t hash = 0;
  // Tests the total, not the buffer, which is also short or empty after whole stripes.
  if (state->total >= kStripe) {
    hash = rotate_left(lanes[0], 1) + rotate_left(lanes[1], 7) + rotate_left(lanes[2], 12) +
           rotate_left(lanes[3], 18);
    for (int i = 0; i < 4; i++) hash = merge_lane(hash, lanes[i]);
  } else {
    hash = lanes[2] + kPrime5;  // the seed: no stripe was taken
  }
  hash += state->total;
  const unsigned char *at = state->stripe;
  size_t left = state->buffered;
  // The tail goes in steps of 8, then 4, then 1: 15 bytes take one, one and three steps.
  for (; left >= 8; at += 8, left -= 8) {
    hash ^= mix_lane(0, load64(at));
    hash = rotate_left(hash, 27) * kPrime1 + kPrime4;
  }
  if (left >= 4) {
    hash ^= load32(at) * kPrime1;
    hash = rotate_left(hash, 23) * kPrime2 + kPrime3;
    at += 4;
    left -= 4;
  }
  for (; left > 0; at++, left--) {
    hash ^= *at * kPrime5;
    hash = rotate_left(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

// Writes 12 bytes without a room check, so callers must check first.
void brev_trailer_store(unsigned char *out, uint64_t checksum) {
  memcpy(out, kTrailerMagic, sizeof kTrailerMagic);
  for (int i = 0; i < 8; i++) out[4 + i] = static_cast<unsigned char>(checksum >> (8 * i));
}

bool brev_trailer_magic_at(const unsigned char *in, size_t size) {
  // The size test comes first so that a short input is not read past its end.
  return size >= sizeof kTrailerMagic && memcmp(in, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

extern "C" {

uint64_t brev_checksum(const void *content, size_t size) {
  brev_checksum_state state;
  brev_checksum_reset(&state);
  brev_checksum_update(&state, content, size);
  return brev_checksum_digest(&state);
}

size_t brev_write_trailer(unsigned char *out, size_t room, const void *content, size_t size) {
  if (out == nullptr || (content == nullptr && size != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (room < BREV_TRAILER_SIZE) return brev_error_result(BREV_ERROR_ROOM);
  brev_trailer_store(out, brev_checksum(content, size));
  return BREV_TRAILER_SIZE;
}

// Returns 0 and leaves *checksum untouched when no trailer is found; checksum may be null to test
// for presence only.
int brev_read_trailer(const unsigned char *in, size_t size, uint64_t *checksum) {
  if (in == nullptr || size < BREV_TRAILER_SIZE || !brev_trailer_magic_at(in, size)) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | in[4 + i];
  if (checksum != nullptr) *checksum = value;
  return 1;
}

}  // extern "C"
