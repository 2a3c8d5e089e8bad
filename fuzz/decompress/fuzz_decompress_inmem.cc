// Whole-buffer decompression of outside bytes. The first byte picks the mode (bit 0 bare, bit 1
// reverse) and the output room (bits 2-7: 0 for the size bound or 4,096 bytes, else a small
// room in 16-byte steps, so that room failures are reached often); the rest is the stream.
// Checks: no access outside the buffers (the sanitizers), the input restored in reverse mode,
// and a framed result never above the size bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brev.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> input(data + 1, data + size);
  const std::vector<uint8_t> original(input);
  uint32_t flags = 0;
  if (selector & 1) flags |= BREV_FLAG_BARE_BLOCK;
  if (selector & 2) flags |= BREV_FLAG_REVERSE;

  const size_t bound = brev_get_max_decompressed_size_inmem(input.data(), input.size());
  size_t room = (size_t)(selector >> 2) * 16;
  if (room == 0) room = (bound != (size_t)-1 && bound <= (1u << 20)) ? bound : 4096;
  // An exact-size heap buffer: any write past the room is an overflow the sanitizer reports.
  std::vector<uint8_t> output(room);
  int version = 2;
  const size_t result = brev_decompress_inmem(input.data(), output.data(), input.size(),
                                              output.size(), flags, &version);
  if (input != original) abort();
  if (result != (size_t)-1) {
    if (result > room) abort();
    if (!(flags & BREV_FLAG_BARE_BLOCK) && result > bound) abort();
  }
  return 0;
}
