/* Levels: which packed map each level unpacks, how map characters become tiles, and the story
 * text that names them. */
#include "game.h"

static const unsigned char *const level_packed[LEVEL_COUNT] = {level1_packed, level2_packed,
                                                               level3_packed};

/* Map characters and the tiles that show them; anything else is empty. The player stands on
 * floor and is drawn as a sprite. */
static const char level_chars[] = {'.', '#', '*', '~', '@'};
static const unsigned char level_tiles[] = {TILE_FLOOR, TILE_WALL, TILE_GEM, TILE_WATER,
                                            TILE_FLOOR};

static unsigned char level_tile_of(char c) {
  unsigned char i;
  for (i = 0; i < sizeof level_chars; i++) {
    if (level_chars[i] == c) return level_tiles[i];
  }
  return TILE_EMPTY;
}

void level_load(unsigned char n) {
  brev_unpack_fwd_fast(level_packed[n], level_map);
}

/* Draws the map, finds the player and returns the number of gems on the map. */
unsigned char level_draw(void) {
  const unsigned char *cell = level_map;
  unsigned char x, y, gems = 0;
  for (y = 0; y < MAP_H; y++) {
    for (x = 0; x < MAP_W; x++) {
      const char c = (char)*cell++;
      if (c == '*') gems++;
      if (c == '@') {
        player_x = x;
        player_y = y;
      }
      draw_tile(x, y, level_tile_of(c));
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
