/* The program's entry and its output: every result goes out through one port. */
#include "program.h"

__sfr __at(0x98) out_port;

/* text.c has a static of the same name: each module must keep its own. */
static unsigned char count;
static unsigned char mix(unsigned char value) { return (unsigned char)(value ^ 0xA5); }

unsigned int emitted = 0;
unsigned char checksum = 0x5A;
/* A variable that starts out pointing at a string: its initial value is the string's address. */
const char *motto = "motto: (iy) $ff 0x10 #2";
const char banner[] = "main: R&D #1 $5 0x41 (ix) a,b <x> c:d; e.f \"iy\" / 256";

void emit(unsigned char value) {
  out_port = value;
  checksum = (unsigned char)((checksum << 1 | checksum >> 7) ^ value);
  ++count;
  ++emitted;
}

void emit_word(unsigned int value) {
  emit((unsigned char)value);
  emit((unsigned char)(value >> 8));
}

void emit_long(unsigned long value) {
  emit_word((unsigned int)value);
  emit_word((unsigned int)(value >> 16));
}

void emit_text(const char *text) {
  while (*text) emit((unsigned char)*text++);
}

void section(char tag) {
  emit('[');
  emit((unsigned char)tag);
}

extern unsigned char fixed[FIXED_SIZE];

/* The fixed array as text.c left it, through its exported name. */
static void fixed_back(void) {
  unsigned char i;
  unsigned int sum = 0;
  for (i = 0; i < FIXED_SIZE; ++i) sum = sum * 5 + fixed[i];
  emit_word(sum);
}

int scale(int value) { return value * 3 - 1; }

int main(void) {
  emit_text(banner);
  section('A');
  arith_run();
  section('T');
  text_run();
  section('S');
  shapes_run();
  section('Z');
  fixed_back();
  emit(count);
  emit(mix(count));
  emit_word(emitted);
  emit_text(motto);
  emit(checksum);
  return 0;
}
