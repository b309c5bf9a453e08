// Write-switch page (page 23): the switches other subsystems test, and the
// rules that turn them on and off.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

extern u32 g_switch_row;          // row cursor of the write-switch page: 0 parameter, 1 program, 2 numbering

// The page's keys: L switches the row on, W off, UP and DOWN move the row
// cursor; 1 for a key it used, 0 otherwise or when page 23 is not shown.
int pg_switch_key(u32 key);
