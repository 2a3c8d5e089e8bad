/*
 * brev: an optimal-parsing LZ compressor for data that an 8-bit target unpacks.
 *
 * Concepts
 * --------
 * Blocks. Data is compressed in blocks of at most 65,536 bytes. Each block may copy from the
 * block before it (its "history"), so a decoder needs the previous block's output in front of
 * the block it expands. Block format 2 is the one this library writes and reads: a nibble-based
 * command stream described in docs/format.md.
 *
 * Framed stream versus bare block. By default a whole buffer becomes a framed stream: a short
 * header (magic number and block format), then for every block a fixed-size frame that gives the
 * block's length and whether it is stored compressed or raw, then a footer frame. With
 * BREV_FLAG_BARE_BLOCK the output is one compressed block with nothing around it, closed by an
 * end-of-data marker: what a depacker on the target reads directly. A bare block holds at most
 * 65,536 bytes of input, and 65,536 only when at least one match splits them: one command
 * counts at most 65,535 literals, so 65,535 is the most for bytes that do not compress. Where
 * the parse takes no match, the one match that gives the smallest block is taken even if it
 * saves nothing; where no match splits the block within BREV_BARE_BOUND(input_size) bytes, it
 * fails (BREV_ERROR_BARE_LIMIT).
 *
 * Reverse mode. With BREV_FLAG_REVERSE every block is compressed back to front and its
 * compressed bytes are stored reversed, so that a target can unpack from the last byte down.
 * Decompression and the block-level calls reverse the caller's compressed bytes (or the block)
 * in place while they work and restore them before they return: there, in reverse mode, the
 * input must be writable memory, although it is unchanged afterwards. The whole-buffer and
 * simple compression calls work on private copies and take their input const.
 *
 * Prefix. Data may be compressed against bytes that the decoder already holds (tiles of a level
 * already in memory, the previous screen): a prefix is history in front of the first block, which
 * matches may copy from but which is not output. A decoder needs the same bytes right before
 * its output: brev_decompress_inmem_prefix reads them there, and so do the Z80 depackers of a bare
 * block (the prefix ends right where the destination starts). Only the last 65,536 bytes of a
 * prefix can be reached. Reverse mode compresses back to front, so there the prefix is what
 * follows the data: its first 65,536 bytes are in reach, and a backward depacker finds the
 * prefix right after the end of its destination (brev_decompress_inmem_prefix wants those bytes
 * reversed in front of its output).
 *
 * Window limit. A maximum offset keeps every match within that many bytes back, for depacking
 * into a ring buffer or on a target with little memory (brev_options.max_offset).
 *
 * Room. Size outputs with the bound functions: compression never fails for lack of room when the
 * output has the size that brev_get_max_compressed_size_inmem() gives (brev_compress_bound() for
 * brev_compress, which adds the checksum trailer).
 *
 * Results: how every call fails.
 *   - The calls of the library's original interface keep the results that they have always had,
 *     so that programs written against them stay right. The whole-buffer calls
 *     (brev_get_max_compressed_size_inmem, brev_compress_inmem, brev_decompress_inmem,
 *     brev_get_max_decompressed_size_inmem, and beside them brev_compress_inmem_mt and _ex, the
 *     result of each job of _jobs, brev_decompress_inmem_prefix and brev_get_prefix_history)
 *     return a size_t byte count, or (size_t)-1; _ex and _jobs give the cause in the error field
 *     of their summary. The block calls
 *     (brev_compressor_init, brev_compressor_get_command_count, brev_compressor_set_max_offset,
 *     brev_compressor_shrink_block, brev_decompressor_expand_block) return an int count, or -1,
 *     with two exceptions for memory: brev_compressor_init returns BREV_ERROR_MEMORY (+100), and
 *     brev_compressor_shrink_block -BREV_ERROR_MEMORY (-100), when an allocation fails. The frame
 *     codec returns a negative number (encoders) or non-zero (decoders).
 *   - Every other call returns a size_t that is a byte count or an error: brev_is_error() tells
 *     them apart, brev_get_error_code() turns an error into its BREV_ERROR_* code and
 *     brev_error_name() into words. (size_t)-1 is one of these errors (BREV_ERROR_FAILED, no
 *     reason given), so brev_is_error() reads the whole-buffer calls' failures too. The calls that
 *     create a stream return NULL and set the code through their error argument, and the calls
 *     that answer a question (brev_read_trailer, brev_dstream_get_status,
 *     brev_get_stream_info, kept with its own BREV_STREAM_* values beside brev_read_stream_info)
 *     say so where they are declared.
 * Nothing is logged, the library keeps no global state, and the caller owns every buffer. Threads
 * start only in brev_compress_inmem_mt (one per core unless told otherwise),
 * brev_compress_inmem_ex and brev_compress_inmem_jobs (when the options ask for more than one),
 * and all are joined before the call returns. Compression entry
 * points refuse a null input or output that would be read or written.
 *
 * Checksum trailer. Behind the footer of a framed stream, brev_compress, the compression stream
 * and the brev tool write 12 bytes: "brvc" and the XXH64 of the decoded content. The readers
 * that know it (brev_decompress, the decompression stream, the tool) refuse content that does
 * not match; the whole-buffer decoder stops at the footer and never looks at it.
 *
 * Streams. Data larger than a caller wants in memory goes through a compression or a
 * decompression stream: an opaque context that takes input and gives output in pieces of any
 * size, and writes or reads exactly the bytes of the whole-buffer calls (with the trailer).
 *
 * Memory. Decompression allocates nothing but a decompression stream, at its creation (about
 * 192 KiB). Compression allocates in these places only: brev_compressor_init (the context's
 * tables, about 74 MiB for a window of 65,536 bytes or more, a share of that for a smaller one);
 * the whole-buffer calls, which set up a context per call and per thread, sized for the input,
 * with a prefix or in reverse mode a 128 KiB window, and with several threads a window per thread
 * and a ring of a few 64 KiB slots; brev_compress and a compression stream at its creation (a
 * context and 192 KiB of buffers), which allocate nothing afterwards; and, for every block, the
 * suffix sorting (libdivsufsort), which allocates about 257 KiB of buckets and frees them before
 * the block call returns; at level 9 the exact parse of a small block, which allocates its tables
 * (a few MiB at most) and frees them before the block call returns too. A failed allocation fails
 * the call: BREV_ERROR_MEMORY from init, -BREV_ERROR_MEMORY from brev_compressor_shrink_block,
 * (size_t)-1 from the whole-buffer calls (with BREV_ERROR_MEMORY in the error field of their
 * summary, where they have one). A block is never stored raw for want of memory, so an output never
 * depends on memory pressure.
 */
#ifndef BREV_H
#define BREV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version. The build reads it from here, so the package version, the shared
 * library's soname (the major number) and these macros always agree. BREV_VERSION_NUMBER orders
 * releases: major * 10000 + minor * 100 + patch. */
#define BREV_VERSION_MAJOR 1
#define BREV_VERSION_MINOR 3
#define BREV_VERSION_PATCH 0
#define BREV_VERSION_NUMBER \
  (BREV_VERSION_MAJOR * 10000 + BREV_VERSION_MINOR * 100 + BREV_VERSION_PATCH)
#define BREV_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define BREV_VERSION_TEXT(major, minor, patch) BREV_VERSION_TEXT_(major, minor, patch)
#define BREV_VERSION_STRING \
  BREV_VERSION_TEXT(BREV_VERSION_MAJOR, BREV_VERSION_MINOR, BREV_VERSION_PATCH)

/* Flags, or-ed together into the flags word of compression and decompression. */
#define BREV_FLAG_RATIO_FIRST 1 /* drop the parser's per-command bias: smallest output first */
#define BREV_FLAG_BARE_BLOCK 2  /* one block with an end-of-data marker, no frames */
#define BREV_FLAG_REVERSE 4     /* every block processed back to front */

/* Compression level, from BREV_LEVEL_MIN (fastest) to BREV_LEVEL_MAX (smallest), carried in bits
 * 8 to 11 of the flags word of compression: or BREV_FLAG_LEVEL(n) into the flags of
 * brev_options, brev_compress_inmem or brev_compressor_init. Bits of 0 there ask for
 * BREV_LEVEL_DEFAULT, so that every caller that knows no levels gets the default; a value above
 * BREV_LEVEL_MAX fails with BREV_ERROR_ARGUMENT (-1 from brev_compressor_init). The level lives
 * in the flags, not in a field of its own, so that brev_options and brev_compressor keep the size
 * that programs built against earlier releases allocate. Decompression ignores these bits: every
 * level writes the same format, which the same decoder and depackers read.
 *   1 to 4   a hash-chain match finder and a lazy parse (1) or a priced parse that keeps one
 *            path per position (2 to 4): four to sixty times faster, 1.4% to 8% larger;
 *   5        the optimal parse with fewer arrivals and one pass, twice as fast;
 *   6        the default: the optimal parse that earlier releases wrote, byte for byte;
 *   7        as 6 without the per-command bias (BREV_FLAG_RATIO_FIRST);
 *   8        as 7 with matches of 2 bytes where brev_options leaves min_match_size at 0;
 *   9        as 8, and every block parsed with all arrivals and passes: the smallest output;
 *            a block whose history and bytes hold at most 16 KiB (a game's asset) is parsed
 *            exactly, over every match of every offset, into the smallest block that the format
 *            can express (unless it is made of runs so long that the search would take more than
 *            about a second: then as the larger ones). */
#define BREV_LEVEL_MIN 1
#define BREV_LEVEL_DEFAULT 6
#define BREV_LEVEL_MAX 9
#define BREV_LEVEL_SHIFT 8
#define BREV_LEVEL_MASK (15u << BREV_LEVEL_SHIFT)
#define BREV_FLAG_LEVEL(level) (((uint32_t)(level) << BREV_LEVEL_SHIFT) & BREV_LEVEL_MASK)

/* A parse that weighs the T-states of a Z80 depacker against bits, carried in bits 12 to 13 (the
 * build: BREV_Z80_SMALL, _FAST or _TURBO below, plus one; 0 for none) and 16 to 23 (the weight:
 * bits that the parse gives for 1000 T-states, 1 to 255) of the flags word of compression: or
 * BREV_FLAG_Z80_SPEED(build, weight) into them. The optimal parse (levels 5 to 9) then charges
 * every command what that depacker spends on it, from the model of brev_get_z80_cost (the
 * backward build's in reverse mode), so the output unpacks faster on that build for a few more
 * bytes; it stays an ordinary block that every depacker and decoder reads. The levels of 1 to 4
 * ignore it. At level 9 a block that the exact parse takes (16 KiB of history and block at most)
 * gets the least bits + weight x T-states / 1000 over every parse that the format allows, each
 * command's T-states exactly as the model counts them (a few seconds for the slowest such block;
 * past that budget, as a larger block); the others go to the arrival parser, whose prices of
 * T-states are within a few percent. A weight of 0 asks for nothing: the output is the same as
 * without. */
#define BREV_Z80_SPEED_SHIFT 12
#define BREV_Z80_SPEED_MASK (3u << BREV_Z80_SPEED_SHIFT)
#define BREV_Z80_WEIGHT_SHIFT 16
#define BREV_Z80_WEIGHT_MASK (255u << BREV_Z80_WEIGHT_SHIFT)
#define BREV_FLAG_Z80_SPEED(build, weight)                                   \
  ((((uint32_t)(build) + 1) << BREV_Z80_SPEED_SHIFT & BREV_Z80_SPEED_MASK) | \
   ((uint32_t)(weight) << BREV_Z80_WEIGHT_SHIFT & BREV_Z80_WEIGHT_MASK))

/* Why a call failed: the codes of every call that gives a reason (see Results at the top), of
 * the error field of brev_summary and of the error argument of the stream calls. The values are
 * fixed: programs built against earlier releases compare with them. */
/* clang-format off */
#define BREV_OK 0
#define BREV_ERROR_FAILED 1        /* no reason given: (size_t)-1 of a whole-buffer call */
#define BREV_ERROR_MEMORY 100      /* an allocation failed */
#define BREV_ERROR_BARE_LIMIT 101  /* a bare block of 65,536 bytes that no match splits within
                                    * BREV_BARE_BOUND(65,536) bytes: one command holds at most
                                    * 65,535 literals, so such a block cannot be written,
                                    * whatever the capacity */
#define BREV_ERROR_ROOM 102        /* the output is too small (never with the room of the bound) */
#define BREV_ERROR_ARGUMENT 103    /* an argument or option outside its limits */
#define BREV_ERROR_TOO_LARGE 104   /* more than the call can take at once */
#define BREV_ERROR_NOT_BREV 105    /* the input does not start with a brev header */
#define BREV_ERROR_UNSUPPORTED 106 /* a valid header of another block format than 2 */
#define BREV_ERROR_TRUNCATED 107   /* the input ends inside a stream, or before its footer */
#define BREV_ERROR_DAMAGED 108     /* a frame or block that is not valid, or foreign bytes
                                    * behind a stream */
#define BREV_ERROR_CHECKSUM 109    /* the content does not match its checksum trailer */
#define BREV_ERROR_STAGE 110       /* a stream called again after its end */
/* clang-format on */

/* The block format that this library writes and reads. Format 1, which a header can record, is
 * not built: the block calls, the whole-buffer calls and the streams refuse it before any work
 * (brev_compressor_init still sets up a context for it, whose every block fails), and a stream
 * recorded as format 1 is unsupported. */
#define BREV_FORMAT_VERSION 2

/* The most input that one block holds, and the window that whole-buffer compression uses
 * (one block plus one block of history). */
#define BREV_BLOCK_SIZE 65536
#define BREV_WINDOW_SIZE 131072
/* The farthest back that a match reaches: the limit of brev_options.max_offset and of
 * brev_compressor_set_max_offset. */
#define BREV_MAX_OFFSET 65535
/* The room that a bare block of n input bytes (at most BREV_BLOCK_SIZE) never exceeds: its
 * literal-only form, one command of n literals with the longest run extension, then the
 * end-of-data marker. Bare compression never fails for lack of room with this much. */
#define BREV_BARE_BOUND(n) ((n) + 6)

/* ===================================================================================== */
/* Simple calls: one buffer in, one buffer out, with a checksum                           */
/* ===================================================================================== */

/* Whether a result is an error rather than a byte count. Errors are the 127 largest size_t
 * values, which no byte count reaches; (size_t)-1 of the whole-buffer calls is one of them. */
int brev_is_error(size_t result);
/* The BREV_* code of a result: BREV_OK for a byte count. */
int brev_get_error_code(size_t result);
/* A fixed English text for a code (BREV_OK included), owned by the library and never NULL;
 * "unknown error" for a value that is no code. A negative code is read as its opposite, so
 * -BREV_ERROR_MEMORY from brev_compressor_shrink_block is named too. */
const char *brev_error_name(int code);

/* The version of the library actually linked, which may differ from the header that a program
 * was compiled with: its BREV_VERSION_NUMBER and BREV_VERSION_STRING. */
unsigned brev_version_number(void);
const char *brev_version_string(void);

/* Room for brev_compress: brev_get_max_compressed_size_inmem(src_size) plus the checksum
 * trailer. 0 when src_size is so large that the bound does not fit a size_t. */
size_t brev_compress_bound(size_t src_size);

/* Compresses src_size bytes from src into a framed stream with its checksum trailer, forward,
 * with the default options: the bytes of brev_compress_inmem with an output of the bound's size,
 * then the trailer, which is also what the brev tool writes for a file and what a compression
 * stream writes. src is only read; it must not overlap dst.
 * Returns the bytes written, or an error: BREV_ERROR_ROOM when dst_capacity is too small (never
 * with brev_compress_bound(src_size)), BREV_ERROR_MEMORY, BREV_ERROR_ARGUMENT for a NULL buffer.
 * It allocates what a compression stream allocates, and frees it before it returns. */
size_t brev_compress(void *dst, size_t dst_capacity, const void *src, size_t src_size);

/* Decompresses what brev_compress or the brev tool wrote (forward, no prefix): framed streams one
 * after the other, each closed by its footer and, if it has one, its trailer, which must match
 * the content decoded. The outputs of the streams follow one another in dst. src is only read;
 * it must not overlap dst. Allocates nothing.
 * Returns the bytes written, or an error: BREV_ERROR_ROOM (size dst with
 * brev_get_decompressed_size), BREV_ERROR_NOT_BREV, BREV_ERROR_UNSUPPORTED, BREV_ERROR_TRUNCATED
 * (unlike brev_decompress_inmem, a stream without its footer), BREV_ERROR_DAMAGED (also for
 * foreign bytes behind a stream), BREV_ERROR_CHECKSUM, BREV_ERROR_TOO_LARGE for a single stream
 * of 2^31 decoded bytes or more, or itself of 2^31 bytes or more, whatever the room (a
 * decompression stream reads such streams), BREV_ERROR_ARGUMENT. Bytes of dst past the result may
 * have been written; after a failure its contents are undefined. */
size_t brev_decompress(void *dst, size_t dst_capacity, const void *src, size_t src_size);

/* The exact number of bytes that src decodes to, known before decoding it, read from the frames
 * and the commands of the blocks (docs/format.md); nothing is decoded or allocated.
 *   src:    what brev_decompress takes; with BREV_FLAG_BARE_BLOCK in flags, one bare block
 *           instead (0 bytes measure 0).
 *   flags:  BREV_FLAG_REVERSE for data compressed in reverse mode, BREV_FLAG_BARE_BLOCK; others
 *           are ignored.
 * Returns the size, or an error as brev_decompress gives it for the same bytes (BREV_ERROR_ROOM,
 * BREV_ERROR_CHECKSUM and BREV_ERROR_TOO_LARGE aside: streams of any size are measured, and
 * BREV_ERROR_TOO_LARGE is only for a size that no size_t holds). A block whose offsets reach before
 * its history is found by decoding only: a size does not promise that decoding succeeds. */
size_t brev_get_decompressed_size(const void *src, size_t src_size, uint32_t flags);

/* The checksum trailer: "brvc" and brev_checksum of the decoded content, little-endian. The calls
 * above and the streams write and verify it themselves; these are for hosts that frame streams
 * of their own, such as the whole-buffer calls' output. */
#define BREV_TRAILER_SIZE 12
/* XXH64, seed 0, of size bytes (content may be NULL when size is 0). */
uint64_t brev_checksum(const void *content, size_t size);
/* Writes the trailer of content at out. Returns BREV_TRAILER_SIZE, or an error: BREV_ERROR_ROOM
 * (room below BREV_TRAILER_SIZE), BREV_ERROR_ARGUMENT (a NULL buffer). */
size_t brev_write_trailer(unsigned char *out, size_t room, const void *content, size_t size);
/* Whether a trailer starts at in, size bytes being readable there: 1 with the checksum that it
 * records stored (when checksum is not NULL), 0 otherwise. Compare it with brev_checksum of the
 * decoded stream. */
int brev_read_trailer(const unsigned char *in, size_t size, uint64_t *checksum);

/* ===================================================================================== */
/* Whole-buffer compression                                                               */
/* ===================================================================================== */

/* Largest framed stream that input_size bytes can produce (every block stored raw, plus header,
 * one frame per block and the footer). A bare block never needs more than
 * BREV_BARE_BOUND(input_size) bytes. */
size_t brev_get_max_compressed_size_inmem(size_t input_size);

/* Compresses input_size bytes from input into output, framed or (BREV_FLAG_BARE_BLOCK) as one
 * bare block.
 *   input:           the bytes to compress, only read (in reverse mode each block is reversed
 *                    in a private copy, which takes a 128 KiB window).
 *   output:          output_capacity bytes of room; must not overlap input.
 *   flags:           BREV_FLAG_* values.
 *   min_match_size:  shortest match to use; format 2 clamps it to 2..3 (3 is the usual value).
 *   format_version:  2 (format 1 is not offered; it fails).
 * Returns the number of bytes written, or (size_t)-1 on failure: memory, room (never with the
 * size of the bound above), a bare input over 65,536 bytes or of 65,536 bytes that do not
 * compress, an input of 2^31 bytes or more, or a null input or output. brev_compress_inmem_ex
 * tells these causes apart. The output does not depend on output_capacity: every capacity that
 * holds the stream gets the same bytes. An output_capacity of 2^31 bytes or more is
 * accepted: no block ever needs more than 65,536 bytes of room, so the room beyond what the
 * stream takes is left alone. Output contents are undefined after a failure. */
size_t brev_compress_inmem(const unsigned char *input, unsigned char *output, size_t input_size,
                           size_t output_capacity, uint32_t flags, int min_match_size,
                           int format_version);

/* Reports the progress of a long compression: bytes_done of the bytes_total input bytes are in
 * the output. */
typedef void (*brev_progress_fn)(void *opaque, size_t bytes_done, size_t bytes_total);

/* brev_compress_inmem on several threads: the same arguments give the same result and, on
 * success, exactly the same bytes, whatever output_capacity is. The blocks of a framed stream are
 * compressed in parallel, each on a context of its own; a bare block is one block, so it takes
 * one thread.
 *   input:            only read, also in reverse mode (each thread reverses a private copy).
 *   threads:          contexts working at once, the caller's thread included; 0 or less means
 *                     one per core. Fewer are used when there are fewer blocks, or when a
 *                     context or a thread cannot be had (the output does not change).
 *   progress:         NULL, or called on the caller's thread each time a block has been placed
 *                     in the output, with progress_opaque as its first argument.
 * It allocates a context (about 74 MiB, less for an input under 64 KiB) per thread, and with more
 * than one thread a window per thread and a few blocks of buffers, and starts threads; all are
 * released and joined before it returns. Returns the number of bytes written, or (size_t)-1 on
 * failure. */
size_t brev_compress_inmem_mt(const unsigned char *input, unsigned char *output, size_t input_size,
                              size_t output_capacity, uint32_t flags, int min_match_size,
                              int format_version, int threads, brev_progress_fn progress,
                              void *progress_opaque);

/* ===================================================================================== */
/* Whole-buffer compression with options, and of many buffers at once                     */
/* ===================================================================================== */

/* Command statistics: of everything a context has written since init, or of the blocks that a
 * whole-buffer call stored compressed. A minimum of -1 means that nothing has been counted yet. */
typedef struct brev_stats {
  int32_t literal_min, literal_max, literal_total;
  int32_t offset_min, offset_max, repeat_offset_count, offset_total;
  int32_t match_len_min, match_len_max, match_len_total;
  int32_t offset1_len_min, offset1_len_max, offset1_len_total;
  int32_t offset2_len_min, offset2_len_max, offset2_len_total;
  int32_t literal_command_count, match_command_count;
  int32_t offset1_match_count, offset2_match_count;
} brev_stats;

/* Options of the calls below. A structure of zeros asks for the defaults: a framed stream,
 * forward, shortest match 3, block format 2, the caller's thread only, offsets up to 65,535, no
 * prefix, no progress report. */
typedef struct brev_options {
  uint32_t flags;     /* BREV_FLAG_* values */
  int min_match_size; /* 0: 3 (2 at levels 8 and 9); otherwise as brev_compress_inmem */
  int format_version; /* 0: 2; any other value than 2 fails */
  int threads;        /* contexts working at once, the caller's thread included: 0 or 1 means
                       * the caller's thread only, a negative value one per core */
  int max_offset;     /* the farthest a match reaches back: 1 to BREV_MAX_OFFSET, or 0 for it */
  const unsigned char *prefix; /* prefix_size bytes of history for the first block, or NULL */
  size_t prefix_size;
  brev_progress_fn progress; /* NULL, or called as brev_compress_inmem_mt calls it, with the
                              * bytes of all buffers of the call */
  void *progress_opaque;
} brev_options;

/* What a compression wrote, beyond its size. */
typedef struct brev_summary {
  brev_stats stats;          /* the commands of the blocks stored compressed (attempts given up
                              * for lack of room are not counted) */
  int32_t command_count;     /* commands of those blocks, their last commands included */
  int32_t safe_distance;     /* bare block: the safe distance for in-place depacking (see the
                              * context's field); 0 for a framed stream */
  int32_t compressed_blocks; /* blocks stored compressed */
  int32_t raw_blocks;        /* blocks stored raw behind an uncompressed-block frame */
  int32_t error;             /* 0 on success; on failure the cause, a BREV_ERROR_* value (the
                              * other fields are then as before any block) */
} brev_summary;

/* brev_compress_inmem with options: framed stream or bare block, prefix, maximum offset,
 * threads, and a summary of what was written. With the same flags, minimum match and format,
 * no prefix and no maximum offset, it writes exactly the bytes of brev_compress_inmem, whatever
 * the thread count; a maximum offset or a prefix gives other streams, the same at any thread
 * count.
 *   input:    only read, also in reverse mode (each block is reversed in a private copy).
 *   output:   output_capacity bytes, not overlapping input or the prefix. The bound of
 *             brev_get_max_compressed_size_inmem holds here too (BREV_BARE_BOUND(input_size)
 *             for a bare block).
 *   options:  NULL for the defaults. The prefix must not overlap output.
 *   summary:  NULL, or filled: on success with what was written, on failure with the cause
 *             in its error field (a BREV_ERROR_* value).
 * Allocates a context (about 74 MiB, less for inputs under 64 KiB) per thread and a window
 * buffer per thread; starts and joins
 * threads when options->threads asks for more than one and there is more than one block.
 * Returns the number of bytes written, or (size_t)-1 on failure (as brev_compress_inmem, and
 * for a maximum offset outside 0..BREV_MAX_OFFSET or a prefix_size with no prefix). */
size_t brev_compress_inmem_ex(const unsigned char *input, unsigned char *output, size_t input_size,
                              size_t output_capacity, const brev_options *options,
                              brev_summary *summary);

/* One buffer of brev_compress_inmem_jobs: the caller sets the first four fields; the call sets
 * result (bytes written, or (size_t)-1) and summary (on failure, the cause in its error field). */
typedef struct brev_job {
  const unsigned char *input;
  size_t input_size;
  unsigned char *output;
  size_t output_capacity;
  size_t result;
  brev_summary summary;
} brev_job;

/* Compresses job_count buffers with the same options, each exactly as brev_compress_inmem_ex
 * compresses it alone. The blocks of all buffers share the threads: many small files keep every
 * thread busy, which a file of one block cannot do alone. No more threads start than there are
 * blocks. Outputs must not overlap any input or each other. The prefix, if any, is the prefix of
 * every buffer. Returns the number of jobs that failed (all of them for bad options, when no
 * context can be set up, or when jobs is NULL). */
size_t brev_compress_inmem_jobs(brev_job *jobs, size_t job_count, const brev_options *options);

/* ===================================================================================== */
/* Whole-buffer decompression                                                             */
/* ===================================================================================== */

/* Upper bound of the decompressed size of a framed stream: 65,536 bytes per block frame.
 * Returns (size_t)-1 when the header is not ours or the frames are damaged. Bare blocks carry no
 * size: their caller knows it. */
size_t brev_get_max_decompressed_size_inmem(const unsigned char *input, size_t input_size);

/* Decompresses a framed stream, or with BREV_FLAG_BARE_BLOCK one bare block, into output.
 *   input:           the compressed bytes; writable in reverse mode (each compressed block is
 *                    reversed in place and restored), otherwise only read. Unchanged afterwards,
 *                    on success and on failure. Must not overlap output.
 *   output:          output_capacity bytes; it is also the decoding window, so each block copies
 *                    from the previous block's output in place. Size it with the bound above (or,
 *                    for a bare block, with the length the caller knows).
 *   format_version:  in framed mode set to the stream's block format; in bare mode read: the
 *                    caller sets it (2).
 * Returns the number of bytes written, or (size_t)-1 when the data is damaged, truncated, not a
 * brev stream, does not fit output_capacity, or input_size or output_capacity is 2^31 or more.
 * A framed stream may end right after a block instead of a footer; bytes after the footer are
 * ignored. Zero bare bytes decode to nothing (bare compression of an empty input writes
 * nothing). Bytes of output past the result may have been overwritten (the decoder copies in
 * 16-byte strides where room allows); after a failure the contents of output are undefined. */
size_t brev_decompress_inmem(unsigned char *input, unsigned char *output, size_t input_size,
                             size_t output_capacity, uint32_t flags, int *format_version);

/* brev_decompress_inmem of data compressed with a prefix: the prefix_size bytes right before
 * output must hold the prefix given to compression, and the first block copies from them as
 * from history. Only the last 65,536 of them are read; none is written. In reverse mode they
 * must hold the prefix's first bytes in reverse order (up to 65,536 of them): the history of a
 * block compressed back to front.
 *
 *        prefix_size           result
 *   |....prefix....|=========output=========|
 *                  ^ output
 *
 * Everything else, the result included (bytes written from output), is as
 * brev_decompress_inmem. A prefix_size of 0 is brev_decompress_inmem itself. */
size_t brev_decompress_inmem_prefix(unsigned char *input, unsigned char *output, size_t input_size,
                                    size_t output_capacity, uint32_t flags, int *format_version,
                                    size_t prefix_size);

/* The history that a prefix gives the first block, as brev_decompress_inmem_prefix wants it
 * right before its output: the part of the prefix in reach, which is its last
 * min(prefix_size, BREV_BLOCK_SIZE) bytes or, with BREV_FLAG_REVERSE in flags, its first ones in
 * reverse order (the other flags do not matter). Writes them to history, which has room for
 * history_capacity bytes and does not overlap prefix, and returns their count: the prefix_size
 * to give the decoder. With history NULL and history_capacity 0 it only returns the count.
 * (size_t)-1 for a history_capacity below the count, or for a NULL prefix with a prefix_size. */
size_t brev_get_prefix_history(const unsigned char *prefix, size_t prefix_size, uint32_t flags,
                               unsigned char *history, size_t history_capacity);

typedef struct brev_stream_info {
  size_t stream_size;           /* header through footer: where a following stream would start */
  size_t max_decompressed_size; /* 65,536 bytes per block frame, as
                                 * brev_get_max_decompressed_size_inmem (SIZE_MAX past it) */
  int format_version;           /* from the header, once it has been read */
  int32_t blocks;               /* block frames met */
} brev_stream_info;

/* Walks the framed stream at the start of input without decoding its blocks: where it ends
 * (streams written one after the other can be told apart) and how much room it needs. Bytes
 * after the footer are not looked at. Returns the stream's size (info->stream_size), or an error:
 * BREV_ERROR_NOT_BREV (no brev header), BREV_ERROR_UNSUPPORTED, BREV_ERROR_TRUNCATED (the input
 * ends inside a frame or a block, or before the footer), BREV_ERROR_DAMAGED (a frame that is not
 * valid), BREV_ERROR_ARGUMENT (info NULL, or input NULL with an input_size). info is filled on
 * success and partly otherwise (format_version once the header has been read). */
size_t brev_read_stream_info(const void *input, size_t input_size, brev_stream_info *info);

/* brev_read_stream_info as releases before 1.3 gave it, kept for the programs written against
 * it: one of these values instead of a size or an error code (a NULL info is
 * BREV_STREAM_NOT_BREV). */
/* clang-format off */
#define BREV_STREAM_OK 0          /* a whole framed stream, header to footer */
#define BREV_STREAM_NOT_BREV 1    /* BREV_ERROR_NOT_BREV */
#define BREV_STREAM_TRUNCATED 2   /* BREV_ERROR_TRUNCATED */
#define BREV_STREAM_DAMAGED 3     /* BREV_ERROR_DAMAGED */
#define BREV_STREAM_UNSUPPORTED 4 /* BREV_ERROR_UNSUPPORTED */
/* clang-format on */
int brev_get_stream_info(const unsigned char *input, size_t input_size, brev_stream_info *info);

/* ===================================================================================== */
/* The Z80 depackers: what a bare block costs them, before running one                    */
/* ===================================================================================== */

/* The three builds of the depackers in z80/: unpack_fwd_NAME.asm, and unpack_bwd_NAME.asm for
 * blocks written in reverse mode. */
#define BREV_Z80_SMALL 0 /* about 140 bytes */
#define BREV_Z80_FAST 1  /* about 520 bytes */
#define BREV_Z80_TURBO 2 /* about 1,800 bytes, on 256-byte pages */

typedef struct brev_z80_cost {
  uint64_t tstates;     /* from the depacker's first instruction to its RET, both included */
  size_t output_size;   /* the bytes that it writes */
  size_t depacker_size; /* its code in bytes (a turbo build's padding up to a page aside) */
} brev_z80_cost;

/* The exact T-states that a depacker of z80/ takes on one bare block, from a model of its code
 * and without running it (tests/z80 holds the model to an emulated Z80, block by block).
 *   block:  block_size bytes, the bare block as stored (brev --bare, or --bare --reverse).
 *   flags:  BREV_FLAG_REVERSE for a block written in reverse mode, which the backward build
 *           unpacks; other flags are ignored.
 *   build:  BREV_Z80_SMALL, BREV_Z80_FAST or BREV_Z80_TURBO.
 *   cost:   filled on success.
 * The T-states do not depend on where block and output lie. They leave out the CALL that
 * reaches the depacker (17) and any C entry around it (z80/README.md gives those). Returns the
 * block's decoded size, or an error: BREV_ERROR_ARGUMENT (cost NULL, block NULL with a
 * block_size, an unknown build), BREV_ERROR_DAMAGED (not a whole bare block as the compressor
 * writes them, 0 bytes included). */
size_t brev_get_z80_cost(const void *block, size_t block_size, uint32_t flags, int build,
                         brev_z80_cost *cost);

/* ===================================================================================== */
/* Streams: compression and decompression in pieces, in bounded memory                    */
/* ===================================================================================== */

/* A piece of input and a piece of room. The calls read from src + pos and write at dst + pos,
 * and advance pos past what they took or gave: pos <= size always. As for brev_compress, the
 * buffers must not overlap: the input not yet taken (src + pos to src + size) and the room
 * (dst + pos to dst + size) share no byte, or the call refuses them (BREV_ERROR_ARGUMENT). */
typedef struct brev_in_buffer {
  const void *src;
  size_t size;
  size_t pos;
} brev_in_buffer;
typedef struct brev_out_buffer {
  void *dst;
  size_t size;
  size_t pos;
} brev_out_buffer;

/* A compression stream: input given in pieces of any size becomes, piece by piece, exactly the
 * framed stream that brev_compress_inmem_ex writes for the whole input into an output of the
 * bound's size, followed by the checksum trailer if asked (with the default options and the
 * trailer: the bytes of brev_compress). Each block is compressed on the caller's thread once the
 * byte after it arrives, or at the end. Opaque; one stream serves one thread at a time. */
typedef struct brev_cstream brev_cstream;

/* Sets up a compression stream. It allocates everything it will use here, and nothing after:
 * a compressor context (about 74 MiB, see Memory), a window of two blocks and a block of output.
 *   options:   NULL for the defaults; flags, min_match_size, format_version, max_offset and the
 *              prefix (copied: it need not outlive the call) as for brev_compress_inmem_ex.
 *              BREV_FLAG_BARE_BLOCK is refused (a bare block is one whole buffer: use the
 *              whole-buffer calls); threads, progress and progress_opaque are not used.
 *   checksum:  non-zero to write the checksum trailer behind the footer.
 *   error:     NULL, or set to BREV_OK or to the reason of a failure: BREV_ERROR_ARGUMENT,
 *              BREV_ERROR_MEMORY.
 * Returns the stream, or NULL. Release it with brev_cstream_free. */
brev_cstream *brev_cstream_create(const brev_options *options, int checksum, int *error);
/* brev_cstream_create for a stream (each stream, after a reset too) that takes at most
 * max_input_size bytes: the context is sized for that input and the prefix in reach (a small
 * input takes a small fraction of the 74 MiB), and the stream writes the same bytes. More input
 * than that fails the stream with BREV_ERROR_TOO_LARGE. brev_cstream_create is this call with a
 * max_input_size of SIZE_MAX. */
brev_cstream *brev_cstream_create_for_size(const brev_options *options, int checksum,
                                           size_t max_input_size, int *error);
void brev_cstream_free(brev_cstream *stream); /* NULL is ignored */
/* Starts a new stream with the same options, whatever state the stream is in; allocates
 * nothing. Returns 0, or BREV_ERROR_ARGUMENT (as a result) for NULL. */
size_t brev_cstream_reset(brev_cstream *stream);

/* Takes input and gives output: it returns when all the input has been taken, or when the output
 * is full and more is waiting. The header comes out first.
 * Returns 0, or an error: BREV_ERROR_MEMORY (the suffix sorting of a block), BREV_ERROR_STAGE
 * after brev_cstream_end, BREV_ERROR_TOO_LARGE (more input than brev_cstream_create_for_size
 * was told), BREV_ERROR_ARGUMENT (NULL, pos past size, input and room that overlap; the stream
 * is left as it was). After an error, every call but reset and free gives it again. */
size_t brev_cstream_compress(brev_cstream *stream, brev_out_buffer *output, brev_in_buffer *input);
/* Ends the stream: compresses what is left, writes the footer and the trailer. Call it until it
 * returns 0, giving room each time. Returns the number of bytes still waiting (more room needed),
 * 0 when the whole stream has been given out, or an error as brev_cstream_compress. */
size_t brev_cstream_end(brev_cstream *stream, brev_out_buffer *output);

/* A decompression stream: framed streams, one after the other, each closed by its footer and
 * maybe its trailer (what brev_compress, a compression stream and the brev tool write), given in
 * pieces of any size, come out decoded piece by piece, each stream's output behind the previous
 * one's, and each trailer is verified when its stream has been decoded. So bytes of a damaged
 * stream may have been given out before the damage is found: keep the output until the end
 * says 0. Opaque; one stream serves one thread at a time. */
typedef struct brev_dstream brev_dstream;

/* What a decompression stream has met so far. */
typedef struct brev_dstream_status {
  uint64_t decoded_size;     /* bytes given out */
  uint32_t streams;          /* framed streams begun */
  uint32_t complete_streams; /* of them, read up to their footer */
  uint32_t checked_streams;  /* of them, verified against a trailer */
} brev_dstream_status;

/* Sets up a decompression stream. It allocates everything it will use here, and nothing after:
 * a window of two blocks and a block of input (about 192 KiB).
 *   options:  NULL for the defaults; flags (BREV_FLAG_REVERSE for data compressed in reverse
 *             mode; BREV_FLAG_BARE_BLOCK is refused) and the prefix given to compression, which
 *             every stream of the input starts from (copied: it need not outlive the call). The
 *             other fields are not used, but format_version must be 0 or 2.
 *   verify:   non-zero to verify the trailers; zero reads them and checks nothing.
 *   error:    NULL, or set to BREV_OK or to the reason of a failure: BREV_ERROR_ARGUMENT,
 *             BREV_ERROR_MEMORY.
 * Returns the stream, or NULL. Release it with brev_dstream_free. */
brev_dstream *brev_dstream_create(const brev_options *options, int verify, int *error);
void brev_dstream_free(brev_dstream *stream); /* NULL is ignored */
/* Starts again, for a new input, with the same options; allocates nothing. Returns 0, or
 * BREV_ERROR_ARGUMENT (as a result) for NULL. */
size_t brev_dstream_reset(brev_dstream *stream);

/* Takes input and gives output: it returns when all the input has been taken and everything
 * decoded from it given out, or when the output is full.
 * Returns 0 when the input taken so far ends right behind a stream (its footer or its trailer)
 * and everything has been given out; 1 when it wants more input or more room; or an error:
 * BREV_ERROR_NOT_BREV, BREV_ERROR_UNSUPPORTED, BREV_ERROR_DAMAGED, BREV_ERROR_CHECKSUM,
 * BREV_ERROR_ARGUMENT (input and room that overlap among its causes: the stream is then left as
 * it was). After an error every call but reset, free and get_status gives it again. */
size_t brev_dstream_decompress(brev_dstream *stream, brev_out_buffer *output,
                               brev_in_buffer *input);
/* Says that the input has ended. Returns 0 when it ended right behind a stream and everything has
 * been given out; the number of decoded bytes still waiting (call again with room); or an error:
 * BREV_ERROR_TRUNCATED (the input stops inside a stream or before its footer), BREV_ERROR_NOT_BREV
 * (no input at all), BREV_ERROR_DAMAGED, or the error met before. */
size_t brev_dstream_end(brev_dstream *stream, brev_out_buffer *output);
/* Fills status (not NULL) and returns the stream's error code: BREV_OK until a call fails;
 * BREV_ERROR_ARGUMENT for a NULL argument. */
int brev_dstream_get_status(const brev_dstream *stream, brev_dstream_status *status);

/* ===================================================================================== */
/* Block-level compression: for hosts that drive blocks themselves                        */
/* ===================================================================================== */

/* State of the match finder between the calls of one block: its own search tree (allocated
 * with the context, fixed size) and the window that it indexes. Private. */
typedef struct brev_sorter_state {
  void *tree;
  const unsigned char *window;
  int32_t window_start; /* first position indexed: older ones are out of reach of the block */
  int32_t window_end;
  int32_t next_position; /* the next position to enter in the tree (they go in in order) */
  int32_t tree_leaves;   /* leaves of the tree in use for this window */
} brev_sorter_state;

struct brev_match;   /* candidate or chosen command: length word and offset */
struct brev_arrival; /* one parse candidate of the optimal parser */

/* The compressor context. The caller allocates it (a local variable will do); init fills it and
 * allocates every table it points to (about 74 MiB for format 2 with a window of 65,536 bytes or
 * more; the block tables follow a smaller window), so
 * that compressing a block allocates nothing but the suffix sorting's buckets (see Memory). Read
 * safe_distance, command_count and stats after compressing; treat everything else as private. One
 * context serves one thread at a time. */
typedef struct brev_compressor {
  brev_sorter_state sorter_state;
  int32_t *pos_scratch_a;
  int32_t *pos_scratch_b;
  unsigned char *finder_stack; /* allocated and unused: kept for the context's documented layout */
  struct brev_match *match_table;
  struct brev_match *best_match;
  struct brev_match *alt_best_match;
  struct brev_arrival *arrivals;
  unsigned char *aux_4k;
  int32_t *pair_first;
  int32_t *pair_next;
  int32_t min_match_size;
  int32_t format_version;
  uint32_t flags;
  /* Bare blocks: the largest lead of decoded over compressed bytes at any command boundary. */
  int32_t safe_distance;
  int32_t command_count;
  brev_stats stats;
  /* The farthest a match may reach back: BREV_MAX_OFFSET after init; set by
   * brev_compressor_set_max_offset. */
  int32_t max_offset;
  /* The window_size given to init: the most history plus block bytes that a block may bring. */
  int32_t window_size;
} brev_compressor;

/* Sets up a context for one compression.
 *   compressor:      not NULL.
 *   window_size:     the most history plus block bytes that any block will be given
 *                    (BREV_WINDOW_SIZE for whole-buffer compression); at least 1.
 *   min_match_size:  clamped to 2..3 for format 2 (3..5 for other versions).
 *   format_version:  2 for the format this library writes.
 *   flags:           BREV_FLAG_* values and the level (BREV_FLAG_LEVEL), used by every block
 *                    compressed through the context.
 * Returns 0, BREV_ERROR_MEMORY, or -1 for a NULL context, a window_size of 0 or less or a level
 * above BREV_LEVEL_MAX in flags (nothing is allocated then). After a failure everything is already
 * released and the context must not be destroyed again (it may be, harmlessly, unless it was NULL).
 */
int brev_compressor_init(brev_compressor *compressor, int window_size, int min_match_size,
                         int format_version, uint32_t flags);

/* Releases every table of the context. Calling it again frees nothing; the context may be
 * initialised again afterwards. A NULL context is ignored. */
void brev_compressor_destroy(brev_compressor *compressor);

/* Limits every match of the blocks compressed from now on to max_offset bytes back (1 to
 * BREV_MAX_OFFSET): the match lists, the candidates that the block compressor adds itself, and
 * so every command written. Returns 0, or -1 for a value out of range (the limit is then
 * unchanged) or a NULL context. */
int brev_compressor_set_max_offset(brev_compressor *compressor, int max_offset);

/* Commands written since init (the literal-only fallback of a bare block sets it to 1); -1 for a
 * NULL context. */
int brev_compressor_get_command_count(const brev_compressor *compressor);

/* Compresses one block with its history.
 *   window:        history_size bytes of history directly followed by the block_size bytes to
 *                  compress. Writable: in reverse mode the block is reversed in place and
 *                  restored before the call returns.
 *   block_size:    0 to BREV_BLOCK_SIZE; history_size (0 or more) + block_size at most the
 *                  window_size given to init.
 *   out:           out_capacity bytes of room for the compressed block (0 or more; out may be
 *                  NULL only with no room).
 * Arguments outside these limits, a NULL context or window, a context that was destroyed (or
 * never set up) or one of another format than BREV_FORMAT_VERSION are refused with -1, before
 * anything is read or written.
 * Returns the compressed size, or -1 when the block does not fit the room (in a framed stream,
 * store it raw instead), or -BREV_ERROR_MEMORY (-100) when the suffix sorting cannot allocate its
 * buckets: then the block must not be stored raw (the output would depend on memory pressure);
 * fail, or try again when memory is free. In bare-block mode a block that does not compress is
 * written as a literal-only block, which needs BREV_BARE_BOUND(block_size) bytes at most; a block
 * of 65,536 bytes in which no match is taken cannot be written that way (one command counts at most
 * 65,535 literals): it is split by the match of its lists that gives the smallest block, if that
 * block takes no more than BREV_BARE_BOUND(block_size) bytes, and fails with -1 otherwise, whatever
 * the room. */
int brev_compressor_shrink_block(brev_compressor *compressor, unsigned char *window,
                                 int history_size, int block_size, unsigned char *out,
                                 int out_capacity);

/* ===================================================================================== */
/* Block-level decompression                                                              */
/* ===================================================================================== */

/* Expands one compressed block.
 *   block:            block_size compressed bytes; writable in reverse mode (reversed in place
 *                     and restored on every path). Must not overlap window.
 *   window:           output window; its first history_size bytes are the previous block's
 *                     output, which the block may copy from. The decoded bytes go from
 *                     window + history_size and never reach window + window_capacity; a block
 *                     decodes to at most BREV_BLOCK_SIZE bytes. Bytes between the end of the
 *                     result and window + window_capacity may be overwritten.
 *   format_version:   2; any other value fails (format 1 is not offered).
 *   flags:            BREV_FLAG_REVERSE for a reversed block; BREV_FLAG_BARE_BLOCK when the
 *                     block is bare, which must then end at its end-of-data marker (without
 *                     it, either ending is accepted). Other flags are ignored.
 * Returns the number of bytes decoded, or -1 for damaged data, a lack of room, a NULL block or
 * window, a negative size, or a window_capacity below history_size. The history is never
 * changed, also in reverse mode (only the bytes decoded by this call are reversed). */
int brev_decompressor_expand_block(unsigned char *block, int block_size, unsigned char *window,
                                   int history_size, int window_capacity, int format_version,
                                   uint32_t flags);

/* ===================================================================================== */
/* Frame codec: the framed stream's header and block frames (layout in docs/format.md)   */
/* ===================================================================================== */

/* A framed stream is a header (magic number and block format version), then for each block a
 * frame giving the length of the bytes that follow it (1 to 65,536) and whether they are the
 * block stored raw, then a footer frame (length 0). Every header has brev_get_header_size()
 * bytes and every frame brev_get_frame_size() bytes. */
int brev_get_header_size(void);
int brev_get_frame_size(void);
/* Encoders write at out, with room bytes available, and return the bytes written, or a negative
 * number when the room is too small or the value cannot be recorded (a format version other
 * than 1 or 2; a block length outside 1..65,536). */
int brev_encode_header(unsigned char *out, int room, int format_version);
int brev_encode_compressed_block_frame(unsigned char *out, int room, int compressed_size);
int brev_encode_uncompressed_block_frame(unsigned char *out, int room, int block_size);
int brev_encode_footer_frame(unsigned char *out, int room);
/* Decoders read size bytes at in and return 0 on success, non-zero for data that is not a valid
 * header or frame (foreign magic, unknown version, reserved bits set, too few bytes) and for
 * a NULL pointer among their arguments; the outputs are stored only on success. brev_decode_frame
 * stores a block_size of 0 for the footer and is_raw non-zero for a block stored raw. */
int brev_decode_header(const unsigned char *in, int size, int *format_version);
int brev_decode_frame(const unsigned char *in, int size, int *block_size, int *is_raw);

#ifdef __cplusplus
}
#endif

#endif /* BREV_H */
