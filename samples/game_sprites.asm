;--------------------------------------------------------
; File Created by SDCC : free open source ANSI-C Compiler
; Version 4.2.0 #13081 (Linux)
;--------------------------------------------------------
	.module game_sprites
	.optsdcc -mz80
	
;--------------------------------------------------------
; Public variables in this module
;--------------------------------------------------------
	.globl _sprite_hit
	.globl _sprites_move
	.globl _sprite_spawn
	.globl _sprites_init
	.globl _sprite_name
	.globl _frame_table
	.globl _sprite_count
	.globl _sprites
;--------------------------------------------------------
; special function registers
;--------------------------------------------------------
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _DATA
_sprites::
	.ds 64
_sprite_count::
	.ds 1
_frame_table::
	.ds 8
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
;game_sprites.c:23: const char *sprite_name(unsigned char kind) {
;	---------------------------------
; Function sprite_name
; ---------------------------------
_sprite_name::
	ld	c, a
;game_sprites.c:24: switch (kind) {
	ld	a, #0x04
	sub	a, c
	jr	C, 00106$
	ld	b, #0x00
	ld	hl, #00115$
	add	hl, bc
	add	hl, bc
	add	hl, bc
	jp	(hl)
00115$:
	jp	00101$
	jp	00102$
	jp	00103$
	jp	00104$
	jp	00105$
;game_sprites.c:25: case 0: return "ship";
00101$:
	ld	de, #___str_0
	ret
;game_sprites.c:26: case 1: return "rock";
00102$:
	ld	de, #___str_1
	ret
;game_sprites.c:27: case 2: return "bullet";
00103$:
	ld	de, #___str_2
	ret
;game_sprites.c:28: case 3: return "bonus";
00104$:
	ld	de, #___str_3
	ret
;game_sprites.c:29: case 4: return "boss";
00105$:
	ld	de, #___str_4
	ret
;game_sprites.c:30: default: return "none";
00106$:
	ld	de, #___str_5
;game_sprites.c:31: }
;game_sprites.c:32: }
	ret
_gfx_ship:
	.db #0x18	; 24
	.db #0x3c	; 60
	.db #0x7e	; 126
	.db #0xff	; 255
	.db #0x5a	; 90	'Z'
	.db #0x24	; 36
_gfx_rock:
	.db #0x3c	; 60
	.db #0x7e	; 126
	.db #0xff	; 255
	.db #0xff	; 255
	.db #0x7e	; 126
	.db #0x3c	; 60
___str_0:
	.ascii "ship"
	.db 0x00
___str_1:
	.ascii "rock"
	.db 0x00
___str_2:
	.ascii "bullet"
	.db 0x00
___str_3:
	.ascii "bonus"
	.db 0x00
___str_4:
	.ascii "boss"
	.db 0x00
___str_5:
	.ascii "none"
	.db 0x00
;game_sprites.c:34: void sprites_init(void) {
;	---------------------------------
; Function sprites_init
; ---------------------------------
_sprites_init::
;game_sprites.c:36: memset(sprites, 0, sizeof sprites);
	ld	hl, #_sprites
	ld	b, #0x40
00119$:
	ld	(hl), #0x00
	inc	hl
	djnz	00119$
;game_sprites.c:37: sprite_count = 0;
	ld	hl, #_sprite_count
	ld	(hl), #0x00
;game_sprites.c:38: frame_table[0] = gfx_ship;
	ld	hl, #_gfx_ship
	ld	(_frame_table), hl
;game_sprites.c:39: frame_table[1] = gfx_rock;
	ld	hl, #_gfx_rock
	ld	((_frame_table + 2)), hl
;game_sprites.c:40: for (i = 0; i < MAX_SPRITES; i++) sprites[i].gfx = (i & 1) ? gfx_rock : gfx_ship;
	ld	c, #0x00
00102$:
	ld	l, c
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	de, #_sprites
	add	hl, de
	ld	de, #0x0006
	add	hl, de
	bit	0, c
	jr	Z, 00106$
	ld	de, #_gfx_rock
	jr	00107$
00106$:
	ld	de, #_gfx_ship
00107$:
	ld	(hl), e
	inc	hl
	ld	(hl), d
	inc	c
	ld	a, c
	sub	a, #0x08
	jr	C, 00102$
;game_sprites.c:41: }
	ret
;game_sprites.c:43: unsigned char sprite_spawn(unsigned char x, unsigned char y, signed char dx, signed char dy) {
;	---------------------------------
; Function sprite_spawn
; ---------------------------------
_sprite_spawn::
	push	ix
	ld	ix,#0
	add	ix,sp
	ld	c, a
	ld	b, l
;game_sprites.c:45: if (sprite_count >= MAX_SPRITES) return 0xFF;
	ld	a, (_sprite_count+0)
	sub	a, #0x08
	jr	C, 00102$
	ld	a, #0xff
	jr	00103$
00102$:
;game_sprites.c:46: s = &sprites[sprite_count];
	ld	a, (_sprite_count+0)
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	ld	l, a
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	de, #_sprites
	add	hl, de
	ex	de, hl
;game_sprites.c:47: s->x = x;
	ld	a, c
	ld	(de), a
;game_sprites.c:48: s->y = y;
	ld	l, e
;	spillPairReg hl
;	spillPairReg hl
	ld	h, d
;	spillPairReg hl
;	spillPairReg hl
	inc	hl
	ld	(hl), b
;game_sprites.c:49: s->dx = dx;
	ld	c, e
	ld	b, d
	inc	bc
	inc	bc
	ld	a, 4 (ix)
	ld	(bc), a
;game_sprites.c:50: s->dy = dy;
	ld	c, e
	ld	b, d
	inc	bc
	inc	bc
	inc	bc
	ld	a, 5 (ix)
	ld	(bc), a
;game_sprites.c:51: s->frame = 0;
	ld	hl, #0x0004
	add	hl, de
	ld	(hl), #0x00
;game_sprites.c:52: s->flags = 0x81;
	ld	hl, #0x0005
	add	hl, de
	ld	(hl), #0x81
;game_sprites.c:53: return sprite_count++;
	ld	a, (_sprite_count+0)
	ld	c, a
	ld	iy, #_sprite_count
	inc	0 (iy)
	ld	a, c
00103$:
;game_sprites.c:54: }
	pop	ix
	pop	hl
	pop	bc
	jp	(hl)
;game_sprites.c:56: void sprites_move(void) {
;	---------------------------------
; Function sprites_move
; ---------------------------------
_sprites_move::
	push	ix
	ld	ix,#0
	add	ix,sp
	ld	hl, #-8
	add	hl, sp
	ld	sp, hl
;game_sprites.c:59: for (i = 0; i < sprite_count; i++) {
	ld	c, #0x00
00106$:
	ld	hl, #_sprite_count
	ld	a, c
	sub	a, (hl)
	jr	NC, 00108$
;game_sprites.c:60: local = sprites[i];
	ld	l, c
;	spillPairReg hl
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	de, #_sprites
	add	hl, de
	ex	de, hl
	push	de
	push	bc
	ld	l, e
	ld	h, d
	ex	de, hl
	ld	hl, #4
	add	hl, sp
	ex	de, hl
	ld	bc, #0x0008
	ldir
	pop	bc
	pop	de
;game_sprites.c:61: local.x += local.dx;
	ld	b, -8 (ix)
	ld	a, -6 (ix)
	add	a, b
	ld	-8 (ix), a
;game_sprites.c:62: local.y += local.dy;
	ld	b, -7 (ix)
	ld	a, -5 (ix)
	add	a, b
	ld	-7 (ix), a
;game_sprites.c:63: if (local.x > SCREEN_W || local.y > SCREEN_H) local.flags &= ~0x80;
	ld	b, -8 (ix)
	ld	a, #0xf8
	sub	a, b
	jr	C, 00101$
	ld	b, -7 (ix)
	ld	a, #0xb0
	sub	a, b
	jr	NC, 00102$
00101$:
	res	7, -3 (ix)
00102$:
;game_sprites.c:64: local.frame = (local.frame + 1) & 0x03;
	ld	a, -4 (ix)
	inc	a
	and	a, #0x03
	ld	-4 (ix), a
;game_sprites.c:65: sprites[i] = local;
	push	bc
	ld	hl, #2
	add	hl, sp
	ld	bc, #0x0008
	ldir
	pop	bc
;game_sprites.c:59: for (i = 0; i < sprite_count; i++) {
	inc	c
	jr	00106$
00108$:
;game_sprites.c:67: }
	ld	sp, ix
	pop	ix
	ret
;game_sprites.c:69: unsigned int sprite_hit(unsigned char a, unsigned char b) {
;	---------------------------------
; Function sprite_hit
; ---------------------------------
_sprite_hit::
	push	ix
	ld	ix,#0
	add	ix,sp
	push	af
	ld	c, a
	ld	e, l
;game_sprites.c:70: int ddx = (int)sprites[a].x - sprites[b].x;
	ld	-2 (ix), c
	ld	-1 (ix), #0x00
	pop	hl
	push	hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ld	bc, #_sprites
	add	hl, bc
	ld	c, (hl)
	ld	b, #0x00
	ld	d, b
	ex	de, hl
	add	hl, hl
	add	hl, hl
	add	hl, hl
	ex	de, hl
	ld	iy, #_sprites
	add	iy, de
	ld	e, 0 (iy)
;game_sprites.c:71: int ddy = (int)sprites[a].y - sprites[b].y;
	inc	hl
	ld	d, #0x00
	ld	a, c
	sub	a, e
	ld	e, a
	ld	a, b
	sbc	a, d
	ld	d, a
	ld	c, (hl)
	ld	b, #0x00
	ld	l, 1 (iy)
;	spillPairReg hl
	ld	h, #0x00
;	spillPairReg hl
;	spillPairReg hl
	ld	a, c
	sub	a, l
	ld	c, a
	ld	a, b
	sbc	a, h
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
;game_sprites.c:72: if (ddx < 0) ddx = -ddx;
	bit	7, d
	jr	Z, 00102$
	xor	a, a
	sub	a, e
	ld	e, a
	sbc	a, a
	sub	a, d
	ld	d, a
00102$:
;game_sprites.c:73: if (ddy < 0) ddy = -ddy;
	bit	7, l
	jr	Z, 00104$
	xor	a, a
	sub	a, c
	ld	c, a
	sbc	a, a
	sub	a, l
	ld	l, a
;	spillPairReg hl
;	spillPairReg hl
00104$:
;game_sprites.c:74: return (ddx < 8 && ddy < 8) ? 0x100 | a : 0;
	ld	a, e
	sub	a, #0x08
	ld	a, d
	rla
	ccf
	rra
	sbc	a, #0x80
	jr	NC, 00107$
	ld	a, c
	sub	a, #0x08
	ld	a, l
	rla
	ccf
	rra
	sbc	a, #0x80
	jr	NC, 00107$
	pop	de
	push	de
	set	0, d
	jr	00108$
00107$:
	ld	de, #0x0000
00108$:
;game_sprites.c:75: }
	ld	sp, ix
	pop	ix
	ret
	.area _CODE
	.area _INITIALIZER
	.area _CABS (ABS)
