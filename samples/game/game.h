/* What the modules of the sample game share: the assets' figures (include files that brev
 * --figures writes at build time), the variables of vars.c and the functions of each module. */
#ifndef GAME_H
#define GAME_H

#include "brev_unpack.h"
#include "level1.map.brev.h"
#include "story.txt.brev.h"
#include "tiles.bin.brev.h"
#include "title.scr.brev.h"

#define LEVEL_COUNT 3
#define MAP_W 32
#define MAP_H 24
#define MAP_STRIDE (MAP_W + 1) /* every row of a map ends in a newline */

#define TILE_EMPTY 0
#define TILE_FLOOR 1
#define TILE_WALL 2
#define TILE_GEM 3
#define TILE_PLAYER 4
#define TILE_WATER 5

/* The packed assets, placed by game.asm. The title screen's packed bytes lie inside the screen
 * itself, TITLE_SCR_SAFE_DISTANCE bytes from its start. */
extern const unsigned char level1_packed[], level2_packed[], level3_packed[];
extern const unsigned char tiles_packed[], story_packed[];
extern unsigned char screen[TITLE_SCR_SIZE];

/* vars.c */
extern unsigned char level_map[LEVEL1_MAP_SIZE];
extern unsigned char tiles[TILES_BIN_SIZE];
extern char story[STORY_TXT_SIZE];
extern char text_layer[MAP_W * MAP_H];
extern unsigned char player_x, player_y;
extern unsigned int gems_found;
extern unsigned char lives;
extern unsigned char border_colour;

/* draw.c */
void draw_tile(unsigned char x, unsigned char y, unsigned char tile);
void draw_sprite(unsigned char x, unsigned char y, unsigned char tile);
void put_text(unsigned char x, unsigned char y, const char *text);

/* level.c */
void level_load(unsigned char n);
unsigned char level_draw(void);
const char *story_line(unsigned char n);

/* crt0.asm: the one port write of the game, kept in assembler (see README) */
void set_border(unsigned char colour) __sdcccall(1);

#endif
