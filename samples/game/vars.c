/* Every variable of the game, and nothing else. The translated modules keep no segments, so a
 * module's variables sit in the middle of its code; gathering them here lets game.asm place them
 * in one range after everything else, which the start-up clears, and lets the start-up copy the
 * initial values of the initialised ones, which SDCC keeps in the initialiser block at the end
 * of this module. */
#include "game.h"

unsigned char level_map[LEVEL1_MAP_SIZE];
unsigned char tiles[TILES_BIN_SIZE];
char story[STORY_TXT_SIZE];
char text_layer[MAP_W * MAP_H];
unsigned char player_x, player_y;
unsigned int gems_found;

/* Initialised: keep them together here, the first one named in game.asm. */
unsigned char lives = 3;
unsigned char border_colour = 1;
