// Inline assembler as people write it for sdasz80: the accumulator left implicit, registers in
// capitals, an index operand without a blank, .blkb, a label and an instruction on one line.
#include "row.h"

unsigned char scratch[4];

// (a + e + d + carry - (hl) - l - carry) for a = 0x50, e = 0x21, d = 0x80 and l = 0x10 (the add
// sets no carry); the result goes to scratch[1] through IY and back through IX.
unsigned char forms(void) __naked {
  __asm
	ld	A,#0x50
	ld	E,#0x21
	ld	D,#0x80
	add	e
	adc	d
	ld	hl,#_scratch
	ld	(hl),#3
	sub	(hl)
	ld	L,#0x10
	scf
	sbc	l
	push	IY
	ld	iy,#_scratch
	ld	1(IY),A
	pop	IY
	push	ix
	ld	ix,#_scratch
loop:	dec	1(ix)
	ld	A,1(IX)
	cp	#0xF0
	jr	NC,loop
	pop	ix
	ld	hl,#table
	add	a,(hl)
	SUB	A,#3
	XOR	A,(HL)
	ld	l,a
	ret
table:	.db	5
	.blkb	2
	.db	6
  __endasm;
}

int main(void) {
  PUT(forms());
  PUT(scratch[1]);
  PUT(scratch[0]);
  return 0;
}
