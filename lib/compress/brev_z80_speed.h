// Prices in bits for the T-states that a Z80 depacker spends on the commands that the parser
// weighs, so that a parse can trade a few bits for a faster unpacking (BREV_FLAG_Z80_SPEED).
//
// The depackers' model (z80/unpack_costs.h) gives the exact T-states of a whole command. The
// parser prices steps, not commands, so a command of L literals, offset form f and length M is
// priced as the sum of four parts, each read from the model on commands that differ in that
// part alone: a command start (a command of no literal and a 9-bit match of 2), the literal run
// L, the offset form f and the length M. That is exact for the 9-bit form and within a few
// T-states elsewhere; each part is the mean of the two nibble states, which the parser does not
// follow. A weight of w bits per 100 T-states turns T-states into bits; literal prices are the
// differences of the rounded prices of whole runs, so that a run of any length is priced as
// its whole.
#ifndef BREV_Z80_SPEED_H
#define BREV_Z80_SPEED_H

#include <stdint.h>

#include "brev.h"

// The literal runs and match lengths priced one by one; longer ones add a price per byte.
#define BREV_Z80_SPEED_RUNS 257
#define BREV_Z80_SPEED_LENGTHS 300

struct brev_z80_speed_v2 {
  bool on;
  int32_t command;                           // a step that starts a command
  int32_t literal[BREV_Z80_SPEED_RUNS + 1];  // the run-th literal of a run, the last for all after
  int32_t offset[5];                         // 5-, 9-, 13-, 16-bit forms, repeat
  int32_t length[BREV_Z80_SPEED_LENGTHS + 1];  // length M (2 up)
  int32_t per_byte_x256;                       // beyond the table, in 1/256 bit a byte

  int32_t length_price(int j) const {
    if (j <= BREV_Z80_SPEED_LENGTHS) return length[j];
    return length[BREV_Z80_SPEED_LENGTHS] +
           (int32_t)(((int64_t)(j - BREV_Z80_SPEED_LENGTHS) * per_byte_x256) >> 8);
  }
};

// Fills the prices for the tier and weight that `flags` asks for (all 0, and `on` false, when it
// asks for none), for the forward or, with BREV_FLAG_REVERSE, the backward build.
void brev_z80_speed_init_v2(brev_z80_speed_v2 *speed, uint32_t flags);

// The exact T-states of one command on a build's depacker (BREV_Z80_SMALL, _FAST, _TURBO; the
// backward build with `backward`), from the depackers' model: a run of `literals`, then a match
// of `length` in offset mode `mode` (token bits 7-5, the Z bit included; 7 the repeat form), or,
// with `length` 0, the end-of-data marker of a bare block's last command. `pending` is the state
// of the nibble rule at the command's token.
uint64_t brev_z80_command_tstates_v2(int build, bool backward, unsigned literals, unsigned mode,
                                     unsigned length, bool pending);

// The price index of an offset: its form, or 4 for the repeat form.
static inline int brev_z80_speed_form_v2(int offset) {
  return offset <= 32 ? 0 : offset <= 512 ? 1 : offset <= 8704 ? 2 : 3;
}

#endif  // BREV_Z80_SPEED_H
