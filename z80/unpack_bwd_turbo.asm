; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:
; turbo build. Written by make_bwd.sh from unpack_fwd_turbo.asm: change that file.
;
; In:   HL = last byte of the packed block, DE = last byte of the destination.
; Out:  DE = one below the lowest byte written, HL = one below the end-of-data marker.
; Uses: AF, AF', BC, DE, HL, IX, IY and 2 bytes of stack. Writes nothing but the destination
;       and the stack (no variables, no self-modifying code), so it runs from ROM and with
;       interrupts enabled, provided the interrupt handler saves what it uses (AF', IX and IY
;       included). In-place unpacking: see z80/README.md.
; Size: 1,801 bytes forward, 1,811 backward, from a page boundary: the routine starts with 0 to
;       255 bytes of padding up to the next one (none when it is included at a multiple of 256).
;       The code of each page must stay in it: code that outgrows one moves the pages after
;       it, and every test then fails.
; Speed: 41.2 (forward) and 41.5 (backward) T-states per output byte, median over the corpus
;       text pieces of bench/z80 (35.4 over the binaries); never slower than the fast build of
;       the same direction.
;
; The backward build, unpack_bwd_turbo.asm, is written from this file by make_bwd.sh:
; pointers move down (INC HL, INC BC, LDI and LDIR become DEC HL, DEC BC, LDD and LDDR), a
; line marked "bwd:" takes the instruction named there, and a line starting ";bwd" is an
; instruction of the backward build only. A forward match copies from DE + N (N the negated
; offset that the stream stores), a backward one from DE - N: the offset is added here with
; ADD and ADC and subtracted there with SUB and SBC.
;
; Seven pages: code entered by jumps through tables of low bytes, and the tables:
;   CF, CP  the copy chain of 23 LDIs (16 T-states a byte, against 21 for LDIR) ending in the
;           token fetch, once per nibble state: CF with nothing pending, CP with a nibble
;           pending in A'. IYH holds the page of the state in force; a nibble read is an
;           INC IYH or a DEC IYH, and a copy entered through JP (IY) ends in the fetch of the
;           right state. The rest of the two pages holds the rare paths.
;   T0, T1  the handler of every token, with nothing pending and with a nibble pending. A
;           handler that reads a nibble exists once per state; the others are shared. Token
;           0xFF (3 literals or more, then a long repeat match or the end) has a path of its
;           own: it ends every block whose last command holds 3 literals or more.
;   LEN     between T0 and T1, so that the fetch reaches it with an INC B or a DEC B: for every
;           token, where its copy starts, 2 x M bytes before the end of the chain, or the path
;           of match field 7 (9 bytes or more, and the end), which reads the length nibble
;           knowing the state from the page it runs in. The fetch puts it in IYL, and every
;           handler ends in JP (IY).
;   NT      for a nibble byte read fresh, the high byte of the 13-bit form from its high half;
;           complemented, it also gives the chain entry of a length nibble read fresh.
;   H       the handlers, page in IXH: a dispatch is LD IXL,A / JP (IX). The handlers of the
;           frequent offset forms lie wholly in it; the rare ones start there and jump on.
;
; A handler of a token with one or two literals is entered one or two LDIs before the handler
; of its offset form. A run of 3 literals or more goes on, once copied, as the token without
; literals: its handler in the table of the state after the run's nibble, ahead in IXL.
;
; During a copy the packed stream waits on the stack: EX (SP),HL swaps it with the source. At
; the end of a copy the source has moved past the match, and that pointer, left on the stack
; in exchange for the stream, is where a repeat match starts after moving on by the literals
; in between: the repeat offset is never stored.
;
; Registers while unpacking:
;   HL  packed stream (source during a copy)   DE  output
;   C   token                                   B   table page, scratch
;   IXH the handler page                        IYH the chain page of the nibble state
;   A'  the pending nibble byte                 IYL where the copy starts

; ---- the chain pages: IYH is the page of the state, "nothing pending" (CF) or "a nibble
; pending" (CP), and both pages hold the same chain at the same place, so the copy ends in the
; token fetch of the state in force ----
        ds      (256 - ($ % 256)) % 256
brev_unpack_bwd_turbo:
btb_cf:
        push    hl                      ; the slot of the stream, swapped with the source
        ld      ix,btb_handlers
        ld      iy,btb_cf                ; IYH: nothing pending
        jp      btb_cf_fetch
btb_cf_chain:                            ; a match of M bytes enters 2 x M bytes before the end
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
btb_cf_next:
btb_long_entry  equ     (btb_cf_next - btb_cf - 17) % 256 ; + ~(2 x nibble): 9 + nibble bytes back
btb_long_entry1 equ     (btb_cf_next - btb_cf - 47) % 256 ; + ~(0xE2 + 2 x nibble): the same
btb_long_entry2 equ     (btb_cf_next - btb_cf - 50) % 256 ; + ~(0xDF + 2 x nibble): the same
        ex      (sp),hl                 ; the stream back, the source end kept for a repeat
btb_cf_fetch:
        ld      c,(hl)
        dec     hl
        ld      b,btb_t0 / 256
        ld      a,(bc)
        ld      ixl,a
        inc     b                       ; LEN, the page after T0
        ld      a,(bc)
        ld      iyl,a
        jp      (ix)
btb_cf_long:                             ; match field 7: HL = source, the stream on the stack
        pop     bc
        ld      a,(bc)
        dec     bc
        push    bc
        ld      c,a
        ex      af,af'                  ; its low half is pending now
        ld      b,btb_nt / 256
        ld      a,(bc)                  ; 0xDF + 2 x nibble
        inc     iyh
        cpl                             ; 9 to 23 bytes: into the chain, 2 x M bytes before its end;
        add     a,btb_long_entry2       ; the nibble 15, 2 bytes before the chain: btb_long15
        ld      iyl,a
        jp      (iy)
btb_loop16:
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        jp      pe,btb_loop16
        ld      ixh,btb_handlers / 256
        ld      iyl,btb_cf_next % 256   ; the token fetch of the state in force
        jp      (iy)

; ---- three literals or more (token 0xFF apart): C = token, B = the page of LEN. The token
; without literals goes on in the table of the state after the run's nibble, T1 after a fresh
; one and T0 after a pending one: its handler waits in IXL ----
btb_lit3f_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        inc     b
        ld      a,(bc)
        ld      ixl,a
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        inc     iyh
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jr      btb_lit3_nibble
btb_lit3p_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        dec     b
        ld      a,(bc)
        ld      ixl,a
        ex      af,af'
        dec     iyh
        and     0x0F
btb_lit3_nibble:
        ld      b,0
        cp      15
        jr      z,btb_lit3_byte
        add     a,3
        ld      c,a
        lddr
        jp      (ix)
btb_lit3_byte:
        ld      a,(hl)
        dec     hl
        add     a,18
        ld      c,a
        jr      nc,btb_lit3_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        dec     hl
        ld      b,(hl)
        dec     hl
btb_lit3_copy:                           ; BC = the run
        lddr
        jp      (ix)

; ---- the 5-bit form 00z with nothing pending: one nibble is the low byte ----
btb_m1f_body:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        inc     iyh
        rrca
        rrca
        rrca
        or      0xE1
        dec     a                       ; 111nnnn0
        jr      btb_short
btb_m0f_body:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        inc     iyh
        rrca
        rrca
        rrca
        or      0xE1                    ; 111nnnn1
btb_short:                               ; A = low byte, the high one is all ones
        ld      b,a
        ld      a,e
        sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,0xFF
        ld      h,a
        jp      (iy)

        ds      (256 - ($ % 256)) % 256
btb_cp:
btb_end:
        pop     bc                      ; the source of a copy that does not happen
        ret
        ds      btb_cf_chain - btb_cf - 2 - ($ - btb_cp)
btb_long15:                              ; the length nibble 15 read fresh in btb_cf_long
        jr      btb_long_ext
btb_cp_chain:                            ; a match of M bytes enters 2 x M bytes before the end
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
        ldd
btb_cp_next:
        ex      (sp),hl                 ; the stream back, the source end kept for a repeat
btb_cp_fetch:
        ld      c,(hl)
        dec     hl
        ld      b,btb_t1 / 256
        ld      a,(bc)
        ld      ixl,a
        dec     b                       ; LEN, the page before T1
        ld      a,(bc)
        ld      iyl,a
        jp      (ix)
btb_cp_long:                             ; match field 7: HL = source, the stream on the stack
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE1                    ; 111nnnn1, 0xFF for the nibble 15
        inc     a
        jp      z,btb_long_ext
        cpl                             ; 9 to 23 bytes: into the chain, 2 x M bytes before its end
        add     a,btb_long_entry1
        ld      iyl,a
        jp      (iy)

; ---- a match length of 24 or more, or the end: the length nibble was 15; HL = source, the
; stream on the stack ----
btb_long_ext:
        ex      (sp),hl                 ; HL = stream, the source on the stack
        ld      a,(hl)
        dec     hl
        add     a,24
        ld      c,a
        ld      b,0
        jr      nc,btb_long_loop
        dec     a                       ; 257: byte 233, the length follows in 16 bits
        jr      nz,btb_end              ; 256: byte 232, the end of data
        ld      c,(hl)
        dec     hl
        ld      b,(hl)
        dec     hl
btb_long_loop:                           ; BC = length: the loop of 16 LDIs in the page CF
        ex      (sp),hl
        ld      a,c
        dec     a
        cpl
        and     15
        add     a,a                     ; the first pass copies ((length - 1) mod 16) + 1
        add     a,btb_loop16 % 256
        ld      ixh,btb_loop16 / 256
        ld      ixl,a
        jp      (ix)

; ---- token 0xFF, the rest (see the end of the file) ----
btb_ff_length:                           ; A = the length nibble, IYH the state after it
        ex      (sp),hl                 ; HL = source, the stream on the stack
        cp      15
        jp      z,btb_long_ext
        add     a,a                     ; 9 to 23 bytes: into the chain, 2 x M bytes before its end
        cpl
        add     a,btb_long_entry
        ld      iyl,a
        jp      (iy)
btb_ffp_body:                            ; a nibble pending
        ex      af,af'
        and     0x0F
        ld      b,0
        cp      15
        jp      z,btb_ffp_byte
        add     a,3
        ld      c,a
btb_ffp_copy:                            ; BC = the run
        ex      (sp),hl                 ; the repeat source moves on by the run
        or      a
        sbc     hl,bc
        ex      (sp),hl
        lddr
        ld      a,(hl)                  ; the length nibble is a fresh one
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jp      btb_ff_length
btb_ffp_byte:
        ld      a,(hl)
        dec     hl
        add     a,18
        ld      c,a
        jp      nc,btb_ffp_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        dec     hl
        ld      b,(hl)
        dec     hl
        jp      btb_ffp_copy

; ---- the same before a repeat match, whose source moves on by the run too ----
btb_lit3rf_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        inc     b
        ld      a,(bc)
        ld      ixl,a
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        inc     iyh
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jr      btb_lit3r_nibble
btb_lit3rp_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        dec     b
        ld      a,(bc)
        ld      ixl,a
        ex      af,af'
        dec     iyh
        and     0x0F
btb_lit3r_nibble:
        ld      b,0
        cp      15
        jr      z,btb_lit3r_byte
        add     a,3
        ld      c,a
btb_lit3r_copy:                          ; BC = the run
        ex      (sp),hl
        or      a
        sbc     hl,bc
        ex      (sp),hl
        lddr
        jp      (ix)
btb_lit3r_byte:
        ld      a,(hl)
        dec     hl
        add     a,18
        ld      c,a
        jr      nc,btb_lit3r_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        dec     hl
        ld      b,(hl)
        dec     hl
        jr      btb_lit3r_copy

        ds      (256 - ($ % 256)) % 256
btb_t0:                                 ; nothing pending
        db      btb_m0f%256,btb_m0f%256,btb_m0f%256,btb_m0f%256,btb_m0f%256,btb_m0f%256,btb_m0f%256,btb_m0f%256
        db      (btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256,(btb_m0f-2)%256
        db      (btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256,(btb_m0f-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m1f%256,btb_m1f%256,btb_m1f%256,btb_m1f%256,btb_m1f%256,btb_m1f%256,btb_m1f%256,btb_m1f%256
        db      (btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256,(btb_m1f-2)%256
        db      (btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256,(btb_m1f-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256
        db      (btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256
        db      (btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256
        db      (btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256
        db      (btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m4f%256,btb_m4f%256,btb_m4f%256,btb_m4f%256,btb_m4f%256,btb_m4f%256,btb_m4f%256,btb_m4f%256
        db      (btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256,(btb_m4f-2)%256
        db      (btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256,(btb_m4f-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m5f%256,btb_m5f%256,btb_m5f%256,btb_m5f%256,btb_m5f%256,btb_m5f%256,btb_m5f%256,btb_m5f%256
        db      (btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256,(btb_m5f-2)%256
        db      (btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256,(btb_m5f-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256
        db      (btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256
        db      (btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256
        db      btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256,btb_lit3f%256
        db      btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256
        db      btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256
        db      btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256
        db      btb_lit3rf%256,btb_lit3rf%256,btb_lit3rf%256,btb_lit3rf%256,btb_lit3rf%256,btb_lit3rf%256,btb_lit3rf%256,btb_fff%256
btb_len:                                ; where the copy of each token starts
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
        db      (btb_cf_next-4)%256,(btb_cf_next-6)%256,(btb_cf_next-8)%256,(btb_cf_next-10)%256,(btb_cf_next-12)%256,(btb_cf_next-14)%256,(btb_cf_next-16)%256,btb_cf_long%256
btb_t1:                                 ; a nibble pending in A'
        db      btb_m0p%256,btb_m0p%256,btb_m0p%256,btb_m0p%256,btb_m0p%256,btb_m0p%256,btb_m0p%256,btb_m0p%256
        db      (btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256,(btb_m0p-2)%256
        db      (btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256,(btb_m0p-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m1p%256,btb_m1p%256,btb_m1p%256,btb_m1p%256,btb_m1p%256,btb_m1p%256,btb_m1p%256,btb_m1p%256
        db      (btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256,(btb_m1p-2)%256
        db      (btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256,(btb_m1p-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256,btb_m2%256
        db      (btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256,(btb_m2-2)%256
        db      (btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256,(btb_m2-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256,btb_m3%256
        db      (btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256,(btb_m3-2)%256
        db      (btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256,(btb_m3-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m4p%256,btb_m4p%256,btb_m4p%256,btb_m4p%256,btb_m4p%256,btb_m4p%256,btb_m4p%256,btb_m4p%256
        db      (btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256,(btb_m4p-2)%256
        db      (btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256,(btb_m4p-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m5p%256,btb_m5p%256,btb_m5p%256,btb_m5p%256,btb_m5p%256,btb_m5p%256,btb_m5p%256,btb_m5p%256
        db      (btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256,(btb_m5p-2)%256
        db      (btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256,(btb_m5p-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256,btb_m6%256
        db      (btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256,(btb_m6-2)%256
        db      (btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256,(btb_m6-4)%256
        db      btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256,btb_lit3p%256
        db      btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256,btb_rep0%256
        db      btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256,btb_rep1%256
        db      btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256,btb_rep2%256
        db      btb_lit3rp%256,btb_lit3rp%256,btb_lit3rp%256,btb_lit3rp%256,btb_lit3rp%256,btb_lit3rp%256,btb_lit3rp%256,btb_ffp%256
btb_nt:                                 ; for a nibble byte read fresh, the high byte of the
                                        ; 13-bit form, 111nnnn1 - 2, from its high half
        db      0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF,0xDF
        db      0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1,0xE1
        db      0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3,0xE3
        db      0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5,0xE5
        db      0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7,0xE7
        db      0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9,0xE9
        db      0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB,0xEB
        db      0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED,0xED
        db      0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF,0xEF
        db      0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1,0xF1
        db      0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3,0xF3
        db      0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5,0xF5
        db      0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7,0xF7
        db      0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9,0xF9
        db      0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB,0xFB
        db      0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD,0xFD

; ---- the handler page: IXH ----
btb_handlers:
; the rare forms start here and go on elsewhere; the frequent ones follow, wholly in the page
; but for the end of the last one
        ldd
        ldd
btb_m0f:
        jp      btb_m0f_body
        ldd
        ldd
btb_m1f:
        jp      btb_m1f_body
btb_lit3f:
        jp      btb_lit3f_body
btb_lit3p:
        jp      btb_lit3p_body
btb_lit3rf:
        jp      btb_lit3rf_body
btb_lit3rp:
        jp      btb_lit3rp_body

; repeat matches: the source, on the stack, moves on by the literals before them
btb_rep2:
        ldd
        ldd
        ex      (sp),hl
        dec     hl
        dec     hl
        jp      (iy)
btb_rep1:
        ldd
        ex      (sp),hl
        dec     hl
        jp      (iy)
btb_rep0:
        ex      (sp),hl
        jp      (iy)

; 00z with a nibble pending, the 5-bit form: the nibble is the low byte, the high one 0xFF
        ldd
        ldd
btb_m0p:
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE1                    ; 111nnnn1
        ld      b,a
        ld      a,e
        sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,0xFF
        ld      h,a
        jp      (iy)
        ldd
        ldd
btb_m1p:
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE0                    ; 111nnnn0
        ld      b,a
        ld      a,e
        sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,0xFF
        ld      h,a
        jp      (iy)

; 110, the 16-bit form: the high byte, then the low one
        ldd
        ldd
btb_m6:
        ld      b,(hl)
        dec     hl
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,b
        ld      h,a
        jp      (iy)

; 01z, the 9-bit form: one byte, the high byte is 0xFF - Z
        ldd
        ldd
btb_m2:
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,0xFF
        ld      h,a
        jp      (iy)
        ldd
        ldd
btb_m3:
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,0xFE
        ld      h,a
        jp      (iy)

; 10z, the 13-bit form: a nibble, then a byte
        ldd
        ldd
btb_m4f:
        ld      c,(hl)
        ld      a,c
        ex      af,af'                  ; its low half is pending now
        dec     hl
        inc     iyh
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      b,btb_nt / 256          ; the high byte from the nibble: 111nnnn1 - 2
        ld      a,(bc)
        ld      b,a
        ld      a,d
        sbc     a,b
        ld      h,a
        jp      (iy)
        ldd
        ldd
btb_m5f:
        ld      c,(hl)
        ld      a,c
        ex      af,af'                  ; its low half is pending now
        dec     hl
        inc     iyh
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      b,btb_nt / 256          ; the same less one: 111nnnn0 - 2
        ld      a,(bc)
        ld      b,a
        ld      a,d
        sbc     a,b
        inc     a
        ld      h,a
        jp      (iy)
        ldd
        ldd
btb_m4p:
        ex      af,af'
        dec     iyh
        add     a,a
        and     0x1E
        add     a,0xDF                  ; 111nnnn1 - 2
        ld      b,a
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,b
        ld      h,a
        jp      (iy)
        ldd
        ldd
btb_m5p:
        ex      af,af'
        dec     iyh
        add     a,a
        and     0x1E
        add     a,0xDE                  ; 111nnnn0 - 2
        ld      b,a
        ld      a,e
        sub     (hl)
        dec     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        sbc     a,b
        ld      h,a
        jp      (iy)

; ---- token 0xFF: 3 literals or more, then a repeat match of 9 bytes or more, or the end. It
; ends every block whose last command holds 3 literals or more, the block of literals alone
; included. Its two nibbles leave the state as it was, so IYH stays ----
btb_ffp:
        jp      btb_ffp_body
btb_fff:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        dec     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        ld      b,0
        cp      15
        jr      z,btb_fff_byte
        add     a,3
        ld      c,a
btb_fff_copy:                            ; BC = the run
        ex      (sp),hl                 ; the repeat source moves on by the run
        or      a
        sbc     hl,bc
        ex      (sp),hl
        lddr
        ex      af,af'                  ; the length nibble is the pending one
        and     0x0F
        jp      btb_ff_length
btb_fff_byte:
        ld      a,(hl)
        dec     hl
        add     a,18
        ld      c,a
        jr      nc,btb_fff_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        dec     hl
        ld      b,(hl)
        dec     hl
        jr      btb_fff_copy
