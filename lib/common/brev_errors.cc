// Error results, their names, and the version of the library as built.
//
// The calls that say why they fail return the code negated in a size_t, as the whole-buffer
// calls return (size_t)-1: every failure value sits at the top of the range, far above any byte
// count (a call never handles more than the address space minus 128 bytes), and (size_t)-1
// itself reads as BREV_ERROR_FAILED.
#include "brev.h"
#include "common/brev_results_internal.h"

extern "C" {

int brev_is_error(size_t result) {
  return result > brev_error_result(kBrevLargestErrorCode + 1);
}

int brev_get_error_code(size_t result) {
  return brev_is_error(result) ? static_cast<int>(static_cast<size_t>(0) - result) : BREV_OK;
}

const char *brev_error_name(int code) {
  switch (code < 0 ? -static_cast<long>(code) : code) {
    case BREV_OK:
      return "no error";
    case BREV_ERROR_FAILED:
      return "failed";
    case BREV_ERROR_MEMORY:
      return "out of memory";
    case BREV_ERROR_BARE_LIMIT:
      return "a bare block of 65,536 bytes without a match cannot be written";
    case BREV_ERROR_ROOM:
      return "output buffer too small";
    case BREV_ERROR_ARGUMENT:
      return "invalid argument";
    case BREV_ERROR_TOO_LARGE:
      return "input too large";
    case BREV_ERROR_NOT_BREV:
      return "not a brev stream";
    case BREV_ERROR_UNSUPPORTED:
      return "unsupported block format";
    case BREV_ERROR_TRUNCATED:
      return "truncated stream";
    case BREV_ERROR_DAMAGED:
      return "damaged stream";
    case BREV_ERROR_CHECKSUM:
      return "the checksum of the content does not match";
    case BREV_ERROR_STAGE:
      return "stream used out of order";
    default:
      return "unknown error";
  }
}

unsigned brev_version_number(void) {
  return BREV_VERSION_NUMBER;
}

const char *brev_version_string(void) {
  return BREV_VERSION_STRING;
}

}  // extern "C"
