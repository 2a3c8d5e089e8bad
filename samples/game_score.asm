;--------------------------------------------------------
; File Created by SDCC : free open source ANSI-C Compiler
; Version 4.2.0 #13081 (Linux)
;--------------------------------------------------------
	.module game_score
	.optsdcc -mz80
	
;--------------------------------------------------------
; Public variables in this module
;--------------------------------------------------------
	.globl _score_draw
	.globl _score_format
	.globl _score_percent
	.globl _score_add
	.globl _put_text
	.globl _bonus_table
	.globl _hiscore
	.globl _score
	.globl _score_text
;--------------------------------------------------------
; special function registers
;--------------------------------------------------------
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _DATA
_score_text::
	.ds 12
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _INITIALIZED
_score::
	.ds 4
_hiscore::
	.ds 4
_bonus_table::
	.ds 16
;--------------------------------------------------------
; absolute external ram data
;--------------------------------------------------------
	.area _DABS (ABS)
;--------------------------------------------------------
; global & static initialisations
;--------------------------------------------------------
	.area _HOME
	.area _GSINIT
	.area _GSFINAL
	.area _GSINIT
;--------------------------------------------------------
; Home
;--------------------------------------------------------
	.area _HOME
	.area _HOME
;--------------------------------------------------------
; code
;--------------------------------------------------------
	.area _CODE
;game_score.c:9: void score_add(unsigned char kind, unsigned char multiplier) {
;	---------------------------------
; Function score_add
; ---------------------------------
_score_add::
;game_score.c:10: unsigned long gained = (unsigned long)bonus_table[kind & 3] * multiplier;
	ld	c, l
	and	a, #0x03
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	add	hl, hl
	ld	de, #_bonus_table
	add	hl, de
	ld	e, (hl)
	inc	hl
	ld	d, (hl)
	inc	hl
	inc	hl
	ld	a, (hl)
	dec	hl
	ld	l, (hl)
;	spillPairReg hl
	ld	h, a
;	spillPairReg hl
;	spillPairReg hl
	ld	b, #0x00
	ld	iy, #0x0000
	push	iy
	push	bc
	call	__mullong
	pop	af
	pop	af
	ld	c, l
	ld	b, h
;game_score.c:11: score += gained;
	ld	a, e
	ld	hl, #_score
	add	a, (hl)
	ld	(hl), a
	inc	hl
	ld	a, d
	adc	a, (hl)
	ld	(hl), a
	inc	hl
	ld	a, c
	adc	a, (hl)
	ld	(hl), a
	inc	hl
	ld	a, b
	adc	a, (hl)
	ld	(hl), a
;game_score.c:12: if (score > hiscore) hiscore = score;
	ld	hl, #_hiscore
	ld	a, (hl)
	ld	iy, #_score
	sub	a, 0 (iy)
	inc	hl
	ld	a, (hl)
	sbc	a, 1 (iy)
	inc	hl
	ld	a, (hl)
	sbc	a, 2 (iy)
	inc	hl
	ld	a, (hl)
	sbc	a, 3 (iy)
	ret	NC
	ld	de, #_hiscore
	ld	hl, #_score
	ld	bc, #4
	ldir
;game_score.c:13: }
	ret
;game_score.c:15: unsigned long score_percent(unsigned long part, unsigned long whole) {
;	---------------------------------
; Function score_percent
; ---------------------------------
_score_percent::
	ex	de, hl
;game_score.c:16: if (whole == 0) return 0;
	ld	iy, #2
	add	iy, sp
	ld	a, 3 (iy)
	or	a, 2 (iy)
	or	a, 1 (iy)
	or	a, 0 (iy)
	jr	NZ, 00102$
	ld	de, #0x0000
	ld	l, e
	ld	h, e
	ret
00102$:
;game_score.c:17: return (part * 100UL) / whole;
	push	de
	push	hl
	ld	de, #0x0064
	ld	hl, #0x0000
	call	__mullong
	pop	af
	pop	af
	ld	c, l
	ld	b, h
	ld	iy, #2
	add	iy, sp
;	spillPairReg hl
;	spillPairReg hl
	ld	l, 2 (iy)
	ld	h, 3 (iy)
;	spillPairReg hl
;	spillPairReg hl
	push	hl
;	spillPairReg hl
;	spillPairReg hl
	ld	l, 0 (iy)
	ld	h, 1 (iy)
;	spillPairReg hl
;	spillPairReg hl
	push	hl
	ld	l, c
;	spillPairReg hl
;	spillPairReg hl
	ld	h, b
;	spillPairReg hl
;	spillPairReg hl
	call	__divulong
	pop	af
	pop	af
;game_score.c:18: }
	ret
;game_score.c:20: void score_format(unsigned long value) {
;	---------------------------------
; Function score_format
; ---------------------------------
_score_format::
	push	ix
	ld	ix,#0
	add	ix,sp
	ld	iy, #-16
	add	iy, sp
	ld	sp, iy
	ld	c, l
	ld	b, h
;game_score.c:23: do {
	ld	-1 (ix), #0x00
00101$:
;game_score.c:24: digits[n++] = '0' + (char)(value % 10UL);
	ld	a, -1 (ix)
	inc	-1 (ix)
	ld	-5 (ix), a
	rlca
	sbc	a, a
	ld	-4 (ix), a
	push	de
	ld	e, -5 (ix)
	ld	d, -4 (ix)
	ld	hl, #2
	add	hl, sp
	add	hl, de
	pop	de
	ld	-3 (ix), l
	ld	-2 (ix), h
	push	bc
	push	de
	ld	hl, #0x0000
	push	hl
	ld	l, #0x0a
	push	hl
	ld	l, c
;	spillPairReg hl
;	spillPairReg hl
	ld	h, b
;	spillPairReg hl
;	spillPairReg hl
	call	__modulong
	pop	af
	pop	af
	push	hl
	pop	iy
	ex	de, hl
	pop	de
	pop	bc
	ld	a, l
	add	a, #0x30
	ld	l, -3 (ix)
	ld	h, -2 (ix)
	ld	(hl), a
;game_score.c:25: value /= 10UL;
	ld	hl, #0x0000
	push	hl
	ld	l, #0x0a
	push	hl
	ld	l, c
;	spillPairReg hl
;	spillPairReg hl
	ld	h, b
;	spillPairReg hl
;	spillPairReg hl
	call	__divulong
	pop	af
	pop	af
	ld	c, l
	ld	b, h
;game_score.c:26: } while (value != 0);
	ld	a, b
	or	a, c
	or	a, d
	or	a, e
	jr	NZ, 00101$
;game_score.c:27: for (signed char i = 0; i < n; i++) score_text[i] = digits[n - 1 - i];
	ld	c, -1 (ix)
	ld	b, -1 (ix)
	dec	b
	ld	e, #0x00
00106$:
	ld	a, e
	sub	a, c
	jp	PO, 00132$
	xor	a, #0x80
00132$:
	jp	P, 00104$
	ld	a, e
	push	af
	rlca
	sbc	a, a
	ld	d, a
	pop	af
	add	a, #<(_score_text)
	ld	-2 (ix), a
	ld	a, d
	adc	a, #>(_score_text)
	ld	-1 (ix), a
	ld	a, b
	sub	a, e
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
	rlca
	sbc	a, a
	ld	d, a
	push	de
	ld	e, l
	ld	hl, #2
	add	hl, sp
	add	hl, de
	pop	de
	ld	a, (hl)
	ld	l, -2 (ix)
	ld	h, -1 (ix)
	ld	(hl), a
	inc	e
	jr	00106$
00104$:
;game_score.c:28: score_text[n] = 0;
	ld	a, c
	rlca
	sbc	a, a
	ld	b, a
	ld	hl, #_score_text
	add	hl, bc
	ld	(hl), #0x00
;game_score.c:29: }
	ld	sp, ix
	pop	ix
	ret
;game_score.c:31: void score_draw(void) {
;	---------------------------------
; Function score_draw
; ---------------------------------
_score_draw::
;game_score.c:32: score_format(score);
	ld	de, (_score)
	ld	hl, (_score + 2)
	call	_score_format
;game_score.c:33: put_text(0x02, 0x01, "SCORE");
	ld	hl, #___str_0
	push	hl
	ld	l, #0x01
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x02
	call	_put_text
;game_score.c:34: put_text(0x08, 0x01, score_text);
	ld	hl, #_score_text
	push	hl
	ld	l, #0x01
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x08
	call	_put_text
;game_score.c:35: score_format(hiscore);
	ld	de, (_hiscore)
	ld	hl, (_hiscore + 2)
	call	_score_format
;game_score.c:36: put_text(0x14, 0x01, "HI");
	ld	hl, #___str_1
	push	hl
	ld	l, #0x01
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x14
	call	_put_text
;game_score.c:37: put_text(0x18, 0x01, score_text);
	ld	hl, #_score_text
	push	hl
	ld	l, #0x01
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x18
	call	_put_text
;game_score.c:38: }
	ret
___str_0:
	.ascii "SCORE"
	.db 0x00
___str_1:
	.ascii "HI"
	.db 0x00
	.area _CODE
	.area _INITIALIZER
__xinit__score:
	.byte #0x4e, #0x61, #0xbc, #0x00	; 12345678
__xinit__hiscore:
	.byte #0x40, #0xe2, #0x01, #0x00	; 123456
__xinit__bonus_table:
	.byte #0x64, #0x00, #0x00, #0x00	;  100
	.byte #0xfa, #0x00, #0x00, #0x00	;  250
	.byte #0xe8, #0x03, #0x00, #0x00	;  1000
	.byte #0x00, #0x00, #0xff, #0x7f	;  2147418112
	.area _CABS (ABS)
