; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:
; small build.
;
; In:   HL = last byte of the packed block, DE = last byte of the destination.
; Out:  DE = one below the first byte of the output (the lowest byte written), HL = one below
;       the end-of-data marker (the first byte of the packed block).
; Uses: AF, BC, DE, HL, IX and 8 bytes of stack. Writes nothing but the destination and the
;       stack (no variables, no self-modifying code), so it runs from ROM and with interrupts
;       enabled. In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 168 bytes; 77.9 T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  literal run or match length
;   IXH token of the current command
;   IXL pending nibble: 0 when none, else 0xF0 + the low half of the last nibble byte
;   (SP) the repeat offset, ready for ADD HL,DE: a match copies from above the output
;
; Reverse mode reverses the data before compressing it and the compressed bytes afterwards, so
; reading the stored bytes downwards meets an ordinary format-2 stream, and writing it
; downwards puts the data back in its order: this is the forward reader with every pointer
; moving down and the offsets added instead of subtracted.
;
; The literal-run and match-length extensions share one reader: a nibble below 15 adds to the
; base (3 for literals, 9 for matches); after nibble 15 the next byte is added to base + 15, and
; both 16-bit markers (239 and 233) land exactly on 257 that way while the end-of-data byte 232
; lands on 256.

brev_unpack_bwd_small:
        ld      ixl,0
        push    hl                      ; slot of the repeat offset
bbs_token:
        ld      a,(hl)
        dec     hl
        ld      ixh,a
        and     0x18
        jr      z,bbs_offset
        rrca
        rrca
        rrca
        ld      c,a
        ld      b,0
        cp      3
        call    nc,bbs_ext              ; C = 3 is the base of a literal run
        lddr
bbs_offset:
        ld      a,ixh
        add     a,a
        jr      c,bbs_mode_1xx
        add     a,a
        jr      c,bbs_mode_01z
        call    bbs_znibble             ; 1..32: 111nnnnz is the low byte
        ld      c,a
        ld      b,0xFF
        jr      bbs_new_offset
bbs_mode_01z:                           ; 33..512: 1111111z, then the byte
        add     a,a                     ; CY = Z
        ld      a,0xFF
        sbc     a,0
        ld      b,a
        ld      c,(hl)
        dec     hl
        jr      bbs_new_offset
bbs_mode_1xx:
        add     a,a
        jr      c,bbs_mode_11x
        call    bbs_znibble             ; 513..8704: 111nnnnz - 2, then the byte
        sub     2
        ld      b,a
        ld      c,(hl)
        dec     hl
        jr      bbs_new_offset
bbs_mode_11x:
        add     a,a
        jr      c,bbs_length            ; 111: the repeat offset
        ld      b,(hl)                  ; 8705..65535: high byte, low byte
        dec     hl
        ld      c,(hl)
        dec     hl
bbs_new_offset:
        xor     a                       ; negate the stored form into the offset
        sub     c
        ld      c,a
        sbc     a,a
        sub     b
        ld      b,a
        pop     af
        push    bc
bbs_length:
        ld      a,ixh
        and     7
        add     a,2
        ld      c,a
        ld      b,0
        cp      9
        call    nc,bbs_ext              ; C = 9 is the base of a match length
        ex      (sp),hl                 ; HL = offset, (SP) = packed stream
        push    hl
        add     hl,de
        lddr
        pop     hl
        ex      (sp),hl
        jr      bbs_token

; Reads a nibble and returns A = 111nnnnz: the nibble shifted left, with bit 0 the inverse of
; token bit 5. The short offset forms keep this much of the negated offset.
bbs_znibble:
        call    bbs_nibble
        ld      b,a
        ld      a,ixh
        cpl
        rlca
        rlca
        rlca                            ; CY = not Z
        ld      a,b
        rla
        or      0xE0
        ret

; Literal-run or match-length extension. In: C = base, B = 0. Out: BC = the count. Leaves
; through bbs_end on the end-of-data marker.
bbs_ext:
        call    bbs_nibble
        cp      15
        jr      z,bbs_ext_byte
        add     a,c
        ld      c,a
        ret
bbs_ext_byte:
        add     a,c
        add     a,(hl)
        dec     hl
        ld      c,a
        ret     nc
        dec     a
        jr      nz,bbs_end              ; 256: end of data
        ld      c,(hl)                  ; 257: a 16-bit count follows
        dec     hl
        ld      b,(hl)
        dec     hl
        ret
bbs_end:
        pop     af                      ; return address of bbs_ext
        pop     af                      ; repeat offset
        ret

; Returns the next nibble in A; changes no other register.
bbs_nibble:
        ld      a,ixl
        or      a
        jr      z,bbs_nibble_fresh
        ld      ixl,0
        jr      bbs_nibble_low
bbs_nibble_fresh:
        ld      a,(hl)
        dec     hl
        push    af
        or      0xF0
        ld      ixl,a
        pop     af
        rrca
        rrca
        rrca
        rrca
bbs_nibble_low:
        and     0x0F
        ret
