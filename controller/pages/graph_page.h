// Tool-path graphic page (page 28) and graphic settings page (page 27). The
// settings, the screen factors and the path sampler the keyboard task calls
// are in display/graph_sampler.h.
#pragma once

#include "controller/display/graph_sampler.h"
#include "controller/runtime/fw_types.h"


extern u32 g_graph_clear_request;  // 1 asks the page to clear the path
extern u8 g_graph_toggle;          // alternates on each refresh of page 28
extern u32 g_graph_row;            // settings page cursor row 1-8
extern f64 g_graph_shown_scale;    // scale last drawn on the settings page

constexpr f64 GRAPH_SCALE_MIN = 0.00045;
constexpr f64 GRAPH_SCALE_MAX = 1000.0;
constexpr f64 GRAPH_RANGE_MAX = 9999.999;

// Scales the range about its centres by f when the scale stays within
// limits; recomputes the factors in either case.
void pg_graph_zoom(f64 factor);
// "X%9.3f" / "Z%9.3f" of position (absolute) at (x, 0) and (x, 16).
void pg_graph_draw_readout(i32 x, i32 y, const i32* position);
void pg_graph_refresh();
int pg_graph_key(u32 key);

void pg_graphset_draw_values();
void pg_graphset_draw_row();
void pg_graphset_show_scale();
void pg_graphset_draw_x();
void pg_graphset_draw_z();
void pg_graphset_row_up();
void pg_graphset_row_down();
void pg_graphset_refresh();
int pg_graphset_key(u32 key);
