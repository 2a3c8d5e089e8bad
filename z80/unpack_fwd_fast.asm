; brev format-2 bare block, forward depacker: fast build.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written, HL = one past the end-of-data marker.
; Uses: AF, BC, DE, HL, IX and 4 bytes of stack. Writes nothing but the destination and the
;       stack (no variables, no self-modifying code), so it runs from ROM and with interrupts
;       enabled. In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 350 bytes; 65.7 T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; The small build's reader with its subroutines unrolled: every nibble is read in line, and
; each offset form, with its Z bit, has a path of its own, so that no path tests a bit that the
; branch taken already told.
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  literal run or match length
;   IXH token of the current command
;   IXL pending nibble: 0 when none, else 0xF0 + the low half of the last nibble byte
;   (SP) the repeat offset, negated (65536 - offset), ready for ADD HL,DE

brev_unpack_fwd_fast:

        ld      ixl,0
        push    hl                      ; slot of the repeat offset
bff_token:
        ld      a,(hl)
        inc     hl
        ld      ixh,a
        bit     4,a
        jp      nz,bff_literals_2_3
        bit     3,a
        jr      z,bff_offset
        ldi
bff_offset:                              ; A = token
        add     a,a
        jr      c,bff_mode_1xx
        jp      m,bff_mode_01z
        add     a,a
        jp      m,bff_mode_001
        ld      a,ixl
        or      a
        jr      z,bff_fresh1
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bff_nibble1
bff_fresh1:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     0x1E
bff_nibble1:
        or      0xE1                    ; 000: 111nnnn1
        jp      bff_mode_00z
bff_mode_001:
        ld      a,ixl
        or      a
        jr      z,bff_fresh2
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bff_nibble2
bff_fresh2:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     0x1E
bff_nibble2:
        or      0xE0                    ; 001: 111nnnn0
bff_mode_00z:
        ld      c,a
        ld      b,0xFF
        jp      bff_new_offset
bff_mode_01z:                            ; 1111111z, then the low byte
        add     a,a
        add     a,a                     ; CY = Z
        ld      a,0xFF
        sbc     a,0
        ld      b,a
        ld      c,(hl)
        inc     hl
        jp      bff_new_offset
bff_mode_1xx:
        add     a,a
        jr      c,bff_mode_11x
        jp      m,bff_mode_101
        ld      a,ixl
        or      a
        jr      z,bff_fresh3
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bff_nibble3
bff_fresh3:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     0x1E
bff_nibble3:
        add     a,0xDF                  ; 100: 111nnnn1 - 2
        jp      bff_mode_10z
bff_mode_101:
        ld      a,ixl
        or      a
        jr      z,bff_fresh4
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bff_nibble4
bff_fresh4:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        and     0x1E
bff_nibble4:
        add     a,0xDE                  ; 101: 111nnnn0 - 2
bff_mode_10z:
        ld      b,a
        ld      c,(hl)
        inc     hl
        jp      bff_new_offset
bff_mode_11x:
        add     a,a                     ; CY = Z: the repeat form
        jr      c,bff_length
        ld      b,(hl)
        inc     hl
        ld      c,(hl)
        inc     hl
bff_new_offset:
        pop     af
        push    bc
bff_length:
        ld      a,ixh
        and     7
        cp      7
        jp      z,bff_length_ext
        add     a,2
        ld      c,a
        ld      b,0
bff_copy:
        ex      (sp),hl
        push    hl
        add     hl,de
        ldir
        pop     hl
        ex      (sp),hl
        jp      bff_token

bff_literals_2_3:
        bit     3,a
        jr      nz,bff_literals_ext
        ldi
        ldi
        jp      bff_offset
bff_literals_ext:
        ld      a,ixl
        or      a
        jr      z,bff_fresh5
        ld      ixl,0
        and     0x0F
        jp      bff_nibble5
bff_fresh5:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
bff_nibble5:
        cp      15
        jr      z,bff_literals_byte
        add     a,3
        ld      c,a
        ld      b,0
        ld      a,ixh
        ldir
        jp      bff_offset
bff_literals_byte:
        ld      a,(hl)
        inc     hl
        add     a,18
        jr      c,bff_literals_16
        ld      c,a
        ld      b,0
        ld      a,ixh
        ldir
        jp      bff_offset
bff_literals_16:                         ; byte 239: 18 + 239 = 257
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        ld      a,ixh
        ldir
        jp      bff_offset

bff_length_ext:
        ld      a,ixl
        or      a
        jr      z,bff_fresh6
        ld      ixl,0
        and     0x0F
        jp      bff_nibble6
bff_fresh6:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
bff_nibble6:
        cp      15
        jr      z,bff_length_byte
        add     a,9
        ld      c,a
        ld      b,0
        jp      bff_copy
bff_length_byte:
        ld      a,(hl)
        inc     hl
        add     a,24
        ld      c,a
        ld      b,0
        jp      nc,bff_copy
        dec     a                       ; 257: byte 233, a 16-bit length follows
        jr      nz,bff_end               ; 256: byte 232, end of data
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        jp      bff_copy
bff_end:
        pop     af                      ; repeat offset
        ret
