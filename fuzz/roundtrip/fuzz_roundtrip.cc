// Round trip of one block through the block step: compress it with its history, expand it into a
// window of exactly its size, and compare.
//
// The first byte chooses the options:
//   bits 0-2  the flags word: BREV_FLAG_RATIO_FIRST (1), BREV_FLAG_BARE_BLOCK (2),
//             BREV_FLAG_REVERSE (4)
//   bit 3     minimum match 2 (else 3)
//   bits 4-7  how much of the data is history, in 16ths; the rest is the block
// The rest is the data, at most 2 KiB: small inputs keep each run short, so that libFuzzer
// mutates instead of spending its time in a few large blocks. One exception reaches the largest
// blocks: a single byte of data with every history bit set (15/16 of one byte is none) stands
// for a block of 65,531 to 65,536 bytes that do not compress, 65,531 + the byte mod 6, which
// libFuzzer could not find by growing inputs. There a bare block fits its length plus 6 bytes up
// to 65,535 bytes; 65,536 need a match, which the format needs to split the literal count (the
// block may then fail whatever the room).
//
// One context serves every run: it is set up once (its 74 MiB of tables would otherwise be
// allocated and touched anew for every input), and the two fields that init takes from its
// arguments, flags and minimum match, are set for each run; init allocates the same tables for
// every flag. Each run checks that:
//   - a framed block fits the room of its own length or fails (it would then be stored raw),
//     and a bare block always fits in its length plus 6 bytes (the bound that callers rely on);
//   - the caller's window is unchanged afterwards (reverse mode reverses it in place);
//   - the block expands, behind the same history, to exactly its bytes, without reaching past a
//     window of exactly history plus block, and without touching the history.
// Thread equality and cut rooms of whole buffers are deterministic tests (tests/lib).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brev.h"
#include "fuzz/fuzz_target.h"

namespace {

constexpr size_t kMaxData = 2048;
constexpr unsigned kLongBlock = 0xF0;  // history bits all set: a one-byte seed of a long block
constexpr int kLongBlockShortest = 65531;

// Bytes that do not compress, from a seed: xorshift, the same for every run.
std::vector<unsigned char> noise(size_t size, unsigned seed) {
  std::vector<unsigned char> out(size);
  uint32_t state = 0x9E3779B9u ^ seed;
  for (unsigned char &byte : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 24);
  }
  return out;
}

void check(bool condition) {
  if (!condition) std::abort();
}

brev_compressor *shared_context() {
  static brev_compressor context;
  static const bool ready = brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, 0) == 0;
  check(ready);
  return &context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size - 1 > kMaxData) return 0;
  const unsigned options = data[0];
  const uint32_t flags = options & 7;
  const bool bare = (flags & BREV_FLAG_BARE_BLOCK) != 0;
  const bool long_block = size == 2 && (options & kLongBlock) == kLongBlock;
  const std::vector<unsigned char> original =
      long_block ? noise(static_cast<size_t>(kLongBlockShortest + data[1] % 6), data[1])
                 : std::vector<unsigned char>(data + 1, data + size);
  const int history = long_block ? 0 : static_cast<int>(original.size() * (options >> 4) / 16);
  const int block = static_cast<int>(original.size()) - history;

  brev_compressor *context = shared_context();
  context->flags = flags;
  context->min_match_size = (options & 8) != 0 ? 2 : 3;
  context->safe_distance = 0;

  // Exactly the room, so that the sanitizer sees any write past it.
  std::vector<unsigned char> window = original;
  std::vector<unsigned char> packed(static_cast<size_t>(bare ? block + 6 : block));
  const int written = brev_compressor_shrink_block(context, window.data(), history, block,
                                                   packed.data(), static_cast<int>(packed.size()));
  check(window == original);
  check(written >= -1 && written <= static_cast<int>(packed.size()));
  if (bare) check(written >= 0 || block == BREV_BLOCK_SIZE);
  if (written < 0) return 0;

  packed.resize(static_cast<size_t>(written));
  const std::vector<unsigned char> stored = packed;
  std::vector<unsigned char> expanded;
  expanded.reserve(1);  // a window, even of no bytes, is not a null pointer
  expanded.assign(original.begin(), original.begin() + history);
  expanded.resize(original.size());
  const int decoded =
      brev_decompressor_expand_block(packed.data(), written, expanded.data(), history,
                                     static_cast<int>(expanded.size()), 2, flags);
  check(packed == stored);
  check(decoded == block);
  check(expanded == original);
  return 0;
}
