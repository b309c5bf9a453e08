// Data parameter page (page 12): the 140 word parameters as No. 015-154, 24
// to a screen, typed as decimal numbers and checked against their limits
// before the guarded write. The cursor and the search run on into the bit
// parameter page.
#include "controller/pages/param_common.h"
#include "controller/program/editor.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/str_util.h"

using namespace param_page;

// Works on one index, the row 1-140 in g_datapar_row: its word is g_word_params[row - 1] and its
// shown number is row + 14. Keys either move the row through move_to, which redraws just what
// changed, or build up text in the shared input line. The input key then hands that text to search
// or to store, depending on whether a number search is open. g_datapar_marker remembers where the
// marker line was last drawn, so it can be wiped after the row has changed.
i32 g_datapar_row = 1;
i32 g_datapar_screen = 1;
i32 g_datapar_marker = 1;

namespace {

constexpr u32 kSection = PAGE_DATAPAR - 1;
constexpr i32 kPerScreen = 24;
constexpr i32 kRows = static_cast<i32>(DATAPAR_ROWS);
constexpr i32 kScreens = 6;
constexpr u32 kSearchChars = 3;
constexpr u32 kValueChars = 8;
constexpr i32 kBaudCursor = 30;   // No. 044, word 29
constexpr i32 kCellChars = 10;    // the cleared value cell
constexpr i32 kBauds[] = {50, 100, 110, 150, 200, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr const char kExportName[] = "ParaW.par";

const char* text(u32 entry) { return lang_view_text(kSection, entry); }

// Decides whether digits and the minus sign are accepted as a value. may_type controls just the
// "=" sign and does not look at g_mdi_running.
bool editable() { return g_param_write_switch != 0 && g_disp_op_mode == MODE_MDI && g_mdi_running == 0; }
bool may_type() { return !searching() && g_disp_op_mode == MODE_MDI && g_param_write_switch != 0; }

struct Cell {
  i32 c;
  i32 y;
};
// Fills three columns of eight from top to bottom. Row 34 is place 10 of its screen, so column 1
// and y 50; a remainder of 0 is the 24th place, column 2 and y 146.
Cell cell_of(i32 q) {
  i32 p = q % kPerScreen;
  if (p == 0) p = kPerScreen;
  return {(p - 1) / 8, 34 + 16 * ((p - 1) % 8)};
}
// Rounds up: row 24 is still on screen 1, row 25 on screen 2, and row 140 on screen 6.
i32 screen_of(i32 q) { return (q + kPerScreen - 1) / kPerScreen; }
void clamp_row() {
  if (g_datapar_row < 1) g_datapar_row = 1;
  if (g_datapar_row > kRows) g_datapar_row = kRows;
}

// The value cell of q: cleared, "%ld" right-aligned to end at 136 + 160c.
// Every value within the limits fits the ten-character cell.
void draw_value(i32 q, bool cursor) {
  const Cell c = cell_of(q);
  const i32 right = 136 + 160 * c.c;
  lcd_fill_rect(56 + 160 * c.c, c.y, right, c.y + 16, 0, LCD_ROP_SET);
  char value[16];
  const int len = mmi_format(value, sizeof value, "%ld", static_cast<long>(g_word_params[q - 1]));
  // A text that does not fit leaves the cell blank instead of running into the parameter number on
  // its left.
  if (len <= 0 || len > kCellChars) return;
  const i32 x = right - 8 * len;
  if (cursor)
    lcd_draw_text_color(x, c.y, value, 1, kCursorColour, 0);
  else
    lcd_draw_text(x, c.y, value, 1);
}

void draw_values() {
  lcd_fill_rect(24, 34, 480, 162, 0, LCD_ROP_SET);
  const i32 first = (g_datapar_screen - 1) * kPerScreen + 1;
  // The last screen would run to row 144; the second test stops it at 140. Nine characters from x
  // 64 end at 136, the same right edge draw_value uses.
  for (i32 q = first; q < first + kPerScreen && q <= kRows; ++q) {
    const Cell c = cell_of(q);
    char text[16];
    mmi_format(text, sizeof text, "%03d", static_cast<int>(q + 14));
    lcd_draw_text_color(24 + 160 * c.c, c.y, text, 1, kNumberColour, 0);
    mmi_format(text, sizeof text, "%9ld", static_cast<long>(g_word_params[q - 1]));
    lcd_draw_text(64 + 160 * c.c, c.y, text, 1);
  }
}

void draw_marker(i32 q, u8 colour) {
  const Cell c = cell_of(q);
  lcd_draw_line(16 + 160 * c.c, c.y + 16, 23 + 160 * c.c, c.y + 16, colour, 1, LCD_ROP_SET);
}

// The marker of the first column lies at x 16-23, left of the area draw_values clears, so it has
// to be wiped here even after a change of screen.
void move_marker(i32 old) {
  draw_marker(g_datapar_marker, 0);
  draw_marker(old, 0);
  draw_marker(g_datapar_row, kMarkerColour);
  g_datapar_marker = g_datapar_row;
}

void draw_meaning() {
  clamp_row();
  lcd_fill_rect(0, 181, 480, 197, 0, LCD_ROP_SET);
  // Row 1 asks for record 30 and row 140 for record 169. Without a record or title an empty text
  // is drawn and the line stays cleared.
  const LangRecord* r = param_record(static_cast<u32>(30 + g_datapar_row - 1));
  lcd_draw_text_color(0, 181, r != nullptr && r->title != nullptr ? r->title : "", 1, kCursorColour, 0);
}

void draw_number_field() {
  clamp_row();
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 16, 0, LCD_ROP_SET);
  char number[12];  // room for any int
  mmi_format(number, sizeof number, "%03d", static_cast<int>(g_datapar_row + 14));
  lcd_draw_text_color(40, kLabelY, number, 1, kNumberColour, 0);
}

void draw_equals() { lcd_draw_text(73, kLabelY, may_type() ? "=" : " ", 1); }

// Expects q within 1-140, which the callers ensure. It also ends a running search and drops a
// half-typed value, so that value cannot be stored in the new row.
void move_to(i32 q) {
  const i32 old = g_datapar_row;
  g_datapar_row = q;
  const i32 screen = screen_of(q);
  if (screen != g_datapar_screen) {
    g_datapar_screen = screen;
    draw_values();
  } else {
    draw_value(old, false);
  }
  draw_value(q, true);
  move_marker(old);
  mmi_reset_input_line();
  g_input_active = 0;
  g_input_count = 0;
  draw_meaning();
  draw_number_field();
}

void key_down() {
  if (g_datapar_row >= kRows) {
    pg_bitpar_open_row(1);
    os_delay(3);
    return;
  }
  move_to(g_datapar_row + 1);
}

void key_up() {
  if (g_datapar_row <= 1) {
    pg_bitpar_open_row(static_cast<i32>(BITPAR_ROWS));
    os_delay(3);
    return;
  }
  move_to(g_datapar_row - 1);
}

void key_page(i32 dir) {
  if (dir > 0) {
    if (g_datapar_screen >= kScreens)
      pg_bitpar_open_row(1);
    else
      move_to(g_datapar_screen * kPerScreen + 1);
  } else {
    if (g_datapar_screen <= 1)
      pg_bitpar_open_row(static_cast<i32>(BITPAR_ROWS));
    else
      move_to((g_datapar_screen - 2) * kPerScreen + 1);
  }
}

void key_left() {
  if (cell_of(g_datapar_row).c > 0)
    move_to(g_datapar_row - 8);
  else
    draw_number_field();
}

void key_right() {
  // Row 132 is the last with a neighbour eight further on, 140; from 133 the step would leave the
  // table.
  if (cell_of(g_datapar_row).c < 2 && g_datapar_row < 133)
    move_to(g_datapar_row + 8);
  else
    draw_number_field();
}

void key_digit(u32 key) {
  if (searching()) {
    if (g_input_count < kSearchChars) input_add(static_cast<char>(key));
    return;
  }
  if (editable() && g_input_count < kValueChars) input_add(static_cast<char>(key));
}

int key_minus() {
  if (g_disp_op_mode != MODE_MDI) return 0;
  // The sign is accepted just as the first character, and it counts towards the eight characters
  // of a value.
  if (editable() && g_input_count == 0 && !searching()) input_add('-');
  return 1;
}

void key_can() {
  if (g_input_count > 0) input_delete();
  // Deleting the last character falls through, so the same key press also clears the error or ends
  // the search.
  if (g_input_count > 0) return;
  if (g_disp_op_mode == MODE_MDI && g_param_entry_error != 0 && !searching()) {
    pg_param_clear_error();
  } else if (searching()) {
    g_input_active = 0;
    lcd_fill_rect(0, kLabelY, 95, kLabelY + 16, 0, LCD_ROP_SET);
    lcd_draw_text(1, kLabelY, text(2), 1);
    draw_number_field();
    draw_equals();
  }
}

void search() {
  const i32 n = g_input_line != nullptr ? str_to_int(mmi_input_text()) : 0;
  // Numbers outside 15-154 belong to the bit page. The map is read just for 0-999; below that row
  // 1 is taken, above it the last row, and a map entry of 0 also becomes row 1. Number 44 stays
  // here as row 30 on screen 2.
  if (n < 15 || n > 154) {
    i32 row = n < 0 ? 1 : (n >= static_cast<i32>(PARAM_NUMBERS) ? static_cast<i32>(BITPAR_ROWS) : g_param_row_map[n]);
    if (row < 1) row = 1;
    pg_bitpar_open_row(row);
    return;
  }
  const i32 old = g_datapar_row;
  g_datapar_row = n - 14;
  g_datapar_screen = screen_of(g_datapar_row);
  lcd_fill_rect(0, kLabelY, 95, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(2), 1);
  draw_values();
  draw_value(g_datapar_row, true);
  draw_meaning();
  draw_number_field();
  g_input_active = 0;
  g_input_count = 0;
  mmi_input_empty();
  move_marker(old);
  draw_equals();
}

bool baud_rate(i32 v) {
  for (i32 b : kBauds)
    if (b == v) return true;
  return false;
}

void store() {
  const char* typed = mmi_input_text();
  // A lone "-" is no number: the parser would read it as 0.
  if (!mmi_entry_number_ok(typed)) {
    mmi_input_empty();
    return;
  }
  const i32 v = str_to_int(typed);
  const i32 q = g_datapar_row;
  // This row is checked against the list of rates instead of the limit table. Entering the value
  // it already holds clears the error without a write or a hook call.
  if (q == kBaudCursor) {
    if (v == g_word_params[q - 1]) {
      pg_param_clear_error();
      mmi_input_empty();
    } else if (baud_rate(v)) {
      pg_param_clear_error();
      if (g_mdi_running == 0) {
        par_set_word_guarded(static_cast<u32>(q - 1), v);
        draw_value(q, true);
      }
      mmi_input_empty();
      hw_param_hook(0, 0, v);
    } else {
      pg_param_set_error();
      mmi_input_empty();
    }
    return;
  }
  const WordParamLimit& lim = g_word_param_limits[q - 1];
  // Both limits are allowed values. The cell is redrawn from g_word_params, so it shows what the
  // guarded write left there, not the typed text.
  if (v >= lim.min && v <= lim.max) {
    pg_param_clear_error();
    par_set_word_guarded(static_cast<u32>(q - 1), v);
    draw_value(q, true);
    mmi_input_empty();
  } else {
    pg_param_set_error();
    mmi_input_empty();
  }
}

void key_input() {
  if (searching()) {
    if (g_input_count > 0) search();
    return;
  }
  if (g_input_count > 0) store();
  g_input_count = 0;
}

}  // namespace

// The row may be out of range here: pg_datapar_draw clamps it and works out the screen again.
void pg_datapar_open_row(i32 row) {
  g_datapar_row = row;
  g_datapar_screen = screen_of(row);
  pg_datapar_draw();
}

void pg_datapar_draw() {
  g_input_count = 0;
  g_input_active = 0;
  set_selector(1);
  g_cur_page = PAGE_DATAPAR;
  clamp_row();
  g_datapar_screen = screen_of(g_datapar_row);
  mmi_clear_page();
  draw_title(kSection);
  mmi_draw_prog_seq();
  for (i32 c = 0; c < 3; ++c) mmi_draw_fixed_prompt(16 + 160 * c, 18);
  draw_values();
  // Must follow draw_values, and the cursor cell comes after both because draw_values paints every
  // cell in the normal colour.
  move_marker(g_datapar_row);
  draw_value(g_datapar_row, true);
  draw_meaning();
  draw_number_field();
  lcd_draw_text(1, kLabelY, text(2), 1);
  mmi_draw_st_fields();
  open_input();
  draw_equals();
}

void pg_datapar_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  // Mode and write switch can change without a key on this page, so the sign is brought up to date
  // on each refresh.
  draw_equals();
}

int pg_datapar_key(u32 key) {
  if (g_cur_page != PAGE_DATAPAR) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case '-': return key_minus();
    case KEY_PAGE_DOWN: key_page(1); return 1;
    case KEY_PAGE_UP: key_page(-1); return 1;
    case KEY_DOWN: key_down(); return 1;
    case KEY_UP: key_up(); return 1;
    case KEY_LEFT: key_left(); return 1;
    case KEY_RIGHT: key_right(); return 1;
    case KEY_CAN: key_can(); return 1;
    case 'P': pg_number_search_start(); return 1;
    case KEY_INPUT: key_input(); return 1;
    case KEY_PLC_PULSE: pg_param_output_key(1, kExportName, 2); return 1;
    default: return 0;
  }
}

void pg_datapar_reset(u32) {
  g_datapar_row = 1;
  g_datapar_screen = 1;
}

int pg_datapar_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_datapar_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_datapar_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_datapar_key(key);
    default: return 0;
  }
}
