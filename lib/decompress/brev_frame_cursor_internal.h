// Internal to the decoding side: the one walk over the frames of a framed stream, which every
// call that reads a framed stream takes, so that they all agree on where a stream ends and on
// what counts as cut short or as damage.
#ifndef BREV_FRAME_CURSOR_INTERNAL_H
#define BREV_FRAME_CURSOR_INTERNAL_H

#include <stddef.h>

#include "brev.h"

// What the cursor found at its position.
enum class frame_step {
  block,      // a block frame and all of the block's bytes
  footer,     // the footer frame: the stream is over
  end,        // the end of the input, right after the header or a block (no footer)
  truncated,  // a frame or a block cut short by the end of the input
  damaged,    // three bytes that are no frame
};

// Reads the header, then one frame per call of next(), never past input + input_size. A
// framed stream may end at its footer or, as the whole-buffer decoder accepts it, right after
// its last block; the callers that want the footer tell frame_step::end apart themselves.
class frame_cursor {
 public:
  frame_cursor(const unsigned char *input, size_t input_size)
      : input_(input), input_size_(input_size) {}

  // False for an input that does not start with a brev header (a null one included);
  // otherwise the cursor stands right after the header.
  bool read_header(int *format_version) {
    const auto header_size = static_cast<size_t>(brev_get_header_size());
    if (input_ == nullptr || input_size_ < header_size) return false;
    if (brev_decode_header(input_, static_cast<int>(header_size), format_version) != 0) {
      return false;
    }
    pos_ = header_size;
    return true;
  }

  frame_step next() {
    const auto frame_size = static_cast<size_t>(brev_get_frame_size());
    if (pos_ == input_size_) return frame_step::end;
    if (input_size_ - pos_ < frame_size) return frame_step::truncated;
    int block_size = 0;
    int is_raw = 0;
    if (brev_decode_frame(input_ + pos_, static_cast<int>(frame_size), &block_size, &is_raw) != 0) {
      return frame_step::damaged;
    }
    pos_ += frame_size;
    if (block_size == 0) return frame_step::footer;
    // The frame codec reads at most BREV_BLOCK_SIZE, never a negative length.
    const auto length = static_cast<size_t>(block_size);
    if (length > input_size_ - pos_) return frame_step::truncated;
    block_ = input_ + pos_;
    block_size_ = block_size;
    is_raw_ = is_raw != 0;
    pos_ += length;
    return frame_step::block;
  }

  // The block that next() found last: its bytes, their count, and whether they are stored raw.
  const unsigned char *block() const { return block_; }
  int block_size() const { return block_size_; }
  bool is_raw() const { return is_raw_; }

  // Bytes of the input read so far: past the last block, or past the footer once found.
  size_t position() const { return pos_; }

 private:
  const unsigned char *input_;
  size_t input_size_;
  size_t pos_ = 0;
  const unsigned char *block_ = nullptr;
  int block_size_ = 0;
  bool is_raw_ = false;
};

#endif  // BREV_FRAME_CURSOR_INTERNAL_H
