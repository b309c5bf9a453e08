// Display task: key dispatch to the pages, the periodic page refresh, and the
// state other subsystems read.
#pragma once

#include "controller/runtime/fw_types.h"

extern u8 g_disp_op_mode;  // operating mode as the display last took it over (MODE_*)

// Task entry, priority 58.
void mmi_display_task(void* arg);
