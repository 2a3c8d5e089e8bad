/* The link test program: four modules that write every result they compute to one output
 * port, a byte at a time, so that a wrong computation shows as a wrong byte of the output. */
#ifndef PROGRAM_H
#define PROGRAM_H

void emit(unsigned char value);
void emit_word(unsigned int value);
void emit_long(unsigned long value);
void emit_text(const char *text);
/* Opens a part of the output with a letter, so that a difference in the output can be traced
 * back to the part that wrote it. */
void section(char tag);

void arith_run(void);
void text_run(void);
void shapes_run(void);

/* The array that text.c places at a fixed address, read back by main.c. */
#ifndef FIXED_ADDRESS
#define FIXED_ADDRESS 0x6000
#endif
#define FIXED_SIZE 32

/* Defined in main.c and called through a pointer from shapes.c. */
int scale(int value);

#endif
