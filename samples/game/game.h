/* What the modules of the sample game share: the assets' figures and packed bytes (files that
 * brev --figures --emit c writes at build time), the variables and the functions of each module. */
#ifndef GAME_H
#define GAME_H

#include "brev_unpack.h"
#include "level1.map.brev.h"
#include "level2.map.brev.h"
#include "level3.map.brev.h"
#include "story.txt.brev.h"
#include "tiles.bin.brev.h"
#include "title.scr.brev.h"

#define LEVEL_COUNT 3
#define MAP_W 32
#define MAP_H 24
#define SCREEN_BITMAP_SIZE 6144 /* the attributes follow: one byte per character cell */

#define TILE_EMPTY 0
#define TILE_FLOOR 1
#define TILE_WALL 2
#define TILE_GEM 3
#define TILE_PLAYER 4
#define TILE_WATER 5

/* main.c */
extern unsigned char lives;
extern unsigned int gems_found;

/* draw.c: the ZX Spectrum screen at 0x4000, bitmap then attributes */
extern unsigned char __at(0x4000) screen[TITLE_SCR_SIZE];
extern unsigned char tiles[TILES_BIN_SIZE];
extern char text_layer[MAP_W * MAP_H];
void set_border(unsigned char colour);
void draw_tile(unsigned char x, unsigned char y, unsigned char tile);
void draw_sprite(unsigned char x, unsigned char y, unsigned char tile);
void put_text(unsigned char x, unsigned char y, const char *text);
void put_number(unsigned char x, unsigned char y, unsigned long value);

/* level.c */
extern char story[STORY_TXT_SIZE];
void level_load(unsigned char n);
unsigned char level_draw(void);
const char *story_line(unsigned char n);

#endif
