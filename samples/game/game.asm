; The sample game as one binary, loaded and started at address 0: the start-up, the C modules
; that SDCC compiled and quillport translated, the C entry points of the brev depackers, the
; depackers themselves, the packed assets, and last the variables. The figures of the packed
; assets come from the include files that brev --figures wrote beside them.

        INCLUDE "crt0.asm"

        INCLUDE "main.rasm.asm"
        INCLUDE "level.rasm.asm"
        INCLUDE "draw.rasm.asm"

        INCLUDE "unpack_fwd_small_sdcc.asm"
        INCLUDE "unpack_fwd_small.asm"
        INCLUDE "unpack_fwd_fast_sdcc.asm"
        INCLUDE "unpack_fwd_fast.asm"
        INCLUDE "unpack_bwd_small_sdcc.asm"
        INCLUDE "unpack_bwd_small.asm"
        INCLUDE "unpack_bwd_fast_sdcc.asm"
        INCLUDE "unpack_bwd_fast.asm"

        INCLUDE "title.scr.brev.inc"

; Forward blocks are read from their first byte, backward ones from their last.
_level1_packed:
        INCBIN  "level1.map.brev"
_level2_packed:
        INCBIN  "level2.map.brev"
_level3_packed:
        INCBIN  "level3.map.brev"
_tiles_packed:
        INCBIN  "tiles.bin.brev"
_story_packed:
        INCBIN  "story.txt.brev"

; The title screen unpacks in place: its packed bytes start TITLE_SCR_SAFE_DISTANCE bytes into
; the screen, and the screen is made long enough to hold them.
_screen:
        DS      TITLE_SCR_SAFE_DISTANCE
_title_packed:
        INCBIN  "title.scr.brev"
        IF TITLE_SCR_SAFE_DISTANCE + TITLE_SCR_PACKED_SIZE < TITLE_SCR_SIZE
        DS      TITLE_SCR_SIZE - TITLE_SCR_SAFE_DISTANCE - TITLE_SCR_PACKED_SIZE
        ENDIF

; The variables, all in vars.c: its plain variables, then its initialised ones, then their
; initial values, in the same order. The start-up clears the first two and copies the third
; over the second.
game_vars:
        INCLUDE "vars.rasm.asm"
game_vars_end:
game_init_vars          EQU     _lives
game_init_values        EQU     __xinit__lives
