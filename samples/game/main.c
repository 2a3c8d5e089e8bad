/* The sample game: shows the title screen, then plays the levels one after the other. Every
 * asset is unpacked with a brev depacker at the moment it is needed. Returns the number of gems
 * found, which the start-up keeps for whoever runs the game. */
#include "game.h"

int main(void) {
  unsigned char n;
  char lives_text[2];

  set_border(border_colour);
  /* The title screen unpacks over its own packed bytes, which start at the safe distance. */
  brev_unpack_fwd_small(screen + TITLE_SCR_SAFE_DISTANCE, screen);
  /* Tiles and story were packed back to front: the depackers start from their last bytes. */
  brev_unpack_bwd_fast(tiles_packed + TILES_BIN_PACKED_SIZE - 1, tiles + TILES_BIN_SIZE - 1);
  brev_unpack_bwd_small(story_packed + STORY_TXT_PACKED_SIZE - 1, story + STORY_TXT_SIZE - 1);
  put_text(10, 12, story_line(0));

  for (n = 0; n < LEVEL_COUNT; n++) {
    set_border(border_colour + n + 1);
    level_load(n);
    put_text(0, 0, story_line(n + 1));
    gems_found += level_draw();
    lives_text[0] = (char)('0' + lives);
    lives_text[1] = 0;
    put_text(31, 0, lives_text);
  }
  put_text(0, 23, story_line(LEVEL_COUNT + 1));
  return (int)gems_found;
}
