// Operation levels: the lower the level, the more an operator may change.
// Levels 0-4 are gained by the password of that level (8 - level digits) on
// the level page; level 5 only by stepping down. The level bytes and both
// password tables are kept in the NVRAM image.
//
// Password slot L holds 8 - L digits and their terminator (9 - L bytes); the
// rows are declared 9 bytes wide so that every slot is addressed alike, and
// the bytes past a slot's own size stay 0.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr i8 LVL_MIN = 0;
constexpr i8 LVL_MAX = 5;
constexpr i8 LVL_DEFAULT = 3;            // the first-start level; the stored level is never below it
constexpr u32 LVL_PASSWORD_LEVELS = 5;   // levels 0-4
constexpr u32 LVL_SLOT_WIDTH = 9;        // the widest slot (level 0)

// Bytes of password slot level (0-4) in the image, terminator included.
constexpr u32 lvl_slot_size(u32 level) { return LVL_SLOT_WIDTH - level; }

extern i8 g_op_level;          // current level, 0-5
extern i8 g_op_level_stored;   // level a restore returns to, 3-5
extern i8 g_op_level_switch;   // second level tested with g_op_level; 127, changed by nothing
// Default passwords (from the settings), written only when the store is initialised.
extern char g_lvl_passwords[LVL_PASSWORD_LEVELS][LVL_SLOT_WIDTH];
// Current passwords, which the level page compares first and lets the operator change.
extern char g_lvl_password_copies[LVL_PASSWORD_LEVELS][LVL_SLOT_WIDTH];

// First-time initialisation: level 3, defaults into both tables.
void lvl_init_passwords();
// Defaults back into g_lvl_passwords (the current passwords stay); the level
// returns to the stored level, or to 3 when that is below 3. Returns the
// stored level as it was.
i8 lvl_restore_passwords();
// Called after the level bytes may have changed; nothing depends on it yet.
void lvl_refresh();
// Makes loaded level bytes and slots safe to use: levels outside 0-5 become 3,
// a stored level outside 0-5 becomes 3, every slot ends in its terminator.
void lvl_sanitize();
