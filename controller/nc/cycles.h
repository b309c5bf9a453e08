// Canned cycles and threading repeats: the in-cycle flags a reset clears.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_cyc_g74_active;  // a G74 cycle is being stepped
extern u32 g_cyc_g75_active;  // a G75 cycle is being stepped
extern u32 g_cyc_g92_active;  // a G92 thread cycle is being stepped
extern u32 g_g33_repeat;      // a repeated G33 thread is being stepped
