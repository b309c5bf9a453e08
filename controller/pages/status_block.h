// Program status block: the column right of x 320 that the position, program,
// MDI and directory pages show beside their content (modal G codes, S, F, M,
// feeds, overrides, part count, run time, and the repeat count or the date).
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 STATUS_LABEL_SECTION = 28;   // ViewLang section of the block's labels

// full != 0 draws the frame, the labels and the S, F and M fields first
// (the pages' draw); every call then refreshes what changed (the pages'
// refresh passes 0).
void pg_draw_status_block(u32 full);
