// __critical blocks and functions, an __interrupt handler called as a routine would be, and
// __naked functions of inline assembler with SDCC's calling convention.
#include "row.h"

static volatile unsigned char ticks;

void tick(void) __interrupt(1) { ticks++; }

static unsigned char guarded(unsigned char v) __critical { return (unsigned char)(v + ticks); }

unsigned char twice(unsigned char v) __naked {
  (void)v;
  __asm
	add	a, a
	ret
  __endasm;
}

int main(void) {
  unsigned char i;
  for (i = 0; i < 3; i++) {
    __critical { ticks += 2; }
  }
  PUT(guarded(10));
  PUT(twice(21));
  __asm
	call	_tick
  __endasm;
  PUT(ticks);
  return 0;
}
