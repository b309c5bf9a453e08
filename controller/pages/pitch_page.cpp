// Pitch error compensation page (page 13): entries 000-255 of the X, Z and Y
// rows of the compensation table, 16 to a screen in two columns. A typed
// value goes straight into the live table; the NVRAM image and the parameter
// sets keep it.
#include <cmath>

#include "controller/pages/param_common.h"
#include "controller/program/editor.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/str_util.h"

using namespace param_page;

// Cursor row counted from 1. The entry number on the screen and the index into g_pitch_comp are
// one less, so row 1 is entry 000.
i32 g_pitch_row = 1;
// Screen 1 to 16; has to match screen_of(g_pitch_row), so code that moves the row updates both.
i32 g_pitch_screen = 1;
// Axis being typed: 0 X, 1 Z, 2 Y, 3 none. It is also the first index of g_pitch_comp, so 3 must
// not reach a store.
i32 g_pitch_axis = 3;

namespace {

constexpr u32 kSection = PAGE_PITCH - 1;
constexpr i32 kPerScreen = 16;
constexpr i32 kRows = static_cast<i32>(PITCH_ROWS);
// 16 screens of 16 rows cover the 256 entries; key_page wraps on this value, so it must change
// together with the row count.
constexpr i32 kScreens = 16;
constexpr u32 kSearchChars = 3;
constexpr u32 kValueChars = 8;
constexpr i32 kNoAxis = 3;
constexpr u32 kAxesWord = 46;
constexpr const char kExportName[] = "Wcomp.wmp";
constexpr const char* kAxisLabels[] = {"X", "Z", "Y"};

const char* text(u32 entry) { return lang_view_text(kSection, entry); }

bool three_axes() { return g_word_params[kAxesWord] == 3; }
bool level_ok() { return g_op_level <= 2; }
// Values can be typed and stored only while all three hold: operation level 2 or lower, write
// switch on, MDI mode. Searching and moving need none of them.
bool editable() { return level_ok() && g_param_write_switch != 0 && g_disp_op_mode == MODE_MDI; }

struct Cell {
  i32 c;
  i32 y;
};
// Place of row q on its screen: column 0 or 1, eight lines each. Row 27 gives p = 11, so column 1
// and y = 34 + 16 * 2 = 66. A multiple of 16 leaves remainder 0 and is turned into 16, the last
// cell.
Cell cell_of(i32 q) {
  i32 p = q % kPerScreen;
  if (p == 0) p = kPerScreen;
  return {(p - 1) / 8, 34 + 16 * ((p - 1) % 8)};
}
// Rounds up: row 16 is on screen 1, row 17 on screen 2.
i32 screen_of(i32 q) { return (q + kPerScreen - 1) / kPerScreen; }

// Right edge of an axis' value column in column 0.
i32 value_right(i32 axis) {
  static constexpr i32 kTwo[] = {122, 210, 0};
  static constexpr i32 kThree[] = {106, 170, 234};
  return three_axes() ? kThree[axis] : kTwo[axis];
}
i32 axes_shown() { return three_axes() ? 3 : 2; }

void draw_value(i32 q, i32 axis, bool cursor) {
  const Cell c = cell_of(q);
  char value[16];
  const int len = mmi_format(value, sizeof value, "%d", static_cast<int>(g_pitch_comp[axis][q - 1]));
  // Right-aligned at 8 pixels a character, with the second column 240 further right. "-12" for X
  // with two axes starts at 122 - 24 = 98.
  const i32 x = value_right(axis) + 240 * c.c - 8 * len;
  if (cursor)
    lcd_draw_text_color(x, c.y, value, 1, kCursorColour, 0);
  else
    lcd_draw_text(x, c.y, value, 1);
}

// The values of an entry: each cell from the previous column's edge cleared.
void draw_entry(i32 q, bool cursor) {
  const Cell c = cell_of(q);
  // Starts at 64, right of the entry number, so the number stays while leftover digits of a longer
  // old value go.
  lcd_fill_rect(64 + 240 * c.c, c.y, value_right(axes_shown() - 1) + 240 * c.c, c.y + 16, 0, LCD_ROP_SET);
  for (i32 a = 0; a < axes_shown(); ++a) draw_value(q, a, cursor);
}

void draw_headers() {
  static constexpr i32 kTwo[] = {114, 202};
  static constexpr i32 kThree[] = {98, 162, 226};
  for (i32 c = 0; c < 2; ++c) {
    for (i32 a = 0; a < axes_shown(); ++a) {
      const i32 x = (three_axes() ? kThree[a] : kTwo[a]) + 240 * c;
      lcd_draw_text(x, 18, kAxisLabels[a], 1);
    }
  }
}

// Draws the rows of g_pitch_screen, which must be set beforehand; screen 2 gives rows 17 to 32,
// numbered 016 to 031. No row is drawn as the cursor, so the caller adds that afterwards.
void draw_entries() {
  lcd_fill_rect(24, 34, 480, 161, 0, LCD_ROP_SET);
  const i32 first = (g_pitch_screen - 1) * kPerScreen + 1;
  for (i32 q = first; q < first + kPerScreen; ++q) {
    const Cell c = cell_of(q);
    char number[12];  // room for any int
    mmi_format(number, sizeof number, "%03d", static_cast<int>(q - 1));
    lcd_draw_text_color(24 + 240 * c.c, c.y, number, 1, kNumberColour, 0);
    for (i32 a = 0; a < axes_shown(); ++a) draw_value(q, a, false);
  }
}

// Colour 0 erases. The marker lies left of x 24, outside the area draw_entries clears, so a
// changed screen does not remove the old one.
void draw_marker(i32 q, u8 colour) {
  const Cell c = cell_of(q);
  lcd_draw_line(16 + 240 * c.c, c.y + 16, 23 + 240 * c.c, c.y + 16, colour, 1, LCD_ROP_SET);
}

void draw_number_field() {
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 16, 0, LCD_ROP_SET);
  char number[12];  // room for any int
  mmi_format(number, sizeof number, "%03d", static_cast<int>(g_pitch_row - 1));
  lcd_draw_text_color(40, kLabelY, number, 1, kNumberColour, 0);
}

void draw_axis_label() {
  lcd_fill_rect(81, kLabelY, 89, kLabelY + 16, 0, LCD_ROP_SET);
  if (g_pitch_axis >= 0 && g_pitch_axis < kNoAxis) lcd_draw_text(81, kLabelY, kAxisLabels[g_pitch_axis], 1);
}

// Does nothing outside a search, so a value being typed is kept. The cleared strip includes the
// row number, which move_to and key_can draw again.
void end_search() {
  if (!searching()) return;
  g_input_active = 0;
  mmi_input_empty();
  lcd_fill_rect(0, kLabelY, 80, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(1), 1);
}

void move_to(i32 q) {
  end_search();
  const i32 old = g_pitch_row;
  g_pitch_row = q;
  const i32 screen = screen_of(q);
  // The old marker goes before the new one is drawn. Rows 1 and 17 share a cell, so erasing last
  // would remove the new marker.
  draw_marker(old, 0);
  if (screen != g_pitch_screen) {
    g_pitch_screen = screen;
    draw_entries();
  } else {
    draw_entry(old, false);
  }
  draw_entry(q, true);
  draw_number_field();
  draw_marker(q, kMarkerColour);
}

// A search takes up to three characters without edit rights; a value takes up to eight and needs
// an axis chosen first. Further characters are ignored.
void key_digit(u32 key) {
  if (searching()) {
    if (g_input_count < kSearchChars) input_add(static_cast<char>(key));
    return;
  }
  if (editable() && g_pitch_axis != kNoAxis && g_input_count < kValueChars) input_add(static_cast<char>(key));
}

// Without the level the key is returned as unused; otherwise it is consumed even when no sign is
// inserted. A minus is accepted only as the first character of a value.
int key_minus() {
  if (!level_ok()) return 0;
  if (editable() && !searching() && g_input_count == 0 && g_pitch_axis != kNoAxis) input_add('-');
  return 1;
}

// Choosing an axis empties the line, so digits typed for one axis cannot be stored under another.
void select_axis(i32 axis) {
  if (!editable() || searching()) return;
  if (axis == 2 && !three_axes()) return;
  g_pitch_axis = axis;
  draw_axis_label();
  mmi_input_empty();
}

// Deletes one character per press; a search ends only when the line is already empty.
void key_can() {
  if (g_input_count > 0) {
    input_delete();
    return;
  }
  if (searching()) {
    end_search();
    draw_number_field();
  }
}

void start_search() {
  lcd_fill_rect(0, kLabelY, 66, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(2), 1);
  g_input_active = 1;
  mmi_input_empty();
}

void search() {
  // The typed entry number becomes a row by adding 1, then is clamped: 12 goes to row 13, 300 to
  // row 256, which is entry 255.
  i32 q = str_to_int(mmi_input_text()) + 1;
  if (q < 1) q = 1;
  if (q > kRows) q = kRows;
  const i32 old = g_pitch_row;
  g_pitch_row = q;
  g_pitch_screen = screen_of(q);
  lcd_fill_rect(32, kLabelY, 40, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_fill_rect(0, kLabelY, 80, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(1), 1);
  draw_entries();
  draw_number_field();
  g_input_active = 0;
  mmi_input_empty();
  draw_entry(q, true);
  draw_marker(old, 0);
  draw_marker(q, kMarkerColour);
  draw_axis_label();
}

// Relies on key_input having checked the edit rights and that an axis is chosen.
void store() {
  const char* typed = mmi_input_text();
  // A text that is no number stores nothing (the parser would read 0).
  if (mmi_entry_number_ok(typed)) {
    const f64 v = mmi_parse_double(typed);
    // The range is tested before the narrowing to i16. The fraction is then cut toward zero: 12.7
    // is stored as 12 and -12.7 as -12.
    if (v >= -PAR_PITCH_MAX && v <= PAR_PITCH_MAX) {
      g_pitch_comp[g_pitch_axis][g_pitch_row - 1] = static_cast<i16>(std::trunc(v));
      draw_entry(g_pitch_row, true);
    } else {
      g_input_error = kInputRange;
    }
  }
  mmi_input_empty();
  lcd_fill_rect(81, kLabelY, 88, kLabelY + 16, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(1), 1);
  // The axis is dropped whether the value was stored or refused, so the next value needs its axis
  // key again.
  g_pitch_axis = kNoAxis;
  mmi_input_empty();
}

void key_input() {
  if (g_input_count == 0) return;
  if (searching()) {
    search();
    return;
  }
  if (editable() && g_pitch_axis != kNoAxis) store();
}

// Goes to the first row of the neighbouring screen, wrapping at both ends: screen 3 starts at row
// 33, and forward from 16 comes row 1.
void key_page(i32 dir) {
  i32 s = g_pitch_screen + dir;
  if (s > kScreens) s = 1;
  if (s < 1) s = kScreens;
  move_to((s - 1) * kPerScreen + 1);
}

}  // namespace

void pg_pitch_draw() {
  // Cleared first because open_input does not touch the search flag; a search left open elsewhere
  // would otherwise catch the first digits.
  g_input_count = 0;
  g_input_active = 0;
  set_selector(2);
  g_cur_page = PAGE_PITCH;
  // A valid row is kept, so the cursor is where it was when the page is shown again.
  if (g_pitch_row < 1 || g_pitch_row > kRows) g_pitch_row = 1;
  g_pitch_screen = screen_of(g_pitch_row);
  mmi_clear_page();
  mmi_draw_prog_seq();
  draw_title(kSection);
  lcd_draw_text(16, 18, text(1), 1);
  lcd_draw_text(256, 18, text(1), 1);
  lcd_draw_text(1, kLabelY, text(1), 1);
  draw_headers();
  draw_entries();
  draw_entry(g_pitch_row, true);
  draw_marker(g_pitch_row, kMarkerColour);
  draw_number_field();
  mmi_draw_st_fields();
  open_input();
  draw_axis_label();
}

int pg_pitch_key(u32 key) {
  if (g_cur_page != PAGE_PITCH) return 0;
  if ((key >= '0' && key <= '9') || key == '.') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case 'X': select_axis(0); return 1;
    case 'Z': select_axis(1); return 1;
    case 'H': select_axis(2); return 1;
    case '-': return key_minus();
    case KEY_PAGE_DOWN: key_page(1); return 1;
    case KEY_PAGE_UP: key_page(-1); return 1;
    case KEY_DOWN: move_to(g_pitch_row >= kRows ? 1 : g_pitch_row + 1); return 1;
    case KEY_UP: move_to(g_pitch_row <= 1 ? kRows : g_pitch_row - 1); return 1;
    case KEY_LEFT:
      end_search();
      // Left and right move eight rows within the same screen, from 27 to 19 for example, and do
      // nothing at the outer column.
      if (cell_of(g_pitch_row).c == 1) move_to(g_pitch_row - 8);
      return 1;
    case KEY_RIGHT:
      end_search();
      if (cell_of(g_pitch_row).c == 0) move_to(g_pitch_row + 8);
      return 1;
    case KEY_CAN: key_can(); return 1;
    case 'P': start_search(); return 1;
    case KEY_INPUT: key_input(); return 1;
    case KEY_PLC_PULSE: pg_param_output_key(2, kExportName, 4); return 1;
    default: return 0;
  }
}

// Sets the same state for a cold and a warm start and draws nothing; the chosen axis is left as it
// is.
void pg_pitch_reset(u32) {
  g_pitch_row = 1;
  g_pitch_screen = 1;
}

int pg_pitch_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_pitch_draw(); return 1;
    // A refresh leaves the table alone, so a value changed from outside this page shows only after
    // its row is drawn again.
    case PAGE_MSG_REFRESH:
      mmi_draw_prog_seq();
      mmi_draw_st_fields();
      return 1;
    case PAGE_MSG_KEY: return pg_pitch_key(key);
    default: return 0;
  }
}
