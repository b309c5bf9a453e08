// Operation-level page (page 25): the level, a password to change it, a step
// to the next lower privilege, and the change of the current level's
// password. Typed digits are never shown, only one '*' each.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 LVL_ENTRIES = 4;          // 0 kept first new password, 1 password, 2 new password, 3 confirmation
constexpr u32 LVL_ENTRY_DIGITS = 8;
constexpr u8 LVL_MSG_NONE = 100;

extern u32 g_lvl_row;       // row cursor: 0 level step, 1 password, 2 new password
extern u8 g_lvl_state;      // 0 not authenticated, 1 a password was accepted, 2 a step awaits INPUT
extern u8 g_lvl_confirm;    // 1 while the new password is typed a second time
extern char g_lvl_entries[LVL_ENTRIES][LVL_ENTRY_DIGITS + 1];
extern u32 g_lvl_entry_len[LVL_ENTRIES];
extern u8 g_lvl_msg;        // message index shown (page text 5 + index), LVL_MSG_NONE none

// The page's keys: UP, DOWN, digits, CAN and INPUT; 1 for those, 0 for
// others or when page 25 is not shown.
int pg_level_key(u32 key);
