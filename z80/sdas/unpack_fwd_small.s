; Written by make_sdas.sh from unpack_fwd_small.asm for sdasz80: change that file.
;
; brev format-2 bare block, forward depacker: small build.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written, HL = one past the end-of-data marker.
; Uses: AF, AF', BC, DE, HL, IXH and 6 bytes of stack. Writes nothing but the destination and
;       the stack (no variables, no self-modifying code), so it runs from ROM and with
;       interrupts enabled, provided the interrupt handler saves what it uses (AF' included).
;       In-place unpacking: see z80/README.md.
;
; Figures (bench/z80): 137 bytes forward, 140 backward; 74.2 (forward) and 75.5 (backward)
; T-states per output byte on the corpus text
; (median over 24 KiB pieces).
;
; Registers while unpacking:
;   HL  packed stream       DE  output          BC  literal run, offset, then match length
;   IXH token of the current command
;   F'  carry set while a nibble is pending; A' then holds its whole byte
;   (SP) the repeat offset, negated (65536 - offset), ready for ADD HL,DE; the backward build
;        keeps the offset minus one there, the bitwise complement of the negated offset that
;        the stream stores, and a match copies from DE + (SP) + 1, above the output
;
; The backward build, unpack_bwd_small.asm, is written from this file by make_bwd.sh (see
; there for the marks). Reverse mode reverses the data before compressing it and the
; compressed bytes afterwards, so reading the stored bytes downwards meets an ordinary format-2
; stream, and writing it downwards puts the data back in its order: the backward build is this
; reader with every pointer moving down and each offset field complemented as it is read.
;
; The literal-run and match-length extensions share one reader: a nibble below 15 adds to the
; base (3 for literals, 9 for matches); after nibble 15 the next byte is added to base + 15, and
; both 16-bit markers (239 and 233) land exactly on 257 that way while the end-of-data byte 232
; lands on 256.

        .module unpack_fwd_small
        .area   _CODE
        .globl  brev_unpack_fwd_small

brev_unpack_fwd_small:
        push    hl                      ; slot of the repeat offset
        or      a
        ex      af,af'                  ; nothing pending
bfs_token:
        ld      a,(hl)
        inc     hl
        .db     0xDD                    ; ld ixh,a
        ld      h,a
        and     #0x18
        jr      z,bfs_offset
        rrca
        rrca
        rrca
        ld      b,#3                    ; a run of 3 or more has an extension
        call    bfs_count
        ldir
bfs_offset:
        .db     0xDD                    ; ld a,ixh
        ld      a,h
        add     a,a
        jr      c,bfs_mode_1xx          ; CY = bit 7 of the token
        add     a,a
        jr      c,bfs_mode_01z          ; 00z, 1..32: the nibble makes the low byte
        call    bfs_znibble
        ld      c,a
        ld      b,#0xFF                 ; bwd: ld      b,0
        jr      bfs_new_offset
bfs_mode_01z:                           ; 33..512: the high byte from Z, then the low byte
        cpl                             ; bwd: -
        rlca
        or      #0xFE                   ; bwd: and     1
        jr      bfs_byte
bfs_mode_1xx:
        add     a,a
        jr      c,bfs_mode_11x          ; 10z, 513..8704: the nibble makes the high byte
        call    bfs_znibble
        sub     #2                      ; bwd: add     a,2
        jr      bfs_byte
bfs_mode_11x:
        add     a,a
        jr      c,bfs_length            ; 111: the repeat offset
        ld      a,(hl)                  ; 110, 8705..65535: high byte, then low byte
        inc     hl
;bwd    cpl
bfs_byte:
        ld      b,a
        ld      c,(hl)                  ; bwd: ld      a,(hl)
        inc     hl
;bwd    cpl
;bwd    ld      c,a
bfs_new_offset:
        pop     af
        push    bc
bfs_length:
        .db     0xDD                    ; ld a,ixh
        ld      a,h
        and     #7
        add     a,#2
        ld      b,#9                    ; a length of 9 or more has an extension
        call    bfs_count
        ex      (sp),hl                 ; HL = the repeat offset, (SP) = packed stream
        push    hl
        add     hl,de
;bwd    inc     hl
        ldir
        pop     hl
        ex      (sp),hl
        jr      bfs_token

; Reads a nibble and returns A = 111nnnn followed by 1 - Z (backward: its complement), Z being
; bit 7 of A on entry (the token shifted left twice): the short offset forms keep this much of
; the negated offset. The dispatch calls it on a branch not taken on carry, so the carry is
; clear, as the nibble reader needs.
bfs_znibble:
        cpl
        ld      b,a
        call    bfs_nibble
        rl      b
        rla
        or      #0xE0                   ; bwd: xor     0x1F
        ret

; A literal run or a match length. In: A = the value of the token's field, B = the value at
; which an extension follows (its base). Out: BC = the count. Leaves through bfs_end on the
; end-of-data marker.
bfs_count:
        ld      c,a
        cp      b
        ld      b,#0
        ret     c
        call    bfs_nibble
        cp      #15
        jr      nz,bfs_count_nibble
        add     a,(hl)
        inc     hl
bfs_count_nibble:
        add     a,c
        ld      c,a
        ret     nc
        dec     a                       ; 257: a 16-bit count follows
        jr      nz,bfs_end
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        ret
bfs_end:                                ; 256: byte 232, the end of data
        pop     af                      ; return address of bfs_count, then the slot
        pop     af
        ret

; Returns the next nibble in A; changes no other register. It must be called with the carry
; clear: the pending path leaves the caller's AF behind in AF', and its clear carry then says
; that nothing is pending. The fresh path keeps the whole byte, with the carry set, in AF'.
bfs_nibble:
        ex      af,af'
        jr      c,bfs_nibble_low
        ld      a,(hl)
        scf
        ex      af,af'
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
bfs_nibble_low:
        and     #0x0F
        ret
