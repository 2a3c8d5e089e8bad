/* The public header must compile as plain C. */
#include "brev.h"

/* Called by no one: compiling them is the check. */
int brev_header_is_c(void);
size_t brev_header_takes_const_input(const unsigned char *data, size_t size, unsigned char *out,
                                     size_t room);

int brev_header_is_c(void) {
  brev_compressor compressor;
  compressor.command_count = 0;
  return brev_compressor_get_command_count(&compressor) + BREV_FLAG_BARE_BLOCK;
}

/* The calls that only read their input take it const, as a C caller holds it (a warning, and so
 * an error here, otherwise); results and errors are plain C values. */
size_t brev_header_takes_const_input(const unsigned char *data, size_t size, unsigned char *out,
                                     size_t room) {
  brev_in_buffer input = {data, size, 0};
  brev_out_buffer output = {out, room, 0};
  brev_cstream *stream = brev_cstream_create(NULL, 1, NULL);
  size_t result = brev_cstream_compress(stream, &output, &input);
  brev_cstream_free(stream);
  if (brev_is_error(result)) return (size_t)brev_error_name(brev_get_error_code(result))[0];
  result = brev_compress(out, room, data, size) +
           brev_compress_inmem(data, out, size, room, BREV_FLAG_REVERSE, 3, 2) +
           brev_decompress(out, room, data, size) + brev_get_decompressed_size(data, size, 0) +
           brev_compress_bound(size) + brev_write_trailer(out, room, data, size) +
           brev_checksum(data, size);
  return result + brev_version_number() + (size_t)brev_version_string()[0];
}
