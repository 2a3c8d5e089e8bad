// The calling conventions that SDCC offers beside its default: __sdcccall(0) (all on the stack),
// __z88dk_fastcall (one argument in registers), __z88dk_callee (the callee pops), __smallc
// (arguments pushed left to right), and calls between them through pointers.
#include "row.h"

static long old_style(long a, int b, char c) __sdcccall(0) { return a * b + c; }
static unsigned int fast(unsigned int v) __z88dk_fastcall { return v * 3 + 1; }
static long fast_long(long v) __z88dk_fastcall { return -v; }
static int callee(int a, int b, int c) __z88dk_callee { return a - b * c; }
static int small_c(int a, int b) __smallc { return a * 10 + b; }

static unsigned int (*fast_ptr)(unsigned int) __z88dk_fastcall = fast;

int main(void) {
  PUT32((unsigned long)old_style(70000L, -3, 5));
  PUT16(fast(1000));
  PUT32((unsigned long)fast_long(123456L));
  PUT16(callee(100, 7, 3));
  PUT16(small_c(4, 2));
  PUT16(fast_ptr(7));
  return 0;
}
