// The brev tool's work on a file in pieces (see brev_cli_stream.h). One compression and one
// decompression stream serve every file of the run: set up once (a compression stream holds a
// compressor context of about 74 MiB), reset for each file.
#include "brev_cli_stream.h"

#include <memory>
#include <vector>

#include "brev.h"
#include "brev_cli_progress.h"

namespace brev_cli {
namespace {

// 128 KiB, the size of the input buffer and of the output buffer. A read that returns less is
// taken as the end of the input.
constexpr size_t kPiece = size_t{1} << 17;

// One deleter for both stream types: the overload is chosen by the pointer's type.
struct stream_deleter {
  void operator()(brev_cstream *stream) const { brev_cstream_free(stream); }
  void operator()(brev_dstream *stream) const { brev_dstream_free(stream); }
};
// Created for the first file that needs them, with the options of that call. Later calls only
// reset them, so the library options and the checksum setting must stay the same throughout the
// run.
std::unique_ptr<brev_cstream, stream_deleter> g_compression;
std::unique_ptr<brev_dstream, stream_deleter> g_decompression;

// Gives 0 for a pipe or when fstat fails, which the progress line takes as an unknown total.
unsigned long long size_of(const input_file &in) {
  struct stat info {};
  return in.regular && fstat(in.fd, &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
}

// Returns false so that a caller can print the reason and fail in one statement; `result` must be
// an error code.
bool report(const input_file &in, size_t result) {
  message("%s: %s", in.name.c_str(), brev_error_name(brev_get_error_code(result)));
  return false;
}

}  // namespace

// Only a thread count of exactly 1 qualifies: 0 (one per core) and -1 (none given) both answer
// false, so a default has to be settled in `opts` before this is asked.
bool compresses_in_pieces(const options &opts) {
  return (opts.flags & BREV_FLAG_BARE_BLOCK) == 0 && opts.threads == 1 && !opts.stats;
}

bool compress_in_pieces(const options &opts, input_file &in, output_file &out,
                        stream_totals &totals) {
  if (!g_compression) {
    const brev_options library = library_options(opts, opts.level);
    int error = BREV_OK;
    g_compression.reset(brev_cstream_create(&library, opts.checksum ? 1 : 0, &error));
    if (!g_compression) {
      message("%s: %s", in.name.c_str(), brev_error_name(error));
      return false;
    }
  } else {
    brev_cstream_reset(g_compression.get());
  }
  brev_cstream *stream = g_compression.get();
  progress_line progress(opts, in.name, size_of(in));
  std::vector<unsigned char> piece(kPiece), room(kPiece);
  for (bool ended = false; !ended;) {
    size_t got = 0;
    if (!read_piece(in, piece.data(), piece.size(), got)) return false;
    // This relies on read_piece filling the buffer unless the input ends. A file of 262,144 bytes
    // takes three reads, of 131,072, 131,072 and 0 bytes, and the last one ends the loop.
    ended = got < piece.size();
    totals.read += got;
    brev_in_buffer input{piece.data(), got, 0};
    // One call may stop before it has used the whole piece, so the output is written out and the
    // room offered again until input.pos reaches the end.
    do {
      brev_out_buffer output{room.data(), room.size(), 0};
      const size_t result = brev_cstream_compress(stream, &output, &input);
      if (brev_is_error(result)) return report(in, result);
      if (!write_output(out, room.data(), output.pos)) return false;
      totals.written += output.pos;
    } while (input.pos < input.size);
    progress.update(totals.read, totals.written);
  }
  // The 1 only lets the loop start. After that, a result that is neither 0 nor an error means more
  // output is waiting, and the call is repeated with an emptied room.
  for (size_t left = 1; left != 0;) {
    brev_out_buffer output{room.data(), room.size(), 0};
    left = brev_cstream_end(stream, &output);
    if (brev_is_error(left)) return report(in, left);
    if (!write_output(out, room.data(), output.pos)) return false;
    totals.written += output.pos;
  }
  return true;
}

// A failed read or write returns at once, while a decoding error leaves the loops and goes on to
// the status and the choice of message below. `totals` gets its stream counts only on that second
// path and on success.
bool decompress_in_pieces(const options &opts, input_file &in, output_file *out,
                          stream_totals &totals) {
  if (!g_decompression) {
    const brev_options library = library_options(opts, opts.level);
    int error = BREV_OK;
    g_decompression.reset(brev_dstream_create(&library, opts.checksum ? 1 : 0, &error));
    if (!g_decompression) {
      message("%s: %s", in.name.c_str(), brev_error_name(error));
      return false;
    }
  } else {
    brev_dstream_reset(g_decompression.get());
  }
  brev_dstream *stream = g_decompression.get();
  progress_line progress(opts, in.name, size_of(in));
  std::vector<unsigned char> piece(kPiece), room(kPiece);
  size_t result = 0;
  // The first piece is kept for the message when the input turns out to be no framed stream.
  size_t pieces = 0, first_size = 0;
  // Counts the bytes even when there is no output file, so that a test also reports the decoded
  // size.
  auto take = [&](const brev_out_buffer &output) {
    totals.written += output.pos;
    return out == nullptr || write_output(*out, room.data(), output.pos);
  };
  for (bool ended = false; !ended;) {
    size_t got = 0;
    if (!read_piece(in, piece.data(), piece.size(), got)) return false;
    ended = got < piece.size();
    totals.read += got;
    // Stays 0 when the first piece was not the whole input, since a part of a block cannot be
    // judged as a bare block.
    if (pieces++ == 0) first_size = ended ? got : 0;
    brev_in_buffer input{piece.data(), got, 0};
    brev_out_buffer output{room.data(), room.size(), 0};
    // A full room may mean that decoded bytes are still held back after the input is used up, so
    // the loop also goes on then and stops at the first output that is less than full.
    do {
      output.pos = 0;
      result = brev_dstream_decompress(stream, &output, &input);
      // This leaves only the inner loop; the same test behind it leaves the outer one. The output
      // of the failing call is neither counted nor written.
      if (brev_is_error(result)) break;
      if (!take(output)) return false;
    } while (input.pos < input.size || output.pos == output.size);
    if (brev_is_error(result)) break;
    progress.update(totals.read, totals.written);
  }
  // Skipped after a decoding error. Otherwise it drains the stream until the result is 0, and an
  // error found only at the end stops it through the loop condition.
  while (!brev_is_error(result)) {
    brev_out_buffer output{room.data(), room.size(), 0};
    result = brev_dstream_end(stream, &output);
    if (!brev_is_error(result) && !take(output)) return false;
    if (result == 0) break;
  }
  // Read after a failure too, because the messages below depend on how many streams were started
  // and completed.
  brev_dstream_status status{};
  brev_dstream_get_status(stream, &status);
  totals.streams = status.streams;
  totals.checked = status.checked_streams;
  if (!brev_is_error(result)) return true;

  const bool reverse = (opts.flags & BREV_FLAG_REVERSE) != 0;
  const char *name = in.name.c_str();
  switch (brev_get_error_code(result)) {
    case BREV_ERROR_NOT_BREV:
      // A whole input that no framed stream starts may be a block written with --bare.
      if (const char *flags = status.streams == 0 && pieces == 1
                                  ? bare_block_flags(piece.data(), first_size, reverse)
                                  : nullptr) {
        message("%s: no stream header, but reads as a bare block: %s it with %s", name,
                out == nullptr ? "test" : "decompress", flags);
      } else {
        report(in, result);
      }
      break;
    case BREV_ERROR_DAMAGED:
      // Every stream that was started is also complete, so the error lies in the bytes behind the
      // last one.
      if (status.streams > 0 && status.complete_streams == status.streams) {
        message("%s: damaged stream: unknown data after its end", name);
      } else {
        // The hint about --reverse is left out when that option was already given.
        message("%s: damaged stream%s", name, reverse ? "" : " (or compressed with --reverse)");
      }
      break;
    case BREV_ERROR_CHECKSUM:
      message("%s: damaged stream: the checksum of its content does not match%s", name,
              reverse ? "" : " (or compressed with --reverse)");
      break;
    case BREV_ERROR_UNSUPPORTED:
      message("%s: block format 1 is not supported (brev reads format 2 only)", name);
      break;
    default:
      report(in, result);
      break;
  }
  return false;
}

}  // namespace brev_cli
