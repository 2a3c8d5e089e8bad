/* The brev Z80 depackers as C functions, for code compiled by SDCC (4.2 or later) for the Z80.
 *
 * Each function is the C entry point of one depacker of this folder: link (assemble) both
 * unpack_NAME.asm and unpack_NAME_sdcc.asm (with pasmo or Rasm), or sdas/unpack_NAME.s and
 * sdas/unpack_NAME_sdcc.s (with SDCC's own sdasz80 and linker), for every function that the
 * program calls. The entry points keep IX, which compiled code uses as its frame pointer, and
 * cost 8 bytes and 56 T-states over a call of the depacker itself (z80/README.md).
 *
 * The fast and turbo builds change IY, which an interrupt handler may rely on: the ZX Spectrum
 * ROM's IM 1 handler does (IY = 0x5C3A). Their _keep_iy entries keep IY too and hold interrupts
 * off while the depacker runs, then give the caller back the interrupt state it had: call those
 * while the ROM's handler is in force, or with code compiled with --reserve-regs-iy (24 bytes,
 * 138 T-states over the depacker).
 *
 * Forward depackers unpack a block written by `brev --bare`: `packed` is its first byte, `out`
 * the first byte of the destination; they return one past the last byte written.
 *
 * Backward depackers unpack a block written by `brev --bare --reverse`: `packed_last` is the
 * LAST byte of the block and `out_last` the LAST byte of the destination; they return one below
 * the first byte written (so the result plus one is the start of the output).
 *
 * In place: the packed block may lie inside its own destination, forward starting SAFE bytes
 * after the destination's start, backward ending SAFE bytes before its end, where SAFE is the
 * safe distance that `brev --bare --stats` prints and `brev --bare --figures` writes into the
 * block's include files.
 *
 * The depackers check nothing: a damaged block, or a destination too small for it, writes out
 * of bounds. __sdcccall(1) pins the register convention that the entry points are written for,
 * whatever the default of the compiler that reads this header.
 */
#ifndef BREV_UNPACK_H
#define BREV_UNPACK_H

/* 137 bytes, about 74 T-states per output byte on text. */
unsigned char *brev_unpack_fwd_small(const void *packed, void *out) __sdcccall(1);
/* 515 bytes, about 56 T-states per output byte on text. */
unsigned char *brev_unpack_fwd_fast(const void *packed, void *out) __sdcccall(1);
/* 140 bytes, about 76 T-states per output byte on text. */
unsigned char *brev_unpack_bwd_small(const void *packed_last, void *out_last) __sdcccall(1);
/* 530 bytes, about 57 T-states per output byte on text. */
unsigned char *brev_unpack_bwd_fast(const void *packed_last, void *out_last) __sdcccall(1);
/* About 1.55 KB (tables on 256-byte pages), about 44 T-states per output byte on text. */
unsigned char *brev_unpack_fwd_turbo(const void *packed, void *out) __sdcccall(1);
/* About 1.55 KB (tables on 256-byte pages), about 44 T-states per output byte on text. */
unsigned char *brev_unpack_bwd_turbo(const void *packed_last, void *out_last) __sdcccall(1);

/* The same, keeping IY, with interrupts held off during the call and enabled on return. */
unsigned char *brev_unpack_fwd_fast_keep_iy(const void *packed, void *out) __sdcccall(1);
unsigned char *brev_unpack_bwd_fast_keep_iy(const void *packed_last, void *out_last)
    __sdcccall(1);
unsigned char *brev_unpack_fwd_turbo_keep_iy(const void *packed, void *out) __sdcccall(1);
unsigned char *brev_unpack_bwd_turbo_keep_iy(const void *packed_last, void *out_last)
    __sdcccall(1);

#endif /* BREV_UNPACK_H */
