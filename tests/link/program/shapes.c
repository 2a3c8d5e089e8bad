/* Structures copied whole, calls through function pointers, a dense switch and a float. */
#include "program.h"

/* Written out field by field in emit_sprite, so padding that a host compiler adds never reaches
   the output. */
struct sprite {
  int x, y;
  unsigned char frame;
  char tag[5];
  long score;
};

struct sprite player = {-5, 300, 2, "P1&", 123456L};
struct sprite enemies[3];
unsigned char moves = 1;
float ratio = 1.5f;

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
static int quo(int a, int b) { return a / b; }

static int halve(int a) { return a / 2; }

typedef int (*binary)(int, int);
const binary operations[] = {add, sub, mul, quo};
int (*scaler)(int) = scale;

/* Dense cases from 0: SDCC dispatches them through a table of jumps. */
static int step(unsigned char direction, int value) {
  switch (direction) {
    case 0: return value + 1;
    case 1: return value - 1;
    case 2: return value << 2;
    case 3: return value >> 1;
    case 4: return -value;
    case 5: return value ^ 0x5555;
    case 6: return value * 10;
    case 7: return value / 10;
    case 8: return 0x1234;
    default: return 0;
  }
}

static void emit_sprite(const struct sprite *s) {
  unsigned char i;
  emit_word((unsigned int)s->x);
  emit_word((unsigned int)s->y);
  emit(s->frame);
  for (i = 0; i < sizeof s->tag; ++i) emit((unsigned char)s->tag[i]);
  emit_long((unsigned long)s->score);
}

static void move(struct sprite *s, int dx) {
  s->x += dx;
  s->frame++;
}

static void structs(void) {
  struct sprite copy;
  unsigned char i;
  /* The copy must come before player changes: it still shows x = -5 and tag "P1&", while player
     shows 99 and "Q1&". */
  copy = player;
  player.x = 99;
  player.tag[0] = 'Q';
  emit_sprite(&copy);
  emit_sprite(&player);
  for (i = 0; i < 3; ++i) {
    enemies[i] = copy;
    enemies[i].y += i;
    /* The scores become 123456, 246912 and 370368, the last two by a multiplication in long. */
    enemies[i].score *= i + 1;
  }
  enemies[1] = enemies[2];
  /* Changes only the copy: enemies[1] ends with x = -25 and frame 3, enemies[2] keeps -5 and 2. */
  move(&enemies[1], -20);
  for (i = 0; i < 3; ++i) emit_sprite(&enemies[i]);
}

static void pointers(void) {
  unsigned char i;
  int value = 1000;
  for (i = 0; i < sizeof operations / sizeof operations[0]; ++i) {
    /* Division truncates toward zero: quo gives -142 here and -76 on the next line. */
    emit_word((unsigned int)operations[i](value, -7));
    emit_word((unsigned int)operations[i](-value, 13));
  }
  emit_word((unsigned int)scaler(value));
  /* The same call site then reaches another function: first scale(1000) = 2999, then halve(-1000)
     = -500. */
  if (operations[0] == add) scaler = halve;
  emit_word((unsigned int)scaler(-value));
}

static void jumps(void) {
  unsigned char d;
  int value = 77;
  /* Runs past the last case, so 9 and 10 take the default and each emit 0 + moves = 1. */
  for (d = 0; d < 11; ++d) {
    value = step(d, value) + moves;
    emit_word((unsigned int)value);
  }
  moves += 2;
}

static void floats(void) {
  float f = (float)player.x;   /* 99 */
  float g = f * ratio + 0.25f;
  emit_word((unsigned int)(int)g);               /* 148 */
  emit_word((unsigned int)(int)(g * 100.0f));    /* 14875 */
  emit_word((unsigned int)(int)(-g / 3.0f));     /* -49 */
  emit(g > f);
  /* 148.75 * 148.75 * 10 is 221265.625, too large for a 16-bit int, so it is cut to 221265 through
     long. */
  emit_long((unsigned long)(long)(g * g * 10.0f));
}

/* structs must run before floats, which needs player.x = 99. The parts leave player, scaler and
   moves changed, so a second call would write different bytes. */
void shapes_run(void) {
  structs();
  pointers();
  jumps();
  floats();
  emit(moves);
}
