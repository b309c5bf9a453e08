// Tool-path graphic page: the path sampler the keyboard task calls and the
// graphic settings the inch/metric switch rescales.
#pragma once

#include "controller/runtime/fw_types.h"

// Graphic settings, entries 1-8 (entry 0 unused): plane, scale, X and Z
// centre, then X max, Z max, X min, Z min in length units.
extern f64 g_graph_settings[9];

// Plots the current tool position into the path layers while the page draws
// the path; every second keyboard pass.
void pg_graph_record_point();
