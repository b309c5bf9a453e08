// The least a stand-in page does: become the page on screen and draw its
// title; and the page procedure around such a draw.
#pragma once

#include "controller/runtime/fw_types.h"

// g_cur_page := id, the page area cleared on a change, and the title
// (ViewLang section id - 1, entry 0) at (1, 0) in colour 252 on 7 over a
// cleared title field (the program name at x 390 stays).
void standin_page_draw(i16 id);
// Create answers 1, draw calls draw, refresh answers 1, keys are not used.
int standin_page_proc(u32 msg, void (*draw)());
// The same for the pages 1-7, which carry the status block: the draw adds its
// full draw, the refresh refreshes it.
void standin_status_page_draw(i16 id);
int standin_status_page_proc(u32 msg, void (*draw)());
