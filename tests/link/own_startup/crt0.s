;; The link test program's own start-up, in sdasz80's syntax as SDCC's crt0.s is written: the
;; reset vector at 0, the vector of an IM 1 interrupt at 0x38, the set-up at 0x100; the order of
;; the areas declared here, as SDCC's linker takes it from the first module.
	.module crt0
	.globl	_main
	.globl	clear_ram

	.area	_HEADER (ABS)
	.org	0
	jp	init

	;; The data's set-up sits where an IM 1 interrupt would go, reached by RST 0x38: a vector
	;; placed anywhere else leaves the variables unset, which the program's output shows.
	.org	0x38
	jp	gsinit

	.org	0x100
init:
	ld	sp, #0x0000
	rst	0x38
	call	_main
	halt

	.area	_HOME
	.area	_CODE
	.area	_INITIALIZER
	.area	_GSINIT
	.area	_GSFINAL
	.area	_DATA
	.area	_INITIALIZED
	.area	_BSEG
	.area	_BSS
	.area	_HEAP

	.area	_GSINIT
gsinit::
	ld	hl, #s__DATA
	ld	bc, #l__DATA
	call	clear_ram
	ld	bc, #l__INITIALIZER
	ld	a, b
	or	a, c
	jr	Z, 1$
	ld	de, #s__INITIALIZED
	ld	hl, #s__INITIALIZER
	ldir
1$:
	.area	_GSFINAL
	ret
