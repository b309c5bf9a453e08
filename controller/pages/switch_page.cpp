// Write-switch page (page 23): the parameter write switch, the program write
// switch and the automatic sequence-number switch, with every rule that turns
// them on or off.
#include "controller/pages/switch_page.h"

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"

// Keeps three on/off switches in shared words and shows one row of text for each, with a mark at
// the selected row. L and W change only the word of that row; the next refresh finds that it
// differs from the value last drawn and redraws the text, while UP and DOWN move the mark at once.
// Turning on is subject to the run state, and for the two write switches also to the operator
// level and an enabling ladder signal. Turning off is unconditional, and refresh and
// pg_level_update_switches also force the write switches off when the signal is missing.
u32 g_switch_row;

namespace {

constexpr u32 kSection = PAGE_SWITCH - 1;
constexpr u32 kRows = 3;
constexpr i32 kTextX = 88;
constexpr i32 kMarkX = 62;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390

// Each row's value as last drawn.
u8 s_shown[kRows];

bool write_enabled() { return plc_bit(g_plc_g, 46, 3); }

// Returns a reference, so callers can read or change the switch in place. Rows other than 0 and 1
// give the numbering switch.
u32& row_switch(u32 row) {
  if (row == 0) return g_param_write_switch;
  if (row == 1) return g_prog_write_switch;
  return g_auto_seq_switch;
}

void draw_row(u32 row) {
  const u32 on = row_switch(row) != 0 ? 1 : 0;
  // The on texts start at entry 5 and the off texts at entry 1: row 1 uses entry 6 when on and
  // entry 2 when off.
  lcd_draw_text(kTextX, static_cast<i32>(80 + 30 * row), lang_view_text(kSection, (on ? 5 : 1) + row), 1);
  s_shown[row] = static_cast<u8>(on);
}

void draw_mark(u32 row, u32 on) { mmi_draw_mark(kMarkX, static_cast<i32>(84 + 30 * row), on); }

// An automatic run lets the switches be turned on only while it is held at
// the end of a block.
bool run_allows_on() {
  // With no automatic run, or with the single-block stop set, there is no restriction. Otherwise
  // the feed hold and the finished block are both required.
  if (g_auto_running != 1 || g_single_block_stop != 0) return true;
  return g_feed_hold != 0 && g_block_done != 0;
}

void switch_on() {
  if (!run_allows_on()) return;
  switch (g_switch_row) {
    case 0:
      if (g_op_level < 4 && write_enabled()) {
        g_param_write_switch = 1;
        // Enabling parameter writing raises alarm 301 unless it is silenced. It is raised with the
        // by-code clear mode, the same one switch_off passes to remove it.
        if (g_alarm301_silenced == 0) {
          g_alm_present = 1;
          g_alm_last_number = 301;
          alm_raise_prog(301, 0, 0, 0, ALM_CLEAR_BY_CODE);
        }
      }
      break;
    case 1:
      if (g_op_level < 5 && write_enabled()) g_prog_write_switch = 1;
      break;
    default:
      g_auto_seq_switch = 1;
      break;
  }
}

void switch_off() {
  switch (g_switch_row) {
    case 0:
      g_param_write_switch = 0;
      alm_clear(301, ALM_CLEAR_BY_CODE);
      break;
    case 1:
      g_prog_write_switch = 0;
      break;
    default:
      g_auto_seq_switch = 0;
      break;
  }
}

void move_row(bool down) {
  // The row is a shared word, so it is brought into range before the mark is placed from it.
  if (g_switch_row >= kRows) g_switch_row = 0;
  draw_mark(g_switch_row, 0);
  // Going up adds kRows - 1 instead of subtracting 1, because the row is unsigned: from row 0, (0
  // + 2) % 3 gives 2, whereas 0 - 1 would wrap to 4294967295, whose remainder by 3 is 0, and the
  // cursor would stick.
  g_switch_row = down ? (g_switch_row + 1) % kRows : (g_switch_row + kRows - 1) % kRows;
  draw_mark(g_switch_row, 1);
}

void refresh() {
  g_auto_seq_kept = g_auto_seq_switch;
  // This comes before the row loop so that switches dropped here are redrawn as off in the same
  // refresh.
  if (!write_enabled()) {
    g_param_write_switch = 0;
    g_prog_write_switch = 0;
  }
  for (u32 row = 0; row < kRows; ++row) {
    const u8 on = row_switch(row) != 0 ? 1 : 0;
    if (on != s_shown[row]) draw_row(row);
  }
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
}

}  // namespace

void pg_switch_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_SWITCH;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  mmi_draw_prog_seq();
  lcd_fill_rect(4, 80, 172, 156, 0, LCD_ROP_SET);
  // Drawing a row also records its value, so the refresh that follows redraws only what has
  // changed since.
  for (u32 row = 0; row < kRows; ++row) draw_row(row);
  if (g_switch_row >= kRows) g_switch_row = 0;
  draw_mark(g_switch_row, 1);
  mmi_draw_st_fields();
}

int pg_switch_key(u32 key) {
  if (g_cur_page != PAGE_SWITCH) return 0;
  switch (key) {
    case 'L': switch_on(); return 1;
    case 'W': switch_off(); return 1;
    case KEY_DOWN: move_row(true); return 1;
    case KEY_UP: move_row(false); return 1;
    default: return 0;
  }
}

void pg_switch_reset(u32) {
  // Only the cursor returns to the first row; the switches keep their state through this call.
  g_switch_row = 0;
}

int pg_switch_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_switch_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh(); return 1;
    case PAGE_MSG_KEY: return pg_switch_key(key);
    default: return 0;
  }
}

void pg_level_update_switches() {
  const bool enabled = write_enabled();
  // The program switch is recomputed here, so it can come on without a key: at level 4 or below,
  // with parameter bit 18.3 set and the signal present. The parameter switch is only ever cleared
  // here, from level 4 up, which matches the limit in switch_on.
  g_prog_write_switch = g_op_level <= 4 && g_bit_param_bits[18][3] == 1 && enabled ? 1 : 0;
  if (g_op_level >= 4) g_param_write_switch = 0;
  if (!enabled) {
    g_param_write_switch = 0;
    g_prog_write_switch = 0;
  }
}
