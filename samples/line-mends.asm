;--------------------------------------------------------
; File Created by SDCC : free open source ANSI-C Compiler
; Version 4.2.0 #13081 (Linux)
;--------------------------------------------------------
	.module line_mends
	.optsdcc -mz80
	
;--------------------------------------------------------
; Public variables in this module
;--------------------------------------------------------
	.globl _größe
	.globl _wait_loop
	.globl _read_keyboard
	.globl _count_entries
	.globl _second_byte
	.globl _keep_results
	.globl _draw_str_at
	.globl _lwr_0x80
	.globl _café
	.globl _table
	.globl _results
;--------------------------------------------------------
; special function registers
;--------------------------------------------------------
_keyboard	=	0xfefe
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _DATA
_results::
	.ds 4
_table::
	.ds 6
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _INITIALIZED
_café::
	.ds 1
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
;line-mends.c:16: unsigned char lwr_0x80(unsigned x) {
;	---------------------------------
; Function lwr_0x80
; ---------------------------------
_lwr_0x80::
;line-mends.c:17: return x & 0x80;
	ld	a, l
	and	a, #0x80
;line-mends.c:18: }
	ret
;line-mends.c:21: void draw_str_at(const char *text) {
;	---------------------------------
; Function draw_str_at
; ---------------------------------
_draw_str_at::
;line-mends.c:22: (void)text;
;line-mends.c:23: }
	ret
;line-mends.c:26: unsigned char keep_results(unsigned char i) {
;	---------------------------------
; Function keep_results
; ---------------------------------
_keep_results::
	push	ix
	ld	ix,#0
	add	ix,sp
	ld	hl, #-20
	add	hl, sp
	ld	sp, hl
	ld	e, a
;line-mends.c:28: unsigned char *r = results;
;line-mends.c:29: slots[i] = 1;
	ld	hl, #0
	add	hl, sp
	ld	d, #0x00
	add	hl, de
	ld	(hl), #0x01
;line-mends.c:30: slots[5] = (unsigned char)(unsigned)r;
	ld	-15 (ix), #<(_results)
;line-mends.c:31: draw_str_at("done");
	ld	hl, #___str_0
	call	_draw_str_at
;line-mends.c:32: return slots[2];
	ld	a, -18 (ix)
;line-mends.c:33: }
	ld	sp, ix
	pop	ix
	ret
___str_0:
	.ascii "done"
	.db 0x00
;line-mends.c:36: unsigned char second_byte(long first, long second) {
;	---------------------------------
; Function second_byte
; ---------------------------------
_second_byte::
;line-mends.c:38: return (unsigned char)(second >> 8);
	ld	iy, #2
	add	iy, sp
	ld	a, 1 (iy)
;line-mends.c:39: }
	pop	hl
	pop	bc
	pop	bc
	jp	(hl)
;line-mends.c:42: int count_entries(void) {
;	---------------------------------
; Function count_entries
; ---------------------------------
_count_entries::
;line-mends.c:43: struct entry *e = table;
	ld	bc, #_table
;line-mends.c:45: while (e < table + 2) {
	ld	de, #0x0000
00101$:
	ld	a, c
	sub	a, #<((_table + 6))
	ld	a, b
	sbc	a, #>((_table + 6))
	ret	NC
;line-mends.c:46: n++;
	inc	de
;line-mends.c:47: ++e;
	inc	bc
	inc	bc
	inc	bc
;line-mends.c:49: return n;
;line-mends.c:50: }
	jr	00101$
;line-mends.c:52: unsigned char read_keyboard(void) {
;	---------------------------------
; Function read_keyboard
; ---------------------------------
_read_keyboard::
;line-mends.c:53: return keyboard;
	ld	a, #>(_keyboard)
	in	a, (#<(_keyboard))
;line-mends.c:54: }
	ret
;line-mends.c:57: void wait_loop(void) __naked {
;	---------------------------------
; Function wait_loop
; ---------------------------------
_wait_loop::
;line-mends.c:63: __endasm;
	1$:
	djnz	1$
	jr	.+2
	ret
;line-mends.c:64: }
;line-mends.c:66: unsigned char größe(void) {
;	---------------------------------
; Function größe
; ---------------------------------
_größe::
;line-mends.c:67: return café + lwr_0x80(0x81);
	ld	hl, #0x0081
	call	_lwr_0x80
	ld	hl, #_café
	add	a, (hl)
;line-mends.c:68: }
	ret
	.area _CODE
	.area _INITIALIZER
__xinit__café:
	.db #0x03	; 3
	.area _CABS (ABS)
