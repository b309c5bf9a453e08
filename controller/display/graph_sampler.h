// The tool path's sampler: the graphic settings (which the settings page
// edits and the inch/metric switch rescales), the screen factors derived
// from them, the display origin the run task keeps, and the plot of the tool
// position into the two path layers, which the keyboard task calls every
// second pass and the graphic page on its refreshes.
#pragma once

#include "controller/runtime/fw_types.h"

// Graphic settings, entries 1-8 (entry 0 unused): plane, scale, X and Z
// centre, then X max, Z max, X min, Z min in length units. Kept in nvram.bin.
extern f64 g_graph_settings[9];

// Factors derived from the settings: the range and centre in internal units
// and pixels per internal unit for either plane.
struct GraphScreen {
  f64 x_max, x_min, z_max, z_min;
  f64 cx, cz;
  f64 kx_v, kz_h;   // plane 1: Z horizontal, X vertical
  f64 kx_h, kz_v;   // other plane
};
extern GraphScreen g_graph_px;

extern u32 g_graph_drawing;        // 1 while the path is drawn
// Display origin of the graphic page: absolute minus relative position plus
// the offset in effect, per axis X, Z, Y.
extern i32 g_graph_origin[3];

constexpr i32 GRAPH_WIDTH = 480;
constexpr i32 GRAPH_HEIGHT = 234;

// Plots the current tool position into the path layers while drawing is
// on; every second keyboard pass and every second refresh of page 28.
void pg_graph_record_point();
