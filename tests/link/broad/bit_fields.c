// Bit-fields: packing, sign, the widths at a word's edge, and read-modify-write through a pointer.
#include "row.h"

struct flags {
  unsigned int a : 3;
  signed int b : 5;
  unsigned int c : 7;
  unsigned int d : 1;
  unsigned char e : 4;
};

static struct flags f = {5, -3, 100, 1, 9};

static void bump(struct flags *p) {
  p->a += 4;
  p->b -= 14;
  p->c ^= 0x55;
  p->d = !p->d;
  p->e++;
}

int main(void) {
  PUT(sizeof f);
  PUT(f.a);
  PUT(f.b);
  PUT(f.c);
  bump(&f);
  PUT(f.a);
  PUT(f.b);
  PUT(f.c);
  PUT(f.d);
  PUT(f.e);
  PUT16(*(unsigned int *)&f);
  return 0;
}
