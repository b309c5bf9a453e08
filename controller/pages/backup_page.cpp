// Parameter-set backup page (page 24): a five-row menu over the parameter
// sets of the system partition. Rows 0 and 1 address set 2 at level 2 and set
// 1 otherwise; rows 2-4 load sets 3-5, which come from outside.
#include "controller/pages/backup_page.h"

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"

// Runs a menu whose cursor row picks one save or restore of a parameter set. The page procedure
// hands on draw, refresh and key messages: the arrow keys change g_backup_row, and INPUT+P passes
// allowed() before run_row() does the work and writes its outcome on the result line. The
// operation level decides whether rows 0 and 1 work on set 1 or 2, and refresh() keeps the tags
// beside them in step with it. draw_tags() remembers what it last drew, so that memory must be
// cleared when the page is wiped.
u8 g_backup_row;

namespace {

constexpr u32 kSection = PAGE_BACKUP - 1;
constexpr u8 kRows = 5;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kResultY = 192;
constexpr i32 kTagX = 180;
constexpr i32 kTagRight = kTagX + 9 * 8 - 1;
constexpr u32 kFailed = 9;
constexpr u32 kMissing = 17;

bool level2() { return g_op_level == 2 || g_op_level_switch == 2; }

void draw_marks() {
  for (u8 row = 0; row < kRows; ++row) mmi_draw_mark(68, 40 + 24 * row, 0);
  mmi_draw_mark(68, 40 + 24 * g_backup_row, 1);
}

// Tag text shown beside rows 0 and 1, 0 none (after a draw).
u32 s_tag_shown;

// The early return leaves the screen alone until the level selects the other text. The two y
// values are the text lines of rows 0 and 1, 36 + 24 * row.
void draw_tags() {
  const u32 entry = level2() ? 8 : 7;
  if (entry == s_tag_shown) return;
  s_tag_shown = entry;
  const char* tag = lang_view_text(kSection, entry);
  for (i32 y : {36, 60}) {
    lcd_fill_rect(kTagX, y, kTagRight, y + 15, 0, LCD_ROP_SET);
    lcd_draw_text(kTagX, y, tag, 1);
  }
}

// Adding kRows - 1 instead of subtracting 1 keeps the sum from going negative: UP from row 0 gives
// (0 + 4) % 5 = 4. The result line is wiped because it belonged to the row just left.
void move_row(bool down) {
  if (g_backup_row >= kRows) g_backup_row = kRows - 1;
  g_backup_row = static_cast<u8>(down ? (g_backup_row + 1) % kRows : (g_backup_row + kRows - 1) % kRows);
  draw_marks();
  lcd_fill_rect(0, kResultY, MMI_SCREEN_RIGHT, kResultY + 15, 0, LCD_ROP_SET);
  os_delay(3);
}

// A refused INPUT+P writes nothing, so an earlier result stays on the result line.
bool allowed() {
  return g_disp_op_mode == MODE_MDI && g_mdi_running == 0 && g_auto_running == 0 && g_param_write_switch != 0 &&
         (static_cast<i8>(g_op_level) <= 3 || static_cast<i8>(g_op_level_switch) <= 3);
}

void run_row() {
  const u8 row = g_backup_row < kRows ? g_backup_row : kRows - 1;
  // Rows 2-4 ignore the level: row 3 loads set 4.
  const u32 set = row <= 1 ? (level2() ? 2u : 1u) : row + 1u;
  u32 result;
  if (row == 0) {
    result = par_save_set(set) ? (set == 2 ? 11 : 10) : kFailed;
  } else {
    char name[] = "nvdisk0 nvr";
    // Index 6 is the '0' in the name, so set 3 gives "nvdisk3 nvr". One digit is enough for sets
    // 1-5.
    name[6] = static_cast<char>('0' + set);
    // Tested before the read so that an absent file gets its own message instead of the general
    // failure text.
    if (!fs_exists(FS_PART_SYS, name)) {
      result = kMissing;
    } else {
      const bool ok = row == 1 ? par_read_set_file(set) : par_read_set_file_no_pitch(set);
      const u32 done = row == 1 ? (set == 2 ? 13 : 12) : 11 + row;
      result = ok ? done : kFailed;
    }
  }
  os_delay(2);
  lcd_fill_rect(0, kResultY, row <= 2 ? MMI_SCREEN_RIGHT : 220, kResultY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(68, kResultY, lang_view_text(kSection, result), 1);
}

void refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  draw_tags();
}

}  // namespace

void pg_backup_draw() {
  g_cur_page = PAGE_BACKUP;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  mmi_draw_prog_seq();
  for (u32 row = 0; row < kRows; ++row) lcd_draw_text(84, static_cast<i32>(36 + 24 * row), lang_view_text(kSection, 1 + row), 1);
  lcd_draw_text(68, 160, lang_view_text(kSection, 6), 1);
  if (g_backup_row >= kRows) g_backup_row = kRows - 1;
  draw_marks();
  // Zero is neither tag entry (7 or 8), so draw_tags() cannot return early on the freshly cleared
  // page.
  s_tag_shown = 0;
  draw_tags();
  mmi_draw_st_fields();
}

int pg_backup_key(u32 key) {
  if (g_cur_page != PAGE_BACKUP) return 0;
  switch (key) {
    case KEY_DOWN: move_row(true); return 1;
    case KEY_UP: move_row(false); return 1;
    case KEY_CAN: lcd_fill_rect(0, kResultY, 220, kResultY + 15, 0, LCD_ROP_SET); return 1;
    case KEY_INPUT_P:
      if (allowed()) run_row();
      return 1;
    default: return 0;
  }
}

// A reset that is not cold keeps the cursor row.
void pg_backup_reset(u32 cold) {
  if (cold != 0) g_backup_row = 0;
}

int pg_backup_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_backup_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh(); return 1;
    case PAGE_MSG_KEY: return pg_backup_key(key);
    default: return 0;
  }
}
