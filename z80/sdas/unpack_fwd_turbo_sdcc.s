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
; changes IY. It returns with interrupts as the caller had them: enabled, or still disabled
; when called after DI (a loader, a __critical section). LD A,I copies IFF2 into P/V; an
; interrupt accepted while the NMOS Z80 executes it clears P/V, so a clear P/V is read once more
; (the interrupt has returned with interrupts enabled by then). Cost over a CALL of the
; depacker: 24 bytes, 138 T-states (139 called with interrupts disabled), 6 bytes of stack.

        .module unpack_fwd_turbo_sdcc
        .area   _CODE
        .globl  _brev_unpack_fwd_turbo_keep_iy
        .globl  brev_unpack_fwd_turbo
        .globl  _brev_unpack_fwd_turbo

_brev_unpack_fwd_turbo_keep_iy:
        ld      a,i                     ; P/V = IFF2
        jp      pe,brev_fwd_turbo_iff_read
        ld      a,i
brev_fwd_turbo_iff_read:
        push    af
        di
        push    iy
        push    ix
        call    brev_unpack_fwd_turbo
        pop     ix
        pop     iy
        pop     af
        ret     po                      ; they were disabled: so they stay
        ei
        ret

_brev_unpack_fwd_turbo:
        push    ix
        call    brev_unpack_fwd_turbo
        pop     ix
        ret
