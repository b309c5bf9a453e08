// Program directory page (page 7): the stored programs 36 to a screen, the
// model and version, the program count and the memory used, and the size
// and header comment of the program under the cursor. In memory mode the
// cursor and EOB open a program.
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/display/ui.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/status_block.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"

// Lists the stored programs in a grid of six by six slots, moves a cursor through it and opens the
// chosen program. pg_progdir_proc sends each message to the draw, refresh or key function. Screen
// and cursor are shared by them all; a key may move them past the end of the list, and
// pg_progdir_draw_list brings them back into range, so each cursor move finishes with that call.
// Refresh spreads its slower work over a cycle of five calls.
u32 g_prgdir_screen = 1;
// Slot on the present screen, counted from 1 to 36. It becomes 0 when the list is drawn with no
// programs.
i16 g_prgdir_cursor = 1;
u32 g_prgdir_phase;
// Program count at the last list drawing made by a refresh; phase 3 compares it to notice a
// change.
u32 g_prgdir_seen_count;

namespace {

constexpr u32 kSection = PAGE_PROGDIR - 1;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kSlots = 36;
constexpr u8 kInverse = 81;
constexpr u8 kLabelColour = 56;
constexpr const char* kModel = "TVXRL270";
constexpr const char* kVersion = "8.03";

// Both the flag and the input line are needed, since the digit keys write into that line.
bool o_open() { return g_o_entry_active != 0 && g_input_line != nullptr; }
bool auto_idle() { return g_disp_op_mode == MODE_AUTO && g_auto_running == 0; }
bool cursor_mode() { return g_disp_op_mode == MODE_MDI || g_disp_op_mode == MODE_AUTO; }
i32 count() { return g_prg_count; }
// At least 1 even for an empty store, so that wrapping always lands on a valid screen.
i32 pages() { return g_prg_dir_pages >= 1 ? g_prg_dir_pages : 1; }
// Number of programs before this screen: 0 for screen 1, 36 for screen 2.
i32 base() { return (static_cast<i32>(g_prgdir_screen) - 1) * kSlots; }
// 0-based index of the cursor program in g_prg_numbers.
i32 cursor_index() { return base() + g_prgdir_cursor - 1; }
// Also true for a cursor beyond the list, so such a cursor wraps instead of moving further.
bool on_last() { return cursor_index() >= count() - 1; }

void key_plc_pulse() {
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
  } else {
    plc_set_bit(g_plc_f, 197, 1, false);
    g_plc_pulse_count = 0;
  }
}

void next_screen() { g_prgdir_screen = g_prgdir_screen >= static_cast<u32>(pages()) ? 1 : g_prgdir_screen + 1; }
void prev_screen() { g_prgdir_screen = g_prgdir_screen <= 1 ? static_cast<u32>(pages()) : g_prgdir_screen - 1; }

// From the last program it wraps to the first row in the same column: with 8 programs to slot 2,
// with 12 to slot 6. Otherwise it moves one row, and slot 33 leads to slot 3 of the next screen. A
// slot past the end is pulled back on drawing: with 8 programs, slot 5 goes to 11 and then to 8.
void key_down() {
  if (on_last()) {
    g_prgdir_screen = 1;
    const i32 col = count() % 6;
    g_prgdir_cursor = static_cast<i16>(col == 0 ? 6 : col);
  } else {
    g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor + 6);
    if (g_prgdir_cursor > kSlots) {
      next_screen();
      g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor - kSlots);
    }
  }
  pg_progdir_draw_list();
}

// Slot 3 becomes -3 and then 33 on the screen before; on a short last screen the drawing moves it
// to the last program.
void key_up() {
  g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor - 6);
  if (g_prgdir_cursor < 1) {
    prev_screen();
    g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor + kSlots);
  }
  pg_progdir_draw_list();
}

void key_left() {
  g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor - 1);
  if (g_prgdir_cursor < 1) {
    prev_screen();
    g_prgdir_cursor = kSlots;
  }
  pg_progdir_draw_list();
}

void key_right() {
  if (on_last()) {
    g_prgdir_screen = 1;
    g_prgdir_cursor = 1;
  } else {
    g_prgdir_cursor = static_cast<i16>(g_prgdir_cursor + 1);
    if (g_prgdir_cursor > kSlots) {
      next_screen();
      g_prgdir_cursor = 1;
    }
  }
  pg_progdir_draw_list();
}

// Shows the next screen with the cursor slot kept. With 40 programs, screen 3 would start at 72,
// so the view returns to screen 1 and the directory is read again.
void key_insert() {
  g_prgdir_screen += 1;
  if (base() >= count()) {
    g_prgdir_screen = 1;
    prg_scan_directory();
    os_delay(2);
  }
  pg_progdir_draw_list();
}

void key_eob() {
  prg_scan_directory();
  // Drawing the fresh list also limits the cursor, so the index used below fits the new count.
  pg_progdir_draw_list();
  os_delay(2);
  // With no programs there is no cursor program.
  if (count() < 1) return;
  const i32 n = g_prg_numbers[cursor_index()];
  char digits[8];
  mmi_format(digits, sizeof digits, "%d", n);
  char name[PRG_NAME_BYTES] = "O0000";
  const size_t len = std::strlen(digits);
  // Lays the digits over the right end of the zeros: 42 gives O0042. This holds for numbers of up
  // to four digits.
  std::memcpy(name + 5 - len, digits, len);
  if (n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) {
    os_delay(2);
    g_alm_present = 1;
    g_alm_last_number = 309;
    alm_raise(309, 0, 0, 0, ALM_CLEAR_RESET, name);
    return;
  }
  // Must come before the name changes, while g_cur_prog_name still belongs to the program being
  // saved. If saving fails, that program stays open.
  if (!edt_save_before_replace()) return;
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  std::memcpy(g_cur_prog_name, name, 5);
  // The file name is derived from the new program name and has to be ready before the open.
  prg_make_file_name();
  edt_open_current();
  // Loaded and not stale is the state in which the program commands see no need to save until an
  // edit is made.
  g_prg_stale = 0;
  g_prg_loaded = 1;
  mmi_draw_prog_seq();
}

}  // namespace

// Adds up the file sizes alone; the iterator must start at 0 and is carried from call to call.
i32 pg_progdir_used_bytes(i32 partition) {
  i32 total = 0;
  u32 iterator = 0;
  char name[FS_SHORT_NAME_BYTES + 1];
  u32 size = 0;
  while (fs_next_file_with_size(partition, &iterator, name, &size)) total += static_cast<i32>(size);
  return total;
}

void pg_progdir_draw_info() {
  if (count() < 1) return;
  os_delay(5);
  const i32 i = cursor_index();
  // Other tasks may run during the delay and change the count, so the index is checked again
  // before use.
  if (i < 0 || i >= count()) return;
  char file[16];
  mmi_format(file, sizeof file, "O%04ld.CNC", static_cast<long>(g_prg_numbers[i]));
  char comment[PRG_COMMENT_MAX + 1] = "";
  u32 size = 0;
  prg_read_comment(file, comment, &size);
  if (size != 0) {
    char size_text[16];
    // Larger files are given in KB, rounded up: 10000 bytes show as 10KB.
    if (size <= 9999)
      mmi_format(size_text, sizeof size_text, "%4ldB ", static_cast<long>(size));
    else
      mmi_format(size_text, sizeof size_text, "%4ldKB", static_cast<long>((size + 1023) / 1024));
    // The language file's format takes two strings; a text that asked for
    // anything else was made plain at load.
    char line[96];
    mmi_format(line, sizeof line, lang_view_text(kSection, 5), size_text, comment);
    // Comments differ in length, so the whole row is wiped before the new text.
    lcd_fill_rect(0, 187, 319, 202, 0, LCD_ROP_SET);
    lcd_draw_text(1, 187, line, 1);
  }
  os_delay(10);
}

// Limits screen and cursor before anything is drawn, since programs may have gone since the last
// time.
void pg_progdir_draw_list() {
  if (g_prgdir_screen < 1) g_prgdir_screen = 1;
  if (g_prgdir_screen > static_cast<u32>(pages())) g_prgdir_screen = static_cast<u32>(pages());
  if (g_prgdir_cursor < 1) g_prgdir_cursor = 1;
  if (g_prgdir_cursor > kSlots) g_prgdir_cursor = kSlots;
  // With 40 programs, slot 10 on screen 2 would be number 46, so the cursor moves to slot 4. With
  // none it becomes 0 and no slot is highlighted.
  if (base() + g_prgdir_cursor > count()) g_prgdir_cursor = static_cast<i16>(count() - base());
  for (i32 j = 0; j < kSlots; ++j) {
    // Slots fill row by row: j = 7 is column 1, row 1, at x 62 and y 104.
    const i32 x = (j % 6) * 52 + 10;
    const i32 y = (j / 6) * 16 + 88;
    const i32 i = base() + j;
    if (i < count()) {
      char text[8];
      mmi_format(text, sizeof text, "O%04d", static_cast<int>(g_prg_numbers[i]));
      lcd_draw_text(x, y, text, j + 1 == g_prgdir_cursor ? kInverse : 1);
    } else {
      // Five blanks cover a name left from a fuller screen.
      lcd_draw_text(x, y, "     ", 1);
    }
  }
  pg_progdir_draw_info();
}

void pg_progdir_draw() {
  g_cur_page = PAGE_PROGDIR;
  mmi_clear_page_on_change();
  pg_program_close_inputs();
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  // The labels stand at rows 18, 36, 54 and 72, the first three level with the values beside them.
  for (u32 e = 1; e <= 4; ++e)
    lcd_draw_text_color(18, static_cast<i32>(18 * e), lang_view_text(kSection, e), 1, kLabelColour, 0);
  lcd_draw_text(114, 36, lang_view_text(kSection, 6), 1);
  lcd_draw_text(114, 54, lang_view_text(kSection, 7), 1);
  lcd_draw_text(114, 18, kModel, 1);
  lcd_draw_text(226, 18, kVersion, 1);
  // The directory is read before the list, which relies on the count and numbers it finds.
  prg_scan_directory();
  pg_progdir_draw_list();
  pg_draw_status_block(1);
}

void pg_progdir_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  // Phases 1 and 4 do no extra work, which spaces out the file accesses.
  switch (g_prgdir_phase) {
    case 0: {
      // The walk over the files must not be interrupted by another task; the lock is released
      // before the slower drawing.
      os_preempt_lock();
      const i32 used = pg_progdir_used_bytes(FS_PART_USER);
      os_preempt_unlock();
      char text[16];
      mmi_format(text, sizeof text, "%4ld", static_cast<long>(g_prg_count));
      lcd_draw_text(226, 36, text, 1);
      mmi_format(text, sizeof text, "%4ld KB", static_cast<long>((used + 1023) / 1024));
      lcd_draw_text(226, 54, text, 1);
      os_delay(3);
      break;
    }
    case 2:
      // Drawing the list also reads a program file for its comment, so this regular redraw waits
      // until no program is running.
      if (g_auto_running == 0 && g_mdi_running == 0) {
        pg_progdir_draw_list();
        g_prgdir_seen_count = static_cast<u32>(g_prg_count);
      }
      os_delay(5);
      break;
    case 3:
      // Runs during execution too, but only when the count has changed.
      if (static_cast<u32>(g_prg_count) != g_prgdir_seen_count) {
        pg_progdir_draw_list();
        g_prgdir_seen_count = static_cast<u32>(g_prg_count);
      }
      break;
    default:
      break;
  }
  g_prgdir_phase = (g_prgdir_phase + 1) % 5;
  pg_draw_status_block(0);
}

int pg_progdir_key(u32 key) {
  if (g_cur_page != PAGE_PROGDIR) return 0;
  if (key >= '0' && key <= '9') {
    // Digits are always taken on this page, but typed only in edit mode or in idle memory mode.
    const bool gate = g_disp_op_mode == MODE_EDIT || auto_idle();
    if (gate && o_open() && prg_alarm_gate()) {
      // The selection by number opens a typed program only when this is 1.
      g_prg_digit_typed = 1;
      // Four digits at most, as program numbers end at 9999.
      if (std::strlen(mmi_input_text()) < 4) ui_edit_insert_char(g_input_line, static_cast<char>(key), 1);
    }
    return 1;
  }
  switch (key) {
    case KEY_PLC_PULSE: key_plc_pulse(); return 1;
    case 'O':
      if (auto_idle() && prg_alarm_gate() && g_op_level < 5) {
        mmi_open_o_input();
        g_o_entry_active = 1;
        // Cleared with each new entry, so a digit typed earlier cannot count for this one.
        g_prg_digit_typed = 0;
      }
      return 1;
    case KEY_CAN:
      if (o_open()) pg_program_close_o_input();
      return 1;
    case KEY_INSERT:
      if (g_disp_op_mode != MODE_EDIT) key_insert();
      return 1;
    case KEY_DOWN:
    case KEY_UP:
    case KEY_LEFT:
    case KEY_RIGHT:
      // With the entry open, or in another mode, UP and DOWN go to the selection by number
      // instead, which itself acts only in memory mode with the entry open.
      if (cursor_mode() && !o_open()) {
        // With no programs there is no cursor to move.
        if (count() < 1) return 1;
        if (key == KEY_DOWN) key_down();
        if (key == KEY_UP) key_up();
        if (key == KEY_LEFT) key_left();
        if (key == KEY_RIGHT) key_right();
      } else if (key == KEY_DOWN) {
        prg_auto_select_down();
      } else if (key == KEY_UP) {
        prg_auto_select_up();
      }
      return 1;
    case KEY_EOB:
      // Outside idle memory mode the key is left to the caller; within it the key is taken even
      // when the entry or the level prevents opening.
      if (!auto_idle()) return 0;
      if (!o_open() && prg_level_below(5)) key_eob();
      return 1;
    default: return 0;
  }
}

// The cursor slot is kept; the next list drawing limits it if needed.
void pg_progdir_reset(u32) {
  g_prgdir_screen = 1;
}

int pg_progdir_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_progdir_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_progdir_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_progdir_key(key);
    default: return 0;
  }
}
