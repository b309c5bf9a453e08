// Bit parameter page: the cursor state the list cursor of the screen helpers reads.
#pragma once

#include "controller/runtime/fw_types.h"

extern i32 g_bitpar_bit;            // bit cursor 0-7 (7 = leftmost digit)
extern u8 g_bitpar_bit_mode;        // 0 byte mode, 1 bit mode
extern u8 g_bitpar_bit_mode_prev;   // the mode after the last toggle
extern u8 g_bitpar_bit_copy;        // g_bitpar_bit as taken at the start of the last key
