// A format-2 block read command field by command field, for the calls that walk a block without
// decoding it (its decoded size, its cost on a Z80 depacker): the bytes in stream order (stored
// back to front in reverse mode), and the nibble rule, under which a byte read for a nibble holds
// the next one too.
#ifndef BREV_DECOMPRESS_BLOCK_READER_INTERNAL_H
#define BREV_DECOMPRESS_BLOCK_READER_INTERNAL_H

#include <stddef.h>

class brev_block_reader {
 public:
  brev_block_reader(const unsigned char *block, size_t size, bool reversed)
      : block_(block), size_(size), reversed_(reversed) {}

  bool at_end() const { return pos_ == size_; }
  size_t left() const { return size_ - pos_; }
  bool pending() const { return pending_; }  // a nibble waits in the last byte read for one
  bool byte(unsigned &value) {
    if (pos_ == size_) return false;
    value = block_[reversed_ ? size_ - 1 - pos_ : pos_];
    pos_++;
    return true;
  }
  bool nibble(unsigned &value) {
    if (pending_) {
      pending_ = false;
      value = pending_byte_ & 15;
      return true;
    }
    if (!byte(pending_byte_)) return false;
    pending_ = true;
    value = pending_byte_ >> 4;
    return true;
  }
  bool word(unsigned &value) {
    unsigned low = 0, high = 0;
    if (!byte(low) || !byte(high)) return false;
    value = low | high << 8;
    return true;
  }
  void skip(size_t count) { pos_ += count; }

 private:
  const unsigned char *block_;
  size_t size_;
  bool reversed_;
  size_t pos_ = 0;
  bool pending_ = false;
  unsigned pending_byte_ = 0;
};

#endif  // BREV_DECOMPRESS_BLOCK_READER_INTERNAL_H
