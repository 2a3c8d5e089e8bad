// The compression stream, and the one-shot brev_compress built on it.
//
// The stream writes what the whole-buffer writer writes into an output of the bound's size, then
// the checksum trailer. Its blocks come out the same because a block's compressed form depends
// only on its bytes, its history (the whole previous block, or the prefix), the options and the
// room it is given, and the stream gives each block the whole-buffer writer's room:
//   - every block but the last: a whole block (65,536 bytes). The whole-buffer writer's room is
//     min(left - 2 frames, 65,536), and with the bound's output at least a block's length and
//     two frames are left behind every block but the last, since no stored block is longer than
//     its input;
//   - the last block: min(left - 2 frames, 65,536) again, left being the bound of the whole
//     input less what the stream has written, which the stream knows once the input has ended.
// A block that comes out larger than itself is stored raw, as the whole-buffer writer does.
// So a full block is compressed only when the byte after it arrives (it is then not the last),
// or at the end. The context holds the previous block and the block being filled in one window,
// as the block compressor wants them, and the output of one block (its frame, its bytes, and at
// the end the footer and the trailer) waits in a buffer of its own until the caller takes it.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "brev.h"
#include "common/brev_checksum_internal.h"
#include "common/brev_results_internal.h"
#include "compress/brev_compress_internal.h"

namespace {

constexpr size_t kBlock = BREV_BLOCK_SIZE;
constexpr size_t kFrame = 3;
constexpr size_t kHeader = 4;
// A frame and its block, the footer and the trailer: the most that one step of the stream writes.
constexpr size_t kPendingCapacity = kFrame + kBlock + kFrame + BREV_TRAILER_SIZE;

enum class stage { open, ended, failed };

}  // namespace

struct brev_cstream {
  brev_compressor context{};  // zeros until init: destroying it then frees nothing
  uint32_t flags = 0;
  bool checksum = true;
  // The prefix in reach, in the order in which it is history (reversed in reverse mode).
  unsigned char *prefix = nullptr;
  size_t prefix_size = 0;
  // window[0, kBlock): the history, ending at kBlock; window[kBlock, 2 kBlock): the block.
  unsigned char *window = nullptr;
  size_t history = 0;
  size_t filled = 0;
  unsigned char *pending = nullptr;
  size_t pending_size = 0;
  size_t pending_taken = 0;
  size_t input_limit = SIZE_MAX;    // the most input that the context was sized for
  unsigned long long consumed = 0;  // input bytes taken
  unsigned long long blocks = 0;    // blocks written
  unsigned long long written = 0;   // stream bytes written, trailer aside
  brev_checksum_state hash;
  stage state = stage::open;
  int error = BREV_OK;
};

namespace {

void release(brev_cstream *stream) {
  brev_compressor_destroy(&stream->context);
  delete[] stream->prefix;
  delete[] stream->window;
  delete[] stream->pending;
  delete stream;
}

// Back to the start of a stream: the header waits to be written, the prefix is the history.
void restart(brev_cstream *stream) {
  memcpy(stream->window + kBlock - stream->prefix_size, stream->prefix, stream->prefix_size);
  stream->history = stream->prefix_size;
  stream->filled = 0;
  stream->pending_size = static_cast<size_t>(
      brev_encode_header(stream->pending, static_cast<int>(kPendingCapacity), 2));
  stream->pending_taken = 0;
  stream->consumed = 0;
  stream->blocks = 0;
  stream->written = stream->pending_size;
  brev_checksum_reset(&stream->hash);
  stream->state = stage::open;
  stream->error = BREV_OK;
}

size_t fail(brev_cstream *stream, int code) {
  stream->state = stage::failed;
  stream->error = code;
  return brev_error_result(code);
}

// The most history and block that a block of the stream brings (the prefix or the block before
// it, and the block), as the whole-buffer calls size their context: the stream writes the same.
int context_window(const brev_cstream *stream) {
  const size_t room = BREV_WINDOW_SIZE - stream->prefix_size;
  const size_t reach = stream->prefix_size + std::min(stream->input_limit, room);
  return static_cast<int>(std::max<size_t>(reach, 1));
}

// Hands out what waits; true when nothing is left.
bool flush(brev_cstream *stream, brev_out_buffer *output) {
  const size_t count =
      std::min(stream->pending_size - stream->pending_taken, output->size - output->pos);
  if (count > 0) {
    memcpy(static_cast<unsigned char *>(output->dst) + output->pos,
           stream->pending + stream->pending_taken, count);
    output->pos += count;
    stream->pending_taken += count;
  }
  return stream->pending_taken == stream->pending_size;
}

// Compresses the block in the window into the pending buffer (empty before), framed, or stored
// raw when it does not fit its room; then the block becomes the history of the next one.
int write_block(brev_cstream *stream, bool last) {
  int room = static_cast<int>(kBlock);
  if (last) {
    const unsigned long long bound =
        kHeader + (stream->blocks + 1) * kFrame + kFrame + stream->consumed;
    // No stored block is longer than its input, so at least this block and two frames are left.
    const unsigned long long left = bound - stream->written;
    room = static_cast<int>(std::min<unsigned long long>(left - 2 * kFrame, kBlock));
  }
  const int length = static_cast<int>(stream->filled);
  unsigned char *block = stream->window + kBlock;
  int packed = brev_compressor_shrink_block(&stream->context, block - stream->history,
                                            static_cast<int>(stream->history), length,
                                            stream->pending + kFrame, room);
  if (packed == -BREV_ERROR_MEMORY) return BREV_ERROR_MEMORY;
  if (packed > length) packed = -1;  // stored raw, as the whole-buffer writer stores it
  if (packed >= 0) {
    brev_encode_compressed_block_frame(stream->pending, static_cast<int>(kFrame), packed);
  } else {
    brev_encode_uncompressed_block_frame(stream->pending, static_cast<int>(kFrame), length);
    memcpy(stream->pending + kFrame, block, stream->filled);
    packed = length;
  }
  stream->pending_size = kFrame + static_cast<size_t>(packed);
  stream->pending_taken = 0;
  stream->written += stream->pending_size;
  stream->blocks++;
  if (!last) {
    memcpy(stream->window, block, kBlock);
    stream->history = kBlock;
    stream->filled = 0;
  }
  return BREV_OK;
}

}  // namespace

extern "C" {

brev_cstream *brev_cstream_create(const brev_options *options, int checksum, int *error) {
  return brev_cstream_create_for_size(options, checksum, SIZE_MAX, error);
}

brev_cstream *brev_cstream_create_for_size(const brev_options *options, int checksum,
                                           size_t max_input_size, int *error) {
  int unused = 0;
  int &code = error != nullptr ? *error : unused;
  const brev_options defaults{};
  const brev_options &opt = options != nullptr ? *options : defaults;
  const int format_version = opt.format_version == 0 ? BREV_FORMAT_VERSION : opt.format_version;
  const int level = brev_level_of(opt.flags);
  if ((opt.flags & BREV_FLAG_BARE_BLOCK) != 0 || !brev_format_is_built(format_version) ||
      level == 0 || (opt.max_offset != 0 && !brev_is_offset_limit(opt.max_offset)) ||
      (opt.prefix == nullptr && opt.prefix_size != 0)) {
    code = BREV_ERROR_ARGUMENT;
    return nullptr;
  }
  auto *stream = new (std::nothrow) brev_cstream;
  if (stream == nullptr) {
    code = BREV_ERROR_MEMORY;
    return nullptr;
  }
  stream->flags = opt.flags;
  stream->checksum = checksum != 0;
  stream->input_limit = max_input_size;
  stream->prefix_size = brev_get_prefix_history(opt.prefix, opt.prefix_size, opt.flags, nullptr, 0);
  stream->prefix = new (std::nothrow) unsigned char[stream->prefix_size + 1];
  stream->window = new (std::nothrow) unsigned char[2 * kBlock];
  stream->pending = new (std::nothrow) unsigned char[kPendingCapacity];
  const int min_match =
      opt.min_match_size == 0 ? brev_default_min_match(level) : opt.min_match_size;
  if (stream->prefix == nullptr || stream->window == nullptr || stream->pending == nullptr ||
      brev_compressor_init(&stream->context, context_window(stream), min_match, 2, opt.flags) !=
          0) {
    stream->context = brev_compressor{};  // a failed init has released what it had
    release(stream);
    code = BREV_ERROR_MEMORY;
    return nullptr;
  }
  if (opt.max_offset > 0) brev_compressor_set_max_offset(&stream->context, opt.max_offset);
  // The history of the first block, as the whole-buffer writer takes it.
  brev_get_prefix_history(opt.prefix, opt.prefix_size, opt.flags, stream->prefix,
                          stream->prefix_size);
  restart(stream);
  code = BREV_OK;
  return stream;
}

void brev_cstream_free(brev_cstream *stream) {
  if (stream != nullptr) release(stream);
}

size_t brev_cstream_reset(brev_cstream *stream) {
  if (stream == nullptr) return brev_error_result(BREV_ERROR_ARGUMENT);
  restart(stream);
  return 0;
}

size_t brev_cstream_compress(brev_cstream *stream, brev_out_buffer *output, brev_in_buffer *input) {
  if (stream == nullptr || output == nullptr || input == nullptr || output->pos > output->size ||
      input->pos > input->size || (output->dst == nullptr && output->size != 0) ||
      (input->src == nullptr && input->size != 0) || brev_stream_buffers_overlap(*input, *output)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (stream->state == stage::failed) return brev_error_result(stream->error);
  if (stream->state == stage::ended) return fail(stream, BREV_ERROR_STAGE);
  if (input->size - input->pos > stream->input_limit - stream->consumed) {
    return fail(stream, BREV_ERROR_TOO_LARGE);
  }
  for (;;) {
    if (!flush(stream, output)) return 0;
    if (input->pos == input->size) return 0;
    if (stream->filled == kBlock) {
      // More input: the full block is not the last one.
      const int error = write_block(stream, false);
      if (error != BREV_OK) return fail(stream, error);
      continue;
    }
    const size_t count = std::min(kBlock - stream->filled, input->size - input->pos);
    const unsigned char *from = static_cast<const unsigned char *>(input->src) + input->pos;
    memcpy(stream->window + kBlock + stream->filled, from, count);
    if (stream->checksum) brev_checksum_update(&stream->hash, from, count);
    stream->filled += count;
    stream->consumed += count;
    input->pos += count;
  }
}

size_t brev_cstream_end(brev_cstream *stream, brev_out_buffer *output) {
  if (stream == nullptr || output == nullptr || output->pos > output->size ||
      (output->dst == nullptr && output->size != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (stream->state == stage::failed) return brev_error_result(stream->error);
  if (stream->state == stage::open) {
    if (!flush(stream, output)) return stream->pending_size - stream->pending_taken;
    // The last block, then the footer and the trailer, all into the pending buffer.
    stream->pending_size = 0;
    if (stream->filled > 0) {
      const int error = write_block(stream, true);
      if (error != BREV_OK) return fail(stream, error);
    }
    unsigned char *at = stream->pending + stream->pending_size;
    stream->pending_size += static_cast<size_t>(brev_encode_footer_frame(at, kFrame));
    if (stream->checksum) {
      brev_trailer_store(stream->pending + stream->pending_size,
                         brev_checksum_digest(&stream->hash));
      stream->pending_size += BREV_TRAILER_SIZE;
    }
    stream->pending_taken = 0;
    stream->state = stage::ended;
  }
  flush(stream, output);
  return stream->pending_size - stream->pending_taken;
}

size_t brev_compress_bound(size_t src_size) {
  const size_t blocks = src_size / kBlock + (src_size % kBlock != 0 ? 1 : 0);
  const size_t overhead = kHeader + blocks * kFrame + kFrame + BREV_TRAILER_SIZE;
  return src_size > static_cast<size_t>(-1) - 128 - overhead ? 0 : src_size + overhead;
}

size_t brev_compress(void *dst, size_t dst_capacity, const void *src, size_t src_size) {
  if ((src == nullptr && src_size != 0) || (dst == nullptr && dst_capacity != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  int error = BREV_OK;
  brev_cstream *stream = brev_cstream_create_for_size(nullptr, 1, src_size, &error);
  if (stream == nullptr) return brev_error_result(error);
  brev_out_buffer output{dst, dst_capacity, 0};
  brev_in_buffer input{src, src_size, 0};
  size_t result = brev_cstream_compress(stream, &output, &input);
  if (!brev_is_error(result)) result = brev_cstream_end(stream, &output);
  brev_cstream_free(stream);
  if (brev_is_error(result)) return result;
  // Bytes still waiting: the output is too small. Everything taken: the stream is complete.
  return result != 0 || input.pos != src_size ? brev_error_result(BREV_ERROR_ROOM) : output.pos;
}

}  // extern "C"
