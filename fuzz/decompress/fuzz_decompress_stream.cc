// The simple decoding calls and the decompression stream on outside bytes. The first byte picks
// the stream's piece sizes (bits 0-3: input, bits 4-7: room); the rest is the input. Checks: no
// access outside the buffers (the sanitizers); the stream, fed in pieces, succeeds exactly when
// brev_decompress does, with the same bytes; and brev_get_decompressed_size gives the size that
// decoding gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brev.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t in_piece = 1 + (data[0] & 15u) * 7;
  const size_t out_piece = 1 + (data[0] >> 4) * 13;
  const uint8_t *input = data + 1;
  const size_t input_size = size - 1;

  const size_t measured = brev_get_decompressed_size(input, input_size, 0);
  const size_t room = !brev_is_error(measured) && measured <= (1u << 22) ? measured : 1u << 16;
  std::vector<uint8_t> whole(room);
  const size_t decoded = brev_decompress(whole.data(), whole.size(), input, input_size);
  if (!brev_is_error(decoded)) {
    if (decoded != measured) abort();
    whole.resize(decoded);
  }

  brev_dstream *stream = brev_dstream_create(nullptr, 1, nullptr);
  if (stream == nullptr) abort();
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(out_piece);
  size_t taken = 0;
  size_t result = 0;
  for (;;) {
    brev_out_buffer output{piece.data(), piece.size(), 0};
    const bool ending = taken == input_size;
    if (!ending) {
      brev_in_buffer in{input + taken, std::min(in_piece, input_size - taken), 0};
      result = brev_dstream_decompress(stream, &output, &in);
      taken += in.pos;
    } else {
      result = brev_dstream_end(stream, &output);
    }
    if (output.pos > piece.size()) abort();
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (brev_is_error(result) || (ending && result == 0)) break;
    if (out.size() > (size_t{1} << 24)) break;  // a bomb: stop reading it
  }
  brev_dstream_free(stream);
  // brev_decompress may run out of room where the stream does not (a bomb beyond its room).
  if (out.size() <= room) {
    if (brev_is_error(decoded) != brev_is_error(result)) abort();
    if (!brev_is_error(decoded) && out != whole) abort();
  }
  return 0;
}
