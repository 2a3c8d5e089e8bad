#!/usr/bin/env python3
"""Writes the sample game's generated assets into this folder: three level maps (text, 32 x 24
cells, one line per row), the tiles (8 x 8 pixels, one byte per pixel row) and the title screen
(a 6912-byte bitmap and attribute screen in the ZX Spectrum layout). Deterministic: run it again
and the files come out the same. story.txt is written by hand."""
import random

W, H = 32, 24


def level(seed, rooms, gems):
    rng = random.Random(seed)
    grid = [['.'] * W for _ in range(H)]
    for x in range(W):
        grid[0][x] = grid[H - 1][x] = '#'
    for y in range(H):
        grid[y][0] = grid[y][W - 1] = '#'
    for _ in range(rooms):
        x0, y0 = rng.randrange(2, W - 10), rng.randrange(2, H - 8)
        w, h = rng.randrange(5, 9), rng.randrange(4, 7)
        for x in range(x0, x0 + w):
            grid[y0][x] = grid[y0 + h][x] = '#'
        for y in range(y0, y0 + h + 1):
            grid[y][x0] = grid[y][x0 + w] = '#'
        grid[y0 + h][x0 + w // 2] = '.'  # a door
    for _ in range(rng.randrange(3, 6)):
        y = rng.randrange(2, H - 2)
        for x in range(rng.randrange(1, 10), rng.randrange(20, W - 1)):
            if grid[y][x] == '.':
                grid[y][x] = '~'
    free = [(x, y) for y in range(H) for x in range(W) if grid[y][x] == '.']
    rng.shuffle(free)
    for x, y in free[:gems]:
        grid[y][x] = '*'
    x, y = free[gems]
    grid[y][x] = '@'
    return ''.join(''.join(row) + '\n' for row in grid).encode()


def tiles():
    rows = {
        0: [0] * 8,                                                       # empty
        1: [0, 0, 0, 0x10, 0, 0, 0, 0],                                   # floor
        2: [0xFE, 0x82, 0xFE, 0x10, 0xEF, 0x28, 0xEF, 0],                 # wall
        3: [0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0],                 # gem
        4: [0x38, 0x38, 0x10, 0x7C, 0x10, 0x28, 0x44, 0],                 # player
        5: [0, 0x66, 0x99, 0, 0x66, 0x99, 0, 0],                          # water
    }
    out = bytearray()
    for t in range(32):
        out += bytes(rows.get(t, [(t * 37 + r * 11) & 0xFF for r in range(8)]))
    return bytes(out)


def title():
    bitmap = bytearray(6144)
    for y in range(192):
        address = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2)
        for x in range(32):
            if y < 8 or y >= 184 or x == 0 or x == 31:
                value = 0xAA if y & 1 else 0x55
            elif 64 <= y < 128:
                value = 0xFF if (x + y // 8) % 4 == 0 else 0x81
            else:
                value = 0
            bitmap[address + x] = value
    attributes = bytearray(768)
    for cell in range(768):
        y, x = divmod(cell, 32)
        attributes[cell] = 0x47 if 8 <= y < 16 else 0x38 | (x // 8)
    return bytes(bitmap + attributes)


for n, (seed, rooms, gems) in enumerate([(11, 3, 12), (23, 5, 20), (37, 7, 31)], 1):
    open(f'level{n}.map', 'wb').write(level(seed, rooms, gems))
open('tiles.bin', 'wb').write(tiles())
open('title.scr', 'wb').write(title())
