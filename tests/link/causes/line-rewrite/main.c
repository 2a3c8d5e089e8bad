// Lines that the line rewrite once broke, each in the form SDCC writes: a "0x" inside a name, a
// name holding "res" beside an index operand, a public name holding "_str_" called from another
// module, inline assembler's indented local label and ".", a banked port, UTF-8 in names.
#include "row.h"

__sfr __banked __at(0xFEFE) keyboard;

extern unsigned char café;
unsigned char results[4] = {1, 2, 3, 4};

void draw_str_at(unsigned char x);  // other.c
unsigned char lwr_0x80(unsigned x);  // other.c

unsigned char low_of_results(unsigned char i) {
  volatile unsigned char slots[20];
  unsigned char *r = results;
  slots[i] = 1;
  slots[5] = (unsigned char)(unsigned)r;
  return slots[5] - (unsigned char)(unsigned)results + slots[i];
}

unsigned char skip_two(void) __naked {
  __asm
    ld a, #3
    ld b, #2
1$:
    inc a
    djnz 1$
    jr .+4
    ld a, #0
    ret
  __endasm;
}

int main(void) {
  PUT(low_of_results(3));
  PUT(lwr_0x80(0x1C5));
  draw_str_at(7);
  PUT(skip_two());
  PUT(keyboard);
  PUT(café);
  return 0;
}
