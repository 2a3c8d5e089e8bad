// Structs: SDCC 4.2.0 passes and returns none by value, so through pointers, by assignment (a
// copy of the whole), nested, in arrays, and with a function pointer member.
#include "row.h"

struct point {
  int x, y;
};
struct box {
  struct point low, high;
  unsigned char tag;
  unsigned char (*name)(void);
};

static unsigned char box_name(void) { return 'B'; }

static void add(struct point *r, const struct point *a, const struct point *b) {
  r->x = a->x + b->x;
  r->y = a->y + b->y;
}

static void grow(struct box *b, int by) {
  struct point step;
  step.x = step.y = by;
  b->low.x -= by;
  b->low.y -= by;
  add(&b->high, &b->high, &step);
  b->tag++;
}

static struct box boxes[3] = {{{10, 20}, {30, 40}, 'a', box_name}, {{1, 2}, {3, 4}, 'b', 0}};

int main(void) {
  struct box c;
  c = boxes[0];
  grow(&c, 7);
  boxes[2] = c;
  PUT16(boxes[2].low.x);
  PUT16(boxes[2].low.y);
  PUT16(boxes[2].high.x);
  PUT16(boxes[2].high.y);
  PUT(boxes[2].tag);
  PUT(boxes[2].name());
  PUT(boxes[0].tag);
  PUT(sizeof(struct box));
  return 0;
}
