;--------------------------------------------------------
; File Created by SDCC : free open source ANSI-C Compiler
; Version 4.2.0 #13081 (Linux)
;--------------------------------------------------------
	.module game_input
	.optsdcc -mz80
	
;--------------------------------------------------------
; Public variables in this module
;--------------------------------------------------------
	.globl _input_target_address
	.globl _input_poll
	.globl _direction_of
	.globl _read_keys
	.globl _input_repeat
	.globl _input_state
	.globl _keyboard_row
;--------------------------------------------------------
; special function registers
;--------------------------------------------------------
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _DATA
_keyboard_row::
	.ds 10
_input_state::
	.ds 1
_input_repeat::
	.ds 1
;--------------------------------------------------------
; ram data
;--------------------------------------------------------
	.area _INITIALIZED
_input_target:
	.ds 2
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
;game_input.c:13: unsigned char read_keys(void) {
;	---------------------------------
; Function read_keys
; ---------------------------------
_read_keys::
;game_input.c:14: unsigned char keys = 0;
	ld	c, #0x00
;game_input.c:15: unsigned char row8 = keyboard_row[8];
	ld	hl, #_keyboard_row+8
	ld	b, (hl)
;game_input.c:16: unsigned char row9 = keyboard_row[9];
	ld	a, (#(_keyboard_row + 9) + 0)
;game_input.c:17: if (!(row9 & 0x01)) keys |= KEY_UP;
	bit	0, a
	jr	NZ, 00102$
	ld	c, #0x01
00102$:
;game_input.c:18: if (!(row9 & 0x02)) keys |= KEY_DOWN;
	bit	1, a
	jr	NZ, 00104$
	set	1, c
00104$:
;game_input.c:19: if (!(row9 & 0x04)) keys |= KEY_LEFT;
	bit	2, a
	jr	NZ, 00106$
	set	2, c
00106$:
;game_input.c:20: if (!(row9 & 0x08)) keys |= KEY_RIGHT;
	bit	3, a
	jr	NZ, 00108$
	set	3, c
00108$:
;game_input.c:21: if (!(row9 & 0x10) || !(row8 & 0x80)) keys |= KEY_FIRE;
	bit	4, a
	jr	Z, 00109$
	bit	7, b
	jr	NZ, 00110$
00109$:
	set	4, c
00110$:
;game_input.c:22: return keys;
	ld	a, c
;game_input.c:23: }
	ret
;game_input.c:25: int direction_of(unsigned char keys) {
;	---------------------------------
; Function direction_of
; ---------------------------------
_direction_of::
;game_input.c:26: switch (keys & 0x0F) {
	and	a, #0x0f
	ld	c, a
	ld	b, #0x00
	bit	7, b
	jr	NZ, 00110$
	ld	a, #0x0a
	cp	a, c
	ld	a, #0x00
	sbc	a, b
	jp	PO, 00124$
	xor	a, #0x80
00124$:
	jp	M, 00110$
	ld	b, #0x00
	ld	hl, #00125$
	add	hl, bc
	add	hl, bc
	add	hl, bc
	jp	(hl)
00125$:
	jp	00101$
	jp	00102$
	jp	00103$
	jp	00110$
	jp	00104$
	jp	00105$
	jp	00106$
	jp	00110$
	jp	00107$
	jp	00108$
	jp	00109$
;game_input.c:27: case 0: return 0;
00101$:
	ld	de, #0x0000
	ret
;game_input.c:28: case 1: return -32;
00102$:
	ld	de, #0xffe0
	ret
;game_input.c:29: case 2: return 32;
00103$:
	ld	de, #0x0020
	ret
;game_input.c:30: case 4: return -1;
00104$:
	ld	de, #0xffff
	ret
;game_input.c:31: case 5: return -33;
00105$:
	ld	de, #0xffdf
	ret
;game_input.c:32: case 6: return 31;
00106$:
	ld	de, #0x001f
	ret
;game_input.c:33: case 8: return 1;
00107$:
	ld	de, #0x0001
	ret
;game_input.c:34: case 9: return -31;
00108$:
	ld	de, #0xffe1
	ret
;game_input.c:35: case 10: return 33;
00109$:
	ld	de, #0x0021
	ret
;game_input.c:36: default: return 0x7F;
00110$:
	ld	de, #0x007f
;game_input.c:37: }
;game_input.c:38: }
	ret
;game_input.c:40: void input_poll(void) {
;	---------------------------------
; Function input_poll
; ---------------------------------
_input_poll::
	push	ix
	ld	ix,#0
	add	ix,sp
	push	af
	push	af
;game_input.c:43: for (i = 0; i < 3; i++) keys[i] = read_keys();
	ld	c, #0x00
00105$:
	ld	e, c
	ld	d, #0x00
	ld	hl, #0
	add	hl, sp
	add	hl, de
	push	hl
	push	bc
	call	_read_keys
	pop	bc
	pop	hl
	ld	(hl), a
	inc	c
	ld	a, c
	sub	a, #0x03
	jr	C, 00105$
;game_input.c:44: if (keys[0] == keys[1] && keys[1] == keys[2]) {
	ld	c, -4 (ix)
	ld	a, -3 (ix)
	ld	-1 (ix), a
	ld	a, c
	sub	a, -1 (ix)
	jr	NZ, 00107$
	ld	c, -2 (ix)
	ld	a, -1 (ix)
	sub	a, c
	jr	NZ, 00107$
;game_input.c:45: *input_target = keys[2];
	ld	hl, (_input_target)
	ld	(hl), c
;game_input.c:46: input_repeat = (keys[2] & KEY_FIRE) ? input_repeat + 1 : 0;
	bit	4, -2 (ix)
	jr	Z, 00109$
	ld	a, (_input_repeat+0)
	inc	a
	push	af
	rlca
	pop	af
	jr	00110$
00109$:
	xor	a, a
00110$:
	ld	(_input_repeat+0), a
00107$:
;game_input.c:48: }
	ld	sp, ix
	pop	ix
	ret
;game_input.c:50: void *input_target_address(void) { return &input_target; }
;	---------------------------------
; Function input_target_address
; ---------------------------------
_input_target_address::
	ld	de, #_input_target
	ret
	.area _CODE
	.area _INITIALIZER
__xinit__input_target:
	.dw _input_state
	.area _CABS (ABS)
