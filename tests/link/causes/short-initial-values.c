// row: expect: 01 03 07 00
// SDCC 4.2.0 writes initial values for only the first member of each element of an array of
// structs that starts with a zero-width bit-field; its linker copies the values it has, in order,
// so the bytes of a variable that follows land in the array. The same bytes from both builds.
#include "row.h"

struct s {
  unsigned int : 0;
  unsigned char c;
  unsigned char d;
} arr[2] = {{1, 2}, {3, 4}};
unsigned char after = 7;
unsigned char cleared;

int main(void) {
  PUT(arr[0].c);
  PUT(arr[0].d);
  PUT(arr[1].c);
  PUT(cleared);
  return 0;
}
