/* Multiplication, division and modulo on every integer type, with operands at the edges of
 * each range, and shifts of long by every count: each of them a call of SDCC's support
 * routines or inline code that carries between bytes. */
#include "program.h"

/* main.c and text.c have a static of the same name. */
static unsigned char count = 7;

signed char schars[] = {-128, -127, -13, -1, 0, 1, 5, 127};
unsigned char uchars[] = {0, 1, 3, 16, 100, 128, 200, 255};
const signed char sdivisors[] = {-128, -7, -1, 1, 3, 127};
const unsigned char udivisors[] = {1, 2, 7, 16, 128, 255};

int ints[] = {-32767, -1000, -7, -1, 0, 1, 255, 256, 1000, 32767};
unsigned int uints[] = {0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
const int idivisors[] = {-32768, -256, -3, -1, 1, 7, 256, 32767};
const unsigned int udivisors16[] = {1, 3, 255, 256, 0x8000, 0xFFFF};

long longs[] = {-2147483647L, -65536L, -65535L, -100000L, -1L, 0L, 1L, 65535L, 65536L,
                2147483647L};
unsigned long ulongs[] = {0UL, 1UL, 0xFFFFUL, 0x10000UL, 0x7FFFFFFFUL, 0x80000000UL,
                          0xFFFFFFFFUL};
const long ldivisors[] = {-65536L, -10L, -1L, 3L, 65535L, 0x7FFFFFFFL};
const unsigned long uldivisors[] = {1UL, 10UL, 0xFFFFUL, 0x10000UL, 0x80000000UL};

#define COUNT(table) (sizeof(table) / sizeof(table[0]))

static void chars(void) {
  unsigned char i, j;
  for (i = 0; i < COUNT(schars); ++i) {
    for (j = 0; j < COUNT(sdivisors); ++j) {
      signed char a = schars[i], b = sdivisors[j];
      signed char q = a / b, r = a % b;
      emit((unsigned char)q);
      emit((unsigned char)r);
      emit_word((unsigned int)(a * b));
    }
  }
  for (i = 0; i < COUNT(uchars); ++i) {
    for (j = 0; j < COUNT(udivisors); ++j) {
      unsigned char a = uchars[i], b = udivisors[j];
      unsigned char q = a / b, r = a % b, p = a * b;
      emit(q);
      emit(r);
      emit(p);
      emit_word((unsigned int)(a * b));
    }
  }
}

static void ints16(void) {
  unsigned char i, j;
  for (i = 0; i < COUNT(ints); ++i) {
    for (j = 0; j < COUNT(idivisors); ++j) {
      int a = ints[i], b = idivisors[j];
      emit_word((unsigned int)(a / b));
      emit_word((unsigned int)(a % b));
      emit_word((unsigned int)a * (unsigned int)b);
    }
  }
  for (i = 0; i < COUNT(uints); ++i) {
    for (j = 0; j < COUNT(udivisors16); ++j) {
      unsigned int a = uints[i], b = udivisors16[j];
      emit_word(a / b);
      emit_word(a % b);
      emit_word(a * b);
    }
  }
}

static void longs32(void) {
  unsigned char i, j;
  for (i = 0; i < COUNT(longs); ++i) {
    for (j = 0; j < COUNT(ldivisors); ++j) {
      long a = longs[i], b = ldivisors[j];
      emit_long((unsigned long)(a / b));
      emit_long((unsigned long)(a % b));
      emit_long((unsigned long)a * (unsigned long)b);
    }
  }
  for (i = 0; i < COUNT(ulongs); ++i) {
    for (j = 0; j < COUNT(uldivisors); ++j) {
      unsigned long a = ulongs[i], b = uldivisors[j];
      emit_long(a / b);
      emit_long(a % b);
      emit_long(a * b);
    }
  }
}

/* Mixed widths, where SDCC picks routines of their own (char by int, int by long). */
static void mixed(void) {
  signed char c = schars[2];      /* -13 */
  unsigned char u = uchars[6];    /* 200 */
  int i = ints[8];                /* 1000 */
  long l = longs[3];              /* -100000 */
  emit_word((unsigned int)(c * i));
  emit_word((unsigned int)(u * c));
  emit_word((unsigned int)(i / c));
  emit_word((unsigned int)(i % u));
  emit_long((unsigned long)(l * i));
  emit_long((unsigned long)(l / c));
  emit_long((unsigned long)(l % i));
  emit_long((unsigned long)((long)i * (long)i * (long)u));
}

static void shifts(void) {
  long s = longs[0] - 1 + 0x07654322L;   /* 0x87654321 */
  unsigned long u = 0x87654321UL;
  unsigned char n;
  /* By constants: SDCC writes each as inline code of its own. */
  emit_long((unsigned long)(s >> 1));
  emit_long((unsigned long)(s >> 8));
  emit_long((unsigned long)(s >> 15));
  emit_long((unsigned long)(s >> 16));
  emit_long((unsigned long)(s >> 24));
  emit_long((unsigned long)(s >> 31));
  emit_long(u >> 7);
  emit_long(u >> 17);
  emit_long(u << 1);
  emit_long(u << 9);
  emit_long(u << 16);
  emit_long(u << 31);
  /* By a count known only at run time. */
  for (n = 1; n < 32; ++n) {
    emit_long((unsigned long)(s >> n));
    emit_long(u >> n);
    emit_long(u << n);
    emit_long((unsigned long)s << n);
  }
  ++count;
}

void arith_run(void) {
  chars();
  ints16();
  longs32();
  mixed();
  shifts();
  emit(count);
}
