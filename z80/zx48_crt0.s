; A ZX Spectrum start-up for programs that SDCC compiles and links alone (sdcc, sdasz80,
; sdldz80, makebin), in sdasz80's syntax, in place of SDCC's own crt0 (which puts reset vectors
; at 0 and the code at 0x0200, where the Spectrum has its ROM):
;
;   sdasz80 -o zx48_crt0.rel zx48_crt0.s
;   sdcc -mz80 --reserve-regs-iy --no-std-crt0 --code-loc 0x8000 --data-loc 0xC000 \
;        -o game.ihx zx48_crt0.rel main.rel ...   (the start-up first: it must be at 0x8000)
;   makebin -s 65536 game.ihx game.bin                (then the bytes from 0x8000 on)
;
; Entered at 0x8000 (RANDOMIZE USR 32768 from a BASIC loader, or a snapshot's program counter),
; it keeps the caller's stack (BASIC's, below CLEAR), clears the variables without a value,
; copies the initial values of the others, runs the static initialisers and calls main with
; IY = 0x5C3A and interrupts as they were (IM 1 and the ROM's handler, which needs that IY:
; compile with --reserve-regs-iy when they stay enabled). main's return, or exit(status), goes
; back to the caller with IY = 0x5C3A and the caller's stack: to BASIC, whose USR gives main's
; result (or the status) as its value. A program that must never return ends main in a loop of
; its own.
;
; The areas follow in the order below: code, constants and initial values from --code-loc, the
; variables from --data-loc.

        .module zx48_crt0
        .globl  _main
        .globl  l__DATA, s__DATA, l__INITIALIZER, s__INITIALIZER, s__INITIALIZED

        .area   _CODE
spectrum_start::
        ld      iy,#0x5C3A
        call    spectrum_gsinit         ; clears spectrum_caller_sp too: saved after it
        ld      (spectrum_caller_sp),sp
        call    _main
        ex      de,hl                   ; main's int result (DE) as exit's status (HL)
_exit::
        ld      b,h                     ; BASIC's USR returns BC
        ld      c,l
        ld      sp,(spectrum_caller_sp)
        ld      iy,#0x5C3A
        ret

        .area   _HOME
        .area   _INITIALIZER
        .area   _GSINIT
        .area   _GSFINAL
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

; Static initialisers that SDCC emits into _GSINIT run after the data are set up, and _GSFINAL
; closes them with RET.
        .area   _GSINIT
spectrum_gsinit:
        ld      bc,#l__DATA             ; variables without a value: zeros
        ld      a,b
        or      a,c
        jr      z,2$
        ld      hl,#s__DATA
        ld      (hl),#0
        dec     bc
        ld      a,b
        or      a,c
        jr      z,2$
        ld      d,h
        ld      e,l
        inc     de
        ldir
2$:
        ld      bc,#l__INITIALIZER      ; variables with a value: copied from the code
        ld      a,b
        or      a,c
        jr      z,3$
        ld      hl,#s__INITIALIZER
        ld      de,#s__INITIALIZED
        ldir
3$:

        .area   _GSFINAL
        ret

        .area   _DATA
spectrum_caller_sp:
        .ds     2
