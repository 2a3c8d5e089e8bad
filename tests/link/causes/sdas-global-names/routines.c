/* Defines a routine returning 0x2A in A and an equate, with no compiler-made entry or exit code. */
void routines(void) __naked {
  __asm
_answer::
	ld	a, #0x2A
	ret
	_magic == 0x1234
  __endasm;
}
