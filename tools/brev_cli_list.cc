// brev -l (see brev_cli_list.h).
#include "brev_cli_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brev.h"
#include "brev_cli_files.h"

namespace brev_cli {
namespace {

// Lists brev files without writing decoded data anywhere: one table row per file with its streams,
// blocks, sizes, ratio and checksum column. list_files opens each input and hands it to
// walk_streams or, with the bare flag set, to list_bare, and either one fills a fresh
// file_listing. walk_streams goes forward through exact_reader without seeking, so pipes work, and
// has measure_block size each compressed block in a shared scratch buffer. Rows go to standard
// output and failures to standard error; a file that fails gets no row and adds nothing to the
// totals.
struct file_listing {
  unsigned long long compressed = 0;
  unsigned long long decoded = 0;
  unsigned streams = 0;
  unsigned long long blocks = 0;
  unsigned checked = 0;  // streams with a trailer
  bool bare = false;
};

// Reads exactly `size` bytes, or fewer at the end of the input (then `got` tells how many).
class exact_reader {
 public:
  explicit exact_reader(input_file &in) : in_(in) {}
  bool read(unsigned char *into, size_t size, size_t &got) {
    if (!read_piece(in_, into, size, got)) return false;
    // Counts what really arrived, so a short read at the end of the input adds only the bytes it
    // got.
    total_ += got;
    return true;
  }
  unsigned long long total() const { return total_; }

 private:
  input_file &in_;
  unsigned long long total_ = 0;
};

// The decoded size of one compressed block: measured as the only block of a stream of its own.
size_t measure_block(std::vector<unsigned char> &scratch, size_t block_size, uint32_t flags) {
  // The caller must have placed the block's bytes at offset header + frame of scratch. The header
  // and frame are written in front of them and the footer directly behind the block's actual
  // length, not at the end of the buffer. The result may be an error code, which the caller has to
  // test with brev_is_error.
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  unsigned char *at = scratch.data();
  brev_encode_header(at, static_cast<int>(header), 2);
  brev_encode_compressed_block_frame(at + header, static_cast<int>(frame),
                                     static_cast<int>(block_size));
  brev_encode_footer_frame(at + header + frame + block_size, static_cast<int>(frame));
  // Only the direction flag is kept: the block is now wrapped as a framed stream, so the bare flag
  // must not reach the library here.
  return brev_get_decompressed_size(at, header + 2 * frame + block_size, flags & BREV_FLAG_REVERSE);
}

// The flags with which bytes that are no framed stream read as a bare block (the file was then
// most likely written with --bare), or nullptr.
const char *bare_block_flags(exact_reader &reader, const unsigned char *start, size_t start_size,
                             bool reverse) {
  std::vector<unsigned char> bytes(start, start + start_size);
  // One byte more than the longest bare block: if the input fills it, the size passed on exceeds
  // kBareLimit and the answer is nullptr. The bytes already taken from the input come first, since
  // a pipe cannot be read again.
  bytes.resize(kBareLimit + 1);
  size_t got = 0;
  if (!reader.read(bytes.data() + start_size, bytes.size() - start_size, got)) return nullptr;
  // The qualification is needed: inside this unnamed namespace the plain name finds only the
  // four-parameter function above, which hides the one from the header.
  return brev_cli::bare_block_flags(bytes.data(), start_size + got, reverse);
}

// Walks the framed streams of a file, one piece at a time. False with the reason printed.
bool walk_streams(const options &opts, input_file &in, file_listing &listing) {
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  // A block is measured in place behind a header and a frame, with room for its footer.
  std::vector<unsigned char> scratch(header + 2 * frame + BREV_BLOCK_SIZE);
  unsigned char *const block = scratch.data() + header + frame;
  exact_reader reader(in);
  // Holds a header, a frame or a whole trailer in turn, each read overwriting the last.
  unsigned char head[BREV_TRAILER_SIZE];
  size_t got = 0;
  const char *name = in.name.c_str();
  auto fail = [&](int code) {
    message("%s: %s", name, brev_error_name(code));
    return false;
  };
  if (!reader.read(head, header, got)) return false;
  for (;;) {
    // A stream's header is in head.
    int version = 0;
    // Reached for the first header and again for whatever follows a finished stream. An empty file
    // arrives with got at 0 and ends as "not brev"; once a stream has been counted, leftover bytes
    // that form no header are damage instead, and the bare-block guess is skipped.
    if (got < header || brev_decode_header(head, static_cast<int>(header), &version) != 0) {
      if (listing.streams > 0) return fail(BREV_ERROR_DAMAGED);
      if (const char *flags =
              bare_block_flags(reader, head, got, (opts.flags & BREV_FLAG_REVERSE) != 0)) {
        message("%s: no stream header, but reads as a bare block: list it with %s", name, flags);
        return false;
      }
      return fail(BREV_ERROR_NOT_BREV);
    }
    // measure_block writes a version 2 header around each block, so accepting another version here
    // would also mean changing it there.
    if (version != 2) return fail(BREV_ERROR_UNSUPPORTED);
    listing.streams++;
    for (;;) {
      int block_size = 0, is_raw = 0;
      if (!reader.read(head, frame, got)) return false;
      if (got < frame) return fail(BREV_ERROR_TRUNCATED);
      if (brev_decode_frame(head, static_cast<int>(frame), &block_size, &is_raw) != 0) {
        return fail(BREV_ERROR_DAMAGED);
      }
      // A frame with block size 0 is the footer and ends this stream, not necessarily the file.
      if (block_size == 0) break;
      const auto length = static_cast<size_t>(block_size);
      if (!reader.read(block, length, got)) return false;
      if (got < length) return fail(BREV_ERROR_TRUNCATED);
      listing.blocks++;
      // A raw block is stored as it is, so its length is its decoded size: 65,536 stored bytes add
      // 65,536 without a call to the library.
      if (is_raw) {
        listing.decoded += length;
        continue;
      }
      const size_t decoded = measure_block(scratch, length, opts.flags);
      if (brev_is_error(decoded)) return fail(brev_get_error_code(decoded));
      listing.decoded += decoded;
    }
    // Behind the footer: the trailer, the next stream's header, or the end.
    if (!reader.read(head, header, got)) return false;
    if (got == 0) break;
    // A trailer and a next header can both stand here, so only header-many bytes are read before
    // deciding. If they start with the trailer's mark, the rest is read behind them in head;
    // otherwise they stay in head for the next round of the outer loop. The checksum is not
    // compared with the data, only the trailer's presence is counted.
    if (got == header && std::memcmp(head, "brvc", 4) == 0) {
      if (!reader.read(head + header, BREV_TRAILER_SIZE - header, got)) return false;
      if (got < BREV_TRAILER_SIZE - header) return fail(BREV_ERROR_TRUNCATED);
      listing.checked++;
      // After a trailer only a header or the end may follow: a second trailer fails the header
      // check at the top of the loop and is reported as damage.
      if (!reader.read(head, header, got)) return false;
      if (got == 0) break;
    }
  }
  // The sum of all bytes read, with headers, frames, footers and trailers, so the ratio reflects
  // the whole file. It needs no file size and so holds for a pipe too.
  listing.compressed = reader.total();
  return true;
}

bool list_bare(const options &opts, input_file &in, file_listing &listing) {
  if (!read_input(in, kBareLimit)) return false;
  // This must come before the size is measured: for a regular file over the limit, read_input
  // returns true without having read anything.
  if (in.over_limit) {
    message("%s: not a bare block: longer than the %d bytes that one can take", in.name.c_str(),
            kBareLimit);
    return false;
  }
  listing.bare = true;
  listing.compressed = in.bytes.size();
  listing.blocks = in.bytes.empty() ? 0 : 1;
  const size_t decoded = brev_get_decompressed_size(in.bytes.data(), in.bytes.size(), opts.flags);
  if (brev_is_error(decoded)) {
    // Tried only after the bare reading failed, to tell a framed file listed with the wrong option
    // from a damaged block.
    if (starts_with_stream_header(in.bytes.data(), in.bytes.size())) {
      message("%s: a framed stream, not a bare block: list it without --bare", in.name.c_str());
    } else {
      message("%s: damaged or truncated bare block (or not compressed with these flags)",
              in.name.c_str());
    }
    return false;
  }
  listing.decoded = decoded;
  return true;
}

std::string human(unsigned long long bytes) {
  const char *units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 until the value is below 1024 or the unit is TiB, the last in the table. 1536
  // gives "1.50 KiB", while 1048575 stays in KiB and rounds to "1024.00 KiB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    unit++;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
  }
  return text;
}

void print_row(const char *streams, unsigned long long blocks, unsigned long long compressed,
               unsigned long long decoded, const char *check, const std::string &name) {
  char ratio[16] = "-";
  // The ratio is decoded over compressed: 1000 bytes from 250 print as 4.000. With no compressed
  // bytes the "-" stays, which avoids a division by zero.
  if (compressed > 0) {
    std::snprintf(ratio, sizeof ratio, "%.3f",
                  static_cast<double>(decoded) / static_cast<double>(compressed));
  }
  std::printf("%7s %7llu %12s %12s %7s  %-5s  %s\n", streams, blocks, human(compressed).c_str(),
              human(decoded).c_str(), ratio, check, name.c_str());
}

}  // namespace

// The column header comes with the first file listed: a run that lists nothing prints none.
bool list_files(const options &opts) {
  bool all_ok = true;
  file_listing total;
  unsigned files = 0;
  for (const std::string &path : opts.files) {
    input_file in;
    file_listing listing;
    const bool bare = (opts.flags & BREV_FLAG_BARE_BLOCK) != 0;
    // The reason has already been printed by the function that failed. The remaining files are
    // still listed, and only the return value remembers the failure.
    if (!open_input(path, in) ||
        !(bare ? list_bare(opts, in, listing) : walk_streams(opts, in, listing))) {
      all_ok = false;
      continue;
    }
    // With three streams, three trailers give "XXH64", one or two give "some" and none gives "-".
    // A bare block has no trailer and shows "-" as well.
    const char *check = listing.bare || listing.checked == 0 ? "-"
                        : listing.checked == listing.streams ? "XXH64"
                                                             : "some";
    const std::string streams = listing.bare ? "bare" : std::to_string(listing.streams);
    if (files == 0) {
      std::printf("%7s %7s %12s %12s %7s  %-5s  %s\n", "Streams", "Blocks", "Compressed", "Decoded",
                  "Ratio", "Check", "File");
    }
    print_row(streams.c_str(), listing.blocks, listing.compressed, listing.decoded, check, in.name);
    files++;
    // A bare file adds its block and sizes but no stream, so the stream total counts framed
    // streams only.
    total.streams += listing.streams;
    total.blocks += listing.blocks;
    total.compressed += listing.compressed;
    total.decoded += listing.decoded;
  }
  // files counts the rows printed, not the names given: two names of which one failed leave a
  // single row and no totals.
  if (files > 1) {
    const std::string streams = std::to_string(total.streams);
    print_row(streams.c_str(), total.blocks, total.compressed, total.decoded, "",
              std::to_string(files) + " files");
  }
  std::fflush(stdout);
  return all_ok;
}

}  // namespace brev_cli
