// Screen helpers shared by the pages.
#include "controller/display/mmi_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/texts.h"
#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/runtime/port.h"

namespace {

// Draws the small parts that pages share, formatting values into local buffers with mmi_format and
// handing the text to the LCD calls. The three public right-aligned number functions end in
// draw_number_right and differ in colour, field width and clearing. The S and T fields go through
// lcd_draw_value_text, which skips a plain text that is unchanged and still on screen, so repeated
// calls cost little. Two functions change state beyond the screen: mmi_toggle_mark flips s_toggle,
// and mmi_draw_t_field can zero the tool numbers.
constexpr i32 kCell = 8;   // font 1 character cell
constexpr u8 kInverse = 81;

// Clears the cells left of the padding, draws the zeros one by one, then the text so that it ends
// at the field's right edge. With value 42, digits 4 and field 8 at x 0, pad_x is 32: pixels 0-31
// are cleared, zeros go to 32 and 40, and "42" starts at 48 and ends before 64.
void draw_number_right(i32 x, i32 y, i32 value, i32 digits, i32 field, u8 fg) {
  if (digits < 1 || digits > 8 || digits > field) return;
  char text[16];
  mmi_format(text, sizeof text, "%ld", static_cast<long>(value));
  const i32 length = static_cast<i32>(std::strlen(text));
  const i32 pad_x = x + (field - digits) * kCell;
  lcd_fill_rect(x, y, pad_x - 1, y + 15, 0, LCD_ROP_SET);
  for (i32 i = 0; i < digits - length; ++i) lcd_draw_text_color(pad_x + i * kCell, y, "0", 1, fg, 0);
  lcd_draw_text_color(x + (field - length) * kCell, y, text, 1, fg, 0);
}

u8 s_toggle[MMI_TOGGLE_ROWS];   // the on/off state of each mmi_toggle_mark row


}  // namespace

int mmi_format(char* out, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n;
  {
    // The inner block ends the guard's life straight after vsnprintf, so only the formatting runs
    // under it.
    PortHostCall guard;
    n = std::vsnprintf(out, size, fmt, args);
  }
  va_end(args);
  return n;
}

void mmi_draw_title(const char* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  if (length < 1 || length > MMI_TITLE_MAX) return;
  lcd_draw_text_color(1, 0, text, 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND);
}

void mmi_draw_page_title(const char* text) {
  if (text == nullptr) return;
  if (std::strlen(text) <= MMI_TITLE_MAX) {
    mmi_draw_title(text);
    return;
  }
  // A two-byte character split at the cut is left out by the text drawing.
  char cut[MMI_TITLE_CELLS + 1];
  std::memcpy(cut, text, MMI_TITLE_CELLS);
  cut[MMI_TITLE_CELLS] = 0;
  lcd_draw_text_color(1, 0, cut, 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND);
}

void mmi_draw_binary(i32 x, i32 y, u32 value, u32 nbits) {
  for (u32 i = 0; i < nbits && i < 32; ++i) {
    // Value 5 with nbits 4 is shifted by 3, 2, 1 and 0 and gives "0101".
    const char digit[2] = {static_cast<char>('0' + (value >> (nbits - 1 - i) & 1u)), 0};
    lcd_draw_text(x + kCell * static_cast<i32>(i), y, digit, 1);
  }
}

void mmi_draw_number_right(i32 x, i32 y, i32 value, i32 digits, i32 field) {
  draw_number_right(x, y, value, digits, field, LCD_COLOR_TEXT);
}

void mmi_draw_number_right_dim(i32 x, i32 y, i32 value, i32 digits, i32 field) {
  draw_number_right(x, y, value, digits, field, MMI_DIM_TEXT);
}

void mmi_draw_number_field(i32 x, i32 y, i32 value, i32 digits) {
  // Checked here as well as in draw_number_right, so that a refused digit count leaves the old
  // field standing instead of cleared.
  if (digits < 1 || digits > 8) return;
  lcd_fill_rect(x, y, x + 79, y + 15, 0, LCD_ROP_SET);
  draw_number_right(x, y, value, digits, 8, LCD_COLOR_TEXT);
}

void mmi_draw_fixed_prompt(i32 x, i32 y) {
  lcd_fill_rect(x, y, x + 96, y + 16, 0, LCD_ROP_SET);
  lcd_draw_text(x, y, lang_view_text(8, 3), 1);
}

void mmi_toggle_mark(u32 row) {
  if (row >= MMI_TOGGLE_ROWS) return;
  constexpr i32 kOffX = 152, kOnX = 200;
  const i32 y = 36 + 16 * static_cast<i32>(row);
  // The state flips before either position is chosen, so the first call on a row puts the mark at
  // x 200.
  s_toggle[row] = s_toggle[row] != 0 ? 0 : 1;
  const i32 mark = s_toggle[row] != 0 ? kOnX : kOffX;
  const i32 other = s_toggle[row] != 0 ? kOffX : kOnX;
  lcd_draw_text(mark, y, "*", 1);
  lcd_fill_rect(other, y, other + 8, y + 16, 0, LCD_ROP_SET);
}

void mmi_draw_logo() {
  lcd_clear_screen();
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
}

void mmi_draw_st_fields() {
  lcd_draw_value_text(386, 218, "S", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND);
  mmi_draw_s_field();
  lcd_draw_value_text(436, 218, "T", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND);
  mmi_draw_t_field();
}

void mmi_draw_s_field() {
  u32 rpm = g_spindle_speed_actual;
  // Four digits from x 396 end before 428, clear of the "T" at 436; a fifth would reach x 435.
  // Only the local copy is limited.
  if (rpm > MMI_SPINDLE_SHOWN_MAX) rpm = MMI_SPINDLE_SHOWN_MAX;
  char text[16];
  mmi_format(text, sizeof text, "%04ld", static_cast<long>(rpm));
  lcd_draw_value_text(396, 218, text, 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND);
}

void mmi_draw_t_field() {
  // These write to the shared variables themselves, so other readers see the 0 too.
  if (g_tool_post_pos > MMI_TOOL_SHOWN_MAX) g_tool_post_pos = 0;
  if (g_tool_offset_no > MMI_TOOL_SHOWN_MAX) g_tool_offset_no = 0;
  char text[16];
  mmi_format(text, sizeof text, "%02d", static_cast<int>(g_tool_post_pos));
  lcd_draw_value_text(446, 218, text, 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND);
  mmi_format(text, sizeof text, "%2d", static_cast<int>(g_tool_offset_no));
  // The offset number is drawn digit by digit because each has its own pending flag. Number 5
  // formats as " 5", whose blank becomes '0'. The inverse font has high bits set, so
  // lcd_draw_value_text draws it on every call.
  char first[2] = {text[0] >= '1' && text[0] <= '9' ? text[0] : '0', 0};
  char second[2] = {text[1], 0};
  lcd_draw_value_text(462, 218, first, g_tool_offset_pending_flag[0] != 0 ? kInverse : 1, LCD_COLOR_WHITE,
                      MMI_ROW_BACKGROUND);
  lcd_draw_value_text(470, 218, second, g_tool_offset_pending_flag[1] != 0 ? kInverse : 1, LCD_COLOR_WHITE,
                      MMI_ROW_BACKGROUND);
}

void mmi_draw_state_text(const char* text) {
  lcd_draw_text_color(96, 218, text, 1, MMI_DIM_TEXT, MMI_ROW_BACKGROUND);
}
