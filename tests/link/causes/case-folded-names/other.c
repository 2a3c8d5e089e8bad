/* Supplies accept, which adds ACCEPT: 3 gives 0x43. other returns COUNT before raising it. */
unsigned char ACCEPT = 0x40;
const unsigned char SPRITE[3] = {1, 2, 3};
static unsigned char COUNT = 5;

unsigned char accept(unsigned char x) { return (unsigned char)(x + ACCEPT); }
unsigned char other(void) { return COUNT++; }
