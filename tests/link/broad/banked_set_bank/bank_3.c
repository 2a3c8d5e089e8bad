// Functions of a bank, reached through banked calls.
long scaled(long v, unsigned char by) __banked { return v * by + 1; }
unsigned char which(void) __banked { return 'w'; }
