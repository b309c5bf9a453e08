// Parameter-set backup page (page 24): saves the live parameters into set 1
// or 2 and restores them from sets 1-5, by INPUT+P in MDI mode.
#pragma once

#include "controller/runtime/fw_types.h"

extern u8 g_backup_row;   // menu row 0-4

// DOWN, UP, CAN and INPUT+P answer 1 (whether or not an action runs);
// other keys, or page 24 not shown, 0.
int pg_backup_key(u32 key);
