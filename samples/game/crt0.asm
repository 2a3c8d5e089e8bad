; Start-up of the sample game, at address 0: sets the stack, clears the variables, copies the
; initial values of the initialised ones, calls main and halts with its result in game_result.
; game.asm defines the ranges (game_vars, game_init_vars, game_init_values, game_vars_end).

game_start:
        di
        ld      sp,0                    ; the first push lands at 0xFFFE
        ld      hl,game_vars            ; clear every variable up to the initial values
        ld      de,game_vars+1
        ld      bc,game_init_values-game_vars-1
        ld      (hl),0
        ldir
        ld      hl,game_init_values     ; then copy the initial values over the initialised ones
        ld      de,game_init_vars
        ld      bc,game_vars_end-game_init_values
        ldir
        call    _main
        ld      (game_result),de        ; main's int, as SDCC returns it
game_end:
        halt
        jr      game_end

game_result:
        dw      0

; void set_border(unsigned char colour): the border colour, port 0xFE of the ZX Spectrum. SDCC
; writes a port variable (__sfr) as an assignment that pasmo rejects, so the port is reached
; from here; SDCC passes the argument in A.
_set_border:
        out     (0xFE),a
        ret
