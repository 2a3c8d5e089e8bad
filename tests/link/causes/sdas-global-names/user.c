/* Uses the address of magic as the number itself; the array is never read. */
extern const unsigned char magic[];

unsigned int magic_value(void) { return (unsigned int)magic; }
