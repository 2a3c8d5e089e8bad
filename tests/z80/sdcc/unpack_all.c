/* Unpacks every asset with each of the six depackers, calling them through brev_unpack.h. Built
 * by SDCC alone (run.sh): the assets come from brev --bare --emit c --figures, the depackers
 * from z80/sdas. The runner (sdcc_program_run) follows every call from outside and checks the
 * output; this program only makes the calls, each over a cleared destination.
 *
 * ROM_IM1 runs it the way a program does under the ZX Spectrum ROM's interrupt handler: IY holds
 * 0x5C3A, IM 1, interrupts enabled (the runner raises them and checks IY at each), code built
 * with --reserve-regs-iy. KEEP_IY then calls the fast and turbo builds through their _keep_iy
 * entries, then unpacks the first asset once more inside a __critical section (interrupts
 * disabled), where they must leave interrupts disabled; without KEEP_IY the plain entries run
 * with interrupts on, which the runner must catch. */
#include "assets.h"
#include "brev_unpack.h"

#ifdef KEEP_IY
#define IY_SAFE(f) f##_keep_iy
#else
#define IY_SAFE(f) f
#endif

static unsigned char out[LARGEST];
/* What the start-up must set up, over memory that holds garbage before it runs. */
static unsigned int initialised = 0x5A17;
static unsigned char cleared[2];

/* Not the library's memset: compiled without --reserve-regs-iy, it would change IY. */
static void clear(unsigned size) {
  unsigned char *p = out;
  while (size--) *p++ = 0;
}

static void unpack(const unsigned char *fwd, const unsigned char *bwd, unsigned bwd_size,
                   unsigned size) {
  unsigned char *last = out + size - 1;
  const unsigned char *bwd_last = bwd + bwd_size - 1;
  clear(size);
  brev_unpack_fwd_small(fwd, out);
  clear(size);
  IY_SAFE(brev_unpack_fwd_fast)(fwd, out);
  clear(size);
  IY_SAFE(brev_unpack_fwd_turbo)(fwd, out);
  clear(size);
  brev_unpack_bwd_small(bwd_last, last);
  clear(size);
  IY_SAFE(brev_unpack_bwd_fast)(bwd_last, last);
  clear(size);
  IY_SAFE(brev_unpack_bwd_turbo)(bwd_last, last);
}

int main(void) {
#ifdef ROM_IM1
  __asm
    ld iy,#0x5C3A
    im 1
    ei
  __endasm;
#endif
  ASSET_CALLS
#ifdef KEEP_IY
  __critical {
    FIRST_ASSET_CALL
  }
#endif
  return initialised + cleared[0] + cleared[1];
}
