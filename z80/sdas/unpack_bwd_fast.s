; Written by make_sdas.sh from unpack_bwd_fast.asm for sdasz80: change that file.
;
; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:
; fast build. Written by make_bwd.sh from unpack_fwd_fast.asm: change that file.
;
; In:   HL = last byte of the packed block, DE = last byte of the destination.
; Out:  DE = one below the lowest byte written, HL = one below the end-of-data marker.
; Uses: AF, AF', BC, DE, HL, IX, IY and 4 bytes of stack. Writes nothing but the destination
;       and the stack (no variables, no self-modifying code), so it runs from ROM and with
;       interrupts enabled, provided the interrupt handler saves what it uses (AF' and IY
;       included). In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 515 bytes forward, 530 backward; 55.7 (forward) and 57.3 (backward)
; T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; The backward build, unpack_bwd_fast.asm, is written from this file by make_bwd.sh (see there
; for the marks). Reverse mode reverses the data before compressing it and the compressed
; bytes afterwards, so reading the stored bytes downwards meets an ordinary format-2 stream:
; the backward build is this reader with every pointer moving down. A match copies from above
; the output, so there IY keeps the offset minus one (the bitwise complement of the negated
; offset that the stream stores), and the source is DE + IY + 1.
;
; Where the time goes: a text block holds about 7 output bytes per command, most of them
; without literals, with a 9- or 13-bit offset and a match of 3 to 8 bytes. That path runs
; straight down: the token's literal field, then its match field turned into the count, then
; the offset form, with no subroutine and no test of a state kept in a register.
;
; The nibble rule is kept in the program counter: the command loop exists twice, once for
; "nothing pending" and once for "a nibble pending in A'" (the whole nibble byte, its low half
; still to be read). Reading a nibble moves to the other copy. A fresh nibble costs one read of
; the byte, a pending one an EX AF,AF'.
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  token, then the length (C = length - 1)
;   IY  the repeat offset as the copy adds it to DE
;   A'  the pending nibble byte, in the "pending" copy of the loop
;
; A match of length M copies M - 1 bytes with LDIR and the last one with LDI: the count fits C
; without an addition, and a length of 2 never gives LDIR a zero count. Match field 7 (lengths
; of 9 or more, and the end-of-data marker) leaves the loop for a shared path that keeps the
; state in C and returns to the loop copy of the final state through IX.

        .module unpack_bwd_fast
        .area   _CODE
        .globl  brev_unpack_bwd_fast

brev_unpack_bwd_fast:
        jr      bbf_token0
bbf_literals0:                          ; A = 8 x the literal field, B = token
        cp      #0x10
        jr      nc,bbf_literals_20
        ld      a,b
        ldd
        ld      b,a
        jp      bbf_match0
bbf_literals_20:
        jr      nz,bbf_literals_ext0
        ld      a,b
        ldd
        ldd
        ld      b,a
        jp      bbf_match0
bbf_literals_ext0:                      ; 3 literals or more
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     #0x0F
        cp      #15
        jr      z,bbf_literals_byte0
        add     a,#3
        ld      c,a
bbf_literals_copy0:                     ; C or BC = the run
        ld      a,b
        ld      b,#0
bbf_literals_copy160:
        lddr
        ld      b,a
        jp      bbf_match1
bbf_literals_byte0:
        ld      a,(hl)
        dec     hl
        add     a,#18
        ld      c,a
        jr      nc,bbf_literals_copy0
        ld      a,b                     ; byte 239: the run follows in 16 bits
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
        jr      bbf_literals_copy160
bbf_long0:                              ; B = token
        ld      c,#0
        jp      bbf_long
; ---- nothing pending ----
bbf_token0:
        ld      a,(hl)
        dec     hl
        ld      b,a
        and     #0x18
        jr      nz,bbf_literals0
        ld      a,b
bbf_match0:                             ; A = B = token
        inc     a
        and     #7
        jr      z,bbf_long0             ; match field 7: 9 bytes or more, or the end
        ld      c,a                     ; C = length - 1: LDIR copies C bytes, one LDI the last
        ld      a,b
        add     a,a
        jp      nc,bbf_mode_0xx0
        jp      m,bbf_mode_11x0
        add     a,a
        add     a,a                     ; CY = Z
        jp      c,bbf_mode_1010
        ld      a,(hl)                  ; 100: 513..8704, Z = 0
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     #0x1E
        add     a,#0xDF                 ; 111nnnn1 - 2
        cpl
bbf_high1:                              ; A = high byte of the offset form, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      b,a
        ld      a,(hl)
        dec     hl
        cpl
bbf_low1:                               ; B = high byte, A = low byte
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        push    hl
        ld      h,b
        ld      l,a
        add     hl,de
        inc     hl
bbf_copy1:                              ; HL = source of the match, C = its length - 1
        ld      b,#0
        lddr
        ldd
        pop     hl
; ---- a nibble pending in A' ----
bbf_token1:
        ld      a,(hl)
        dec     hl
        ld      b,a
        and     #0x18
        jr      nz,bbf_literals1
        ld      a,b
bbf_match1:                             ; A = B = token
        inc     a
        and     #7
        jr      z,bbf_long1             ; match field 7: 9 bytes or more, or the end
        ld      c,a                     ; C = length - 1: LDIR copies C bytes, one LDI the last
        ld      a,b
        add     a,a
        jp      nc,bbf_mode_0xx1
        jp      m,bbf_mode_11x1
        add     a,a
        add     a,a                     ; CY = Z
        jp      c,bbf_mode_1011
        ex      af,af'                  ; 100: 513..8704, Z = 0
        add     a,a
        and     #0x1E
        add     a,#0xDF                 ; 111nnnn1 - 2
        cpl
bbf_high0:                              ; A = high byte of the offset form, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      b,a
        ld      a,(hl)
        dec     hl
        cpl
bbf_low0:                               ; B = high byte, A = low byte
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        push    hl
        ld      h,b
        ld      l,a
        add     hl,de
        inc     hl
bbf_copy0:                              ; HL = source of the match, C = its length - 1
        ld      b,#0
        lddr
        ldd
        pop     hl
        jp      bbf_token0
bbf_literals1:                          ; A = 8 x the literal field, B = token
        cp      #0x10
        jr      nc,bbf_literals_21
        ld      a,b
        ldd
        ld      b,a
        jp      bbf_match1
bbf_literals_21:
        jr      nz,bbf_literals_ext1
        ld      a,b
        ldd
        ldd
        ld      b,a
        jp      bbf_match1
bbf_literals_ext1:                      ; 3 literals or more
        ex      af,af'
        and     #0x0F
        cp      #15
        jr      z,bbf_literals_byte1
        add     a,#3
        ld      c,a
bbf_literals_copy1:                     ; C or BC = the run
        ld      a,b
        ld      b,#0
bbf_literals_copy161:
        lddr
        ld      b,a
        jp      bbf_match0
bbf_literals_byte1:
        ld      a,(hl)
        dec     hl
        add     a,#18
        ld      c,a
        jr      nc,bbf_literals_copy1
        ld      a,b                     ; byte 239: the run follows in 16 bits
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
        jr      bbf_literals_copy161
bbf_long1:                              ; B = token
        ld      c,#1
        jp      bbf_long
bbf_mode_1010:
        ld      a,(hl)                  ; 101: 513..8704, Z = 1
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     #0x1E
        add     a,#0xDE                 ; 111nnnn0 - 2
        cpl
        jp      bbf_high1
bbf_mode_0xx0:                          ; A = token << 1
        jp      p,bbf_mode_00z0
        add     a,a
        add     a,a                     ; CY = Z
        ld      a,#0
        rla
        jp      bbf_high0
bbf_mode_11x0:
        add     a,a
        add     a,a
        jr      c,bbf_repeat0
        ld      a,(hl)                  ; 110: 8705..65535, high byte then low byte
        dec     hl
        cpl
        jp      bbf_high0
bbf_repeat0:                            ; 111: the repeat offset
        push    hl
        push    iy
        pop     hl
        add     hl,de
        inc     hl
        jp      bbf_copy0
bbf_mode_00z0:                          ; 00z: 1..32, one nibble is the low byte
        add     a,a
        add     a,a                     ; CY = Z
        jr      c,bbf_mode_0010
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     #0x1E
        xor     #0x1E
        ld      b,#0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bbf_low1
bbf_mode_0010:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     #0x1E
        xor     #0x1F
        ld      b,#0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bbf_low1
bbf_mode_1011:
        ex      af,af'                  ; 101: 513..8704, Z = 1
        add     a,a
        and     #0x1E
        add     a,#0xDE                 ; 111nnnn0 - 2
        cpl
        jp      bbf_high0
bbf_mode_0xx1:                          ; A = token << 1
        jp      p,bbf_mode_00z1
        add     a,a
        add     a,a                     ; CY = Z
        ld      a,#0
        rla
        jp      bbf_high1
bbf_mode_11x1:
        add     a,a
        add     a,a
        jr      c,bbf_repeat1
        ld      a,(hl)                  ; 110: 8705..65535, high byte then low byte
        dec     hl
        cpl
        jp      bbf_high1
bbf_repeat1:                            ; 111: the repeat offset
        push    hl
        push    iy
        pop     hl
        add     hl,de
        inc     hl
        jp      bbf_copy1
bbf_mode_00z1:                          ; 00z: 1..32, one nibble is the low byte
        add     a,a
        add     a,a                     ; CY = Z
        jr      c,bbf_mode_0011
        ex      af,af'
        add     a,a
        and     #0x1E
        xor     #0x1E
        ld      b,#0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bbf_low0
bbf_mode_0011:
        ex      af,af'
        add     a,a
        and     #0x1E
        xor     #0x1F
        ld      b,#0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bbf_low0
; ---- long matches and the end: the state is in C (0 nothing pending, 1 pending) ----
bbf_long:
        ld      a,b
        add     a,a
        jr      c,bbf_long_1xx
        add     a,a
        jr      c,bbf_long_01z
        call    bbf_long_znibble        ; 00z
        cpl
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        .db     0xFD                    ; ld iyh,0
        ld      h,#0
        jr      bbf_long_length
bbf_long_01z:
        add     a,a                     ; CY = Z
        ld      a,#0
        rla
        jr      bbf_long_byte
bbf_long_1xx:
        add     a,a
        jr      c,bbf_long_11x
        call    bbf_long_znibble        ; 10z
        sub     #2
        cpl
        jr      bbf_long_byte
bbf_long_11x:
        add     a,a
        jr      c,bbf_long_length       ; the repeat offset
        ld      a,(hl)
        dec     hl
        cpl
bbf_long_byte:                          ; A = high byte, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      a,(hl)
        dec     hl
        cpl
        .db     0xFD                    ; ld iyl,a
        ld      l,a
bbf_long_length:
        call    bbf_long_nibble
        ld      ix,#bbf_token0
        dec     c
        jr      nz,bbf_long_state
        ld      ix,#bbf_token1
bbf_long_state:                         ; IX = where to go on, for the final state
        ld      b,#0
        cp      #15
        jr      z,bbf_long_ext
        add     a,#9
        ld      c,a
bbf_long_copy:
        push    hl
        push    iy
        pop     hl
        add     hl,de
        inc     hl
        lddr
        pop     hl
        jp      (ix)
bbf_long_ext:
        ld      a,(hl)
        dec     hl
        add     a,#24
        ld      c,a
        jr      nc,bbf_long_copy
        dec     a                       ; 257: byte 233, the length follows in 16 bits
        ret     nz                      ; 256: byte 232, the end of data
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
        jr      bbf_long_copy

; A = 111nnnn followed by 1 - Z (token in B), the short forms keep this much of N.
bbf_long_znibble:
        call    bbf_long_nibble
        add     a,a
        bit     5,b
        jr      nz,bbf_long_z
        inc     a
bbf_long_z:
        or      #0xE0
        ret

; A = the next nibble; C is the state, flipped.
bbf_long_nibble:
        ld      a,c
        xor     #1
        ld      c,a
        jr      z,bbf_long_pending
        ld      a,(hl)
        ex      af,af'
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     #0x0F
        ret
bbf_long_pending:
        ex      af,af'
        and     #0x0F
        ret
