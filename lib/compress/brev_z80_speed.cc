#include "compress/brev_z80_speed.h"

#include <string.h>

#include <initializer_list>

#include "common/brev_layout_v2.h"
#include "unpack_costs.h"

namespace {

using brev_z80_costs::command;
using brev_z80_costs::extension;

struct pricing {
  int build;
  bool backward;

  // T-states of a command of `literals`, offset form `mode` (token bits 7-5) and a match of
  // `length`, twice: the mean of the two nibble states at its token.
  int64_t of(unsigned literals, unsigned mode, unsigned length) const {
    return (int64_t)(brev_z80_command_tstates_v2(build, backward, literals, mode, length, false) +
                     brev_z80_command_tstates_v2(build, backward, literals, mode, length, true));
  }
};

constexpr unsigned kMode9 = 2;  // the 9-bit form, Z clear: the reference of the other parts

}  // namespace

uint64_t brev_z80_command_tstates_v2(int build, bool backward, unsigned literals, unsigned mode,
                                     unsigned length, bool pending) {
  command c;
  c.literals = literals;
  c.token = mode << 5 | (literals < 3 ? literals : 3) << 3;
  if (literals >= BREV_V2_LITERALS_BYTE_MAX + 1)
    c.literal_ext = extension::word;
  else if (literals >= BREV_V2_LITERALS_BYTE_MIN)
    c.literal_ext = extension::byte;
  else if (literals >= BREV_V2_LITERALS_NIBBLE_MIN)
    c.literal_ext = extension::nibble;
  c.length = length;
  if (length == 0) {
    c.token |= BREV_V2_MATCH_MASK;
    c.length_ext = extension::end;
  } else {
    const unsigned field = length - BREV_V2_MIN_MATCH;
    c.token |= field < 7 ? field : 7;
    if (length >= BREV_V2_MATCH_BYTE_MAX + 1)
      c.length_ext = extension::word;
    else if (length >= BREV_V2_MATCH_BYTE_MIN)
      c.length_ext = extension::byte;
    else if (length >= BREV_V2_MATCH_NIBBLE_MIN)
      c.length_ext = extension::nibble;
  }
  switch (build) {
    case BREV_Z80_SMALL:
      return brev_z80_costs::small_command(c, pending, backward);
    case BREV_Z80_FAST:
      return brev_z80_costs::fast_command(c, pending, backward);
    default:
      return brev_z80_costs::turbo_command(c, pending, backward);
  }
}

void brev_z80_speed_init_v2(brev_z80_speed_v2 *speed, uint32_t flags) {
  memset(speed, 0, sizeof *speed);
  const unsigned tier = (flags & BREV_Z80_SPEED_MASK) >> BREV_Z80_SPEED_SHIFT;
  const int64_t weight = (flags & BREV_Z80_WEIGHT_MASK) >> BREV_Z80_WEIGHT_SHIFT;
  if (tier == 0 || weight == 0) return;
  speed->on = true;
  const pricing p{(int)tier - 1, (flags & BREV_FLAG_REVERSE) != 0};
  // Twice the T-states times the weight, in bits per 1000 T-states, rounded to bits.
  auto bits = [&](int64_t twice_t) { return (int32_t)((twice_t * weight + 1000) / 2000); };

  const int64_t start = p.of(0, kMode9, 2);
  speed->command = bits(start);
  const unsigned modes[5] = {0, kMode9, 4, 6, 7};
  for (int f = 0; f < 5; f++) speed->offset[f] = bits(p.of(0, modes[f], 2) - start);
  for (int j = 2; j <= BREV_Z80_SPEED_LENGTHS; j++)
    speed->length[j] = bits(p.of(0, kMode9, (unsigned)j) - start);
  const int64_t far = p.of(0, kMode9, 4096) - p.of(0, kMode9, 1024);
  speed->per_byte_x256 = (int32_t)((far * weight * 256 / 3072 + 1000) / 2000);

  const int64_t no_literal = p.of(0, kMode9, 3);
  int32_t before = 0;
  for (int run = 1; run <= BREV_Z80_SPEED_RUNS; run++) {
    const int32_t whole = bits(p.of((unsigned)run, kMode9, 3) - no_literal);
    speed->literal[run] = whole - before;
    before = whole;
  }
  // Every literal past the table as the last one of it: a long run copies at one rate.
  speed->literal[BREV_Z80_SPEED_RUNS] =
      bits(p.of(BREV_Z80_SPEED_RUNS + 256, kMode9, 3) - p.of(BREV_Z80_SPEED_RUNS, kMode9, 3)) / 256;
  speed->literal[1] += speed->command;
}
