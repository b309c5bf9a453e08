// Operation levels and the password store. See level.h.
#include "controller/runtime/level.h"

#include <cstring>

#include "controller/runtime/os_irq.h"
#include "controller/runtime/settings.h"

static_assert(LVL_PASSWORD_LEVELS == FW_PASSWORD_LEVELS);
static_assert(LVL_SLOT_WIDTH == FW_PASSWORD_MAX_DIGITS + 1);

// Without an NVRAM image these are what the firmware starts with; the start
// then runs lvl_init_passwords, so that a missing image never means level 0.
i8 g_op_level;
i8 g_op_level_stored;
i8 g_op_level_switch = 127;
char g_lvl_passwords[LVL_PASSWORD_LEVELS][LVL_SLOT_WIDTH];
char g_lvl_password_copies[LVL_PASSWORD_LEVELS][LVL_SLOT_WIDTH];

namespace {

// The setting's default for one level, cut to its slot (the settings reader
// already insists on the exact length).
void put_default(char* slot, u32 level) {
  const char* value = fw_settings_password(level);
  u32 room = lvl_slot_size(level) - 1;
  u32 n = static_cast<u32>(strnlen(value, room));
  std::memset(slot, 0, LVL_SLOT_WIDTH);
  std::memcpy(slot, value, n);
}

bool valid_level(i8 level) { return level >= LVL_MIN && level <= LVL_MAX; }

}  // namespace

void lvl_init_passwords() {
  {
    OsCritical cs;
    g_op_level = LVL_DEFAULT;
    g_op_level_stored = LVL_DEFAULT;
    for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) {
      put_default(g_lvl_passwords[level], level);
      std::memcpy(g_lvl_password_copies[level], g_lvl_passwords[level], LVL_SLOT_WIDTH);
    }
  }
  lvl_refresh();
}

i8 lvl_restore_passwords() {
  i8 stored = g_op_level_stored;
  {
    OsCritical cs;
    for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) put_default(g_lvl_passwords[level], level);
  }
  lvl_refresh();
  {
    OsCritical cs;
    if (g_op_level_stored < LVL_DEFAULT) {
      g_op_level = LVL_DEFAULT;
      g_op_level_stored = LVL_DEFAULT;
    } else {
      g_op_level = g_op_level_stored;
    }
  }
  return stored;
}

void lvl_refresh() {}

void lvl_sanitize() {
  // A damaged byte must never grant more than a fresh start does.
  if (!valid_level(g_op_level)) g_op_level = LVL_DEFAULT;
  if (!valid_level(g_op_level_stored)) g_op_level_stored = LVL_DEFAULT;
  for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) {
    for (u32 i = lvl_slot_size(level) - 1; i < LVL_SLOT_WIDTH; ++i) {
      g_lvl_passwords[level][i] = 0;
      g_lvl_password_copies[level][i] = 0;
    }
  }
}
