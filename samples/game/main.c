/* The sample game: shows the title screen, then plays the levels one after the other. Every
 * asset is unpacked with a brev depacker at the moment it is needed. Returns the number of gems
 * found, which the start-up keeps for whoever runs the game. */
#include <string.h>

#include "game.h"

unsigned char lives = 3;
unsigned int gems_found;
static unsigned char border = 1; /* blue */
static unsigned long score;

int main(void) {
  unsigned char n;

  set_border(border);
  /* The title screen unpacks in place, over its own packed bytes: a loader puts them into the
   * screen at the safe distance from its start, and the depacker writes the screen over them. */
  memcpy(screen + TITLE_SCR_SAFE_DISTANCE, TITLE_SCR, TITLE_SCR_PACKED_SIZE);
  brev_unpack_fwd_small(screen + TITLE_SCR_SAFE_DISTANCE, screen);
  /* Tiles and story were packed back to front: the depackers start from their last bytes. */
  brev_unpack_bwd_fast(TILES_BIN + TILES_BIN_PACKED_SIZE - 1, tiles + TILES_BIN_SIZE - 1);
  brev_unpack_bwd_small(STORY_TXT + STORY_TXT_PACKED_SIZE - 1, story + STORY_TXT_SIZE - 1);
  put_text(10, 12, story_line(0));

  for (n = 0; n < LEVEL_COUNT; n++) {
    set_border(border + n + 1);
    level_load(n);
    put_text(0, 0, story_line(n + 1));
    gems_found += level_draw();
    /* Gems are worth more on every level; a life is worth a third of the gems so far. */
    score += (unsigned long)gems_found * (n + 1) * 250 + score / 3 * lives;
    put_number(28, 0, lives);
  }
  put_text(0, 23, story_line(LEVEL_COUNT + 1));
  put_number(22, 23, score);
  return (int)gems_found;
}
