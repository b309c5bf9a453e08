// Position pages (pages 1-4): relative, absolute, all positions, and
// position with the program window. Pages 1 and 2 show the values in the
// 24 x 32 digits, pages 3 and 4 in the 8 x 16 font; all keep the status block
// standing at the right.

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/status_block.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"

// Shows axis positions in four page layouts and answers their keys. Each page procedure hands its
// draw, refresh and key functions to pos_proc, which picks one by message. A draw paints the frame
// and fixed labels, and a refresh then renews values over them, so a page must be drawn before it
// is refreshed. Numbers and axis letters go through draw_values and draw_letters with equal row
// steps, which keeps each letter beside its value. The page 1 selection is shared by its keys, its
// refresh and its reset.
u8 g_pos_rel_select;
// Selection seen by the last refresh. rel_refresh compares it with the present one to notice that
// a selection has just ended.
u8 g_pos_rel_select_prev;
// Runs 0 to 3, one step per refresh: the selected letter is blank at 0 and 1 and shown at 2 and 3.
i8 g_pos_blink;

namespace {

constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr u8 kValueColour = 56;
constexpr u8 kBigFont = FONT_SIZE_BIG_DIGITS;
constexpr u8 kSmallFont = 1;
constexpr i32 kBigShift = 24;           // big values start one digit left of x
constexpr u16 kContrastMax = 31;
constexpr i32 kSpindleMax = 9999;

// These are not indexes into the value arrays: V is 2 here but stands third on the screen and in
// g_pos_relative.
enum : u8 { SEL_NONE = 0, SEL_U = 1, SEL_V = 2, SEL_W = 3 };

bool inch() { return g_bit_param_bits[0][0] == 1; }
bool x_halved() { return g_bit_param_bits[0][2] == 1; }
bool three_axes_page3() { return g_word_params[46] == 3; }
// Pages 1, 2 and 4 also need bit 24.1.
bool three_axes() { return three_axes_page3() && g_bit_param_bits[24][1] == 1; }

// Pages count from 1, the text sections from 0.
const char* page_text(i16 page, u32 entry) { return lang_view_text(static_cast<u32>(page - 1), entry); }

// Values are whole numbers divided by g_unit_scale for display. With a scale of 1000, an X value
// of 25000 shows as 25.000, or as 12.500 when bit 0.2 halves X. Only row 0 is halved.
void draw_values(i32 x, i32 y, const i32* values, i32 count, u8 font, i32 step) {
  const bool big = font == kBigFont;
  // The number is right-aligned in ten characters, so the decimal point keeps its column as digits
  // come and go.
  const char* fmt = inch() ? (big ? "%10.4f " : "%10.4f  ") : (big ? "%10.3f " : "%10.3f  ");
  // A scale of 0 would divide by zero; such values are shown undivided.
  const f64 scale = g_unit_scale != 0 ? static_cast<f64>(g_unit_scale) : 1.0;
  for (i32 i = 0; i < count; ++i) {
    // Clipping comes before halving, so the limit applies to the stored value: a stored 9 shows as
    // zero, while a stored 10 is halved to 5 and still shows.
    f64 v = pg_offset_clip_small(values[i]);
    if (i == 0 && x_halved()) v /= 2.0;
    char text[32];
    mmi_format(text, sizeof text, fmt, v / scale);
    lcd_draw_value_text(big ? x - kBigShift : x, y + i * step, text, font, kValueColour, 0);
  }
}

void draw_letters(i32 x, i32 y, const char* letters, u8 font, i32 step) {
  for (i32 i = 0; letters[i] != '\0'; ++i) {
    const char text[2] = {letters[i], '\0'};
    lcd_draw_value_text(x, y + i * step, text, font, kValueColour, 0);
  }
}

// Title row and page switch shared by the four draws.
void draw_frame(i16 page) {
  g_cur_page = page;
  mmi_clear_page_on_change();
  // The fill comes before the title, so no part of a longer earlier title stays behind.
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(page_text(page, 0));
  mmi_draw_prog_seq();
}

// Keys every position page takes.
int common_key(u32 key) {
  // Returns 1 for a key it has used and 0 for others; the page key functions pass that answer on.
  switch (key) {
    case KEY_PLC_PULSE:
      if (g_disp_op_mode == MODE_MDI) {
        // MDI mode sets the bit and loads the loop count together; in another mode the same key
        // takes both back.
        plc_set_bit(g_plc_f, 197, 1, true);
        g_plc_pulse_count = MMI_PULSE_LOOPS;
      } else {
        plc_set_bit(g_plc_f, 197, 1, false);
        g_plc_pulse_count = 0;
      }
      return 1;
    case KEY_T_CAN: g_run_time_ticks = 0; return 1;
    case KEY_N_CAN: g_parts_count = 0; return 1;
    default: return 0;
  }
}

// ---- page 1

struct LetterCell {
  // y1 is also the row where the letter is drawn, so it must follow draw_letters: 66 + 32 per row
  // with three axes, 82 + 49 per row with two, which puts W at 131.
  i32 y1, y2;
};

// The selected letter's cell, or false when the layout shows no such letter.
bool rel_cell(u8 sel, LetterCell* cell) {
  if (three_axes()) {
    switch (sel) {
      case SEL_U: *cell = {66, 98}; return true;
      case SEL_W: *cell = {98, 130}; return true;
      case SEL_V: *cell = {130, 162}; return true;
      default: return false;
    }
  }
  switch (sel) {
    case SEL_U: *cell = {82, 124}; return true;
    case SEL_W: *cell = {131, 170}; return true;
    // V can be selected on word 46 alone while bit 24.1 keeps the layout at two rows; then no
    // letter blinks.
    default: return false;
  }
}

// Whatever is neither U nor W gives V, so SEL_NONE must be ruled out first, as rel_refresh does
// through rel_cell.
char rel_letter(u8 sel) { return sel == SEL_U ? 'U' : sel == SEL_W ? 'W' : 'V'; }

void rel_letters() {
  if (three_axes())
    pg_pos_draw_uwv_big(24, 66);
  else
    pg_pos_draw_uw_big(24, 82);
}

void rel_values() {
  if (three_axes())
    pg_pos_draw_big3(72, 66, g_pos_relative);
  else
    pg_pos_draw_big2(72, 82, g_pos_relative);
}

void rel_refresh() {
  g_pos_blink = static_cast<i8>((g_pos_blink + 1) % 4);
  const u8 sel = g_pos_rel_select;
  if (sel == SEL_NONE) {
    // The blink may have stopped on a blank cell, so the letters are drawn again once when the
    // selection ends.
    if (g_pos_rel_select_prev != SEL_NONE) rel_letters();
  } else {
    LetterCell cell;
    if (rel_cell(sel, &cell)) {
      if (g_pos_blink >= 2) {
        const char text[2] = {rel_letter(sel), '\0'};
        lcd_draw_text_color(24, cell.y1, text, kBigFont, kValueColour, 0);
      } else {
        // Columns 24 to 47 are exactly one 24-pixel character; the big values begin at 48 and stay
        // untouched.
        lcd_fill_rect(24, cell.y1, 47, cell.y2, 0, LCD_ROP_SET);
      }
    }
  }
  // Stored after the comparison above; stored earlier, the end of a selection would go unnoticed.
  g_pos_rel_select_prev = sel;
  rel_values();
  pg_pos_draw_prog_line(24, 33);
  pg_pos_draw_spindle();
  mmi_draw_prog_seq();
  pg_draw_status_block(0);
}

// A second axis key is ignored while another axis is selected: with U selected, W changes nothing
// until U is pressed again or the selection is cancelled.
void toggle_select(u8 axis) {
  if (g_pos_rel_select == SEL_NONE)
    g_pos_rel_select = axis;
  else if (g_pos_rel_select == axis)
    g_pos_rel_select = SEL_NONE;
}

// Keeps the level within 0 to 31. The direction is set before the pulse that uses it, and the
// pulse is sent even when the level is already at its end.
void contrast_step(bool up) {
  if (up) {
    if (g_lcd_contrast < kContrastMax) ++g_lcd_contrast;
  } else if (g_lcd_contrast > 0) {
    --g_lcd_contrast;
  }
  hw_lcd_contrast_dir(up ? 1 : 0);
  hw_lcd_contrast_pulse();
}

// ---- page 2

void abs_refresh() {
  mmi_draw_prog_seq();
  if (three_axes()) {
    pg_pos_draw_xzy_big(24, 66);
    pg_pos_draw_big3(72, 66, g_pos_absolute);
  } else {
    pg_pos_draw_prog_line(24, 33);
    pg_pos_draw_big2(72, 82, g_pos_absolute);
  }
  pg_pos_draw_spindle();
  pg_draw_status_block(0);
}

// ---- page 3

i32 all_top() { return three_axes_page3() ? 45 : 56; }
// Lies 86 pixels below all_top in both layouts (45 to 131, 56 to 142), which leaves room for the
// headings at row 112.
i32 all_lower() { return three_axes_page3() ? 131 : 142; }

// Values start 8 pixels after the letter, the width of one small character. The row count depends
// on word 46 alone here, unlike prog_block.
void all_block(i32 x, i32 y, const i32* values, bool relative) {
  if (three_axes_page3()) {
    if (relative)
      pg_pos_draw_uwv_small(x, y);
    else
      pg_pos_draw_xzy_small(x, y);
    pg_pos_draw_small3(x + 8, y, values);
  } else {
    if (relative)
      pg_pos_draw_uw_small(x, y);
    else
      pg_pos_draw_xz_small(x, y);
    pg_pos_draw_small2(x + 8, y, values);
  }
}

// The fourth block, at the lower right, is left to all_refresh because it depends on the operating
// mode.
void all_values() {
  all_block(32, all_top(), g_pos_relative, true);
  all_block(200, all_top(), g_pos_absolute, false);
  all_block(32, all_lower(), g_pos_machine, false);
}

void all_refresh() {
  mmi_draw_prog_seq();
  all_values();
  if (g_disp_op_mode == MODE_MDI || g_disp_op_mode == MODE_AUTO) {
    // Drawn at each refresh because the other branch wipes the heading together with the values.
    lcd_draw_value_text(204, 112, page_text(PAGE_POS_ALL, 1), 1, LCD_COLOR_TEXT, 0);
    all_block(200, all_lower(), g_pos_to_go, false);
  } else {
    const i32 axes = three_axes_page3() ? 3 : 2;
    // The right edge is 208 plus twelve characters of 8 pixels, 304. The bottom is 206 for three
    // axes and 187 for two, below the last row, which starts at 169 in both layouts.
    lcd_fill_rect(200, 112, 304, (axes + 2) * 19 + 111, 0, LCD_ROP_SET);
  }
  mmi_draw_st_fields();
  pg_draw_status_block(0);
}

// ---- page 4

i32 prog_top() { return three_axes() ? 45 : 56; }

// Both columns start at prog_top, and the axis count follows three_axes, so bit 24.1 matters here.
void prog_block(i32 x, const i32* values, bool relative) {
  const i32 y = prog_top();
  if (three_axes()) {
    if (relative)
      pg_pos_draw_uwv_small(x, y);
    else
      pg_pos_draw_xzy_small(x, y);
    pg_pos_draw_small3(x + 8, y, values);
  } else {
    if (relative)
      pg_pos_draw_uw_small(x, y);
    else
      pg_pos_draw_xz_small(x, y);
    pg_pos_draw_small2(x + 8, y, values);
  }
}

// Chooses the values of the left column in prog_columns and its heading in pg_pos_prog_draw; both
// must use this same test.
bool prog_left_to_go() { return g_bit_param_bits[24][0] == 1; }

void prog_columns() {
  if (prog_left_to_go())
    prog_block(32, g_pos_to_go, false);
  else
    prog_block(32, g_pos_relative, true);
  prog_block(200, g_pos_absolute, false);
}

void prog_refresh() {
  // The program window is drawn on refresh; pg_pos_prog_draw paints only what stands around it.
  edt_draw_page(1);
  mmi_draw_prog_seq();
  prog_columns();
  mmi_draw_st_fields();
  pg_draw_status_block(0);
}

}  // namespace

// Hides small residues: -9 to 9 become 0, while -10 and 10 pass unchanged.
i32 pg_offset_clip_small(i32 value) { return value >= -9 && value <= 9 ? 0 : value; }

// Three rows of 32-pixel digits need a step of at least 32, so these rows touch without
// overlapping.
void pg_pos_draw_big3(i32 x, i32 y, const i32* values) { draw_values(x, y, values, 3, kBigFont, 32); }
void pg_pos_draw_big2(i32 x, i32 y, const i32* values) { draw_values(x, y, values, 2, kBigFont, 49); }
void pg_pos_draw_small3(i32 x, i32 y, const i32* values) { draw_values(x, y, values, 3, kSmallFont, 19); }
void pg_pos_draw_small2(i32 x, i32 y, const i32* values) { draw_values(x, y, values, 2, kSmallFont, 27); }

// The letters follow the order of the value arrays, first, second, third axis; another order would
// label the wrong value.
void pg_pos_draw_uwv_big(i32 x, i32 y) { draw_letters(x, y, "UWV", kBigFont, 32); }
void pg_pos_draw_uw_big(i32 x, i32 y) { draw_letters(x, y, "UW", kBigFont, 49); }
void pg_pos_draw_xzy_big(i32 x, i32 y) { draw_letters(x, y, "XZY", kBigFont, 32); }
void pg_pos_draw_xz_big(i32 x, i32 y) { draw_letters(x, y, "XZ", kBigFont, 49); }
void pg_pos_draw_uwv_small(i32 x, i32 y) { draw_letters(x, y, "UWV", kSmallFont, 19); }
void pg_pos_draw_uw_small(i32 x, i32 y) { draw_letters(x, y, "UW", kSmallFont, 27); }
void pg_pos_draw_xzy_small(i32 x, i32 y) { draw_letters(x, y, "XZY", kSmallFont, 19); }
void pg_pos_draw_xz_small(i32 x, i32 y) { draw_letters(x, y, "XZ", kSmallFont, 27); }

// The sequence number starts 144 pixels after the name, six big characters: five for a name such
// as O1234 and one blank.
void pg_pos_draw_prog_line(i32 x, i32 y) {
  lcd_draw_value_text(x, y, g_cur_prog_name, kBigFont, LCD_COLOR_TEXT, 0);
  edt_read_seq_no(g_edt_cursor_line);
  char text[16];
  mmi_format(text, sizeof text, "N%04ld", static_cast<long>(g_cur_seq_no));
  lcd_draw_value_text(x + 144, y, text, kBigFont, LCD_COLOR_TEXT, 0);
}

void pg_pos_draw_spindle() {
  if (g_bit_param_bits[0][4] != 1) {
    // Covers all four fields: nine characters from 212 end at 284, and the second line from 190
    // ends at 206.
    lcd_fill_rect(24, 170, 284, 206, 0, LCD_ROP_SET);
    return;
  }
  char text[24];
  mmi_format(text, sizeof text, "SSPM %04d", static_cast<int>(g_css_surface_speed));
  lcd_draw_value_text(24, 170, text, 1, LCD_COLOR_TEXT, 0);
  // The gear's word is one of the speed words; a number outside the table
  // has no maximum.
  const i32 gear_max = g_gear_param_no < PAR_WORDS ? (g_word_params[g_gear_param_no] & 0xFFFF) : 0;
  // The lower of the gear's maximum and the clamp applies, so a gear number outside the table
  // gives SMAX 0000.
  const i32 smax = gear_max < static_cast<i32>(g_spindle_clamp_rpm) ? gear_max : static_cast<i32>(g_spindle_clamp_rpm);
  const i32 smin = g_word_params[28];
  i64 srpm;
  if (g_css_on != 0) {
    // A converter value of 4095 stands for the gear's full speed: 2048 with a gear maximum of 3000
    // gives 1500.
    srpm = static_cast<i64>(g_spindle_dac_value) * gear_max / 4095;
    if (srpm > smax) srpm = smax;
    // Checked after the maximum, so the minimum wins if the two limits cross.
    if (srpm < smin) srpm = smin;
    mmi_format(text, sizeof text, "SMIN %04ld", static_cast<long>(smin));
  } else {
    // The two divisions by 10 turn percent into a factor: 50 percent of 1200 gives 600. The limits
    // below keep the result to four digits.
    srpm = static_cast<i64>(mot_spindle_override_percent() / 10.0 * g_spindle_cmd_rpm / 10.0);
    if (srpm < 0) srpm = 0;
    if (srpm > kSpindleMax) srpm = kSpindleMax;
    mmi_format(text, sizeof text, "SMIN 0000");
  }
  lcd_draw_value_text(212, 170, text, 1, LCD_COLOR_TEXT, 0);
  mmi_format(text, sizeof text, "SRPM %04ld", static_cast<long>(srpm));
  lcd_draw_value_text(24, 190, text, 1, LCD_COLOR_TEXT, 0);
  mmi_format(text, sizeof text, "SMAX %04d", static_cast<int>(smax));
  lcd_draw_value_text(212, 190, text, 1, LCD_COLOR_TEXT, 0);
}

void pg_pos_rel_draw() {
  draw_frame(PAGE_POS_REL);
  pg_pos_draw_prog_line(24, 33);
  // Refreshes leave unselected letters alone, so they have to be painted here.
  rel_letters();
  rel_values();
  pg_draw_status_block(1);
}

void pg_pos_rel_refresh() { rel_refresh(); }

int pg_pos_rel_key(u32 key) {
  switch (key) {
    case 'U': toggle_select(SEL_U); return 1;
    case 'W': toggle_select(SEL_W); return 1;
    case 'R':
      // V needs a third axis; without it the key is reported as unused.
      if (g_word_params[46] != 3) return 0;
      toggle_select(SEL_V);
      return 1;
    case KEY_CAN:
      if (g_pos_rel_select == SEL_NONE) return 0;
      // Maps the selection to the array order: U is 0, W is 1, V is 2.
      g_pos_relative[g_pos_rel_select == SEL_U ? 0 : g_pos_rel_select == SEL_W ? 1 : 2] = 0;
      g_pos_rel_select = SEL_NONE;
      return 1;
    case KEY_UP:
    case KEY_DOWN:
      // Without a selection the arrows are not taken, and the contrast cannot be changed by
      // accident.
      if (g_pos_rel_select == SEL_NONE) return 0;
      // DOWN raises the level and UP lowers it.
      contrast_step(key == KEY_DOWN);
      return 1;
    default: return common_key(key);
  }
}

void pg_pos_abs_draw() {
  draw_frame(PAGE_POS_ABS);
  pg_pos_draw_prog_line(24, 33);
  if (three_axes()) {
    pg_pos_draw_xzy_big(24, 66);
    pg_pos_draw_big3(72, 66, g_pos_absolute);
  } else {
    pg_pos_draw_xz_big(24, 82);
    pg_pos_draw_big2(72, 82, g_pos_absolute);
  }
  pg_draw_status_block(1);
}

void pg_pos_abs_refresh() { abs_refresh(); }
int pg_pos_abs_key(u32 key) { return common_key(key); }

void pg_pos_all_draw() {
  draw_frame(PAGE_POS_ALL);
  lcd_draw_text(36, 26, page_text(PAGE_POS_ALL, 2), 1);
  lcd_draw_text(204, 26, page_text(PAGE_POS_ALL, 3), 1);
  lcd_draw_text(36, 112, page_text(PAGE_POS_ALL, 4), 1);
  all_values();
  mmi_draw_st_fields();
  pg_draw_status_block(1);
}

void pg_pos_all_refresh() { all_refresh(); }

int pg_pos_all_key(u32 key) {
  i32 axis = -1;
  if (key == KEY_X_CAN) axis = 0;
  if (key == KEY_Z_CAN) axis = 1;
  if (key == KEY_H_CAN) axis = 2;
  if (axis < 0) return common_key(key);
  // A set bit 13.0, 13.1 or 13.2 blocks the call for that axis, yet the key still counts as used.
  if (g_bit_param_bits[13][axis] != 1) mot_set_reference_point(static_cast<u8>(axis));
  return 1;
}

void pg_pos_prog_draw() {
  draw_frame(PAGE_POS_PROG);
  lcd_draw_text(36, 26, page_text(PAGE_POS_PROG, prog_left_to_go() ? 2 : 1), 1);
  lcd_draw_text(204, 26, page_text(PAGE_POS_PROG, 3), 1);
  prog_columns();
  mmi_draw_st_fields();
  pg_draw_status_block(1);
}

void pg_pos_prog_refresh() { prog_refresh(); }
int pg_pos_prog_key(u32 key) { return common_key(key); }

namespace {

// Creation needs no work and is just accepted. Only the key message can pass on a 0 from the page,
// which tells the caller that the key was not used.
int pos_proc(u32 msg, u32 key, void (*draw)(), void (*refresh)(), int (*keys)(u32)) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: draw(); return 1;
    case PAGE_MSG_REFRESH: refresh(); return 1;
    case PAGE_MSG_KEY: return keys(key);
    default: return 0;
  }
}

}  // namespace

// g_pos_rel_select_prev is left as it is, so the next refresh still sees the change and restores
// the letters.
void pg_pos_rel_reset(u32) {
  // An axis selection ends with the page.
  if (g_pos_rel_select >= 1 && g_pos_rel_select <= 3) g_pos_rel_select = 0;
}

int pg_pos_rel_proc(u32, u32 msg, u32 key, u32) {
  return pos_proc(msg, key, pg_pos_rel_draw, pg_pos_rel_refresh, pg_pos_rel_key);
}
int pg_pos_abs_proc(u32, u32 msg, u32 key, u32) {
  return pos_proc(msg, key, pg_pos_abs_draw, pg_pos_abs_refresh, pg_pos_abs_key);
}
int pg_pos_all_proc(u32, u32 msg, u32 key, u32) {
  return pos_proc(msg, key, pg_pos_all_draw, pg_pos_all_refresh, pg_pos_all_key);
}
int pg_pos_prog_proc(u32, u32 msg, u32 key, u32) {
  return pos_proc(msg, key, pg_pos_prog_draw, pg_pos_prog_refresh, pg_pos_prog_key);
}
