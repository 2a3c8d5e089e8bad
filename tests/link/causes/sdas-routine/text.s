;; Text out through the row's port, written the way people write for sdasz80: blanks between
;; the mnemonic and its operands, a reusable local label, a variable of its own in _DATA.
        .module text
        .globl  _out_text
        .globl  _out_count

        .area   _DATA
count:
        .ds     1

        .area   _CODE
;; void out_text(const char *text): the text up to its NUL, counted. The text comes in HL.
_out_text::
1$:
        ld      a, (hl)
        or      a, a
        ret     Z
        out     (0x98), a
        ld      a, (count)
        inc     a
        ld      (count), a
        inc     hl
        jr      1$

;; unsigned char out_count(void): the bytes written so far, in A.
_out_count::
        ld      a, (count)
        ret
