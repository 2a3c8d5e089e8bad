// The compression stream, fed in pieces, against the whole-buffer writer: for any options, any
// sizes of the pieces of input and of room, a prefix, and a reset half-way through another
// stream, the stream writes exactly what brev_compress_inmem_ex writes (and the checksum
// trailer behind it, if asked), and the decompression stream reads the input back from it.
//
// The first six bytes choose:
//   byte 0  bit 0 BREV_FLAG_RATIO_FIRST, bit 1 BREV_FLAG_REVERSE, bit 2 minimum match 2,
//           bit 3 the checksum trailer, bit 4 a reset half-way through another stream first,
//           bit 5 a maximum offset (byte 2 + 1), bit 6 a compression level (byte 1, bits 0-3,
//           folded into 1..9), bit 7 an input past a block: the data repeated to 65,536 bytes
//           and its own length again, which crosses the block boundary; compressed at level 1,
//           since the optimal parse of a whole block under the sanitizers takes seconds
//   byte 1  bits 4-7: how much of the data is the prefix, in 16ths
//   byte 3  the seed of the piece sizes of input, byte 4 the seed of the room sizes
//   byte 5  where the stream before the reset stops, in 256ths of the input
// The rest is the data, at most 2 KiB: small inputs keep each run short.
//
// Each run costs what its input does: the stream is told the size of its input, so its context
// is sized for it, and the whole-buffer writer sizes its own likewise (a context for a whole
// window is about 74 MiB, which would be set up and touched for every run).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brev.h"
#include "fuzz/fuzz_target.h"

namespace {

constexpr size_t kOptionBytes = 6;
constexpr size_t kMaxData = 2048;

void check(bool condition) {
  if (!condition) std::abort();
}

// Sizes from a seed, small ones mostly, now and then none or a whole block's worth: xorshift.
class piece_sizes {
 public:
  explicit piece_sizes(unsigned seed) : state_(0x9E3779B9u ^ (seed * 0x01000193u)) {}
  size_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    switch (state_ & 7) {
      case 0:
        return 0;
      case 1:
        return BREV_BLOCK_SIZE + (state_ >> 8) % 1000;
      default:
        return 1 + (state_ >> 8) % 700;
    }
  }

 private:
  uint32_t state_;
};

// Feeds `input` to the stream in pieces and collects what it gives; with `end` false it stops
// once it has taken `input` (the stream is left open), otherwise it ends the stream.
std::vector<unsigned char> run_stream(brev_cstream *stream, const std::vector<unsigned char> &input,
                                      piece_sizes &pieces, piece_sizes &rooms, bool end) {
  std::vector<unsigned char> out;
  std::vector<unsigned char> room;
  size_t taken = 0;
  // Every room of no bytes is followed by one of some bytes in a few steps, so the loop ends.
  for (int stalled = 0; stalled < 1000;) {
    room.resize(rooms.next());
    brev_out_buffer output{room.data(), room.size(), 0};
    size_t result = 0;
    const bool ending = taken == input.size();
    if (ending && !end) break;
    if (!ending) {
      const size_t piece = std::min(pieces.next(), input.size() - taken);
      brev_in_buffer in{input.data() + taken, piece, 0};
      result = brev_cstream_compress(stream, &output, &in);
      check(in.pos <= piece);
      taken += in.pos;
    } else {
      result = brev_cstream_end(stream, &output);
    }
    check(!brev_is_error(result));
    check(output.pos <= room.size());
    out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (ending && result == 0) return out;
    stalled = output.pos == 0 && room.empty() ? stalled + 1 : 0;
  }
  check(!end);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kOptionBytes || size - kOptionBytes > kMaxData) return 0;
  const unsigned choice = data[0];
  const std::vector<unsigned char> given(data + kOptionBytes, data + size);
  const size_t prefix_size = given.size() * (data[1] >> 4) / 16;
  const std::vector<unsigned char> prefix(given.begin(),
                                          given.begin() + static_cast<std::ptrdiff_t>(prefix_size));
  std::vector<unsigned char> input(given.begin() + static_cast<std::ptrdiff_t>(prefix_size),
                                   given.end());
  if ((choice & 128) != 0 && !input.empty()) {
    const size_t own = input.size();
    for (size_t i = 0; input.size() < BREV_BLOCK_SIZE + own; i++) input.push_back(input[i]);
  }

  brev_options options{};
  options.flags = choice & (BREV_FLAG_RATIO_FIRST | BREV_FLAG_REVERSE);
  if ((choice & 128) != 0) {
    options.flags |= BREV_FLAG_LEVEL(BREV_LEVEL_MIN);
  } else if ((choice & 64) != 0) {
    options.flags |= BREV_FLAG_LEVEL(1 + (data[1] & 15) % BREV_LEVEL_MAX);
  }
  options.min_match_size = (choice & 4) != 0 ? 2 : 3;
  if ((choice & 32) != 0) options.max_offset = data[2] + 1;
  if (!prefix.empty()) {
    options.prefix = prefix.data();
    options.prefix_size = prefix.size();
  }
  const bool checksum = (choice & 8) != 0;

  std::vector<unsigned char> expected(brev_get_max_compressed_size_inmem(input.size()));
  brev_summary summary{};
  const size_t written = brev_compress_inmem_ex(input.data(), expected.data(), input.size(),
                                                expected.size(), &options, &summary);
  check(written != static_cast<size_t>(-1));
  expected.resize(written);
  if (checksum) {
    expected.resize(written + BREV_TRAILER_SIZE);
    check(brev_write_trailer(expected.data() + written, BREV_TRAILER_SIZE, input.data(),
                             input.size()) == BREV_TRAILER_SIZE);
  }

  int error = BREV_OK;
  brev_cstream *stream =
      brev_cstream_create_for_size(&options, checksum ? 1 : 0, input.size(), &error);
  check(stream != nullptr && error == BREV_OK);
  piece_sizes pieces(data[3]), rooms(data[4]);
  if ((choice & 16) != 0) {
    // Another stream, left half-way: the input backwards, up to the chosen point.
    std::vector<unsigned char> other(input.rbegin(), input.rend());
    other.resize(other.size() * data[5] / 256);
    run_stream(stream, other, pieces, rooms, false);
    check(brev_cstream_reset(stream) == 0);
  }
  const std::vector<unsigned char> packed = run_stream(stream, input, pieces, rooms, true);
  brev_cstream_free(stream);
  check(packed == expected);

  // Decoded back through the decompression stream, in pieces too.
  brev_dstream *reader = brev_dstream_create(&options, checksum ? 1 : 0, &error);
  check(reader != nullptr);
  std::vector<unsigned char> decoded;
  std::vector<unsigned char> room(1 + data[4] % 4000);
  size_t taken = 0;
  for (;;) {
    brev_out_buffer output{room.data(), room.size(), 0};
    size_t result = 0;
    const bool ending = taken == packed.size();
    if (!ending) {
      brev_in_buffer in{packed.data() + taken,
                        std::min<size_t>(1 + data[3] % 3000, packed.size() - taken), 0};
      result = brev_dstream_decompress(reader, &output, &in);
      taken += in.pos;
    } else {
      result = brev_dstream_end(reader, &output);
    }
    check(!brev_is_error(result));
    decoded.insert(decoded.end(), room.begin(),
                   room.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (ending && result == 0) break;
  }
  brev_dstream_free(reader);
  check(decoded == input);
  return 0;
}
