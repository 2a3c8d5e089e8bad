/*
 * Turns test data into packed blocks and runs the assembled depackers on them. A block from
 * pack_bare_block, its safe distance and the chosen depacker go into one of the two placement
 * functions, and run_depacker takes the resulting plan, sets up the machine and checks how the run
 * ended. It hands back the depacked bytes without comparing them with the original data, so that
 * check is left to the caller. Sizes and addresses have to fit between kDataStart and
 * kStackBottom, which the placement functions assert.
 */
#include "tests/support/z80_depack.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace brev_z80 {
namespace {

// Far more than any depacker needs for the sizes tested (64 KiB at a few hundred T-states per
// byte): a routine that runs away stops here instead of hanging the test.
constexpr uint64_t kMaxTstates = 200'000'000;

}  // namespace

std::vector<depacker_info> load_depackers() {
  std::vector<depacker_info> found;
  for (const char *name : {"unpack_fwd_small", "unpack_fwd_fast", "unpack_fwd_turbo",
                           "unpack_bwd_small", "unpack_bwd_fast", "unpack_bwd_turbo"}) {
    std::vector<uint8_t> code =
        brev_test::read_file(std::string(BREV_BINARY_DIR) + "/z80/" + name + ".bin");
    // An empty result drops this depacker from the list, so callers may get fewer than six
    // entries, or none.
    if (code.empty()) continue;
    const std::string text(name);
    const bool backward = text.find("bwd") != std::string::npos;
    // A name with neither "small" nor "fast" in it counts as turbo, so a new variant needs its own
    // test here.
    const int build = text.find("small") != std::string::npos  ? BREV_Z80_SMALL
                      : text.find("fast") != std::string::npos ? BREV_Z80_FAST
                                                               : BREV_Z80_TURBO;
    found.push_back(depacker_info{name, backward, build, std::move(code)});
  }
  return found;
}

uint64_t model_tstates(const depacker_info &depacker, const std::vector<uint8_t> &packed) {
  brev_z80_cost cost{};
  const size_t size =
      brev_get_z80_cost(packed.data(), packed.size(), depacker.backward ? BREV_FLAG_REVERSE : 0,
                        depacker.build, &cost);
  return brev_is_error(size) ? 0 : cost.tstates;
}

// output_size is used only in the assertion, which NDEBUG removes; hence the attribute.
placement_plan separate_placement(size_t packed_size, [[maybe_unused]] size_t output_size) {
  placement_plan p;
  p.packed_at = kDataStart;
  // Rounds up to a 256-byte page strictly after the packed block, so the gap is 1 to 256 bytes.
  // With packed_size 0x123 the block ends at 0x0923 and the output starts at 0x0A00; with 0x100 it
  // ends at 0x0900 and the output again starts at 0x0A00.
  p.output_at = (uint32_t)((kDataStart + packed_size + 0x100) & ~(size_t)0xFF);
  assert(p.output_at + output_size <= kStackBottom);
  return p;
}

placement_plan in_place_placement(bool backward, size_t packed_size, size_t output_size,
                                  int safe_distance) {
  assert(safe_distance >= 0);
  placement_plan p;
  if (!backward) {
    p.output_at = kDataStart;
    p.packed_at = p.output_at + (uint32_t)safe_distance;
  } else {
    // May wrap below zero in size_t; the addition to output_at below wraps back to the right
    // address. With output 100, packed 104 and distance 3 this is -7, `below` is 7, and the block
    // lands at kDataStart with the output 7 bytes above it.
    const size_t packed_start_from_output = output_size - (size_t)safe_distance - packed_size;
    // The packed block may start below the output (a poorly compressible block).
    const size_t below = output_size < (size_t)safe_distance + packed_size
                             ? (size_t)safe_distance + packed_size - output_size
                             : 0;
    p.output_at = (uint32_t)(kDataStart + below);
    p.packed_at = (uint32_t)(p.output_at + packed_start_from_output);
  }
  assert(p.packed_at + packed_size <= kStackBottom && p.output_at + output_size <= kStackBottom);
  return p;
}

depack_result run_depacker(routine_machine &machine, const depacker_info &depacker,
                           const std::vector<uint8_t> &packed, size_t output_size,
                           placement_plan placement, const std::vector<uint8_t> &prefix) {
  // A backward run starts at the last packed byte, which an empty block does not have.
  assert(!packed.empty());
  // Has to come first: it clears the memory and the permissions that the following calls set up.
  machine.reset(depacker.code);
  machine.load(placement.packed_at, packed);
  const address_range output{placement.output_at, placement.output_at + (uint32_t)output_size};
  machine.allow_write(output);
  machine.allow_read({placement.packed_at, placement.packed_at + (uint32_t)packed.size()});
  if (!prefix.empty()) {
    // The prefix is loaded after the packed block, so the placement must leave room for it next to
    // the output; where they overlap, the prefix overwrites packed bytes.
    const uint32_t at = depacker.backward ? output.end : output.begin - (uint32_t)prefix.size();
    machine.load(at, prefix);
    machine.allow_read({at, at + (uint32_t)prefix.size()});
  }

  uint16_t hl = (uint16_t)placement.packed_at;
  uint16_t de = (uint16_t)placement.output_at;
  // DE must end one step past the last byte written, in the direction of the run. For output at
  // 0x0900 of 0x100 bytes, forward goes from 0x0900 to 0x0A00 and backward from 0x09FF to 0x08FF.
  uint16_t de_after = (uint16_t)(placement.output_at + output_size);
  if (depacker.backward) {
    hl = (uint16_t)(placement.packed_at + packed.size() - 1);
    de = (uint16_t)(placement.output_at + output_size - 1);
    de_after = (uint16_t)(placement.output_at - 1);
  }

  depack_result result;
  result.run = machine.call(0, hl, de, kMaxTstates);
  // Copied whatever the outcome, so a failed run still shows what was written.
  result.output.assign(machine.memory() + output.begin, machine.memory() + output.end);
  char text[160];
  // Only the first problem found is reported. A run that hit the T-state limit says so even when
  // it also faulted; the fault text is then still in result.run.
  if (!result.run.returned) {
    result.error = "did not return";
  } else if (!result.run.fault.empty()) {
    result.error = result.run.fault;
  } else if (result.run.de != de_after) {
    std::snprintf(text, sizeof text, "returned DE 0x%04X, expected 0x%04X", result.run.de,
                  de_after);
    result.error = text;
  }
  return result;
}

bool pack_bare_block(const std::vector<uint8_t> &data, bool reverse, std::vector<uint8_t> *packed,
                     int *safe_distance, int level, uint32_t more_flags) {
  const uint32_t flags = BREV_FLAG_BARE_BLOCK | (reverse ? BREV_FLAG_REVERSE : 0) |
                         BREV_FLAG_LEVEL(level) | more_flags;
  // Level 0, the default, falls in the group with a shortest match of 3.
  const int min_match = level >= 8 ? 2 : 3;
  brev_compressor compressor;
  // The size is raised to 1 for empty data. On failure here neither output parameter has been
  // touched.
  if (brev_compressor_init(&compressor, std::max<int>((int)data.size(), 1), min_match, 2, flags) !=
      0) {
    return false;
  }
  // The compressor gets a copy, so `data` stays intact whatever the call does to its window.
  std::vector<uint8_t> window(data);
  // The 16 bytes beyond the data size leave some room for a block that does not shrink. When the
  // compressor fails, *packed keeps this full size, so its contents mean nothing after a false
  // return.
  packed->assign(data.size() + 16, 0);
  const int size = brev_compressor_shrink_block(&compressor, window.data(), 0, (int)data.size(),
                                                packed->data(), (int)packed->size());
  *safe_distance = compressor.safe_distance;
  // Released before the size is tested, so both outcomes free the compressor.
  brev_compressor_destroy(&compressor);
  if (size < 0) return false;
  packed->resize((size_t)size);
  return true;
}

std::vector<std::vector<uint8_t>> corpus_pieces(const std::string &path, size_t piece_size,
                                                size_t max_pieces) {
  const std::vector<uint8_t> file = brev_test::read_file(path);
  std::vector<std::vector<uint8_t>> pieces;
  // Rounds up: 10000 bytes in pieces of 4096 make 3. An empty file still counts as one piece, an
  // empty one. piece_size must not be 0.
  const size_t count = std::max<size_t>((file.size() + piece_size - 1) / piece_size, 1);
  const size_t taken = max_pieces == 0 ? count : std::min(count, max_pieces);
  for (size_t k = 0; k < taken; k++) {
    // Spreads the picks evenly from the first piece to the last: 4 out of 10 gives indexes 0, 3, 6
    // and 9. Since taken never exceeds count, no index repeats; a single pick is handled apart
    // because it would divide by zero.
    const size_t index = taken == 1 ? 0 : k * (count - 1) / (taken - 1);
    const size_t begin = index * piece_size;
    const size_t end = std::min(file.size(), begin + piece_size);
    pieces.emplace_back(file.begin() + (std::ptrdiff_t)begin, file.begin() + (std::ptrdiff_t)end);
  }
  return pieces;
}

}  // namespace brev_z80
