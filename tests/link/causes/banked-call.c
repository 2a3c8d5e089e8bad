// A call to a __banked function through SDCC's __sdcc_bcall, with the program's get_bank and
// set_bank written as sdas labels that are global by their double colon alone.
#include "row.h"

unsigned char bank_now;
unsigned char banks_set;

int bonus(int x) __banked { return x + bank_now; }

void banking(void) __naked {
  __asm
set_bank::
	ld	(_bank_now),a
	push	hl
	ld	hl,#_banks_set
	inc	(hl)
	pop	hl
	ret
get_bank::
	ld	a,(_bank_now)
	ret
  __endasm;
}

int main(void) {
  bank_now = 9;
  PUT16(bonus(0x100));
  PUT(bank_now);
  PUT(banks_set);
  return 0;
}
