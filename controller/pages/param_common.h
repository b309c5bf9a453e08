// Internals the three parameter pages share: includes, formatting and the
// input line.
#pragma once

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
#include "controller/pages/bitpar_page.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"

namespace param_page {

constexpr i32 kTitleFieldRight = 389;
constexpr u8 kNumberColour = 56;
constexpr u8 kCursorColour = 18;
constexpr u8 kMarkerColour = 255;
constexpr i32 kLabelY = 198;
// Code written to g_input_error when a typed value lies outside its range.
constexpr i16 kInputRange = 5;

inline bool searching() { return g_input_active != 0; }

// Without an open line the key is dropped. The count is read back from the text rather than
// incremented, so it stays right even if the editor does not take the character.
inline void input_add(char ch) {
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

inline void input_delete() {
  if (g_input_line == nullptr) return;
  ui_edit_delete_char(g_input_line);
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

// Label area and text area are the same rectangle. g_input_active is left alone, so a page that
// must not start in a search clears it first, as pg_pitch_draw does.
inline void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 159, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

inline void draw_title(u32 section) {
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(section, 0));
}

// Selector and copy are written together so that they cannot differ.
inline void set_selector(i32 value) {
  g_page_subpage.param = value;
  g_page_subpage.param_copy = value;
}

// The record title of the parameter texts, "" when absent.
inline const LangRecord* param_record(u32 index) {
  // Returns nullptr for an index past the table, so the caller must test the result before using
  // it.
  return index < PARAM_RECORDS ? &g_param_records[index] : nullptr;
}

}  // namespace param_page
