// __banked functions in a module of their own, called through SDCC's __sdcc_bcall with the
// program's set_bank and get_bank in C (naked, reached by their assembler names).
#include "row.h"

unsigned char current_bank;
unsigned char switches;

void set_bank_c(void) __naked {
  __asm
set_bank::
	ld	(_current_bank), a
	push	hl
	ld	hl, #_switches
	inc	(hl)
	pop	hl
	ret
get_bank::
	ld	a, (_current_bank)
	ret
  __endasm;
}

long scaled(long v, unsigned char by) __banked;
unsigned char which(void) __banked;

int main(void) {
  current_bank = 3;
  PUT32((unsigned long)scaled(100000L, 3));
  PUT(which());
  PUT(current_bank);
  PUT(switches);
  return 0;
}
