;; A hand-written routine in sdasz80's syntax, which the start-up calls.
	.module clear_ram

	.area	_CODE
;; Clears BC bytes from HL, none when BC is 0. Changes AF, BC, DE, HL.
clear_ram::
	ld	a, b
	or	a, c
	ret	Z
	ld	(hl), #0x00
	dec	bc
	ld	a, b
	or	a, c
	ret	Z
	ld	e, l
	ld	d, h
	inc	de
	ldir
	ret
