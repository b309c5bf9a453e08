// Canned cycles and threading repeats: the in-cycle flags a reset clears.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_cyc_g70_active;  // a G70 finishing cycle is being stepped
extern u32 g_cyc_g71_active;  // a G71 stock removal is being stepped
extern u32 g_cyc_g72_active;  // a G72 stock removal is being stepped
extern u32 g_cyc_g73_active;  // a G73 pattern repeat is being stepped
extern u32 g_cyc_g74_active;  // a G74 cycle is being stepped
extern u32 g_cyc_g75_active;  // a G75 cycle is being stepped
extern u32 g_cyc_g76_active;  // a G76 thread cycle is being stepped
extern u32 g_cyc_g92_active;  // a G92 thread cycle is being stepped
extern u32 g_g33_repeat;      // a repeated G33 thread is being stepped
