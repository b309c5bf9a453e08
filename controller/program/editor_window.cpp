// Editor cursor, search and window: the line, column and page keys, the text
// search in both directions, and the program and position pages' editor
// windows with their two further duties, the program switch asked by the run
// task and the periodic save in edit mode.
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/exec_words.h"
#include "controller/program/editor.h"
#include "controller/program/editor_internal.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

constexpr i32 kChars = static_cast<i32>(EDT_LINE_CHARS);
constexpr u32 kAutosaveTicks = 7500;  // 30 s of 4 ms ticks
constexpr u8 kFontNormal = FONT_SIZE_8X16;
constexpr u8 kFontInverse = static_cast<u8>(static_cast<u32>(FONT_SIZE_8X16) | LCD_ROP_SET_INVERTED);
constexpr u8 kTitleBackground = 7;
constexpr u32 kProgramSection = PAGE_PROGRAM - 1;  // ViewLang section of the program page
constexpr u8 kMarkColour = LCD_COLOR_WHITE;
constexpr i32 kRowPitch = 18;

// The two windows: rows, the y of row 0 and the last x a row clears.
struct Window {
  i32 rows;
  i32 y0;
  i32 right;
};
constexpr Window kWindows[2] = {{10, 20, 319}, {6, 106, 320}};

// Where each window drew its cursor mark last, to erase it.
struct Mark {
  bool drawn;
  i32 row;
  i32 col;
};
Mark s_marks[2];

// Periodic save: the tick of the last due check and whether the timer runs.
u32 s_autosave_tick;
u8 s_autosave_started;

i32 last_line() { return g_edt_last_line; }

void set_cursor(i32 line, i32 col, i32 row) {
  g_edt_cursor_line = static_cast<u32>(line);
  g_edt_cursor_col = static_cast<u32>(col);
  g_edt_disp_col = g_edt_cursor_col;
  g_edt_cursor_row = static_cast<u32>(row);
}

i32 cursor_line() { return static_cast<i32>(g_edt_cursor_line); }
i32 cursor_col() { return g_edt_cursor_col < EDT_LINE_CHARS ? static_cast<i32>(g_edt_cursor_col) : kChars - 1; }
i32 cursor_row() { return static_cast<i32>(g_edt_cursor_row); }

i32 clamp_col(i32 col, i32 line) {
  const i32 end = edt::end_column(line);
  return col > end ? end : col;
}

// Positions in buffer order.
bool before_or_at(edt::Pos a, edt::Pos b) { return a.line < b.line || (a.line == b.line && a.col <= b.col); }

// The place of the last character of a match, from the place behind it.
edt::Pos match_last(edt::Pos after) {
  if (after.col > 0) return edt::Pos{after.line, after.col - 1};
  return edt::Pos{after.line - 1, kChars - 1};
}

// The nearest match that ends at or before limit, lines from 1 on.
bool find_backward(const char* text, i32 n, edt::Pos limit, edt::Pos* found) {
  for (i32 line = limit.line; line >= 1; --line) {
    const i32 len = edt_line_len(line);
    i32 col = line == limit.line ? limit.col : len - 1;
    if (col > len - 1) col = len - 1;
    for (; col >= 0; --col) {
      if (g_edt_buf[line][col] != text[0]) continue;
      edt::Pos after;
      const edt::Pos at{line, col};
      if (!edt::match_at(text, n, at, &after)) continue;
      if (!before_or_at(match_last(after), limit)) continue;
      *found = at;
      return true;
    }
  }
  return false;
}

// Moves the cursor to a search result; in automatic mode without a run the
// next cycle start begins at its block.
void move_to_match(edt::Pos at) {
  const i32 old_line = cursor_line();
  const i32 old_row = cursor_row();
  const i32 top = old_row <= old_line ? old_line - old_row : old_line;
  const i32 row = at.line >= top && at.line < top + kWindows[0].rows ? at.line - top : 0;
  set_cursor(at.line, at.col, row);
  edt_draw_cursor_pos();
  if (g_disp_op_mode == MODE_AUTO && g_auto_running == 0) g_exec_line = g_edt_line_block[at.line];
}

i32 text_length(const char* text) { return text == nullptr ? 0 : static_cast<i32>(strnlen(text, EDT_LINE_CHARS)); }

void raise_304() {
  g_alm_present = 1;
  g_alm_last_number = 304;
  alm_raise_prog(304, 0, 0, 0, ALM_CLEAR_RESET);
}

void autosave() {
  const u32 now = os_ticks_get();
  if (s_autosave_started != 0 && now - s_autosave_tick < kAutosaveTicks) return;
  s_autosave_started = 1;
  s_autosave_tick = now;
  if (g_prg_loaded == 1 && g_prg_stale == 0) return;
  if (edt_save_if_modified() != 0) {
    g_prg_stale = 0;
    g_prg_loaded = 1;
  } else {
    raise_304();
  }
}

// One row: the line's characters, its CR as ';' or '*', the row after the
// last line "%"; the rest of the row cleared.
void draw_row(const Window& w, i32 r, i32 line, u8 font, bool char_cursor) {
  const i32 y = w.y0 + kRowPitch * r;
  char row[EDT_LINE_CHARS + 2];
  i32 n = 0;
  if (line >= 0 && line <= last_line()) {
    n = edt_line_len(line);
    std::memcpy(row, g_edt_buf[line], static_cast<size_t>(n));
    if (n < kChars && g_edt_buf[line][n] == EDT_MARK_END) row[n++] = g_bit_param_bits[11][1] != 0 ? ';' : '*';
  } else if (line == last_line() + 1) {
    row[n++] = '%';
  }
  row[n] = 0;
  if (n > 0) lcd_draw_text(0, y, row, font);
  if (n < kChars) lcd_fill_rect(8 * n, y, w.right, y + lcd_font_height(kFontNormal) - 1, LCD_COLOR_BLACK, LCD_ROP_SET);
  if (char_cursor) {
    const i32 col = cursor_col();
    const char cell[2] = {col < n ? row[col] : ' ', 0};
    lcd_draw_text(8 * col, y, cell, kFontInverse);
  }
}

void draw_lines(i32 window) {
  const Window& w = kWindows[window];
  const i32 cur = cursor_line();
  const i32 top = cur / w.rows * w.rows;
  const bool edit = g_disp_op_mode == MODE_EDIT;
  for (i32 r = 0; r < w.rows; ++r) {
    const i32 line = top + r;
    const bool at_cursor = line == cur;
    bool inverse = at_cursor && !edit;
    bool char_cursor = false;
    if (window == 0 && at_cursor && g_edt_state == 1) {
      inverse = false;
      char_cursor = true;
    }
    draw_row(w, r, line, inverse ? kFontInverse : kFontNormal, char_cursor);
  }
}

void erase_mark(i32 window) {
  Mark& m = s_marks[window];
  if (!m.drawn) return;
  const i32 x = 8 * m.col;
  if (window == 0) {
    const i32 y = kWindows[0].y0 + kRowPitch * m.row + 16;
    lcd_fill_rect(x, y, x + 8, y + 1, LCD_COLOR_BLACK, LCD_ROP_SET);
  } else {
    const i32 y = kRowPitch * (m.row + 1) + 105;
    lcd_draw_line(x, y, x + 7, y, LCD_COLOR_BLACK, 1, LCD_ROP_SET);
  }
  m.drawn = false;
}

// The cursor mark under the cursor cell (edit mode): a line in state 0, a
// double line in the background colour in state 2, none in state 1, where
// the inverted character is the cursor.
void place_mark(i32 window, i32 col) {
  const Window& w = kWindows[window];
  const i32 row = cursor_line() % w.rows;
  const bool edit = g_disp_op_mode == MODE_EDIT;
  erase_mark(window);
  const i32 x = 8 * col;
  if (edit && window == 0) {
    const i32 y = w.y0 + kRowPitch * row + 16;
    if (g_edt_state == 0) {
      lcd_draw_line(x, y + 1, x + 7, y + 1, kMarkColour, 1, LCD_ROP_SET);
    } else if (g_edt_state == 2) {
      lcd_draw_line(x, y, x + 7, y, kTitleBackground, 1, LCD_ROP_SET);
      lcd_draw_line(x, y + 1, x + 7, y + 1, kTitleBackground, 1, LCD_ROP_SET);
    }
    s_marks[window] = Mark{g_edt_state != 1, row, col};
  } else if (edit) {
    const i32 y = kRowPitch * (row + 1) + 105;
    lcd_draw_line(x, y, x + 7, y, kMarkColour, 1, LCD_ROP_SET);
    s_marks[window] = Mark{true, row, col};
  }
  edt_read_seq_no(g_edt_cursor_line);
  if (edit && edt_cursor_moved()) g_edt_program_changed = 1;
}

}  // namespace

// ---- cursor keys

void edt_cursor_up() {
  const i32 line = cursor_line();
  if (line == 0) {
    // The column keeps within line 1 as on every other line change.
    set_cursor(1, clamp_col(cursor_col(), 1), 1);
    return;
  }
  if (line == 1) {
    const char h = g_edt_buf[0][0];
    if (h == 'O' || h == 'o' || h == 'C' || h == 'c') {
      g_edt_cursor_row = 1;
      return;
    }
  }
  const i32 row = cursor_row() > 0 ? cursor_row() - 1 : 0;
  set_cursor(line - 1, clamp_col(cursor_col(), line - 1), row);
  edt_draw_cursor_pos();
}

void edt_cursor_down() {
  const i32 line = cursor_line();
  if (line < last_line()) {
    const i32 row = cursor_row() < 9 ? cursor_row() + 1 : 9;
    set_cursor(line + 1, clamp_col(cursor_col(), line + 1), row);
  }
  edt_draw_cursor_pos();
}

void edt_cursor_left() {
  const i32 line = cursor_line();
  const i32 col = cursor_col();
  if (col > 0) {
    set_cursor(line, col - 1, cursor_row());
  } else if (line > 1 && line - 1 <= last_line()) {
    set_cursor(line - 1, edt::end_column(line - 1), cursor_row() > 0 ? cursor_row() - 1 : 0);
  }
  edt_draw_cursor_pos();
}

void edt_cursor_right() {
  const i32 line = cursor_line();
  const i32 col = cursor_col();
  if (col < edt::end_column(line)) {
    set_cursor(line, col + 1, cursor_row());
  } else if (line < last_line()) {
    set_cursor(line + 1, 0, cursor_row() < 9 ? cursor_row() + 1 : 9);
  }
  edt_draw_cursor_pos();
}

void edt_page_up() {
  const i32 line = cursor_line();
  const i32 row = cursor_row();
  if (line >= row) {
    i32 target = line - row - kWindows[0].rows;
    if (target < 0) target = 0;
    if (target == 0) {
      set_cursor(1, 0, 1);
    } else {
      set_cursor(target, 0, 0);
    }
  }
  edt_draw_cursor_pos();
}

void edt_page_down() {
  const i32 line = cursor_line();
  if (line < last_line()) {
    const i32 top = cursor_row() <= line ? line - cursor_row() : line;
    const i32 next = top + kWindows[0].rows;
    if (next <= last_line()) {
      set_cursor(next, 0, 0);
    } else {
      set_cursor(last_line(), 0, last_line() - top);
    }
  }
  edt_draw_cursor_pos();
}

// ---- search

u32 edt_search_forward(const char* text) {
  const i32 n = text_length(text);
  if (n == 0) return 0;
  edt::Pos start, after;
  if (!edt::find_forward(text, n, edt::Pos{cursor_line(), cursor_col() + 1}, false, &start, &after)) return 0;
  move_to_match(start);
  return 1;
}

u32 edt_search_backward(const char* text) {
  const i32 n = text_length(text);
  if (n == 0) return 0;
  edt::Pos limit{cursor_line(), cursor_col() - 1};
  if (limit.col < 0) {
    --limit.line;
    if (limit.line < 1) return 0;
    limit.col = edt_line_len(limit.line) - 1;
  }
  if (limit.line < 1 || limit.line > EDT_LAST_LINE_MAX || limit.line > last_line()) return 0;
  edt::Pos found;
  if (!find_backward(text, n, limit, &found)) return 0;
  move_to_match(found);
  return 1;
}

// ---- window

void edt_draw_cursor_pos() {
  char text[24];
  mmi_format(text, sizeof text, "%-5ld", static_cast<long>(g_edt_cursor_line) + 1);
  lcd_draw_text_color(128, 0, text, kFontNormal, LCD_COLOR_TEXT, kTitleBackground);
  mmi_format(text, sizeof text, "%-3ld", static_cast<long>(g_edt_cursor_col) + 1);
  lcd_draw_text_color(200, 0, text, kFontNormal, LCD_COLOR_TEXT, kTitleBackground);
}

void pg_program_draw_header() {
  // The directory and MDI pages open programs by number too; the header
  // belongs to this page's title row and would overwrite theirs.
  if (g_cur_page != PAGE_PROGRAM) return;
  lcd_draw_text_color(104, 0, lang_view_text(kProgramSection, 2), kFontNormal, LCD_COLOR_TEXT, kTitleBackground);
  lcd_draw_text_color(176, 0, lang_view_text(kProgramSection, 3), kFontNormal, LCD_COLOR_TEXT, kTitleBackground);
  edt_draw_cursor_pos();
  const u32 entry = g_edt_state == 0 ? 4 : g_edt_state == 1 ? 5 : 6;
  // The state names differ in length: the field is cleared up to the program name.
  lcd_fill_rect(240, 0, 389, MMI_TITLE_BOTTOM, kTitleBackground, LCD_ROP_SET);
  lcd_draw_text_color(240, 0, lang_view_text(kProgramSection, entry), kFontNormal, LCD_COLOR_TEXT, kTitleBackground);
}

void mmi_draw_prog_seq() {
  edt_read_seq_no(g_edt_cursor_line);
  lcd_draw_value_text(390, 0, g_cur_prog_name, 1, LCD_COLOR_TEXT, kTitleBackground);
  char text[16];
  mmi_format(text, sizeof text, "N%04ld", static_cast<long>(g_cur_seq_no));
  lcd_draw_value_text(438, 0, text, 1, LCD_COLOR_TEXT, kTitleBackground);
}

void edt_draw_page(i32 window) {
  if (window != 0 && window != 1) return;
  edt_take_reload();
  const u8 mode = g_disp_op_mode;
  if (mode == MODE_EDIT) {
    autosave();
    draw_lines(window);
    place_mark(window, static_cast<i32>(g_edt_disp_col < EDT_LINE_CHARS ? g_edt_disp_col : EDT_LINE_CHARS - 1));
  } else {
    if (mode == MODE_AUTO) {
      if (g_search_entry_active == 0) set_cursor(cursor_line(), 0, 0);
    } else if (g_edt_state == 2) {
      g_edt_state = 0;
    }
    if (cursor_line() > last_line()) return;
    draw_lines(window);
    place_mark(window, 0);
  }
  if (window == 0) pg_program_draw_header();
  g_edt_anchor_line = g_edt_cursor_line;
  os_delay(mode == MODE_AUTO ? 5 : 7);
}
