// Recursion deep enough to use the stack in earnest, through a function pointer too.
#include "row.h"

static unsigned int fib(unsigned char n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static unsigned long fact(unsigned char n) { return n ? n * fact(n - 1) : 1; }

static unsigned char ackermann(unsigned char m, unsigned char n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

static unsigned int (*volatile pick)(unsigned char) = fib;

int main(void) {
  PUT16(pick(15));
  PUT32(fact(12));
  PUT(ackermann(2, 3));
  return 0;
}
