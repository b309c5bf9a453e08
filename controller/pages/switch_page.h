// Write-switch page (page 23): the switches other subsystems test, and the
// rules that turn them on and off.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_param_write_switch;  // 1 = parameter writes from the pages allowed
extern u32 g_prog_write_switch;   // 1 = program saving and editing allowed
extern u32 g_switch_row;          // row cursor of the write-switch page: 0 parameter, 1 program, 2 numbering
// Set by the RESET+CAN chord: switching the parameter write switch on then
// raises no alarm 301.
extern i16 g_alarm301_silenced;
extern u32 g_auto_seq_switch;     // 1 = the editor numbers new blocks itself
extern u32 g_auto_seq_kept;       // kept copy of g_auto_seq_switch (nvram.bin)

// The page's keys: L switches the row on, W off, UP and DOWN move the row
// cursor; 1 for a key it used, 0 otherwise or when page 23 is not shown.
int pg_switch_key(u32 key);
