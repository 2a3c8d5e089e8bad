;--------------------------------------------------------
; File Created by SDCC : free open source ANSI-C Compiler
; Version 4.2.0 #13081 (Linux)
;--------------------------------------------------------
	.module game_level
	.optsdcc -mz80
	
;--------------------------------------------------------
; Public variables in this module
;--------------------------------------------------------
	.globl _level_setup
	.globl _level_title
	.globl _level_count_walls
	.globl _level_fill
	.globl _tile_at
	.globl _put_text
	.globl _level_offsets
	.globl _level_cursor
	.globl _level_number
	.globl _level_map
;--------------------------------------------------------
; special function registers
;--------------------------------------------------------
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _DATA
_level_map::
	.ds 768
_level_number::
	.ds 1
_level_cursor::
	.ds 2
_level_offsets::
	.ds 16
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _INITIALIZED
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
;game_level.c:14: unsigned char tile_at(unsigned char x, unsigned char y) {
;	---------------------------------
; Function tile_at
; ---------------------------------
_tile_at::
	ld	c, a
;game_level.c:15: return level_map[(unsigned int)y * MAP_W + x];
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	b, #0x00
	add	hl, bc
	ld	de, #_level_map
	add	hl, de
	ld	a, (hl)
;game_level.c:16: }
	ret
_level_names:
	.dw __str_0
	.dw __str_1
	.dw __str_2
	.dw __str_3
__str_0:
	.ascii "The Docks"
	.db 0x00
__str_1:
	.ascii "Warehouse"
	.db 0x00
__str_2:
	.ascii "Rooftops"
	.db 0x00
__str_3:
	.ascii "Sewers"
	.db 0x00
;game_level.c:18: void level_fill(unsigned char tile) {
;	---------------------------------
; Function level_fill
; ---------------------------------
_level_fill::
	push	ix
	ld	ix,#0
	add	ix,sp
	ld	hl, #-33
	add	hl, sp
	ld	sp, hl
	ld	c, a
;game_level.c:21: for (i = 0; i < MAP_W; i++) row[i] = tile ^ (unsigned char)(i & 0x0F);
	ld	de, #0x0000
00104$:
	ld	hl, #0
	add	hl, sp
	add	hl, de
	ld	a, e
	and	a, #0x0f
	xor	a, c
	ld	(hl), a
	inc	de
	ld	a, e
	sub	a, #0x20
	ld	a, d
	sbc	a, #0x00
	jr	C, 00104$
;game_level.c:22: for (i = 0; i < MAP_W * MAP_H; i += MAP_W) {
	ld	bc, #0x0000
;game_level.c:24: for (j = 0; j < MAP_W; j++) level_map[i + j] = row[j];
00114$:
	ld	-1 (ix), #0x00
00106$:
	ld	l, -1 (ix)
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, bc
	ld	de, #_level_map
	add	hl, de
	push	hl
	ld	e, -1 (ix)
	ld	d, #0x00
	ld	hl, #2
	add	hl, sp
	add	hl, de
	pop	de
	ld	a, (hl)
	ld	(de), a
	inc	-1 (ix)
	ld	a, -1 (ix)
	sub	a, #0x20
	jr	C, 00106$
;game_level.c:22: for (i = 0; i < MAP_W * MAP_H; i += MAP_W) {
	ld	hl, #0x0020
	add	hl, bc
	ld	c, l
	ld	b, h
	ld	a, b
	sub	a, #0x03
	jr	C, 00114$
;game_level.c:26: level_cursor = &level_map[MAP_W + 1];
	ld	hl, #_level_map + 33
	ld	(_level_cursor), hl
;game_level.c:27: }
	ld	sp, ix
	pop	ix
	ret
;game_level.c:29: unsigned char level_count_walls(void) {
;	---------------------------------
; Function level_count_walls
; ---------------------------------
_level_count_walls::
;game_level.c:31: const unsigned char *p = level_map;
	ld	bc, #_level_map
;game_level.c:32: const unsigned char *end = level_map + sizeof level_map;
;game_level.c:33: while (p != end) {
	ld	e, #0x00
00103$:
	ld	hl, #(_level_map + 768)
	cp	a, a
	sbc	hl, bc
	jr	Z, 00105$
;game_level.c:34: if (*p++ >= 0x80) walls++;
	ld	a, (bc)
	inc	bc
	sub	a, #0x80
	jr	C, 00103$
	inc	e
	jr	00103$
00105$:
;game_level.c:36: return walls;
	ld	a, e
;game_level.c:37: }
	ret
;game_level.c:39: void level_title(void) {
;	---------------------------------
; Function level_title
; ---------------------------------
_level_title::
;game_level.c:40: put_text(0x0A, 0x0C, "LEVEL");
	ld	hl, #___str_4
	push	hl
	ld	l, #0x0c
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x0a
	call	_put_text
;game_level.c:41: put_text(0x10, 0x0C, level_names[level_number & 3]);
	ld	a, (_level_number+0)
	and	a, #0x03
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	ld	de, #_level_names
	add	hl, de
	ld	c, (hl)
	inc	hl
	ld	b, (hl)
	push	bc
	ld	l, #0x0c
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x10
	call	_put_text
;game_level.c:42: if (level_number > 3) put_text(0x0A, 0x0E, "Bonus stage!");
	ld	a, #0x03
	ld	hl, #_level_number
	sub	a, (hl)
	ret	NC
	ld	hl, #___str_5
	push	hl
	ld	l, #0x0e
;	spillPairReg hl
;	spillPairReg hl
	ld	a, #0x0a
	call	_put_text
;game_level.c:43: }
	ret
___str_4:
	.ascii "LEVEL"
	.db 0x00
___str_5:
	.ascii "Bonus stage!"
	.db 0x00
;game_level.c:45: unsigned int level_setup(unsigned char n) {
;	---------------------------------
; Function level_setup
; ---------------------------------
_level_setup::
	push	ix
	ld	ix,#0
	add	ix,sp
	push	af
;game_level.c:47: level_number = n;
	ld	-2 (ix), a
	ld	(_level_number+0), a
;game_level.c:48: for (k = 0; k < 8; k++) level_offsets[k] = (unsigned int)&level_map[k * 0x60];
	ld	-1 (ix), #0x00
00102$:
	ld	e, -1 (ix)
	ld	d, #0x00
	ld	l, e
	ld	h, d
	add	hl, hl
	ld	a, #<(_level_offsets)
	add	a, l
	ld	c, a
	ld	a, #>(_level_offsets)
	adc	a, h
	ld	b, a
	ld	l, e
	ld	h, d
	add	hl, hl
	add	hl, de
	add	hl, hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	de, #_level_map
	add	hl, de
	ex	de, hl
	ld	a, e
	ld	(bc), a
	inc	bc
	ld	a, d
	ld	(bc), a
	inc	-1 (ix)
	ld	a, -1 (ix)
	sub	a, #0x08
	jr	C, 00102$
;game_level.c:49: return (unsigned int)level_cursor + level_offsets[n & 7];
	ld	bc, (_level_cursor)
	ld	a, -2 (ix)
	and	a, #0x07
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	ld	de, #_level_offsets
	add	hl, de
	ld	a, (hl)
	inc	hl
	ld	h, (hl)
;	spillPairReg hl
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
	add	hl, bc
	ex	de, hl
;game_level.c:50: }
	ld	sp, ix
	pop	ix
	ret
	.area _CODE
	.area _INITIALIZER
	.area _CABS (ABS)
