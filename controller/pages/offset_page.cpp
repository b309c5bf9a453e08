// Tool offset page (page 8). Offsets and wear are written only through the
// parameter store's word writers, which keep the table's three copies
// together; everything else here is drawing and the entry's state.
#include "controller/pages/offset_page.h"

#include <cmath>
#include <cstdio>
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
#include "controller/motion/motion.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/program_pages.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "controller/runtime/str_util.h"

// Shows the tool offset table five rows to a screen, each row a geometry line with its wear line
// below, and turns keys into edits of the row under the cursor. pg_offset_proc passes the page's
// messages on to the draw, refresh and key functions. A letter key records an operation and a
// column, digits fill the shared input line, and INPUT combines them into a store and then ends
// the entry. Row, screen, line, column and operation live in the globals here, so a step that
// moves the cursor must first close an open entry and must keep row and screen in agreement.
i32 g_ofs_page_row = 1;
// Counts from 1 and has to equal screen_of(g_ofs_page_row): drawing starts from the screen, while
// marks and stores go by the row.
i32 g_ofs_page_screen = 1;
// 0 is the geometry line of the cursor row, 1 its wear line.
i8 g_ofs_page_line;
// Also serves as the word index handed to the parameter store, so the column constants must match
// the word order there.
i32 g_ofs_page_column = OFS_COL_NONE;
i32 g_ofs_page_op;
// One-shot request that puts the next mark on the geometry line; place_mark consumes it.
i8 g_ofs_page_first_draw;

namespace {

constexpr u32 kSection = PAGE_OFFSET - 1;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr u8 kNumberColour = 56;
constexpr u8 kWearColour = 18;
constexpr u8 kFontNormal = 1;
constexpr u8 kFontInverse = 81;
constexpr i32 kLabelY = 198;
constexpr i32 kColumnLabelX = 97;
constexpr i32 kGeometryChars = 8;       // digits a geometry value takes (one more after '-')
constexpr i32 kWearChars = 6;
// Compared with all characters typed so far, so a point can still follow eight digits although a
// ninth digit is refused.
constexpr i32 kPointChars = 9;
constexpr i32 kSearchChars = 2;
constexpr u32 kExportKind = 3;
constexpr const char kExportName[] = "Tcomp.cmp";

bool inch() { return g_bit_param_bits[0][0] == 1; }
bool three_axes() { return g_word_params[46] == 3; }
bool level_allows() { return g_op_level <= 4; }
bool row_usable() { return g_ofs_page_row >= 0 && g_ofs_page_row < OFS_ROWS; }
bool on_geometry() { return g_ofs_page_line == 0; }
bool searching() { return g_input_active != 0; }
// The T word holds two things, the tip number and a flag that locks the row; tip_of masks the flag
// out so that a locked row still shows its plain tip.
bool locked(i32 row) { return (static_cast<u32>(g_tool_offset[row].t) & PAR_TIP_FLAG) != 0; }
bool cursor_unlocked() { return row_usable() && !locked(g_ofs_page_row); }
i32 tip_of(i32 row) { return static_cast<i32>(static_cast<u32>(g_tool_offset[row].t) & ~PAR_TIP_FLAG); }
// A unit scale of zero falls back to 1, which keeps the divisions in the drawing code defined.
f64 scale() { return g_unit_scale != 0 ? static_cast<f64>(g_unit_scale) : 1.0; }

const char* text(u32 entry) { return lang_view_text(kSection, entry); }

// Rows count from 0 and screens from 1. Row 7 is on screen 7 / 5 + 1 = 2, whose first row is (2 -
// 1) * 5 = 5.
i32 first_row(i32 screen) { return (screen - 1) * OFS_ROWS_PER_SCREEN; }
i32 screen_of(i32 row) { return row / OFS_ROWS_PER_SCREEN + 1; }
// Row 7 is third on its screen: 34 + 32 * 2 = 98 for geometry and 114 for wear. The fifth row's
// wear line starts at 178 and ends at 193, the lower edge draw_rows clears.
i32 geometry_y(i32 row) { return 34 + 32 * (row % OFS_ROWS_PER_SCREEN); }
i32 wear_y(i32 row) { return geometry_y(row) + 16; }
i32 line_y(i32 row, i8 line) { return line == 0 ? geometry_y(row) : wear_y(row); }

bool typed() { return g_input_count > 0 && mmi_input_text()[0] != 0; }

void input_add(char ch) {
  // The count rises only when a character is really handed to the line, so the length limits stay
  // true when no input line is open.
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  ++g_input_count;
}

// Values of -4 to 4 units would print as "-0.000".
f64 shown(i32 value) { return (value >= -4 && value <= 4 ? 0 : value) / scale(); }

// ---- rows

void draw_geometry_line(i32 row) {
  const ToolOffset& o = g_tool_offset[row];
  char line[64];
  // Both layouts use fixed field widths so that a redrawn value covers the old one: four fields of
  // 9 plus 2 make 38 characters, three of 11 plus 3 make 36. Text starts at x 16, leaving the row
  // number and its mark untouched.
  if (three_axes())
    mmi_format(line, sizeof line, inch() ? "%9.4f%9.4f%9.4f%9.4f%2d" : "%9.3f%9.3f%9.3f%9.3f%2d", shown(o.x),
               shown(o.z), shown(o.y), shown(o.r), tip_of(row));
  else
    mmi_format(line, sizeof line, inch() ? "%11.4f%11.4f%11.4f%3d" : "%11.3f%11.3f%11.3f%3d", shown(o.x), shown(o.z),
               shown(o.r), tip_of(row));
  lcd_draw_text(16, geometry_y(row), line, locked(row) ? kFontInverse : kFontNormal);
}

void draw_wear_line(i32 row) {
  const i32 y = wear_y(row);
  // Row 0 takes no wear, as select_inc refuses it there, so dashes stand in for the values.
  if (row == 0) {
    if (three_axes())
      lcd_draw_text(48, y, "-----    -----    -----    -----", kFontNormal);
    else
      lcd_draw_text(64, y, "-----      -----      -----", kFontNormal);
    return;
  }
  const ToolWear& w = g_tool_wear[row];
  char line[64];
  if (three_axes())
    mmi_format(line, sizeof line, inch() ? "%9.4f%9.4f%9.4f%9.4f" : "%9.3f%9.3f%9.3f%9.3f", shown(w.x), shown(w.z),
               shown(w.y), shown(w.r));
  else
    mmi_format(line, sizeof line, inch() ? "%11.4f%11.4f%11.4f" : "%11.3f%11.3f%11.3f", shown(w.x), shown(w.z),
               shown(w.r));
  lcd_draw_text_color(16, y, line, kFontNormal, kWearColour, 0);
}

void draw_row_number(i32 row) {
  char number[12];  // room for any int
  mmi_format(number, sizeof number, "%02d", static_cast<int>(row));
  lcd_draw_text_color(0, geometry_y(row), number, kFontNormal, kNumberColour, 0);
}

// The five rows of the current screen (three on screen 7).
void draw_rows() {
  lcd_fill_rect(0, 34, 320, 193, 0, LCD_ROP_SET);
  const i32 first = first_row(g_ofs_page_screen);
  // The second test ends the last screen early: screen 7 starts at row 30 and the table stops
  // after row 32.
  for (i32 row = first; row < first + OFS_ROWS_PER_SCREEN && row < OFS_ROWS; ++row) {
    draw_row_number(row);
    draw_geometry_line(row);
    draw_wear_line(row);
  }
}

// ---- cursor mark and labels

void draw_mark(i32 row, i8 line, bool on) {
  const i32 y = line_y(row, line);
  if (line == 0) {
    char number[12];  // room for any int
    mmi_format(number, sizeof number, "%02d", static_cast<int>(row));
    if (on)
      lcd_draw_text_color(0, y, number, kFontInverse, LCD_COLOR_TEXT, 0);
    else
      lcd_draw_text_color(0, y, number, kFontNormal, kNumberColour, 0);
  } else {
    // The wear line has no number of its own, so its mark is two blanks in the inverse font, and
    // drawing them in the normal font removes it.
    lcd_draw_text_color(0, y, "  ", on ? kFontInverse : kFontNormal, LCD_COLOR_TEXT, 0);
  }
}

void draw_bottom_label() {
  lcd_fill_rect(1, kLabelY, 96, kLabelY + 15, 0, LCD_ROP_SET);
  char label[48];
  const i32 row = g_ofs_page_row;
  if (on_geometry()) {
    mmi_format(label, sizeof label, "%02d%s", static_cast<int>(row), text(3));
    lcd_draw_text(1, kLabelY, label, kFontNormal);
  } else if (row == 0) {
    // Row 0 has no wear to name, so blanks follow the number.
    mmi_format(label, sizeof label, "%02d      ", static_cast<int>(row));
    lcd_draw_text(1, kLabelY, label, kFontNormal);
  } else {
    mmi_format(label, sizeof label, "%02d%s", static_cast<int>(row), text(4));
    lcd_draw_text_color(1, kLabelY, label, kFontNormal, kWearColour, 0);
  }
}

// Places the mark on the cursor row: after a full draw, a screen change or a
// search on its geometry line, otherwise on the line other than the one the
// cursor left. The old mark is redrawn plainly only on the same screen.
void place_mark(i32 old_row, bool same_screen) {
  const i8 old_line = g_ofs_page_line;
  i8 line;
  if (g_ofs_page_first_draw != 0) {
    line = 0;
    g_ofs_page_first_draw = 0;
  } else {
    // Without the one-shot flag the mark swaps lines. The move functions rely on this: they change
    // the row only when the swap crosses into another row.
    line = old_line == 0 ? 1 : 0;
  }
  // Uses the line the mark was on, so it has to come before g_ofs_page_line changes. On a new
  // screen the old mark is already gone with the redrawn rows.
  if (same_screen && old_row >= 0 && old_row < OFS_ROWS) draw_mark(old_row, old_line, false);
  g_ofs_page_line = line;
  draw_mark(g_ofs_page_row, line, true);
  // Reads g_ofs_page_line to choose the geometry or wear name, so it follows the update above.
  draw_bottom_label();
}

void redraw_screen_with_mark() {
  draw_rows();
  // Rows are repainted without a mark, so the flag is set and no old row is passed; the cursor
  // ends on the geometry line.
  g_ofs_page_first_draw = 1;
  place_mark(-1, false);
}

// ---- panels

void draw_panels() {
  const char* fmt = inch() ? "%c%11.4f" : "%c%11.3f";
  const char* abs_fmt = inch() ? "%c%11.4f  " : "%c%11.3f  ";
  char line[32];
  static constexpr char kRel[3] = {'U', 'W', 'V'};
  static constexpr char kAbs[3] = {'X', 'Z', 'Y'};
  const i32 axes = three_axes() ? 3 : 2;
  for (i32 a = 0; a < axes; ++a) {
    mmi_format(line, sizeof line, fmt, kRel[a], pg_offset_clip_small(g_pos_relative[a]) / scale());
    lcd_draw_text_color(360, 55 + 20 * a, line, kFontNormal, kNumberColour, 0);
    f64 v = pg_offset_clip_small(g_pos_absolute[a]);
    // Bit 0.2 halves the absolute X alone; the relative U above is shown as it is.
    if (a == 0 && g_bit_param_bits[0][2] == 1) v /= 2.0;
    mmi_format(line, sizeof line, abs_fmt, kAbs[a], v / scale());
    lcd_draw_text_color(360, 140 + 20 * a, line, kFontNormal, kNumberColour, 0);
  }
}

void draw_header() {
  lcd_draw_text(0, 18, text(2), kFontNormal);
  if (three_axes())
    lcd_draw_text(72, 18, "X        Z        Y        R  T", kFontNormal);
  else
    lcd_draw_text(88, 18, "X          Z          R   T", kFontNormal);
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 112, kLabelY, 183, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

// ---- entry

void end_search() {
  if (!searching()) return;
  g_input_active = 0;
  mmi_input_empty();
  draw_bottom_label();
}

void draw_column_label(char letter) {
  lcd_fill_rect(kColumnLabelX, kLabelY, 104, kLabelY + 15, 0, LCD_ROP_SET);
  const char label[2] = {letter, 0};
  lcd_draw_text(kColumnLabelX, kLabelY, label, kFontNormal);
}

void select(i32 op, i32 column, char letter) {
  // Closes a search first, so that its digits are not taken as the start of a value and later
  // digits go to the chosen column.
  end_search();
  g_ofs_page_op = op;
  g_ofs_page_column = column;
  g_input_count = 0;
  mmi_input_empty();
  draw_column_label(letter);
}

// The T column keeps the operation chosen before it.
void select_tip() {
  end_search();
  g_ofs_page_column = OFS_COL_T;
  g_input_count = 0;
  mmi_input_empty();
  draw_column_label('T');
}

bool wear_row_usable() { return g_ofs_page_row >= 1 && g_ofs_page_row < OFS_ROWS; }

// U, W and R: on the geometry line of an unlocked row, or the wear line of
// rows 1-32.
void select_inc(i32 geometry_op, i32 wear_op, i32 column, char letter) {
  // The same letter means a geometry change or a wear change depending on the cursor line, and
  // that choice is fixed here when the letter is pressed, not at INPUT.
  if (on_geometry()) {
    if (cursor_unlocked()) select(geometry_op, column, letter);
  } else if (wear_row_usable()) {
    select(wear_op, column, letter);
  }
}

void key_r() {
  // Successive presses alternate: with three axes the first selects Y, labelled V, and the next
  // selects R. With two axes both select R. The toggle flips even when select_inc refuses the row.
  if (g_key_r_toggle == 1) {
    g_key_r_toggle = 0;
    select_inc(OFS_OP_SET_R, OFS_OP_WEAR_R, OFS_COL_R, 'R');
    return;
  }
  g_key_r_toggle = 1;
  if (three_axes())
    select_inc(OFS_OP_ADD_Y, OFS_OP_WEAR_Y, OFS_COL_Y, 'V');
  else
    select_inc(OFS_OP_SET_R, OFS_OP_WEAR_R, OFS_COL_R, 'R');
}

void key_digit(u32 key) {
  const char* t = mmi_input_text();
  if (searching()) {
    // Search digits need no column, which is why this comes before the column test below.
    if (g_input_count < kSearchChars) input_add(static_cast<char>(key));
    return;
  }
  if (g_ofs_page_column == OFS_COL_NONE) return;
  // The limit counts sign and point as well as digits. On the geometry line "-12.3456" has 8
  // characters against a limit of 9, so one more digit fits.
  i32 limit = on_geometry() ? kGeometryChars : kWearChars;
  if (t[0] == '-') ++limit;
  if (static_cast<i32>(g_input_count) < limit) input_add(static_cast<char>(key));
}

void key_can() {
  if (g_input_count > 0 && mmi_input_text()[0] != 0) {
    ui_edit_delete_char(g_input_line);
    --g_input_count;
  }
  // Deleting the last character falls through to the cancel below, so a one-character entry is
  // removed and closed with a single press.
  if (g_input_count > 0) return;
  if (searching()) {
    g_input_active = 0;
    mmi_input_empty();
    lcd_fill_rect(33, kLabelY, 40, kLabelY + 16, 0, LCD_ROP_SET);
    draw_bottom_label();
  } else {
    pg_offset_end_entry();
  }
}

void move_down() {
  const i32 old_row = g_ofs_page_row;
  const i32 old_screen = g_ofs_page_screen;
  // From a geometry line the cursor just drops to the wear line of the same row. From a wear line
  // it goes to the next row: row 4 leads to row 5, and 5 % 5 == 0 turns to screen 2. Past row 32
  // it wraps to row 0 on screen 1.
  if (!on_geometry()) {
    ++g_ofs_page_row;
    if (g_ofs_page_row >= OFS_ROWS) {
      g_ofs_page_row = 0;
      g_ofs_page_screen = 1;
    } else if (g_ofs_page_row % OFS_ROWS_PER_SCREEN == 0) {
      g_ofs_page_screen = g_ofs_page_screen % OFS_SCREENS + 1;
    }
  }
  const bool same = g_ofs_page_screen == old_screen;
  if (!same) draw_rows();
  place_mark(old_row, same);
}

void move_up() {
  const i32 old_row = g_ofs_page_row;
  const i32 old_screen = g_ofs_page_screen;
  // The mirror of move_down: the row changes only when leaving a geometry line, and place_mark
  // then lands on the wear line of the row above. Row 5 leads to row 4, where 4 % 5 == 4 turns
  // back to screen 1; row 0 wraps to the last row.
  if (on_geometry()) {
    --g_ofs_page_row;
    if (g_ofs_page_row < 0) {
      g_ofs_page_row = OFS_ROWS - 1;
      g_ofs_page_screen = OFS_SCREENS;
    } else if (g_ofs_page_row % OFS_ROWS_PER_SCREEN == OFS_ROWS_PER_SCREEN - 1) {
      g_ofs_page_screen = g_ofs_page_screen == 1 ? OFS_SCREENS : g_ofs_page_screen - 1;
    }
  }
  const bool same = g_ofs_page_screen == old_screen;
  if (!same) draw_rows();
  place_mark(old_row, same);
}

void turn_screen(i32 dir) {
  g_ofs_page_screen += dir;
  if (g_ofs_page_screen > OFS_SCREENS) g_ofs_page_screen = 1;
  if (g_ofs_page_screen < 1) g_ofs_page_screen = OFS_SCREENS;
  // The cursor goes to the top of the new screen and does not keep its place: paging back from
  // screen 1 gives screen 7 and row 30.
  g_ofs_page_row = first_row(g_ofs_page_screen);
  redraw_screen_with_mark();
}

// A key that moves the cursor first ends an entry and a search.
void end_all() {
  // The chosen operation belongs to the row and line it was picked on; carried along, INPUT would
  // apply it to a different one.
  if (g_ofs_page_column != OFS_COL_NONE || g_ofs_page_op != OFS_OP_NONE) pg_offset_end_entry();
  end_search();
}

void key_insert() {
  if (!row_usable() || !level_allows() || !on_geometry()) return;
  const i32 row = g_ofs_page_row;
  // The exclusive or flips the lock flag and leaves the tip number as it was. Word 4 is the T
  // word. An open entry is not closed here, so the row may become locked while a value is being
  // typed.
  par_set_tool_offset_word(static_cast<u32>(row), 4,
                           static_cast<i32>(static_cast<u32>(g_tool_offset[row].t) ^ PAR_TIP_FLAG));
  redraw_screen_with_mark();
}

void key_output() {
  // In MDI the key raises F197.1 and loads the pulse count, with no export. In other modes it
  // first drops both.
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
    return;
  }
  g_plc_pulse_count = 0;
  plc_set_bit(g_plc_f, 197, 1, false);
  // Export needs EDIT mode, and a running program blocks it unless feed hold is on.
  if (g_disp_op_mode != MODE_EDIT || (g_auto_running == 1 && g_feed_hold == 0)) return;
  if (g_page_group != PAGE_GROUP_OFFSET || g_page_subpage.offset != 1) return;
  std::memset(g_xfer_file.name, 0, sizeof g_xfer_file.name);
  // sizeof counts the terminating zero, so the copied name is complete.
  std::memcpy(g_xfer_file.name, kExportName, sizeof kExportName);
  g_xfer_file.partition = 1;
  g_xfer_file.kind = kExportKind;
  hw_export_file(g_xfer_file.name, kExportKind);
  os_delay(5);
}

// ---- stores

// The four X formulas by bits 0.2 (X halved) and 3.4 (radius offsets).
f64 x_measure(f64 p, f64 v) {
  // For p = 50000 and v = 10000 the results are 40000 with both bits off, 20000 with radius alone,
  // 30000 with halved alone and 15000 with both.
  const bool halved = g_bit_param_bits[0][2] == 1;
  const bool radius = g_bit_param_bits[3][4] == 1;
  if (!halved && !radius) return p - v;
  if (!halved) return p / 2 - v / 2;
  if (!radius) return p - 2 * v;
  return p / 2 - v;
}
f64 x_add(f64 c, f64 v) {
  // For c = 1000 and v = 200 the result is 1100 with radius alone, 1400 with halved alone, and
  // 1200 when the bits are equal.
  const bool halved = g_bit_param_bits[0][2] == 1;
  const bool radius = g_bit_param_bits[3][4] == 1;
  if (!halved && radius) return c + v / 2;
  if (halved && !radius) return c + 2 * v;
  return c + v;
}

bool measure_op(i32 op) { return op >= OFS_OP_MEASURE_X && op <= OFS_OP_MEASURE_Y; }
bool wear_op(i32 op) {
  return op == OFS_OP_WEAR_X || op == OFS_OP_WEAR_Z || op == OFS_OP_WEAR_Y || op == OFS_OP_WEAR_R;
}
// The limit itself is accepted on both sides. Callers test the f64 before casting, because
// converting a value that does not fit an i32 is undefined.
bool out_of_range(f64 w) { return w < -OFS_VALUE_LIMIT || w > OFS_VALUE_LIMIT; }

i32 geometry_word(i32 row, i32 column) {
  const ToolOffset& o = g_tool_offset[row];
  switch (column) {
    case OFS_COL_X: return o.x;
    case OFS_COL_Z: return o.z;
    case OFS_COL_Y: return o.y;
    default: return o.r;
  }
}
i32 wear_word(i32 row, i32 column) {
  const ToolWear& w = g_tool_wear[row];
  switch (column) {
    case OFS_COL_X: return w.x;
    case OFS_COL_Z: return w.z;
    case OFS_COL_Y: return w.y;
    default: return w.r;
  }
}

// The position the measure ops start from: absolute plus the offset in force.
f64 measured_axis(i32 axis) {
  f64 p = g_pos_absolute[axis];
  // With tool offset number 0 nothing is added. With an absolute Z of 50000, 2000 in force and
  // 10000 typed, the measured Z offset is 52000 - 10000 = 42000.
  if (g_tool_offset_no != 0) p += g_tool_offset_applied[axis];
  return p;
}

void set_geometry(i32 row, i32 column, i32 value) {
  par_set_tool_offset_word(static_cast<u32>(row), static_cast<u32>(column), value);
}
void set_wear(i32 row, i32 column, i32 value) {
  par_set_tool_wear_word(static_cast<u32>(row), static_cast<u32>(column), value);
}

void range_error() {
  mmi_input_empty();
  g_input_error = OFS_MSG_RANGE;
}

void store_typed() {
  const i32 row = g_ofs_page_row;
  const i32 col = g_ofs_page_column;
  const i32 op = g_ofs_page_op;
  const char* p = mmi_input_text();
  if (!mmi_entry_number_ok(p)) return;
  // Brings the typed number to the table's integer units: "1.5" with a unit scale of 1000 becomes
  // 1500.
  const f64 v = mmi_parse_double(p) * scale();
  const f64 c = geometry_word(row, col);
  f64 w;
  // R is replaced by the typed value, not added to, and on row 0 a measure operation takes the
  // number directly without looking at the position.
  if (col == OFS_COL_R || (row == 0 && measure_op(op))) {
    w = v;
  } else {
    switch (op) {
      case OFS_OP_MEASURE_X: w = x_measure(measured_axis(0), v); break;
      case OFS_OP_MEASURE_Z: w = measured_axis(1) - v; break;
      case OFS_OP_MEASURE_Y: w = measured_axis(2) - v; break;
      case OFS_OP_ADD_X: w = x_add(c, v); break;
      case OFS_OP_ADD_Z:
      case OFS_OP_ADD_Y: w = c + v; break;
      // Wear operations on X, Z and Y come here. The unchanged geometry value merely carries them
      // through the range test; their own sum is formed further down.
      default: w = c; break;
    }
  }
  if (out_of_range(w)) {
    range_error();
    return;
  }
  // Bit 11.5 must be set for measure operations. The range test comes first, so a value that fails
  // both reports the range message.
  if (g_bit_param_bits[11][5] == 0 && measure_op(op)) {
    g_input_error = MMI_INPUT_ERR_NUMBER;
    return;
  }
  const bool geometry_store = measure_op(op) || op == OFS_OP_ADD_X || op == OFS_OP_ADD_Z || op == OFS_OP_ADD_Y ||
                              op == OFS_OP_SET_R;
  if (geometry_store) {
    // Tested again although the letter keys refuse a locked row, since INSERT can lock it after
    // the column was chosen.
    if (locked(row)) return;
    g_input_error = 0;
    // Fractions are cut toward zero: 1100.5 is stored as 1100 and -1100.5 as -1100.
    set_geometry(row, col, pg_offset_clip_small(static_cast<i32>(std::trunc(w))));
    // A measured value or a new R replaces the old one outright, so wear gathered against the old
    // value is cleared. The add operations keep it.
    if (measure_op(op) || op == OFS_OP_SET_R) set_wear(row, col, 0);
    // On row 0 bit 11.6 decides what remains: when it is 0 the word just written goes straight
    // back to zero, otherwise the value stays and the offset change is applied.
    if (row == 0 && col <= OFS_COL_Y) {
      if (g_bit_param_bits[11][6] == 0)
        set_geometry(0, col, 0);
      else
        nc_apply_offset_change();
    }
    pg_offset_redraw_row();
    return;
  }
  if (!wear_op(op)) return;
  // Wear is incremental for R too. X goes through x_add with a zero base, so the same bits that
  // scale a geometry step scale the wear step.
  const f64 add = op == OFS_OP_WEAR_X ? x_add(0.0, v) : v;
  const f64 w2 = wear_word(row, col) + add;
  // The step limit is tested on the typed amount, before X scaling, and the total against the
  // table range. With word parameter 125 at 40 the limit is 400 units: 400 passes and 401 is
  // refused.
  if (std::fabs(std::trunc(v)) <= static_cast<f64>(g_word_params[125]) * 10.0 && !out_of_range(w2)) {
    set_wear(row, col, pg_offset_clip_small(static_cast<i32>(std::trunc(w2))));
    pg_offset_redraw_row();
  } else {
    range_error();
  }
}

// Nothing typed on the geometry line: measure ops zero the column, the add ops
// take the relative position over.
void store_position() {
  const i32 row = g_ofs_page_row;
  const i32 col = g_ofs_page_column;
  const i32 op = g_ofs_page_op;
  const f64 c = geometry_word(row, col);
  f64 w;
  switch (op) {
    case OFS_OP_MEASURE_X:
    case OFS_OP_MEASURE_Z:
    case OFS_OP_MEASURE_Y: w = 0; break;
    case OFS_OP_ADD_X:
      // Radius offsets take half of the relative X: c = 1000 and a position of 501 give 1250.5,
      // stored as 1250.
      w = g_bit_param_bits[3][4] == 1 ? c + g_pos_relative[0] / 2.0 : c + g_pos_relative[0];
      break;
    case OFS_OP_ADD_Z: w = c + g_pos_relative[1]; break;
    case OFS_OP_ADD_Y: w = c + g_pos_relative[2]; break;
    default: w = c; break;
  }
  if (out_of_range(w)) {
    range_error();
    return;
  }
  if (g_bit_param_bits[11][5] == 0 && measure_op(op)) {
    g_input_error = MMI_INPUT_ERR_NUMBER;
    return;
  }
  if (locked(row)) return;
  // Operations other than measure and add would write the unchanged value back, so they stop here
  // without clearing the input error.
  if (!measure_op(op) && op != OFS_OP_ADD_X && op != OFS_OP_ADD_Z && op != OFS_OP_ADD_Y) return;
  g_input_error = 0;
  set_geometry(row, col, static_cast<i32>(std::trunc(w)));
  if (measure_op(op)) set_wear(row, col, 0);
  // Row 0 ends at zero here whatever bit 11.6 says, unlike with a typed value.
  if (row == 0) set_geometry(0, col, 0);
  pg_offset_redraw_row();
}

void store_tip() {
  const char* p = mmi_input_text();
  if (!mmi_entry_number_ok(p)) return;
  const i32 t = str_to_int(p);
  if (t >= 0 && t <= 9) {
    // Writes the whole T word, lock flag included. The caller has checked that the row is
    // unlocked, so a bare 0 to 9 drops no flag.
    par_set_tool_offset_word(static_cast<u32>(g_ofs_page_row), 4, t);
    pg_offset_redraw_row();
  } else {
    range_error();
  }
}

void key_input() {
  // The T column and a search are kept out because they read the same input text as a tip number
  // and a row number.
  const bool main_path = row_usable() && g_ofs_page_column != OFS_COL_T && !searching() && level_allows();
  if (main_path) {
    const i32 col = g_ofs_page_column;
    if (typed() && col != OFS_COL_NONE) {
      store_typed();
    } else if (!typed() && on_geometry() && col <= OFS_COL_Y) {
      store_position();
    } else if (!typed() && !on_geometry() && col <= OFS_COL_R) {
      // INPUT with nothing typed on a wear line clears the wear of the selected column, provided a
      // wear operation is chosen and the row is unlocked.
      if (cursor_unlocked() && wear_op(g_ofs_page_op)) {
        set_wear(g_ofs_page_row, col, 0);
        g_input_error = 0;
        pg_offset_redraw_row();
      }
    }
  } else if (on_geometry() && typed() && !searching() && g_ofs_page_column == OFS_COL_T && level_allows() &&
             cursor_unlocked()) {
    store_tip();
  } else if (typed() && searching()) {
    pg_offset_goto_number();
  }
  // Runs after every branch, refused entries included, so each INPUT closes the column and
  // operation. It leaves g_input_error alone, and a message set by a store survives.
  pg_offset_end_entry();
}

}  // namespace

void pg_offset_end_entry() {
  lcd_fill_rect(kColumnLabelX, kLabelY, 112, kLabelY + 15, 0, LCD_ROP_SET);
  draw_bottom_label();
  g_ofs_page_column = OFS_COL_NONE;
  g_ofs_page_op = OFS_OP_NONE;
  g_input_count = 0;
  mmi_input_empty();
}

void pg_offset_redraw_row() {
  const i32 row = g_ofs_page_row;
  // Skips a row that is not on the visible screen, which would otherwise paint over another row at
  // the same height.
  if (row < 0 || row >= OFS_ROWS || screen_of(row) != g_ofs_page_screen) return;
  if (on_geometry()) draw_geometry_line(row);
  // The wear line is redrawn even for a geometry store, because that store may have zeroed it.
  draw_wear_line(row);
}

void pg_offset_goto_number() {
  const i32 n = str_to_int(mmi_input_text());
  // Out-of-range numbers are clamped and raise no error: "45" goes to row 32 and "00" to row 0.
  // The text is read before the input is emptied below.
  g_ofs_page_row = n < 1 ? 0 : n > OFS_ROWS - 1 ? OFS_ROWS - 1 : n;
  g_ofs_page_screen = screen_of(g_ofs_page_row);
  draw_rows();
  g_input_active = 0;
  mmi_input_empty();
  g_ofs_page_first_draw = 1;
  place_mark(-1, false);
}

void pg_offset_draw() {
  g_ofs_page_first_draw = 1;
  g_ofs_page_line = 0;
  g_input_count = 0;
  g_input_active = 0;
  g_ofs_page_column = OFS_COL_NONE;
  g_ofs_page_op = OFS_OP_NONE;
  g_cur_page = PAGE_OFFSET;
  // The row survives from the last visit, and the screen is derived from it, so the page reopens
  // where it was left. An unusable row falls back to 1.
  if (g_ofs_page_row < 0 || g_ofs_page_row >= OFS_ROWS) g_ofs_page_row = 1;
  g_ofs_page_screen = screen_of(g_ofs_page_row);
  mmi_clear_page();
  // Fills the title bar just short of the program name, which mmi_draw_prog_seq draws next to it.
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  mmi_draw_prog_seq();
  draw_rows();
  draw_header();
  lcd_draw_line(321, MMI_BODY_TOP, 321, MMI_BODY_BOTTOM + 1, MMI_ROW_COLOUR, 2, LCD_ROP_SET);
  draw_panels();
  place_mark(-1, false);
  lcd_draw_text(352, 20, text(1), kFontNormal);
  lcd_draw_text(352, 120, text(5), kFontNormal);
  mmi_draw_st_fields();
  draw_bottom_label();
  open_input();
}

// Repaints just the fields that change while the page is open; rows, cursor and typed text stay as
// they are.
void pg_offset_refresh() {
  mmi_draw_prog_seq();
  draw_panels();
  mmi_draw_st_fields();
}

int pg_offset_key(u32 key) {
  // Keys are declined until pg_offset_draw has made this the current page.
  if (g_cur_page != PAGE_OFFSET) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case '-':
      // A minus is accepted only as the first character, which lets key_digit find it at index 0
      // and grant the extra place.
      if (!typed() && !searching() && g_ofs_page_column != OFS_COL_NONE && level_allows()) input_add('-');
      return 1;
    case '.':
      if (static_cast<i32>(g_input_count) < kPointChars && g_ofs_page_column != OFS_COL_T &&
          g_ofs_page_column != OFS_COL_NONE && !searching() && level_allows())
        input_add('.');
      return 1;
    case 'X':
    case 'Z':
    case 'H': {
      // Returning 0 leaves the key unhandled on a wear line or at a higher level, whereas a locked
      // row swallows it without effect.
      if (!level_allows() || !on_geometry()) return 0;
      if (!cursor_unlocked()) return 1;
      if (key == 'X') select(OFS_OP_MEASURE_X, OFS_COL_X, 'X');
      if (key == 'Z') select(OFS_OP_MEASURE_Z, OFS_COL_Z, 'Z');
      if (key == 'H' && three_axes()) select(OFS_OP_MEASURE_Y, OFS_COL_Y, 'Y');
      return 1;
    }
    case 'U': select_inc(OFS_OP_ADD_X, OFS_OP_WEAR_X, OFS_COL_X, 'U'); return 1;
    case 'W': select_inc(OFS_OP_ADD_Z, OFS_OP_WEAR_Z, OFS_COL_Z, 'W'); return 1;
    case 'R': key_r(); return 1;
    case 'T':
      if (!on_geometry()) return 0;
      if (cursor_unlocked()) select_tip();
      return 1;
    case KEY_CAN:
      if (!level_allows()) return 0;
      key_can();
      return 1;
    case KEY_PAGE_DOWN:
    case KEY_PAGE_UP:
      end_all();
      turn_screen(key == KEY_PAGE_DOWN ? 1 : -1);
      return 1;
    case KEY_DOWN:
      end_all();
      move_down();
      return 1;
    case KEY_UP:
      end_all();
      move_up();
      return 1;
    case 'P':
      // Closes an open entry before the search takes over the input line, so that INPUT reads the
      // number as a row and not as a value.
      if (g_ofs_page_column != OFS_COL_NONE || g_ofs_page_op != OFS_OP_NONE) pg_offset_end_entry();
      pg_number_search_start();
      return 1;
    case KEY_INPUT: key_input(); return 1;
    case KEY_INSERT: key_insert(); return 1;
    case KEY_PLC_PULSE: key_output(); return 1;
    default: return 0;
  }
}

void pg_offset_reset(u32) {
  // Changes the state without drawing; the next pg_offset_draw shows it.
  g_ofs_page_row = 1;
  g_ofs_page_screen = 1;
}

int pg_offset_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_offset_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_offset_refresh(); return 1;
    // The key result is passed on unchanged, so the caller can tell a declined key from one that
    // was used.
    case PAGE_MSG_KEY: return pg_offset_key(key);
    default: return 0;
  }
}
