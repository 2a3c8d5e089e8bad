; brev format-2 bare block, forward depacker: small build.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written, HL = one past the end-of-data marker.
; Uses: AF, BC, DE, HL, IX and 8 bytes of stack. Writes nothing but the destination and the
;       stack (no variables, no self-modifying code), so it runs from ROM and with interrupts
;       enabled. In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 162 bytes; 75.1 T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  literal run or match length
;   IXH token of the current command
;   IXL pending nibble: 0 when none, else 0xF0 + the low half of the last nibble byte
;   (SP) the repeat offset, negated (65536 - offset), ready for ADD HL,DE
;
; The literal-run and match-length extensions share one reader: a nibble below 15 adds to the
; base (3 for literals, 9 for matches); after nibble 15 the next byte is added to base + 15, and
; both 16-bit markers (239 and 233) land exactly on 257 that way while the end-of-data byte 232
; lands on 256.

brev_unpack_fwd_small:
        ld      ixl,0
        push    hl                      ; slot of the repeat offset
bfs_token:
        ld      a,(hl)
        inc     hl
        ld      ixh,a
        and     0x18
        jr      z,bfs_offset
        rrca
        rrca
        rrca
        ld      c,a
        ld      b,0
        cp      3
        call    nc,bfs_ext              ; C = 3 is the base of a literal run
        ldir
bfs_offset:
        ld      a,ixh
        add     a,a
        jr      c,bfs_mode_1xx
        add     a,a
        jr      c,bfs_mode_01z
        call    bfs_znibble             ; 1..32: 111nnnnz is the low byte
        ld      c,a
        ld      b,0xFF
        jr      bfs_new_offset
bfs_mode_01z:                           ; 33..512: 1111111z, then the byte
        add     a,a                     ; CY = Z
        ld      a,0xFF
        sbc     a,0
        ld      b,a
        ld      c,(hl)
        inc     hl
        jr      bfs_new_offset
bfs_mode_1xx:
        add     a,a
        jr      c,bfs_mode_11x
        call    bfs_znibble             ; 513..8704: 111nnnnz - 2, then the byte
        sub     2
        ld      b,a
        ld      c,(hl)
        inc     hl
        jr      bfs_new_offset
bfs_mode_11x:
        add     a,a
        jr      c,bfs_length            ; 111: the repeat offset
        ld      b,(hl)                  ; 8705..65535: high byte, low byte
        inc     hl
        ld      c,(hl)
        inc     hl
bfs_new_offset:
        pop     af
        push    bc
bfs_length:
        ld      a,ixh
        and     7
        add     a,2
        ld      c,a
        ld      b,0
        cp      9
        call    nc,bfs_ext              ; C = 9 is the base of a match length
        ex      (sp),hl                 ; HL = negated offset, (SP) = packed stream
        push    hl
        add     hl,de
        ldir
        pop     hl
        ex      (sp),hl
        jr      bfs_token

; Reads a nibble and returns A = 111nnnnz: the nibble shifted left, with bit 0 the inverse of
; token bit 5. The short offset forms keep this much of the negated offset.
bfs_znibble:
        call    bfs_nibble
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
; through bfs_end on the end-of-data marker.
bfs_ext:
        call    bfs_nibble
        cp      15
        jr      z,bfs_ext_byte
        add     a,c
        ld      c,a
        ret
bfs_ext_byte:
        add     a,c
        add     a,(hl)
        inc     hl
        ld      c,a
        ret     nc
        dec     a
        jr      nz,bfs_end              ; 256: end of data
        ld      c,(hl)                  ; 257: a 16-bit count follows
        inc     hl
        ld      b,(hl)
        inc     hl
        ret
bfs_end:
        pop     af                      ; return address of bfs_ext
        pop     af                      ; repeat offset
        ret

; Returns the next nibble in A; changes no other register.
bfs_nibble:
        ld      a,ixl
        or      a
        jr      z,bfs_nibble_fresh
        ld      ixl,0
        jr      bfs_nibble_low
bfs_nibble_fresh:
        ld      a,(hl)
        inc     hl
        push    af
        or      0xF0
        ld      ixl,a
        pop     af
        rrca
        rrca
        rrca
        rrca
bfs_nibble_low:
        and     0x0F
        ret
