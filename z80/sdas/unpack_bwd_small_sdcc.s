; Written by make_sdas.sh from unpack_bwd_small_sdcc.asm for sdasz80: change that file.
;
; C entry point of brev_unpack_bwd_small for code compiled by SDCC, declared in brev_unpack.h.
; Assemble unpack_bwd_small.asm too.
;
; In:   HL = last byte of the packed block, DE = last byte of the destination.
; Out:  DE = one below the first byte written.
;
; It keeps IX, the frame pointer of compiled code, and nothing else: z80/README.md, "Calling
; them from C", says why. Cost over a CALL of the depacker itself: 8 bytes, 56 T-states, 2
; bytes of stack.

        .module unpack_bwd_small_sdcc
        .area   _CODE
        .globl  _brev_unpack_bwd_small
        .globl  brev_unpack_bwd_small

_brev_unpack_bwd_small:
        push    ix
        call    brev_unpack_bwd_small
        pop     ix
        ret
