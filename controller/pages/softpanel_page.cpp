// Soft operator panel (page 21): five keys pulse request bits F75.1-F75.5 to
// the ladder for four display loops; the ladder decides what each does and
// reports the function's state, shown as a "*" in the on or off column.
#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"

namespace {

constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kOnX = 260;
constexpr i32 kOffX = 212;
constexpr u8 kLetterColour = 56;

struct Row {
  i32 y;
  u8* area;
  int byte, bit;   // the state signal
};

const Row kRows[5] = {
    {36, g_plc_f, 4, 1}, {52, g_plc_g, 5, 6}, {68, g_plc_g, 46, 1}, {84, g_plc_g, 46, 7}, {100, g_plc_g, 44, 0},
};

// Request keys in the order of the pulse counters F75.1-F75.5.
constexpr u32 kKeys[5] = {'2', '5', '3', '1', '4'};

const char* text(u32 entry) { return lang_view_text(PAGE_SOFTPANEL - 1, entry); }

void draw_marks() {
  for (const Row& r : kRows) {
    const bool on = plc_bit(r.area, r.byte, r.bit);
    const i32 mark = on ? kOnX : kOffX;
    const i32 other = on ? kOffX : kOnX;
    lcd_fill_rect(other, r.y, other + 8, r.y + 16, 0, LCD_ROP_SET);
    lcd_draw_text(mark, r.y, "*", 1);
  }
}

}  // namespace

void pg_softpanel_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_SOFTPANEL;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  lcd_draw_text(72, 130, text(1), 1);
  mmi_draw_prog_seq();
  lcd_fill_rect(80, 34, 172, 114, 0, LCD_ROP_SET);
  for (u32 i = 0; i < 5; ++i) lcd_draw_text(80, 34 + 16 * static_cast<i32>(i), text(2 + i), 1);
  lcd_draw_text_color(82, 157, "U", 1, kLetterColour, 0);
  lcd_draw_text_color(82, 184, "W", 1, kLetterColour, 0);
  pg_pos_draw_small2(114, 157, g_pos_relative);
  mmi_draw_st_fields();
}

void pg_softpanel_refresh() {
  mmi_draw_prog_seq();
  pg_pos_draw_small2(114, 157, g_pos_relative);
  draw_marks();
  mmi_draw_st_fields();
}

int pg_softpanel_key(u32 key) {
  if (g_cur_page != PAGE_SOFTPANEL) return 0;
  // Any key ends the pulses of the others.
  for (u32 i = 0; i < 5; ++i) {
    const bool pressed = key == kKeys[i];
    g_softpanel_pulse_counts[i] = pressed ? MMI_PULSE_LOOPS : 0;
    plc_set_bit(g_plc_f, 75, static_cast<int>(i + 1), pressed);
  }
  return 0;
}

int pg_softpanel_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_softpanel_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_softpanel_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_softpanel_key(key);
    default: return 0;
  }
}
