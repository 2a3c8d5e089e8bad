// The decompression stream: framed streams, one after the other, each closed by its footer and
// its trailer if it has one, read in pieces of any size.
//
// The stream gathers each header, frame, block and trailer whole before it acts on it (the block
// decoder wants a whole block), decodes a block behind the previous block's output in a window
// of its own, and hands the decoded bytes out as the caller makes room. A stream's history
// starts again from the prefix, as the tool's files of several streams are decoded. Everything
// is allocated at creation: the window (two blocks), the gathered block, and the prefix.
#include <string.h>

#include <algorithm>
#include <new>

#include "brev.h"
#include "common/brev_checksum_internal.h"
#include "common/brev_format_internal.h"
#include "common/brev_results_internal.h"

namespace {

constexpr size_t kBlock = BREV_BLOCK_SIZE;
constexpr size_t kFrame = 3;
constexpr size_t kHeader = 4;
constexpr size_t kMagic = 4;  // what tells a trailer from the next stream's header

enum class stage {
  header,         // the first stream's header
  frame,          // a block frame or the footer
  block,          // a block's bytes
  output,         // decoded bytes waiting for the caller
  after_footer,   // a trailer, the next stream's header, or the end
  trailer,        // the rest of a trailer
  after_trailer,  // the next stream's header, or the end
  failed,
};

}  // namespace

struct brev_dstream {
  uint32_t flags = 0;
  bool verify = true;
  unsigned char *prefix = nullptr;  // in reach, in history order
  size_t prefix_size = 0;
  unsigned char *window = nullptr;  // [0, kBlock): history ending at kBlock; then the block
  size_t history = 0;
  unsigned char *gathered = nullptr;  // a block's bytes (also headers, frames, trailers)
  size_t wanted = 0;
  size_t have = 0;
  bool block_is_raw = false;
  size_t decoded = 0;  // bytes of the block at window + kBlock
  size_t handed = 0;   // of them, given to the caller
  stage state = stage::header;
  int error = BREV_OK;
  brev_checksum_state hash;
  brev_dstream_status status{};
};

namespace {

void release(brev_dstream *stream) {
  delete[] stream->prefix;
  delete[] stream->window;
  delete[] stream->gathered;
  delete stream;
}

void expect(brev_dstream *stream, stage next, size_t bytes) {
  stream->state = next;
  stream->wanted = bytes;
  stream->have = 0;
}

void start_stream(brev_dstream *stream) {
  memcpy(stream->window + kBlock - stream->prefix_size, stream->prefix, stream->prefix_size);
  stream->history = stream->prefix_size;
  brev_checksum_reset(&stream->hash);
  stream->status.streams++;
  expect(stream, stage::frame, kFrame);
}

void restart(brev_dstream *stream) {
  stream->status = brev_dstream_status{};
  stream->error = BREV_OK;
  expect(stream, stage::header, kHeader);
}

size_t fail(brev_dstream *stream, int code) {
  stream->state = stage::failed;
  stream->error = code;
  return brev_error_result(code);
}

// A header in `gathered`: the start of a stream, or an error code. `first`: the input's first
// stream, before which foreign bytes are not brev at all rather than damage.
int read_header(brev_dstream *stream, bool first) {
  int version = 0;
  if (brev_decode_header(stream->gathered, static_cast<int>(kHeader), &version) != 0) {
    return first ? BREV_ERROR_NOT_BREV : BREV_ERROR_DAMAGED;
  }
  if (!brev_format_is_built(version)) return BREV_ERROR_UNSUPPORTED;
  start_stream(stream);
  return BREV_OK;
}

// Acts on what has been gathered whole. Returns 0 or an error code.
int advance(brev_dstream *stream) {
  switch (stream->state) {
    case stage::header:
      return read_header(stream, true);
    case stage::frame: {
      int size = 0, is_raw = 0;
      if (brev_decode_frame(stream->gathered, static_cast<int>(kFrame), &size, &is_raw) != 0) {
        return BREV_ERROR_DAMAGED;
      }
      if (size == 0) {
        stream->status.complete_streams++;
        expect(stream, stage::after_footer, kMagic);
      } else {
        stream->block_is_raw = is_raw != 0;
        expect(stream, stage::block, static_cast<size_t>(size));
      }
      return BREV_OK;
    }
    case stage::block: {
      unsigned char *block = stream->window + kBlock;
      if (stream->block_is_raw) {
        memcpy(block, stream->gathered, stream->have);
        stream->decoded = stream->have;
      } else {
        const int got = brev_decompressor_expand_block(
            stream->gathered, static_cast<int>(stream->have), block - stream->history,
            static_cast<int>(stream->history), static_cast<int>(stream->history + kBlock), 2,
            stream->flags & BREV_FLAG_REVERSE);
        if (got < 0) return BREV_ERROR_DAMAGED;
        stream->decoded = static_cast<size_t>(got);
      }
      if (stream->verify) brev_checksum_update(&stream->hash, block, stream->decoded);
      stream->handed = 0;
      stream->state = stage::output;
      return BREV_OK;
    }
    case stage::after_footer:
    case stage::after_trailer:
      if (stream->state == stage::after_footer && brev_trailer_magic_at(stream->gathered, kMagic)) {
        stream->state = stage::trailer;
        stream->wanted = BREV_TRAILER_SIZE;  // the magic stays gathered
        return BREV_OK;
      }
      return read_header(stream, false);
    case stage::trailer: {
      uint64_t recorded = 0;
      brev_read_trailer(stream->gathered, BREV_TRAILER_SIZE, &recorded);
      if (stream->verify) {
        if (brev_checksum_digest(&stream->hash) != recorded) return BREV_ERROR_CHECKSUM;
        stream->status.checked_streams++;
      }
      expect(stream, stage::after_trailer, kMagic);
      return BREV_OK;
    }
    default:
      return BREV_ERROR_STAGE;
  }
}

// Hands out decoded bytes; true when the block is all out (it is then the next one's history).
bool hand_out(brev_dstream *stream, brev_out_buffer *output) {
  const size_t count = std::min(stream->decoded - stream->handed, output->size - output->pos);
  if (count > 0) {
    memcpy(static_cast<unsigned char *>(output->dst) + output->pos,
           stream->window + kBlock + stream->handed, count);
    output->pos += count;
    stream->handed += count;
    stream->status.decoded_size += count;
  }
  if (stream->handed < stream->decoded) return false;
  memcpy(stream->window + kBlock - stream->decoded, stream->window + kBlock, stream->decoded);
  stream->history = stream->decoded;
  expect(stream, stage::frame, kFrame);
  return true;
}

bool at_stream_end(const brev_dstream *stream) {
  return (stream->state == stage::after_footer || stream->state == stage::after_trailer) &&
         stream->have == 0;
}

}  // namespace

extern "C" {

brev_dstream *brev_dstream_create(const brev_options *options, int verify, int *error) {
  int unused = 0;
  int &code = error != nullptr ? *error : unused;
  const brev_options defaults{};
  const brev_options &opt = options != nullptr ? *options : defaults;
  if ((opt.flags & BREV_FLAG_BARE_BLOCK) != 0 ||
      (opt.format_version != 0 && !brev_format_is_built(opt.format_version)) ||
      (opt.prefix == nullptr && opt.prefix_size != 0)) {
    code = BREV_ERROR_ARGUMENT;
    return nullptr;
  }
  auto *stream = new (std::nothrow) brev_dstream;
  if (stream == nullptr) {
    code = BREV_ERROR_MEMORY;
    return nullptr;
  }
  stream->flags = opt.flags;
  stream->verify = verify != 0;
  stream->prefix_size = brev_get_prefix_history(opt.prefix, opt.prefix_size, opt.flags, nullptr, 0);
  stream->prefix = new (std::nothrow) unsigned char[stream->prefix_size + 1];
  stream->window = new (std::nothrow) unsigned char[2 * kBlock];
  stream->gathered = new (std::nothrow) unsigned char[kBlock];
  if (stream->prefix == nullptr || stream->window == nullptr || stream->gathered == nullptr) {
    release(stream);
    code = BREV_ERROR_MEMORY;
    return nullptr;
  }
  // The history of the first block, as brev_decompress_inmem_prefix wants it in front of its
  // output.
  brev_get_prefix_history(opt.prefix, opt.prefix_size, opt.flags, stream->prefix,
                          stream->prefix_size);
  restart(stream);
  code = BREV_OK;
  return stream;
}

void brev_dstream_free(brev_dstream *stream) {
  if (stream != nullptr) release(stream);
}

size_t brev_dstream_reset(brev_dstream *stream) {
  if (stream == nullptr) return brev_error_result(BREV_ERROR_ARGUMENT);
  restart(stream);
  return 0;
}

size_t brev_dstream_decompress(brev_dstream *stream, brev_out_buffer *output,
                               brev_in_buffer *input) {
  if (stream == nullptr || output == nullptr || input == nullptr || output->pos > output->size ||
      input->pos > input->size || (output->dst == nullptr && output->size != 0) ||
      (input->src == nullptr && input->size != 0) || brev_stream_buffers_overlap(*input, *output)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (stream->state == stage::failed) return brev_error_result(stream->error);
  for (;;) {
    if (stream->state == stage::output) {
      if (!hand_out(stream, output)) return 1;
      continue;
    }
    if (stream->have == stream->wanted) {
      const int error = advance(stream);
      if (error != BREV_OK) return fail(stream, error);
      continue;
    }
    if (input->pos == input->size) return at_stream_end(stream) ? 0 : 1;
    const size_t count = std::min(stream->wanted - stream->have, input->size - input->pos);
    memcpy(stream->gathered + stream->have,
           static_cast<const unsigned char *>(input->src) + input->pos, count);
    stream->have += count;
    input->pos += count;
  }
}

size_t brev_dstream_end(brev_dstream *stream, brev_out_buffer *output) {
  if (stream == nullptr || output == nullptr || output->pos > output->size ||
      (output->dst == nullptr && output->size != 0)) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (stream->state == stage::failed) return brev_error_result(stream->error);
  if (stream->state == stage::output && !hand_out(stream, output)) {
    return stream->decoded - stream->handed;
  }
  if (at_stream_end(stream)) return 0;
  // The input ended inside a header, a frame, a block or a trailer, or before a footer: cut short,
  // unless what was gathered can start nothing that may come there.
  const size_t have = stream->have;
  const bool header_start = memcmp(stream->gathered, "BRV", std::min<size_t>(have, 3)) == 0;
  switch (stream->state) {
    case stage::header:
      return fail(stream, have > 0 && header_start ? BREV_ERROR_TRUNCATED : BREV_ERROR_NOT_BREV);
    case stage::after_footer:
      if (header_start || memcmp(stream->gathered, "brvc", have) == 0) break;
      return fail(stream, BREV_ERROR_DAMAGED);
    case stage::after_trailer:
      if (header_start) break;
      return fail(stream, BREV_ERROR_DAMAGED);
    default:
      break;
  }
  return fail(stream, BREV_ERROR_TRUNCATED);
}

int brev_dstream_get_status(const brev_dstream *stream, brev_dstream_status *status) {
  if (stream == nullptr || status == nullptr) return BREV_ERROR_ARGUMENT;
  *status = stream->status;
  return stream->error;
}

}  // extern "C"
