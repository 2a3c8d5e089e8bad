// Runs the Z80 depackers of z80/ on packed blocks in the emulated machine, and packs blocks with
// the library for them. Shared by the tests and the benchmark.
#ifndef BREV_TESTS_Z80_DEPACK_H
#define BREV_TESTS_Z80_DEPACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/z80_routine.h"

namespace brev_z80 {

struct depacker_info {
  std::string name;  // file name without .asm: unpack_fwd_small, ...
  bool backward = false;
  int build = 0;  // BREV_Z80_SMALL, _FAST or _TURBO
  std::vector<uint8_t> code;
};

// The assembled depackers found in the build folder, forward ones first.
std::vector<depacker_info> load_depackers();

// What the library's model of the depacker's code says that it takes on `packed` (stored
// order): the T-states, or 0 when the library refuses the block.
uint64_t model_tstates(const depacker_info &depacker, const std::vector<uint8_t> &packed);

// Where a run puts the packed block and the output, as addresses of their first bytes.
struct placement_plan {
  uint32_t packed_at = 0;
  uint32_t output_at = 0;
};

// Packed block and output apart, the packed block first, with a gap between them.
placement_plan separate_placement(size_t packed_size, size_t output_size);

// In place at `safe_distance`: forward, the packed block starts safe_distance bytes after the
// start of the output; backward, it ends safe_distance bytes before the end of the output.
placement_plan in_place_placement(bool backward, size_t packed_size, size_t output_size,
                                  int safe_distance);

struct depack_result {
  run_result run;
  std::vector<uint8_t> output;  // the destination after the run
  std::string error;            // empty when the run is clean: returned, no fault, DE right
};

// Loads `packed` (bytes in stored order) and runs the depacker on it: forward with HL and DE at
// the first bytes, backward with HL and DE at the last bytes of block and destination. Only the
// destination may be written; packed block, destination and stack may be read, and so may
// `prefix`, when given: it is loaded right before the destination (forward) or right after its
// end (backward), where a block compressed with that prefix copies from.
depack_result run_depacker(routine_machine &machine, const depacker_info &depacker,
                           const std::vector<uint8_t> &packed, size_t output_size,
                           placement_plan placement, const std::vector<uint8_t> &prefix = {});

// A bare block of `data` from the library (reverse mode when `reverse`; at a compression level,
// 0 for the default, and its shortest match), in stored order, and the safe distance that the
// compressor reports for it. False while the compressor is not available (it returns -1).
bool pack_bare_block(const std::vector<uint8_t> &data, bool reverse, std::vector<uint8_t> *packed,
                     int *safe_distance, int level = 0, uint32_t more_flags = 0);

// Pieces of at most `piece_size` bytes of a corpus file; the whole file when it is smaller.
// `max_pieces` 0 takes them all, otherwise that many spread over the file.
std::vector<std::vector<uint8_t>> corpus_pieces(const std::string &path, size_t piece_size,
                                                size_t max_pieces);

}  // namespace brev_z80

#endif  // BREV_TESTS_Z80_DEPACK_H
