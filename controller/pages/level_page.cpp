// Operation-level page (page 25). A password of n digits (4-8) opens level
// 8 - n; once one was accepted the operator may step to the next lower
// privilege or change the current level's password, typed twice.
#include "controller/pages/level_page.h"

#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/pages/page_procs.h"
#include "controller/program/editor.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"

// Password-guarded change of the operation level, driven by the messages to pg_level_proc. Digits
// collect in g_lvl_entries, in the entry chosen by the cursor row and g_lvl_confirm, and INPUT
// hands that entry to the handler for the row. A matched password sets g_lvl_state, which the
// level step and the password change both test before they act. Handlers leave their result in
// g_lvl_msg for draw_message. A new level goes through level_changed, so that the stored level,
// the write switches and the description follow it.
u32 g_lvl_row;
u8 g_lvl_state;
u8 g_lvl_confirm;
char g_lvl_entries[LVL_ENTRIES][LVL_ENTRY_DIGITS + 1];
u32 g_lvl_entry_len[LVL_ENTRIES];
u8 g_lvl_msg = LVL_MSG_NONE;

namespace {

constexpr u32 kSection = PAGE_LEVEL - 1;
constexpr u32 kRows = 3;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kMsgX = 88;
constexpr i32 kMsgY = 187;
constexpr i32 kMaskX = 240;
constexpr u32 kMinDigits = 4;
constexpr u32 kSemTimeout = 200;

enum : u8 { kStateNone = 0, kStateAccepted = 1, kStateStep = 2 };
// Message n is page text 5 + n, so index 11 uses text 16. The level descriptions start at text 17,
// and a message index of 12 would show one of them.
enum : u8 {
  kMsgWrong = 0,
  kMsgAccepted = 1,
  kMsgChanged = 3,
  kMsgTooShort = 4,
  kMsgConfirmStep = 5,
  kMsgLength = 6,
  kMsgMismatch = 7,
  kMsgNoStep = 8,
  kMsgAgain = 9,
  kMsgLogInFirst = 11,
};

// Digits the current level's password has; 0 at level 5, which has none.
u32 s_password_len;

bool has_password(i8 level) { return level >= LVL_MIN && level < static_cast<i8>(LVL_PASSWORD_LEVELS); }

// The entry the cursor row types into; 0 on row 0, which takes no digits.
u32 entry_in_use() {
  if (g_lvl_row == 1) return 1;
  if (g_lvl_row == 2) return g_lvl_confirm == 1 ? 3 : 2;
  return 0;
}

void clear_entry(u32 e) {
  std::memset(g_lvl_entries[e], 0, sizeof g_lvl_entries[e]);
  g_lvl_entry_len[e] = 0;
}

// The typed entry equals a password slot of that level.
bool entry_matches(u32 e, const char* slot, u32 level) {
  const u32 n = g_lvl_entry_len[e];
  // The length must agree as well as the digits, so a typed prefix of the stored password fails.
  // An empty entry does not match an empty slot either.
  return n > 0 && strnlen(slot, lvl_slot_size(level)) == n && std::memcmp(slot, g_lvl_entries[e], n) == 0;
}

void draw_mark(u32 row, u32 on) { mmi_draw_mark(72, static_cast<i32>(54 + 30 * row), on); }

void draw_marks() {
  for (u32 row = 0; row < kRows; ++row) draw_mark(row, 0);
  draw_mark(g_lvl_row < kRows ? g_lvl_row : 0, 1);
}

void draw_description() {
  lcd_fill_rect(0, 167, MMI_SCREEN_RIGHT, 185, 0, LCD_ROP_SET);
  if (g_op_level >= LVL_MIN && g_op_level <= LVL_MAX)
    lcd_draw_text(28, 167, lang_view_text(kSection, 17 + static_cast<u32>(g_op_level)), 1);
}

void draw_message() {
  lcd_fill_rect(kMsgX, kMsgY, 479, kMsgY + 15, 0, LCD_ROP_SET);
  if (g_lvl_msg == LVL_MSG_NONE) return;
  const char* text = lang_view_text(kSection, 5u + g_lvl_msg);
  char formatted[96];
  if (g_lvl_msg == kMsgConfirmStep) {
    mmi_format(formatted, sizeof formatted, text, static_cast<int>(g_op_level) + 1);
    text = formatted;
  }
  lcd_draw_text(kMsgX, kMsgY, text, 1);
}

void draw_level() {
  char text[8];
  mmi_format(text, sizeof text, "%2d", static_cast<int>(g_op_level));
  lcd_draw_text(248, 25, text, 1);
}

// After every change of the level: the level kept for the next start, the
// write switches and the description.
void level_changed(i8 level) {
  {
    OsCritical cs;
    g_op_level = level;
    // A larger number means less privilege: a level below LVL_DEFAULT is stored as LVL_DEFAULT and
    // does not outlast a restart, while a higher one is stored as it is.
    g_op_level_stored = level > LVL_DEFAULT ? level : LVL_DEFAULT;
  }
  lvl_refresh();
  pg_level_update_switches();
  draw_description();
}

// Needs two INPUT presses: the first asks with the next level's number, the second moves there.
// The state then returns to accepted, so a further step needs no new password. At LVL_MAX the
// acceptance ends.
void step_input() {
  if (g_lvl_state == kStateAccepted) {
    if (g_op_level < LVL_MAX) {
      g_lvl_msg = kMsgConfirmStep;
      g_lvl_state = kStateStep;
    } else {
      g_lvl_msg = kMsgNoStep;
      g_lvl_state = kStateNone;
    }
  } else if (g_lvl_state == kStateStep) {
    g_lvl_state = kStateAccepted;
    if (g_op_level < LVL_MAX) level_changed(static_cast<i8>(g_op_level + 1));
  } else {
    g_lvl_msg = kMsgNoStep;
  }
}

void password_input() {
  const u32 n = g_lvl_entry_len[1];
  if (n < kMinDigits) {
    g_lvl_msg = kMsgTooShort;
    return;
  }
  // The digit count alone names the level to open: 8 digits give 8 - 8 = 0, 6 give 2 and 4 give 4.
  // The length test above keeps the unsigned result within 0-4.
  const u32 target = LVL_ENTRY_DIGITS - n;   // 0-4
  // A default opens a level only from a more privileged one, level 0 included,
  // so that a changed password cannot be bypassed with its default.
  const bool accepted = entry_matches(1, g_lvl_password_copies[target], target) ||
                        (entry_matches(1, g_lvl_passwords[target], target) && g_op_level < static_cast<i8>(target));
  if (!accepted) {
    g_lvl_msg = kMsgWrong;
    // A wrong password also withdraws an earlier acceptance, though the level itself stays.
    g_lvl_state = kStateNone;
    return;
  }
  g_lvl_msg = kMsgAccepted;
  g_lvl_state = kStateAccepted;
  level_changed(static_cast<i8>(target));
}

// Level 5 has no password slot: it is treated as not logged in.
bool may_change_password() { return g_lvl_state != kStateNone && has_password(g_op_level); }

void new_password_input() {
  if (!may_change_password()) {
    g_lvl_msg = kMsgLogInFirst;
    return;
  }
  // Entry 0 is the one input_key leaves alone when it clears the others, so the first typing
  // survives there until confirm_input compares it.
  std::memcpy(g_lvl_entries[0], g_lvl_entries[2], sizeof g_lvl_entries[0]);
  g_lvl_entry_len[0] = g_lvl_entry_len[2];
  g_lvl_confirm = 1;
  g_lvl_msg = kMsgAgain;
}

void confirm_input() {
  g_lvl_confirm = 0;
  if (g_op_level < 3) {
    os_sem_give(g_level_sem);
  } else {
    hw_aux_command(100, 4, 0, 0);
    os_delay(50);
    hw_aux_command(100, 34, 0, 0);
  }
  os_delay(10);
  u8 err = OS_NO_ERR;
  os_sem_take(g_level_sem, kSemTimeout, &err);   // a time-out does not stop the change

  const u32 n = g_lvl_entry_len[0];
  // A new password must have as many digits as the old one, 8 minus the level, because
  // password_input finds the level from the length. At level 2 both typings need 6 digits: 6 and
  // then 5 give kMsgLength, two different sixes give kMsgMismatch.
  if (!has_password(g_op_level)) {
    g_lvl_msg = kMsgLogInFirst;
  } else if (n == s_password_len && g_lvl_entry_len[3] == n) {
    if (std::memcmp(g_lvl_entries[0], g_lvl_entries[3], n) == 0 && g_lvl_state == kStateAccepted) {
      char* slot = g_lvl_password_copies[g_op_level];
      {
        OsCritical cs;
        // Zeroing the whole slot first ends the new digits for the strnlen in entry_matches. The
        // critical section covers both steps, so the slot is not seen half written.
        std::memset(slot, 0, LVL_SLOT_WIDTH);
        std::memcpy(slot, g_lvl_entries[3], n);
      }
      // The change uses up the acceptance: the next step or change needs the password again.
      g_lvl_state = kStateNone;
      g_lvl_msg = kMsgChanged;
    } else {
      g_lvl_msg = kMsgMismatch;
    }
  } else {
    g_lvl_msg = kMsgLength;
  }
  clear_entry(0);
}

void input_key() {
  const u32 e = entry_in_use();
  switch (e) {
    case 0: step_input(); break;
    case 1: password_input(); break;
    case 2: new_password_input(); break;
    default: confirm_input(); break;
  }
  for (u32 i = 1; i < LVL_ENTRIES; ++i) clear_entry(i);
  for (i32 y : {80, 110, 140}) lcd_fill_rect(kMaskX, y, kMaskX + 64, y + 15, 0, LCD_ROP_SET);
  // Only INPUT on row 2 keeps a confirmation going; on row 0 or 1 it abandons a new password typed
  // once.
  if (e <= 1) g_lvl_confirm = 0;
  draw_message();
}

void digit_key(u32 key) {
  const u32 e = entry_in_use();
  if (e == 0) return;
  if (e == 2 && !may_change_password()) {
    g_lvl_msg = kMsgLogInFirst;
    return;
  }
  if (g_lvl_entry_len[e] < LVL_ENTRY_DIGITS) g_lvl_entries[e][g_lvl_entry_len[e]++] = static_cast<char>(key);
}

void refresh() {
  mmi_draw_prog_seq();
  draw_level();
  const u32 e = entry_in_use();
  if (e != 0) {
    char mask[LVL_ENTRY_DIGITS + 1];
    // The mask has eight places, padded with blanks, so a star removed by CAN disappears on the
    // next refresh without erasing the field.
    for (u32 i = 0; i < LVL_ENTRY_DIGITS; ++i) mask[i] = i < g_lvl_entry_len[e] ? '*' : ' ';
    mask[LVL_ENTRY_DIGITS] = '\0';
    lcd_draw_text(kMaskX, e == 1 ? 80 : 110, mask, 1);
  }
  mmi_draw_st_fields();
}

}  // namespace

void pg_level_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_lvl_confirm = 0;
  // A step asked for before the page was left must be asked for again, but the accepted password
  // stays valid.
  if (g_lvl_state == kStateStep) g_lvl_state = kStateAccepted;
  g_cur_page = PAGE_LEVEL;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  mmi_draw_prog_seq();
  lcd_draw_text(136, 25, lang_view_text(kSection, 4), 1);
  for (u32 row = 0; row < kRows; ++row)
    lcd_draw_text(88, static_cast<i32>(50 + 30 * row), lang_view_text(kSection, 1 + row), 1);
  if (g_lvl_row >= kRows) g_lvl_row = 0;
  draw_marks();
  draw_description();
  mmi_draw_st_fields();
}

int pg_level_key(u32 key) {
  // Taken before the key acts, so confirm_input compares with the length for the level in force at
  // this key press.
  s_password_len = has_password(g_op_level) ? LVL_ENTRY_DIGITS - static_cast<u32>(g_op_level) : 0;
  if (g_cur_page != PAGE_LEVEL) return 0;
  if (key == KEY_INPUT) {
    g_lvl_msg = LVL_MSG_NONE;
    input_key();
    return 1;
  }
  const bool digit = key >= '0' && key <= '9';
  if (key != KEY_UP && key != KEY_DOWN && key != KEY_CAN && !digit) return 0;
  g_lvl_msg = LVL_MSG_NONE;
  if (key == KEY_UP || key == KEY_DOWN) {
    if (g_lvl_row >= kRows) g_lvl_row = 0;
    // Adding kRows before subtracting keeps the unsigned sum from wrapping: from row 0, UP gives
    // (0 + 3 - 1) % 3 = 2.
    g_lvl_row = key == KEY_DOWN ? (g_lvl_row + 1) % kRows : (g_lvl_row + kRows - 1) % kRows;
    draw_marks();
    if (g_lvl_state == kStateStep) g_lvl_state = kStateAccepted;
  } else if (digit) {
    digit_key(key);
  } else {
    const u32 e = entry_in_use();
    if (e != 0 && g_lvl_entry_len[e] > 0) g_lvl_entries[e][--g_lvl_entry_len[e]] = '\0';
  }
  draw_message();
  return 1;
}

void pg_level_reset(u32 cold) {
  // The page opens on the password row; a warm restart keeps the row.
  if (cold != 0) g_lvl_row = 1;
}

int pg_level_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_level_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh(); return 1;
    case PAGE_MSG_KEY: return pg_level_key(key);
    default: return 0;
  }
}
