// Program run task: the run flags other subsystems test.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_cycle_started;  // a cycle start is being executed
extern u32 g_auto_running;  // a program runs in automatic mode
extern u32 g_mdi_running;   // an MDI block runs
extern u32 g_single_block_stop;  // the run is stopped at a block (hold state of the run task)
