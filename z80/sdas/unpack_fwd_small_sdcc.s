; Written by make_sdas.sh from unpack_fwd_small_sdcc.asm for sdasz80: change that file.
;
; C entry point of brev_unpack_fwd_small for code compiled by SDCC, declared in brev_unpack.h.
; Assemble unpack_fwd_small.asm too.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written.
;
; It keeps IX, the frame pointer of compiled code, and nothing else: z80/README.md, "Calling
; them from C", says why. Cost over a CALL of the depacker itself: 8 bytes, 56 T-states, 2
; bytes of stack.

        .module unpack_fwd_small_sdcc
        .area   _CODE
        .globl  _brev_unpack_fwd_small
        .globl  brev_unpack_fwd_small

_brev_unpack_fwd_small:
        push    ix
        call    brev_unpack_fwd_small
        pop     ix
        ret
