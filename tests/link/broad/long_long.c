// 64-bit arithmetic: the library's multiplication, division, shifts and comparisons.
#include "row.h"

static void put64(unsigned long long v) {
  PUT32((unsigned long)v);
  PUT32((unsigned long)(v >> 32));
}

int main(void) {
  volatile unsigned long long a = 0x0123456789ABCDEFull;
  volatile long long b = -1234567890123ll;
  put64(a * 3);
  put64(a / 1000);
  put64(a % 977);
  put64((unsigned long long)(b / 7));
  // The remainder takes the dividend's sign: it is -1 here, so both halves are all ones.
  put64((unsigned long long)(b % 7));
  put64(a << 13);
  put64(a >> 29);
  put64((unsigned long long)(b >> 3));
  // The cast turns the negative b into a value near 2^64, so this gives 0.
  PUT(a > (unsigned long long)b);
  PUT(b < 0);
  return 0;
}
