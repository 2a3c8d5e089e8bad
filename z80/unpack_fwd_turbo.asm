; brev format-2 bare block, forward depacker: turbo build.
;
; In:   HL = first byte of the packed block, DE = first byte of the destination.
; Out:  DE = one past the last byte written, HL = one past the end-of-data marker.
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
brev_unpack_fwd_turbo:
btf_cf:
        push    hl                      ; the slot of the stream, swapped with the source
        ld      ix,btf_handlers
        ld      iy,btf_cf                ; IYH: nothing pending
        jp      btf_cf_fetch
btf_cf_chain:                            ; a match of M bytes enters 2 x M bytes before the end
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
btf_cf_next:
btf_long_entry  equ     (btf_cf_next - btf_cf - 17) % 256 ; + ~(2 x nibble): 9 + nibble bytes back
btf_long_entry1 equ     (btf_cf_next - btf_cf - 47) % 256 ; + ~(0xE2 + 2 x nibble): the same
btf_long_entry2 equ     (btf_cf_next - btf_cf - 50) % 256 ; + ~(0xDF + 2 x nibble): the same
        ex      (sp),hl                 ; the stream back, the source end kept for a repeat
btf_cf_fetch:
        ld      c,(hl)
        inc     hl
        ld      b,btf_t0 / 256
        ld      a,(bc)
        ld      ixl,a
        inc     b                       ; LEN, the page after T0
        ld      a,(bc)
        ld      iyl,a
        jp      (ix)
btf_cf_long:                             ; match field 7: HL = source, the stream on the stack
        pop     bc
        ld      a,(bc)
        inc     bc
        push    bc
        ld      c,a
        ex      af,af'                  ; its low half is pending now
        ld      b,btf_nt / 256
        ld      a,(bc)                  ; 0xDF + 2 x nibble
        inc     iyh
        cpl                             ; 9 to 23 bytes: into the chain, 2 x M bytes before its end;
        add     a,btf_long_entry2       ; the nibble 15, 2 bytes before the chain: btf_long15
        ld      iyl,a
        jp      (iy)
btf_loop16:
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        jp      pe,btf_loop16
        ld      ixh,btf_handlers / 256
        ld      iyl,btf_cf_next % 256   ; the token fetch of the state in force
        jp      (iy)

; ---- three literals or more (token 0xFF apart): C = token, B = the page of LEN. The token
; without literals goes on in the table of the state after the run's nibble, T1 after a fresh
; one and T0 after a pending one: its handler waits in IXL ----
btf_lit3f_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        inc     b
        ld      a,(bc)
        ld      ixl,a
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        inc     iyh
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jr      btf_lit3_nibble
btf_lit3p_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        dec     b
        ld      a,(bc)
        ld      ixl,a
        ex      af,af'
        dec     iyh
        and     0x0F
btf_lit3_nibble:
        ld      b,0
        cp      15
        jr      z,btf_lit3_byte
        add     a,3
        ld      c,a
        ldir
        jp      (ix)
btf_lit3_byte:
        ld      a,(hl)
        inc     hl
        add     a,18
        ld      c,a
        jr      nc,btf_lit3_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        inc     hl
        ld      b,(hl)
        inc     hl
btf_lit3_copy:                           ; BC = the run
        ldir
        jp      (ix)

; ---- the 5-bit form 00z with nothing pending: one nibble is the low byte ----
btf_m1f_body:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        inc     iyh
        rrca
        rrca
        rrca
        or      0xE1
        dec     a                       ; 111nnnn0
        jr      btf_short
btf_m0f_body:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        inc     iyh
        rrca
        rrca
        rrca
        or      0xE1                    ; 111nnnn1
btf_short:                               ; A = low byte, the high one is all ones
;bwd    ld      b,a
;bwd    ld      a,e
        add     a,e                     ; bwd: sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,0xFF                  ; bwd: sbc     a,0xFF
        ld      h,a
        jp      (iy)

        ds      (256 - ($ % 256)) % 256
btf_cp:
btf_end:
        pop     bc                      ; the source of a copy that does not happen
        ret
        ds      btf_cf_chain - btf_cf - 2 - ($ - btf_cp)
btf_long15:                              ; the length nibble 15 read fresh in btf_cf_long
        jr      btf_long_ext
btf_cp_chain:                            ; a match of M bytes enters 2 x M bytes before the end
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
btf_cp_next:
        ex      (sp),hl                 ; the stream back, the source end kept for a repeat
btf_cp_fetch:
        ld      c,(hl)
        inc     hl
        ld      b,btf_t1 / 256
        ld      a,(bc)
        ld      ixl,a
        dec     b                       ; LEN, the page before T1
        ld      a,(bc)
        ld      iyl,a
        jp      (ix)
btf_cp_long:                             ; match field 7: HL = source, the stream on the stack
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE1                    ; 111nnnn1, 0xFF for the nibble 15
        inc     a
        jp      z,btf_long_ext
        cpl                             ; 9 to 23 bytes: into the chain, 2 x M bytes before its end
        add     a,btf_long_entry1
        ld      iyl,a
        jp      (iy)

; ---- a match length of 24 or more, or the end: the length nibble was 15; HL = source, the
; stream on the stack ----
btf_long_ext:
        ex      (sp),hl                 ; HL = stream, the source on the stack
        ld      a,(hl)
        inc     hl
        add     a,24
        ld      c,a
        ld      b,0
        jr      nc,btf_long_loop
        dec     a                       ; 257: byte 233, the length follows in 16 bits
        jr      nz,btf_end              ; 256: byte 232, the end of data
        ld      c,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
btf_long_loop:                           ; BC = length: the loop of 16 LDIs in the page CF
        ex      (sp),hl
        ld      a,c
        dec     a
        cpl
        and     15
        add     a,a                     ; the first pass copies ((length - 1) mod 16) + 1
        add     a,btf_loop16 % 256
        ld      ixh,btf_loop16 / 256
        ld      ixl,a
        jp      (ix)

; ---- token 0xFF, the rest (see the end of the file) ----
btf_ff_length:                           ; A = the length nibble, IYH the state after it
        ex      (sp),hl                 ; HL = source, the stream on the stack
        cp      15
        jp      z,btf_long_ext
        add     a,a                     ; 9 to 23 bytes: into the chain, 2 x M bytes before its end
        cpl
        add     a,btf_long_entry
        ld      iyl,a
        jp      (iy)
btf_ffp_body:                            ; a nibble pending
        ex      af,af'
        and     0x0F
        ld      b,0
        cp      15
        jp      z,btf_ffp_byte
        add     a,3
        ld      c,a
btf_ffp_copy:                            ; BC = the run
        ex      (sp),hl                 ; the repeat source moves on by the run
;bwd    or      a
        add     hl,bc                   ; bwd: sbc     hl,bc
        ex      (sp),hl
        ldir
        ld      a,(hl)                  ; the length nibble is a fresh one
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jp      btf_ff_length
btf_ffp_byte:
        ld      a,(hl)
        inc     hl
        add     a,18
        ld      c,a
        jp      nc,btf_ffp_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        inc     hl
        ld      b,(hl)
        inc     hl
        jp      btf_ffp_copy

; ---- the same before a repeat match, whose source moves on by the run too ----
btf_lit3rf_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        inc     b
        ld      a,(bc)
        ld      ixl,a
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        inc     iyh
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        jr      btf_lit3r_nibble
btf_lit3rp_body:
        ld      a,c
        and     0xE7                    ; the same token without literals
        ld      c,a
        dec     b
        ld      a,(bc)
        ld      ixl,a
        ex      af,af'
        dec     iyh
        and     0x0F
btf_lit3r_nibble:
        ld      b,0
        cp      15
        jr      z,btf_lit3r_byte
        add     a,3
        ld      c,a
btf_lit3r_copy:                          ; BC = the run
        ex      (sp),hl
;bwd    or      a
        add     hl,bc                   ; bwd: sbc     hl,bc
        ex      (sp),hl
        ldir
        jp      (ix)
btf_lit3r_byte:
        ld      a,(hl)
        inc     hl
        add     a,18
        ld      c,a
        jr      nc,btf_lit3r_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        inc     hl
        ld      b,(hl)
        inc     hl
        jr      btf_lit3r_copy

        ds      (256 - ($ % 256)) % 256
btf_t0:                                 ; nothing pending
        db      btf_m0f%256,btf_m0f%256,btf_m0f%256,btf_m0f%256,btf_m0f%256,btf_m0f%256,btf_m0f%256,btf_m0f%256
        db      (btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256,(btf_m0f-2)%256
        db      (btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256,(btf_m0f-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m1f%256,btf_m1f%256,btf_m1f%256,btf_m1f%256,btf_m1f%256,btf_m1f%256,btf_m1f%256,btf_m1f%256
        db      (btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256,(btf_m1f-2)%256
        db      (btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256,(btf_m1f-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256
        db      (btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256
        db      (btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256
        db      (btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256
        db      (btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m4f%256,btf_m4f%256,btf_m4f%256,btf_m4f%256,btf_m4f%256,btf_m4f%256,btf_m4f%256,btf_m4f%256
        db      (btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256,(btf_m4f-2)%256
        db      (btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256,(btf_m4f-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m5f%256,btf_m5f%256,btf_m5f%256,btf_m5f%256,btf_m5f%256,btf_m5f%256,btf_m5f%256,btf_m5f%256
        db      (btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256,(btf_m5f-2)%256
        db      (btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256,(btf_m5f-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256
        db      (btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256
        db      (btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256
        db      btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256,btf_lit3f%256
        db      btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256
        db      btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256
        db      btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256
        db      btf_lit3rf%256,btf_lit3rf%256,btf_lit3rf%256,btf_lit3rf%256,btf_lit3rf%256,btf_lit3rf%256,btf_lit3rf%256,btf_fff%256
btf_len:                                ; where the copy of each token starts
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
        db      (btf_cf_next-4)%256,(btf_cf_next-6)%256,(btf_cf_next-8)%256,(btf_cf_next-10)%256,(btf_cf_next-12)%256,(btf_cf_next-14)%256,(btf_cf_next-16)%256,btf_cf_long%256
btf_t1:                                 ; a nibble pending in A'
        db      btf_m0p%256,btf_m0p%256,btf_m0p%256,btf_m0p%256,btf_m0p%256,btf_m0p%256,btf_m0p%256,btf_m0p%256
        db      (btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256,(btf_m0p-2)%256
        db      (btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256,(btf_m0p-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m1p%256,btf_m1p%256,btf_m1p%256,btf_m1p%256,btf_m1p%256,btf_m1p%256,btf_m1p%256,btf_m1p%256
        db      (btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256,(btf_m1p-2)%256
        db      (btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256,(btf_m1p-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256,btf_m2%256
        db      (btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256,(btf_m2-2)%256
        db      (btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256,(btf_m2-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256,btf_m3%256
        db      (btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256,(btf_m3-2)%256
        db      (btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256,(btf_m3-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m4p%256,btf_m4p%256,btf_m4p%256,btf_m4p%256,btf_m4p%256,btf_m4p%256,btf_m4p%256,btf_m4p%256
        db      (btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256,(btf_m4p-2)%256
        db      (btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256,(btf_m4p-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m5p%256,btf_m5p%256,btf_m5p%256,btf_m5p%256,btf_m5p%256,btf_m5p%256,btf_m5p%256,btf_m5p%256
        db      (btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256,(btf_m5p-2)%256
        db      (btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256,(btf_m5p-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256,btf_m6%256
        db      (btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256,(btf_m6-2)%256
        db      (btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256,(btf_m6-4)%256
        db      btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256,btf_lit3p%256
        db      btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256,btf_rep0%256
        db      btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256,btf_rep1%256
        db      btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256,btf_rep2%256
        db      btf_lit3rp%256,btf_lit3rp%256,btf_lit3rp%256,btf_lit3rp%256,btf_lit3rp%256,btf_lit3rp%256,btf_lit3rp%256,btf_ffp%256
btf_nt:                                 ; for a nibble byte read fresh, the high byte of the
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
btf_handlers:
; the rare forms start here and go on elsewhere; the frequent ones follow, wholly in the page
; but for the end of the last one
        ldi
        ldi
btf_m0f:
        jp      btf_m0f_body
        ldi
        ldi
btf_m1f:
        jp      btf_m1f_body
btf_lit3f:
        jp      btf_lit3f_body
btf_lit3p:
        jp      btf_lit3p_body
btf_lit3rf:
        jp      btf_lit3rf_body
btf_lit3rp:
        jp      btf_lit3rp_body

; repeat matches: the source, on the stack, moves on by the literals before them
btf_rep2:
        ldi
        ldi
        ex      (sp),hl
        inc     hl
        inc     hl
        jp      (iy)
btf_rep1:
        ldi
        ex      (sp),hl
        inc     hl
        jp      (iy)
btf_rep0:
        ex      (sp),hl
        jp      (iy)

; 00z with a nibble pending, the 5-bit form: the nibble is the low byte, the high one 0xFF
        ldi
        ldi
btf_m0p:
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE1                    ; 111nnnn1
;bwd    ld      b,a
;bwd    ld      a,e
        add     a,e                     ; bwd: sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,0xFF                  ; bwd: sbc     a,0xFF
        ld      h,a
        jp      (iy)
        ldi
        ldi
btf_m1p:
        ex      af,af'
        dec     iyh
        add     a,a
        or      0xE0                    ; 111nnnn0
;bwd    ld      b,a
;bwd    ld      a,e
        add     a,e                     ; bwd: sub     b
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,0xFF                  ; bwd: sbc     a,0xFF
        ld      h,a
        jp      (iy)

; 110, the 16-bit form: the high byte, then the low one
        ldi
        ldi
btf_m6:
        ld      b,(hl)
        inc     hl
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,b                     ; bwd: sbc     a,b
        ld      h,a
        jp      (iy)

; 01z, the 9-bit form: one byte, the high byte is 0xFF - Z
        ldi
        ldi
btf_m2:
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,0xFF                  ; bwd: sbc     a,0xFF
        ld      h,a
        jp      (iy)
        ldi
        ldi
btf_m3:
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,0xFE                  ; bwd: sbc     a,0xFE
        ld      h,a
        jp      (iy)

; 10z, the 13-bit form: a nibble, then a byte
        ldi
        ldi
btf_m4f:
        ld      c,(hl)
        ld      a,c
        ex      af,af'                  ; its low half is pending now
        inc     hl
        inc     iyh
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      b,btf_nt / 256          ; the high byte from the nibble: 111nnnn1 - 2
        ld      a,(bc)
;bwd    ld      b,a
;bwd    ld      a,d
        adc     a,d                     ; bwd: sbc     a,b
        ld      h,a
        jp      (iy)
        ldi
        ldi
btf_m5f:
        ld      c,(hl)
        ld      a,c
        ex      af,af'                  ; its low half is pending now
        inc     hl
        inc     iyh
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      b,btf_nt / 256          ; the same less one: 111nnnn0 - 2
        ld      a,(bc)
;bwd    ld      b,a
;bwd    ld      a,d
        adc     a,d                     ; bwd: sbc     a,b
        dec     a                       ; bwd: inc     a
        ld      h,a
        jp      (iy)
        ldi
        ldi
btf_m4p:
        ex      af,af'
        dec     iyh
        add     a,a
        and     0x1E
        add     a,0xDF                  ; 111nnnn1 - 2
        ld      b,a
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,b                     ; bwd: sbc     a,b
        ld      h,a
        jp      (iy)
        ldi
        ldi
btf_m5p:
        ex      af,af'
        dec     iyh
        add     a,a
        and     0x1E
        add     a,0xDE                  ; 111nnnn0 - 2
        ld      b,a
        ld      a,e
        add     a,(hl)                  ; bwd: sub     (hl)
        inc     hl
        ex      (sp),hl
        ld      l,a
        ld      a,d
        adc     a,b                     ; bwd: sbc     a,b
        ld      h,a
        jp      (iy)

; ---- token 0xFF: 3 literals or more, then a repeat match of 9 bytes or more, or the end. It
; ends every block whose last command holds 3 literals or more, the block of literals alone
; included. Its two nibbles leave the state as it was, so IYH stays ----
btf_ffp:
        jp      btf_ffp_body
btf_fff:
        ld      a,(hl)
        ex      af,af'                  ; its low half is pending now
        ld      a,(hl)
        inc     hl
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        ld      b,0
        cp      15
        jr      z,btf_fff_byte
        add     a,3
        ld      c,a
btf_fff_copy:                            ; BC = the run
        ex      (sp),hl                 ; the repeat source moves on by the run
;bwd    or      a
        add     hl,bc                   ; bwd: sbc     hl,bc
        ex      (sp),hl
        ldir
        ex      af,af'                  ; the length nibble is the pending one
        and     0x0F
        jp      btf_ff_length
btf_fff_byte:
        ld      a,(hl)
        inc     hl
        add     a,18
        ld      c,a
        jr      nc,btf_fff_copy
        ld      c,(hl)                  ; byte 239: the run follows in 16 bits
        inc     hl
        ld      b,(hl)
        inc     hl
        jr      btf_fff_copy
