// The checksum trailer that the brev tool writes behind the footer of each framed stream: the
// magic "brvc" and the XXH64 (seed 0) of the stream's decoded content, 8 bytes little-endian.
//
// The library's reader stops at the footer and ignores what follows, so a stream with a trailer
// still decodes everywhere, and a stream without one (written by the library, or with
// --no-check) is still read by the tool. Bare blocks never carry one: they go to the target
// machine as they are.
#ifndef BREV_TRAILER_H
#define BREV_TRAILER_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kTrailerSize = 12;

// Checksum of decoded content, as the trailer records it.
uint64_t trailer_checksum(const unsigned char *content, size_t size);

// Writes the trailer of `content` at out[at], growing `out` if needed; returns the size written.
size_t trailer_append(const unsigned char *content, size_t size, std::vector<unsigned char> &out,
                      size_t at);

// Whether a trailer starts at `data` (with `size` bytes left); if so, stores its checksum.
bool trailer_read(const unsigned char *data, size_t size, uint64_t &checksum);

#endif  // BREV_TRAILER_H
