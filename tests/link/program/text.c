/* string.h on strings that hold every character an assembler translation could rewrite, and
 * an array at a fixed address, written here and read back. */
#include <string.h>

#include "program.h"

/* main.c and arith.c have a static of the same name. */
static unsigned char count = 100;
static unsigned char mix(unsigned char value) { return (unsigned char)(value + 0x11); }

/* A buffer at a fixed address that no build places anything at. */
__at(FIXED_ADDRESS) unsigned char fixed[FIXED_SIZE];

char name[24] = "R&D";
const char *const words[] = {
  "#1 $5", "0x41 (ix)", "a,b <x>", "c:d; e.f", "\"iy\" / 256", "ld a,(iy+2)",
  "x::y .db .dw .ds .ascii .byte .area .globl .module .optsdcc _str_0 #<(a) #>(b) #(c) 9$:",
  "; Function f", "IF NOT DEFINED Z", "xor\ta,b or\ta,c and\ta,d cp\ta,e sub\ta,f", "",
};
const char tail[] = " & # $ 0x ( ) , < > : ; . ix iy / 256";

/* The sign of a comparison: C fixes nothing but the sign. */
static unsigned char sign(int value) {
  if (value < 0) return 0xFF;
  return value > 0 ? 1 : 0;
}

static void strings(void) {
  char work[64];
  unsigned char i;
  const char *found;

  for (i = 0; i < sizeof words / sizeof words[0]; ++i) {
    emit((unsigned char)strlen(words[i]));
    emit_text(words[i]);
  }
  strcpy(work, name);
  for (i = 0; i < 4; ++i) strcat(work, words[i]);
  emit((unsigned char)strlen(work));
  emit_text(work);
  found = strchr(work, '$');
  emit((unsigned char)(found - work));
  found = strrchr(work, '(');
  emit((unsigned char)(found - work));
  emit(strchr(work, 'Q') == 0);
  emit(sign(strcmp(words[0], words[1])));
  emit(sign(strcmp(words[1], words[0])));
  emit(sign(strcmp(name, "R&D")));
  emit(sign(strcmp("abc", "abd")));
  emit(sign(strcmp("ab", "abc")));
  emit(sign(strcmp("\x80", "\x7F")));  /* compared as unsigned char */
  emit(sign(strncmp(work, "R&D#1 $5X", 8)));
  emit(sign(strncmp(work, "R&D#1 $5X", 9)));
  strncpy(work, tail, 10);
  work[10] = 0;
  emit_text(work);
  emit((unsigned char)strlen(tail));
  emit_text(tail);
}

/* Taken by address, the library's own routines run rather than the compiler's inline copies. */
typedef char *(*joiner)(char *, const char *);
const joiner joiners[] = {strcpy, strcat, strcat};
void *(*copier)(void *, const void *, size_t) = memcpy;
char *(*finder)(const char *, int) = strchr;

static void by_pointer(void) {
  char work[48];
  unsigned char i;
  for (i = 0; i < sizeof joiners / sizeof joiners[0]; ++i) joiners[i](work, words[i + 2]);
  emit_text(work);
  emit((unsigned char)(finder(work, ';') - work));
  emit(finder(work, '@') == 0);
  copier(work + 3, tail, 9);
  emit_text(work);
}

static void memory(void) {
  unsigned char block[40];
  unsigned char i, sum = 0;
  unsigned char length = (unsigned char)(count - 80); /* 20, not known to the compiler */

  memset(block, 0xC3, length);
  memset(block + length, 0x00, sizeof block - length);
  for (i = 0; i < sizeof block; ++i) sum = (unsigned char)(sum * 3 + block[i]);
  emit(sum);

  for (i = 0; i < sizeof fixed; ++i) fixed[i] = (unsigned char)(i * 7 + 1);
  memcpy(block, fixed, length);
  memmove(block + 2, block, length);   /* overlapping, forward */
  memmove(block, block + 5, length);   /* overlapping, backward */
  for (i = 0; i < sizeof block; ++i) emit(block[i]);
  emit(sign(memcmp(block, fixed, length)));
  emit(sign(memcmp(fixed + 5, fixed + 5, length)));
  emit(sign(memcmp(fixed, block, length)));

  /* Read the fixed array back through a plain pointer to its address. */
  {
    const unsigned char *at = (const unsigned char *)FIXED_ADDRESS;
    for (i = 0, sum = 0; i < sizeof fixed; ++i) sum ^= at[i];
    emit(sum);
    emit(at[31]);
  }
  count += 3;
}

void text_run(void) {
  strings();
  by_pointer();
  memory();
  emit(count);
  emit(mix(count));
}
