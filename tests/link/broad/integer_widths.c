// Division, remainder, multiplication and shifts of every integer width, signed and unsigned,
// through the library's routines, with C's promotions.
#include "row.h"

int main(void) {
  volatile signed char sc = -100;
  volatile unsigned char uc = 201;
  volatile int si = -31000;
  volatile unsigned int ui = 60001u;
  volatile long sl = -2000000000L;
  volatile unsigned long ul = 4000000001UL;
  volatile unsigned char by = 7;
  PUT(sc / 7);
  PUT(sc % 7);
  PUT(uc / by);
  PUT(uc % by);
  PUT((unsigned char)(sc * uc));
  PUT16(si / 77);
  PUT16(si % 77);
  PUT16(ui / 333);
  PUT16(ui % 333);
  PUT16((unsigned int)(si * by));
  PUT16(ui >> by);
  PUT16((unsigned int)(si >> by));
  PUT32((unsigned long)(sl / 12345));
  PUT32((unsigned long)(sl % 12345));
  PUT32(ul / 54321UL);
  PUT32(ul % 54321UL);
  PUT32((unsigned long)(sl * 3));
  PUT32(ul << (by + 9));
  PUT32((unsigned long)(sl >> (by + 9)));
  PUT(uc + sc > 0);
  PUT(ui > (unsigned int)si);
  return 0;
}
