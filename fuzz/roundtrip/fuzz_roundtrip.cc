// Compresses the input with every combination of the three flags, decompresses and compares.
//
// The first byte chooses the options that the flags do not cover:
//   bit 0     minimum match 2 (else 3)
//   bit 1     stretch the input past one block by repeating it, so that the second block has
//             the first as history (and may find it raw or compressed)
//   bit 2     also compress on two threads and require the same stream
//   bits 3-7  cut the output room to that many 32nds of the bound (0: the full bound); the
//             call may then fail, but must not overrun, and what it writes must still decode
// The rest is the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brev.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const unsigned options = data[0];
  std::vector<unsigned char> input(data + 1, data + size);
  if ((options & 2) != 0 && !input.empty()) {
    const size_t stretched = BREV_BLOCK_SIZE + input.size();
    for (size_t i = input.size(); i < stretched; i++) input.push_back(input[i % (size - 1)]);
  }
  const int min_match = (options & 1) != 0 ? 2 : 3;
  const unsigned room_32nds = options >> 3;

  for (uint32_t flags = 0; flags < 8; flags++) {
    const bool bare = (flags & BREV_FLAG_BARE_BLOCK) != 0;
    size_t capacity = bare ? input.size() + 6 : brev_get_max_compressed_size_inmem(input.size());
    if (room_32nds != 0) capacity = capacity * room_32nds / 32;
    // Exactly the capacity, so that the sanitizer sees any write past it.
    std::vector<unsigned char> stream(capacity);
    std::vector<unsigned char> source = input;
    const size_t written = brev_compress_inmem(source.data(), stream.data(), source.size(),
                                               stream.size(), flags, min_match, 2);
    check(source == input);
    if (bare && input.size() > BREV_BLOCK_SIZE) {
      check(written == static_cast<size_t>(-1));
      continue;
    }
    // The bound always suffices in framed mode; a bare block needs at most its input plus 6
    // bytes, within the room of one block.
    if (room_32nds == 0 && (!bare || input.size() + 6 <= BREV_BLOCK_SIZE)) {
      check(written != static_cast<size_t>(-1));
    }

    if ((options & 4) != 0) {
      std::vector<unsigned char> threaded(capacity);
      const size_t threaded_written =
          brev_compress_inmem_mt(input.data(), threaded.data(), input.size(), threaded.size(),
                                 flags, min_match, 2, 2, nullptr, nullptr);
      check(threaded_written == written);
      check(written == static_cast<size_t>(-1) ||
            std::memcmp(threaded.data(), stream.data(), written) == 0);
    }
    if (written == static_cast<size_t>(-1)) continue;

    stream.resize(written);
    std::vector<unsigned char> output(input.size());
    int version = 2;
    const size_t expanded = brev_decompress_inmem(stream.data(), output.data(), stream.size(),
                                                  output.size(), flags, &version);
    check(expanded == input.size());
    check(output == input);
  }
  return 0;
}
