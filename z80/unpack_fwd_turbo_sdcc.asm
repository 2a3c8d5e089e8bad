; C entry point of brev_unpack_fwd_turbo for code compiled by SDCC, declared in brev_unpack.h.
; Assemble unpack_fwd_turbo.asm too.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written.
;
; SDCC's default calling convention (sdcccall(1)) passes two pointer arguments in HL and DE and
; takes a pointer result from DE, the depacker's own registers, so the entry only has to keep
; what compiled code relies on across a call: IX, its frame pointer. SDCC keeps nothing in IY,
; BC or AF' across a call (its functions load IY without saving it); code built with
; --reserve-regs-iy or --callee-saves-bc needs those saved as well.
;
; Cost over a CALL of the depacker itself: 8 bytes, 56 T-states, 2 bytes of stack.

_brev_unpack_fwd_turbo:
        push    ix
        call    brev_unpack_fwd_turbo
        pop     ix
        ret
