// The display task: the man-machine loop that takes the keys, follows the
// operating mode, hands keys to the page groups (page_table.h) and refreshes
// the page on screen, and the display start. Its framework (key intake,
// refresh, bottom row, reset housekeeping) is in display/display_task.h.
#pragma once

#include "controller/runtime/fw_types.h"

// Task entry, priority 58; never returns.
void mmi_display_task(void* arg);
// Takes over g_op_mode; true on a change.
bool mmi_follow_mode();
// 1 when the page may change, 0 when saving the edited program failed.
u32 mmi_save_before_leave();
// The display start: the cold start and the warm restart.
void mmi_cold_start();
void mmi_warm_restart();
