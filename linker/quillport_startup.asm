; Start-up of a program linked by quillport-link, placed at --org. quillport-link defines the
; figures it uses in front of it: qpl_stack, qpl_data (the first byte of the data),
; qpl_initialized_size and qpl_zeroed_size, the labels qpl_initializer (the initial values of
; the initialised variables, in their order) and qpl_gsinit (SDCC's start-up code of the modules,
; ending in RET), and qpl_main_result, a word behind the program's data.
;
; Interrupts stay off: SDCC's code uses IY freely, which an interrupt handler such as the ZX
; Spectrum ROM's relies on; a program that wants interrupts enables them itself.

qpl_start:
        di
        ld      sp,qpl_stack
        call    _quillport_init
        call    _main
        ld      (qpl_main_result),de    ; main's int, as SDCC returns it
qpl_end:
        halt
        jr      qpl_end

; void quillport_init(void): sets up the data of the program (the initialised variables get their
; values, the others are cleared), then runs the modules' own start-up code. With --no-startup,
; only this routine is written, for a start-up of the program's own to call before main.
; Changes AF, BC, DE, HL.
_quillport_init:
        ld      hl,qpl_initializer
        ld      de,qpl_data
        ld      bc,qpl_initialized_size
        ld      a,b
        or      c
        jr      z,qpl_copied
        ldir
qpl_copied:
        ld      bc,qpl_zeroed_size
        ld      a,b
        or      c
        jr      z,qpl_cleared
        ld      h,d
        ld      l,e
        xor     a
        ld      (hl),a
        inc     de
        dec     bc
        ld      a,b
        or      c
        jr      z,qpl_cleared
        ldir
qpl_cleared:
        jp      qpl_gsinit
