// row: expect: 02 03 05 06 34 12
// __at on a const table and on an initialised variable: SDCC places the table at its address
// in the binary, and the variable's address is given its value by the start-up code.
#include "row.h"

const unsigned char __at(0xA000) table[] = {1, 2, 3};
unsigned char __at(0xA010) level = 5;
const unsigned int __at(0xA020) word = 0x1234;

int main(void) {
  PUT(table[1]);
  PUT(*(const unsigned char *)0xA002);
  PUT(level);
  level++;
  PUT(*(unsigned char *)0xA010);
  PUT16(word);
  return 0;
}
