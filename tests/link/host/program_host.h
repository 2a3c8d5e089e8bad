/* Compiles the link test program for the host, so that its expected output is computed by a
 * compiler other than SDCC: included before each module (clang -include), it gives int and long
 * the widths they have on the Z80 and turns the Z80's port and fixed address into host memory.
 * Integer promotions still happen at the host's width, so the program stores every result
 * back into its own type before writing it, and the host build runs with -fwrapv. */
#ifndef PROGRAM_HOST_H
#define PROGRAM_HOST_H

#include <stddef.h>
#include <string.h>

/* Every write to the port is a call that hands out the next byte of the output. */
volatile unsigned char *host_port(void);
#define __sfr volatile unsigned char
#define __at(address)
#define out_port (*host_port())

extern unsigned char fixed[];
#define FIXED_ADDRESS fixed

/* After the system headers: SDCC's int is 16 bits wide and its long 32. */
#define int short
#define long _BitInt(32)
#define main program_main

#endif
