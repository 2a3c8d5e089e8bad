/* Levels: which packed map each level unpacks, how map characters become tiles, and the story
 * text that names them. */
#include "game.h"

unsigned char level_map[LEVEL1_MAP_SIZE];
unsigned char player_x, player_y;
unsigned char current_level = 0xFF; /* none yet */
char story[STORY_TXT_SIZE];

static const unsigned char *const packed[LEVEL_COUNT] = {LEVEL1_MAP, LEVEL2_MAP,
                                                         LEVEL3_MAP};

/* Map characters and the tiles that show them; anything else is empty. The player stands on
 * floor and is drawn as a sprite. */
static const char chars[] = {'.', '#', '*', '~', '@'};
static const unsigned char tile_of_char[] = {TILE_FLOOR, TILE_WALL, TILE_GEM, TILE_WATER,
                                             TILE_FLOOR};

/* Loop counters in static memory, faster on the Z80 than on the stack; draw.c has its own. */
static unsigned char x, y;

static unsigned char tile_of(char c) {
  unsigned char i;
  for (i = 0; i < sizeof chars; i++) {
    if (chars[i] == c) return tile_of_char[i];
  }
  return TILE_EMPTY;
}

void level_load(unsigned char n) {
  current_level = n;
  brev_unpack_fwd_fast(packed[n], level_map);
}

/* Draws the map, finds the player and returns the number of gems on the map. */
unsigned char level_draw(void) {
  const unsigned char *cell = level_map;
  unsigned char gems = 0;
  for (y = 0; y < MAP_H; y++) {
    for (x = 0; x < MAP_W; x++) {
      const char c = (char)*cell++;
      if (c == '*') gems++;
      if (c == '@') {
        player_x = x;
        player_y = y;
      }
      draw_tile(x, y, tile_of(c));
    }
    cell++; /* the newline */
  }
  draw_sprite(player_x, player_y, TILE_PLAYER);
  return gems;
}

const char *story_line(unsigned char n) {
  const char *p = story;
  while (n != 0) {
    if (*p++ == '\n') n--;
  }
  return p;
}
