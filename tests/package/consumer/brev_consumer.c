/* A program outside the project that uses the installed library as its users would: it
 * compresses a buffer framed and bare, unpacks both and compares, and prices the bare blocks for
 * a Z80 depacker. Its argument, if any, is the
 * version that the package (pkg-config or CMake) announced; the header must agree. */
#include <brev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* threads: 0 for brev_compress_inmem, otherwise brev_compress_inmem_mt on that many threads (the
 * library's C++ threads, which a static link from C must bring along). */
static int round_trip(unsigned char *input, size_t size, uint32_t flags, int threads) {
  const size_t room = brev_get_max_compressed_size_inmem(size);
  unsigned char *packed = malloc(room);
  unsigned char *unpacked = malloc(size);
  int ok = packed != NULL && unpacked != NULL;
  if (ok) {
    const size_t packed_size =
        threads == 0
            ? brev_compress_inmem(input, packed, size, room, flags, 3, 2)
            : brev_compress_inmem_mt(input, packed, size, room, flags, 3, 2, threads, NULL, NULL);
    int format_version = 2;
    const size_t unpacked_size =
        packed_size == (size_t)-1
            ? (size_t)-1
            : brev_decompress_inmem(packed, unpacked, packed_size, size, flags, &format_version);
    ok = packed_size < size && unpacked_size == size && memcmp(input, unpacked, size) == 0;
    if (ok && (flags & BREV_FLAG_BARE_BLOCK) != 0) {
      /* What a Z80 depacker will take on the bare block, before running one. */
      brev_z80_cost cost;
      ok = brev_get_z80_cost(packed, packed_size, flags, BREV_Z80_TURBO, &cost) == size &&
           cost.output_size == size && cost.tstates > 16 * (uint64_t)size;
    }
    printf("flags %u, %d threads: %zu -> %zu bytes%s\n", (unsigned)flags, threads, size,
           packed_size, ok ? "" : " FAILED");
  }
  free(packed);
  free(unpacked);
  return ok;
}

/* The simple calls with their checksum trailer, and the version of the library linked. */
static int simple_round_trip(const unsigned char *input, size_t size) {
  const size_t room = brev_compress_bound(size);
  unsigned char *packed = malloc(room);
  unsigned char *unpacked = malloc(size);
  int ok = packed != NULL && unpacked != NULL;
  if (ok) {
    const size_t packed_size = brev_compress(packed, room, input, size);
    const size_t unpacked_size = brev_is_error(packed_size)
                                     ? packed_size
                                     : brev_decompress(unpacked, size, packed, packed_size);
    ok = !brev_is_error(unpacked_size) && unpacked_size == size &&
         memcmp(input, unpacked, size) == 0 &&
         brev_get_decompressed_size(packed, packed_size, 0) == size &&
         brev_version_number() == BREV_VERSION_NUMBER &&
         strcmp(brev_version_string(), BREV_VERSION_STRING) == 0;
    printf("brev_compress, library %s: %zu -> %zu bytes%s%s\n", brev_version_string(), size,
           packed_size,
           ok ? "" : " FAILED: ", ok ? "" : brev_error_name(brev_get_error_code(unpacked_size)));
  }
  free(packed);
  free(unpacked);
  return ok;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], BREV_VERSION_STRING) != 0) {
    printf("the package says version %s, brev.h says %s\n", argv[1], BREV_VERSION_STRING);
    return 1;
  }
  if (BREV_VERSION_NUMBER !=
      BREV_VERSION_MAJOR * 10000 + BREV_VERSION_MINOR * 100 + BREV_VERSION_PATCH) {
    return 1;
  }
  enum { size = 20000 };
  static unsigned char input[size];
  unsigned seed = 1;
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    input[i] = (unsigned char)("tile map sprite "[(seed >> 16) % 16]);
  }
  const int ok =
      round_trip(input, size, 0, 0) && round_trip(input, size, 0, 2) &&
      round_trip(input, size, BREV_FLAG_BARE_BLOCK, 0) &&
      round_trip(input, size, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE, 0) &&
      round_trip(input, size, BREV_FLAG_BARE_BLOCK | BREV_FLAG_Z80_SPEED(BREV_Z80_FAST, 20), 0) &&
      simple_round_trip(input, size);
  return ok ? 0 : 1;
}
