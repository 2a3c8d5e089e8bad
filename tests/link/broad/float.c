// float: the library's arithmetic, conversions both ways and comparisons.
#include "row.h"

int main(void) {
  volatile float a = 3.25f, b = -0.125f;
  volatile long n = 100000;
  float c = a * b + a / 7.0f - b;
  float d = (float)n / 3.0f;
  PUT32((unsigned long)(long)(c * 1000.0f));
  PUT32((unsigned long)(long)d);
  PUT16((unsigned int)(int)(a * a * a));
  PUT(a > b);
  PUT(c < 0.0f);
  union {
    float f;
    unsigned long u;
  } bits;
  bits.f = d;
  PUT32(bits.u);
  return 0;
}
