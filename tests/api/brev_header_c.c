/* The public header must compile as plain C. */
#include "brev.h"

int brev_header_is_c(void) {
  brev_compressor compressor;
  compressor.command_count = 0;
  return brev_compressor_get_command_count(&compressor) + BREV_FLAG_BARE_BLOCK;
}
