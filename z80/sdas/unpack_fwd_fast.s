; Written by make_sdas.sh from unpack_fwd_fast.asm for sdasz80: change that file.
;
; brev format-2 bare block, forward depacker: fast build.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written, HL = one past the end-of-data marker.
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

        .module unpack_fwd_fast
        .area   _CODE
        .globl  brev_unpack_fwd_fast

brev_unpack_fwd_fast:
        jr      bff_token0
bff_literals0:                          ; A = 8 x the literal field, B = token
        cp      #0x10
        jr      nc,bff_literals_20
        ld      a,b
        ldi
        ld      b,a
        jp      bff_match0
bff_literals_20:
        jr      nz,bff_literals_ext0
        ld      a,b
        ldi
        ldi
        ld      b,a
        jp      bff_match0
bff_literals_ext0:                      ; 3 literals or more
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     #0x0F
        cp      #15
        jr      z,bff_literals_byte0
        add     a,#3
        ld      c,a
bff_literals_copy0:                     ; C or BC = the run
        ld      a,b
        ld      b,#0
bff_literals_copy160:
        ldir
        ld      b,a
        jp      bff_match1
bff_literals_byte0:
        ld      a,(hl)
        inc     hl
        add     a,#18
        ld      c,a
        jr      nc,bff_literals_copy0
        ld      a,b                     ; byte 239: the run follows in 16 bits
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        jr      bff_literals_copy160
bff_long0:                              ; B = token
        ld      c,#0
        jp      bff_long
; ---- nothing pending ----
bff_token0:
        ld      a,(hl)
        inc     hl
        ld      b,a
        and     #0x18
        jr      nz,bff_literals0
        ld      a,b
bff_match0:                             ; A = B = token
        inc     a
        and     #7
        jr      z,bff_long0             ; match field 7: 9 bytes or more, or the end
        ld      c,a                     ; C = length - 1: LDIR copies C bytes, one LDI the last
        ld      a,b
        add     a,a
        jp      nc,bff_mode_0xx0
        jp      m,bff_mode_11x0
        add     a,a
        add     a,a                     ; CY = Z
        jp      c,bff_mode_1010
        ld      a,(hl)                  ; 100: 513..8704, Z = 0
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     #0x1E
        add     a,#0xDF                 ; 111nnnn1 - 2
;bwd    cpl
bff_high1:                              ; A = high byte of the offset form, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      b,a
        ld      a,(hl)
        inc     hl
;bwd    cpl
bff_low1:                               ; B = high byte, A = low byte
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        push    hl
        ld      h,b
        ld      l,a
        add     hl,de
;bwd    inc     hl
bff_copy1:                              ; HL = source of the match, C = its length - 1
        ld      b,#0
        ldir
        ldi
        pop     hl
; ---- a nibble pending in A' ----
bff_token1:
        ld      a,(hl)
        inc     hl
        ld      b,a
        and     #0x18
        jr      nz,bff_literals1
        ld      a,b
bff_match1:                             ; A = B = token
        inc     a
        and     #7
        jr      z,bff_long1             ; match field 7: 9 bytes or more, or the end
        ld      c,a                     ; C = length - 1: LDIR copies C bytes, one LDI the last
        ld      a,b
        add     a,a
        jp      nc,bff_mode_0xx1
        jp      m,bff_mode_11x1
        add     a,a
        add     a,a                     ; CY = Z
        jp      c,bff_mode_1011
        ex      af,af'                  ; 100: 513..8704, Z = 0
        add     a,a
        and     #0x1E
        add     a,#0xDF                 ; 111nnnn1 - 2
;bwd    cpl
bff_high0:                              ; A = high byte of the offset form, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      b,a
        ld      a,(hl)
        inc     hl
;bwd    cpl
bff_low0:                               ; B = high byte, A = low byte
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        push    hl
        ld      h,b
        ld      l,a
        add     hl,de
;bwd    inc     hl
bff_copy0:                              ; HL = source of the match, C = its length - 1
        ld      b,#0
        ldir
        ldi
        pop     hl
        jp      bff_token0
bff_literals1:                          ; A = 8 x the literal field, B = token
        cp      #0x10
        jr      nc,bff_literals_21
        ld      a,b
        ldi
        ld      b,a
        jp      bff_match1
bff_literals_21:
        jr      nz,bff_literals_ext1
        ld      a,b
        ldi
        ldi
        ld      b,a
        jp      bff_match1
bff_literals_ext1:                      ; 3 literals or more
        ex      af,af'
        and     #0x0F
        cp      #15
        jr      z,bff_literals_byte1
        add     a,#3
        ld      c,a
bff_literals_copy1:                     ; C or BC = the run
        ld      a,b
        ld      b,#0
bff_literals_copy161:
        ldir
        ld      b,a
        jp      bff_match0
bff_literals_byte1:
        ld      a,(hl)
        inc     hl
        add     a,#18
        ld      c,a
        jr      nc,bff_literals_copy1
        ld      a,b                     ; byte 239: the run follows in 16 bits
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        jr      bff_literals_copy161
bff_long1:                              ; B = token
        ld      c,#1
        jp      bff_long
bff_mode_1010:
        ld      a,(hl)                  ; 101: 513..8704, Z = 1
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     #0x1E
        add     a,#0xDE                 ; 111nnnn0 - 2
;bwd    cpl
        jp      bff_high1
bff_mode_0xx0:                          ; A = token << 1
        jp      p,bff_mode_00z0
        add     a,a
        add     a,a                     ; CY = Z
        sbc     a,a                     ; bwd: ld      a,0
        add     a,#0xFF                 ; 01z: 33..512, the high byte is 0xFF - Z ; bwd: rla
        jp      bff_high0
bff_mode_11x0:
        add     a,a
        add     a,a
        jr      c,bff_repeat0
        ld      a,(hl)                  ; 110: 8705..65535, high byte then low byte
        inc     hl
;bwd    cpl
        jp      bff_high0
bff_repeat0:                            ; 111: the repeat offset
        push    hl
        push    iy
        pop     hl
        add     hl,de
;bwd    inc     hl
        jp      bff_copy0
bff_mode_00z0:                          ; 00z: 1..32, one nibble is the low byte
        add     a,a
        add     a,a                     ; CY = Z
        jr      c,bff_mode_0010
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     #0x1E
        or      #0xE1                   ; bwd: xor     0x1E
        ld      b,#0xFF                 ; bwd: ld      b,0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bff_low1
bff_mode_0010:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     #0x1E
        or      #0xE0                   ; bwd: xor     0x1F
        ld      b,#0xFF                 ; bwd: ld      b,0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bff_low1
bff_mode_1011:
        ex      af,af'                  ; 101: 513..8704, Z = 1
        add     a,a
        and     #0x1E
        add     a,#0xDE                 ; 111nnnn0 - 2
;bwd    cpl
        jp      bff_high0
bff_mode_0xx1:                          ; A = token << 1
        jp      p,bff_mode_00z1
        add     a,a
        add     a,a                     ; CY = Z
        sbc     a,a                     ; bwd: ld      a,0
        add     a,#0xFF                 ; 01z: 33..512, the high byte is 0xFF - Z ; bwd: rla
        jp      bff_high1
bff_mode_11x1:
        add     a,a
        add     a,a
        jr      c,bff_repeat1
        ld      a,(hl)                  ; 110: 8705..65535, high byte then low byte
        inc     hl
;bwd    cpl
        jp      bff_high1
bff_repeat1:                            ; 111: the repeat offset
        push    hl
        push    iy
        pop     hl
        add     hl,de
;bwd    inc     hl
        jp      bff_copy1
bff_mode_00z1:                          ; 00z: 1..32, one nibble is the low byte
        add     a,a
        add     a,a                     ; CY = Z
        jr      c,bff_mode_0011
        ex      af,af'
        add     a,a
        and     #0x1E
        or      #0xE1                   ; bwd: xor     0x1E
        ld      b,#0xFF                 ; bwd: ld      b,0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bff_low0
bff_mode_0011:
        ex      af,af'
        add     a,a
        and     #0x1E
        or      #0xE0                   ; bwd: xor     0x1F
        ld      b,#0xFF                 ; bwd: ld      b,0
        .db     0xFD                    ; ld iyh,b
        ld      h,b
        jp      bff_low0
; ---- long matches and the end: the state is in C (0 nothing pending, 1 pending) ----
bff_long:
        ld      a,b
        add     a,a
        jr      c,bff_long_1xx
        add     a,a
        jr      c,bff_long_01z
        call    bff_long_znibble        ; 00z
        or      #0xE0                   ; bwd: cpl
        .db     0xFD                    ; ld iyl,a
        ld      l,a
        .db     0xFD                    ; ld iyh,0xFF
        ld      h,#0xFF                 ; bwd: ld      iyh,0
        jr      bff_long_length
bff_long_01z:
        add     a,a                     ; CY = Z
        sbc     a,a                     ; bwd: ld      a,0
        add     a,#0xFF                 ; bwd: rla
        jr      bff_long_byte
bff_long_1xx:
        add     a,a
        jr      c,bff_long_11x
        call    bff_long_znibble        ; 10z
        sub     #2
;bwd    cpl
        jr      bff_long_byte
bff_long_11x:
        add     a,a
        jr      c,bff_long_length       ; the repeat offset
        ld      a,(hl)
        inc     hl
;bwd    cpl
bff_long_byte:                          ; A = high byte, the low byte next
        .db     0xFD                    ; ld iyh,a
        ld      h,a
        ld      a,(hl)
        inc     hl
;bwd    cpl
        .db     0xFD                    ; ld iyl,a
        ld      l,a
bff_long_length:
        call    bff_long_nibble
        ld      ix,#bff_token0
        dec     c
        jr      nz,bff_long_state
        ld      ix,#bff_token1
bff_long_state:                         ; IX = where to go on, for the final state
        ld      b,#0
        cp      #15
        jr      z,bff_long_ext
        add     a,#9
        ld      c,a
bff_long_copy:
        push    hl
        push    iy
        pop     hl
        add     hl,de
;bwd    inc     hl
        ldir
        pop     hl
        jp      (ix)
bff_long_ext:
        ld      a,(hl)
        inc     hl
        add     a,#24
        ld      c,a
        jr      nc,bff_long_copy
        dec     a                       ; 257: byte 233, the length follows in 16 bits
        ret     nz                      ; 256: byte 232, the end of data
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        jr      bff_long_copy

; A = 111nnnn followed by 1 - Z (token in B), the short forms keep this much of N.
bff_long_znibble:
        call    bff_long_nibble
        add     a,a
        bit     5,b
        jr      nz,bff_long_z
        inc     a
bff_long_z:
        or      #0xE0
        ret

; A = the next nibble; C is the state, flipped.
bff_long_nibble:
        ld      a,c
        xor     #1
        ld      c,a
        jr      z,bff_long_pending
        ld      a,(hl)
        ex      af,af'
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     #0x0F
        ret
bff_long_pending:
        ex      af,af'
        and     #0x0F
        ret
