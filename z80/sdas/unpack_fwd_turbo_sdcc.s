; Written by make_sdas.sh from unpack_fwd_turbo_sdcc.asm for sdasz80: change that file.
;
; C entry points of brev_unpack_fwd_turbo for code compiled by SDCC, declared in brev_unpack.h.
; Assemble unpack_fwd_turbo.asm too.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written.
;
; _brev_unpack_fwd_turbo keeps IX, the frame pointer of compiled code, and nothing else:
; z80/README.md, "Calling them from C", says why. Cost over a CALL of the depacker itself: 8
; bytes, 56 T-states, 2 bytes of stack.
;
; _brev_unpack_fwd_turbo_keep_iy is for a program whose interrupt handler relies on IY, as the
; ZX Spectrum ROM's IM 1 handler does (IY = 0x5C3A), or that is compiled with --reserve-regs-iy:
; it keeps IY as well, and holds interrupts off while the depacker runs, since the depacker
; changes IY. It returns with interrupts enabled, as such a program runs. Cost over a CALL of the
; depacker: 14 bytes, 93 T-states, 4 bytes of stack.

        .module unpack_fwd_turbo_sdcc
        .area   _CODE
        .globl  _brev_unpack_fwd_turbo_keep_iy
        .globl  brev_unpack_fwd_turbo
        .globl  _brev_unpack_fwd_turbo

_brev_unpack_fwd_turbo_keep_iy:
        di
        push    iy
        push    ix
        call    brev_unpack_fwd_turbo
        pop     ix
        pop     iy
        ei
        ret

_brev_unpack_fwd_turbo:
        push    ix
        call    brev_unpack_fwd_turbo
        pop     ix
        ret
