; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:
; fast build.
;
; In:   HL = last byte of the packed block, DE = last byte of the destination.
; Out:  DE = one below the first byte of the output (the lowest byte written), HL = one below
;       the end-of-data marker (the first byte of the packed block).
; Uses: AF, BC, DE, HL, IX and 4 bytes of stack. Writes nothing but the destination and the
;       stack (no variables, no self-modifying code), so it runs from ROM and with interrupts
;       enabled. In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 356 bytes; 68.6 T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; The forward fast build with every pointer moving down and the offsets added instead of
; subtracted: reverse mode reverses the data before compressing it and the compressed bytes
; afterwards, so reading the stored bytes downwards meets an ordinary format-2 stream.
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  literal run or match length
;   IXH token of the current command
;   IXL pending nibble: 0 when none, else 0xF0 + the low half of the last nibble byte
;   (SP) the repeat offset, ready for ADD HL,DE: a match copies from above the output

brev_unpack_bwd_fast:

        ld      ixl,0
        push    hl                      ; slot of the repeat offset
bbf_token:
        ld      a,(hl)
        dec     hl
        ld      ixh,a
        bit     4,a
        jp      nz,bbf_literals_2_3
        bit     3,a
        jr      z,bbf_offset
        ldd
bbf_offset:                              ; A = token
        add     a,a
        jr      c,bbf_mode_1xx
        jp      m,bbf_mode_01z
        add     a,a
        jp      m,bbf_mode_001
        ld      a,ixl
        or      a
        jr      z,bbf_fresh1
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bbf_nibble1
bbf_fresh1:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     0x1E
bbf_nibble1:
        or      0xE1                    ; 000: 111nnnn1
        jp      bbf_mode_00z
bbf_mode_001:
        ld      a,ixl
        or      a
        jr      z,bbf_fresh2
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bbf_nibble2
bbf_fresh2:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     0x1E
bbf_nibble2:
        or      0xE0                    ; 001: 111nnnn0
bbf_mode_00z:
        ld      c,a
        ld      b,0xFF
        jp      bbf_new_offset
bbf_mode_01z:                            ; 1111111z, then the low byte
        add     a,a
        add     a,a                     ; CY = Z
        ld      a,0xFF
        sbc     a,0
        ld      b,a
        ld      c,(hl)
        dec     hl
        jp      bbf_new_offset
bbf_mode_1xx:
        add     a,a
        jr      c,bbf_mode_11x
        jp      m,bbf_mode_101
        ld      a,ixl
        or      a
        jr      z,bbf_fresh3
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bbf_nibble3
bbf_fresh3:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     0x1E
bbf_nibble3:
        add     a,0xDF                  ; 100: 111nnnn1 - 2
        jp      bbf_mode_10z
bbf_mode_101:
        ld      a,ixl
        or      a
        jr      z,bbf_fresh4
        ld      ixl,0
        add     a,a
        and     0x1E
        jp      bbf_nibble4
bbf_fresh4:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        and     0x1E
bbf_nibble4:
        add     a,0xDE                  ; 101: 111nnnn0 - 2
bbf_mode_10z:
        ld      b,a
        ld      c,(hl)
        dec     hl
        jp      bbf_new_offset
bbf_mode_11x:
        add     a,a                     ; CY = Z: the repeat form
        jr      c,bbf_length
        ld      b,(hl)
        dec     hl
        ld      c,(hl)
        dec     hl
bbf_new_offset:
        xor     a                       ; the offset itself: the copy reads above
        sub     c
        ld      c,a
        sbc     a,a
        sub     b
        ld      b,a
        pop     af
        push    bc
bbf_length:
        ld      a,ixh
        and     7
        cp      7
        jp      z,bbf_length_ext
        add     a,2
        ld      c,a
        ld      b,0
bbf_copy:
        ex      (sp),hl
        push    hl
        add     hl,de
        lddr
        pop     hl
        ex      (sp),hl
        jp      bbf_token

bbf_literals_2_3:
        bit     3,a
        jr      nz,bbf_literals_ext
        ldd
        ldd
        jp      bbf_offset
bbf_literals_ext:
        ld      a,ixl
        or      a
        jr      z,bbf_fresh5
        ld      ixl,0
        and     0x0F
        jp      bbf_nibble5
bbf_fresh5:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
bbf_nibble5:
        cp      15
        jr      z,bbf_literals_byte
        add     a,3
        ld      c,a
        ld      b,0
        ld      a,ixh
        lddr
        jp      bbf_offset
bbf_literals_byte:
        ld      a,(hl)
        dec     hl
        add     a,18
        jr      c,bbf_literals_16
        ld      c,a
        ld      b,0
        ld      a,ixh
        lddr
        jp      bbf_offset
bbf_literals_16:                         ; byte 239: 18 + 239 = 257
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
        ld      a,ixh
        lddr
        jp      bbf_offset

bbf_length_ext:
        ld      a,ixl
        or      a
        jr      z,bbf_fresh6
        ld      ixl,0
        and     0x0F
        jp      bbf_nibble6
bbf_fresh6:
        ld      a,(hl)
        or      0xF0
        ld      ixl,a
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
bbf_nibble6:
        cp      15
        jr      z,bbf_length_byte
        add     a,9
        ld      c,a
        ld      b,0
        jp      bbf_copy
bbf_length_byte:
        ld      a,(hl)
        dec     hl
        add     a,24
        ld      c,a
        ld      b,0
        jp      nc,bbf_copy
        dec     a                       ; 257: byte 233, a 16-bit length follows
        jr      nz,bbf_end               ; 256: byte 232, end of data
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
        jp      bbf_copy
bbf_end:
        pop     af                      ; repeat offset
        ret
