// Write-switch page: the switches other subsystems test.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_param_write_switch;  // 1 = parameter writes from the pages allowed
extern u32 g_prog_write_switch;   // 1 = program saving and editing allowed
extern u32 g_switch_row;          // row cursor of the write-switch page
// Set by the RESET+CAN chord: switching the parameter write switch on then
// raises no alarm 301.
extern i16 g_alarm301_silenced;
extern u32 g_auto_seq_switch;     // 1 = the editor numbers new blocks itself
extern u32 g_auto_seq_kept;       // kept copy of g_auto_seq_switch (nvram.bin)
