// Macro variable page (page 9). The page reads and writes the macro store's
// records directly; a typed value is stored with its flags first, since the NC
// tasks may read the variable meanwhile.
#include "controller/pages/macro_page.h"

#include <atomic>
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
#include "controller/nc/macro.h"
#include "controller/pages/page_procs.h"
#include "controller/program/editor.h"
#include "controller/runtime/level.h"
#include "controller/runtime/str_util.h"

// Shows the macro variables as numbered positions and lets the operator move among them, search by
// number and overwrite values. The screen, the cell and the store record are worked out from the
// position in g_macro_row. Keys go through pg_macro_key to a move, a search or an edit. One input
// line serves both kinds of typing, and g_input_active tells a search from a value. Moves within a
// screen redraw only the two values concerned, while the refresh rewrites the whole screen's
// values, so that changes made elsewhere appear.
i32 g_macro_row = 1;
i32 g_macro_screen = 1;
i32 g_macro_marker = 1;

namespace {

constexpr u32 kSection = PAGE_MACRO - 1;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr u8 kNumberColour = 56;
constexpr u8 kCursorColour = 18;
constexpr u8 kMarkerColour = 255;
constexpr i32 kLabelY = 198;
constexpr i32 kCommons = 100;
constexpr i32 kSearchChars = 3;
constexpr u32 kTypedChars = 20;
constexpr f64 kTiny = 0.0000001;
constexpr const char kMask[] = "********";

// Levels above 4 may still move and search, as goto_number is reached without this test.
bool level_allows() { return g_op_level <= 4; }
bool searching() { return g_input_active != 0; }
const char* text(u32 entry) { return lang_view_text(kSection, entry); }

bool typed() { return mmi_input_text()[0] != 0; }

void input_add(char ch) {
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

// Positions skip the numbers 200-499: 100 is the last common record, index 99, and 101 the first
// retained one, index 0. q must lie in 1-600, as nothing is tested here.
MacroValue& variable_at(i32 q) { return q <= kCommons ? g_mac_common[q - 1] : g_mac_retained[q - kCommons - 1]; }

// Place of position q on its screen.
struct Cell {
  i32 c;   // column 0-2
  i32 y;
};
Cell cell_of(i32 q) {
  // A remainder of 0 is the last place of a screen, not the first: position 24 keeps p = 24,
  // column 23 / 8 = 2 and y = 34 + 16 * 7 = 146, while 25 starts the next screen at column 0, y
  // 34.
  i32 p = q % MAC_PAGE_PER_SCREEN;
  if (p == 0) p = MAC_PAGE_PER_SCREEN;
  return {(p - 1) / 8, 34 + 16 * ((p - 1) % 8)};
}
i32 screen_of(i32 q) { return (q - 1) / MAC_PAGE_PER_SCREEN + 1; }
i32 first_of(i32 screen) { return (screen - 1) * MAC_PAGE_PER_SCREEN + 1; }

// The value of q right-aligned to x 136 + 160c, in colour 18 for the cursor.
void draw_value(i32 q, bool cursor) {
  const MacroValue& m = variable_at(q);
  char value[MAC_VALUE_TEXT_BYTES] = "";
  if (m.defined == 1 && m.is_real == 1) pg_macro_format_value(m.value.real, value);
  char field[MAC_VALUE_TEXT_BYTES + 8];
  // Padding to eleven characters makes a shorter or undefined value overwrite the old one. In
  // column 0 the text starts at 136 - 88 = 48, just after the three-digit number at 24-47.
  mmi_format(field, sizeof field, "%11s", value);
  const Cell cell = cell_of(q);
  const i32 x = 136 + 160 * cell.c - 8 * static_cast<i32>(std::strlen(field));
  if (cursor) {
    lcd_fill_rect(56 + 160 * cell.c, cell.y, 160 + 160 * cell.c, cell.y + 16, 0, LCD_ROP_SET);
    lcd_draw_text_color(x, cell.y, field, 1, kCursorColour, 0);
  } else {
    lcd_draw_text(x, cell.y, field, 1);
  }
}

void draw_values() {
  lcd_fill_rect(24, 34, 480, 162, 0, LCD_ROP_SET);
  const i32 first = first_of(g_macro_screen);
  for (i32 q = first; q < first + MAC_PAGE_PER_SCREEN && q <= MAC_PAGE_POSITIONS; ++q) {
    const Cell cell = cell_of(q);
    char number[12];  // room for any int
    mmi_format(number, sizeof number, "%03d", static_cast<int>(pg_macro_variable_of(q)));
    lcd_draw_text_color(24 + 160 * cell.c, cell.y, number, 1, kNumberColour, 0);
    draw_value(q, q == g_macro_row);
  }
}

void draw_marker(i32 q, u8 colour) {
  const Cell cell = cell_of(q);
  lcd_draw_line(16 + 160 * cell.c, cell.y + 16, 23 + 160 * cell.c, cell.y + 16, colour, 1, LCD_ROP_SET);
}

// On a new screen this must follow draw_values, whose fill from x 24 on wipes the marker places of
// columns 1 and 2.
void move_marker() {
  draw_marker(g_macro_marker, 0);
  draw_marker(g_macro_row, kMarkerColour);
  g_macro_marker = g_macro_row;
}

void draw_number_field() {
  lcd_fill_rect(33, kLabelY, 65, kLabelY + 15, 0, LCD_ROP_SET);
  char number[12];  // room for any int
  mmi_format(number, sizeof number, "%03d", static_cast<int>(pg_macro_variable_of(g_macro_row)));
  lcd_draw_text_color(41, kLabelY, number, 1, kNumberColour, 0);
}

// Returns the field from search to value entry and discards the digits typed so far. Outside a
// search a half-typed value is left as it is.
void end_search() {
  if (!searching()) return;
  g_input_active = 0;
  mmi_input_empty();
  lcd_fill_rect(1, kLabelY, 65, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(2), 1);
  draw_number_field();
}

// Moves the cursor to q: a new screen is drawn whole, otherwise the old value
// is redrawn plainly and the new one highlighted.
void move_to(i32 q) {
  const i32 old = g_macro_row;
  g_macro_row = q;
  if (screen_of(q) != g_macro_screen) {
    g_macro_screen = screen_of(q);
    draw_values();
  } else {
    draw_value(old, false);
    draw_value(q, true);
  }
  move_marker();
  draw_number_field();
}

void key_down() {
  end_search();
  move_to(g_macro_row >= MAC_PAGE_POSITIONS ? 1 : g_macro_row + 1);
}

void key_up() {
  end_search();
  move_to(g_macro_row <= 1 ? MAC_PAGE_POSITIONS : g_macro_row - 1);
}

void key_left() {
  end_search();
  if (cell_of(g_macro_row).c != 0) move_to(g_macro_row - 8);
}

void key_right() {
  end_search();
  if (cell_of(g_macro_row).c < 2 && g_macro_row < 593) move_to(g_macro_row + 8);
}

void turn_screen(i32 dir) {
  // Wraps at both ends, and the cursor lands on the first position of the screen: forward from 25
  // gives position 1, back from 1 gives 24 * 24 + 1 = 577.
  i32 s = g_macro_screen + dir;
  if (s > MAC_PAGE_SCREENS) s = 1;
  if (s < 1) s = MAC_PAGE_SCREENS;
  move_to(first_of(s));
}

void start_search() {
  lcd_fill_rect(1, kLabelY, 64, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(4), 1);
  g_input_active = 1;
  mmi_input_empty();
}

void goto_number() {
  // A number without a variable goes to a neighbour: 50 finds #100 at position 1 and 300 finds
  // #199 at 100. Others map directly, 150 to 51 and 650 to 251.
  const i32 n = str_to_int(mmi_input_text());
  i32 q;
  if (n < 100)
    q = 1;
  else if (n <= 199)
    q = n - 99;
  else if (n < 500)
    q = kCommons;
  else if (n <= 999)
    q = n - 399;
  else
    q = MAC_PAGE_POSITIONS;
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_fill_rect(1, kLabelY, 65, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(1, kLabelY, text(2), 1);
  g_macro_row = q;
  g_macro_screen = screen_of(q);
  draw_values();
  draw_number_field();
  g_input_active = 0;
  mmi_input_empty();
  move_marker();
}

// A ten-digit text above the parser's 32-bit integer path.
bool beyond_integer_path(const char* t) {
  if (std::strlen(t) != 10) return false;
  for (const char* p = t; *p != 0; ++p)
    if (*p < '0' || *p > '9') return false;
  // Both texts are ten digits long here, so comparing them as strings orders them as numbers:
  // 2147483648 is refused, 2147483647 passes.
  return std::strcmp(t, "2147483647") > 0;
}

void store() {
  const char* t = mmi_input_text();
  if (mmi_entry_number_ok(t) && !beyond_integer_path(t)) {
    const f64 v = mmi_parse_double(t);
    MacroValue& m = variable_at(g_macro_row);
    m.defined = 1;
    m.is_real = 1;
    // The release fence keeps both flag writes ahead of the value write.
    std::atomic_thread_fence(std::memory_order_release);
    m.value.real = v;
    draw_value(g_macro_row, true);
  } else {
    g_input_error = MMI_INPUT_ERR_NUMBER;
  }
  mmi_input_empty();
}

void key_input() {
  if (!typed()) return;
  if (searching())
    goto_number();
  else if (level_allows())
    store();
}

void key_can() {
  if (typed()) {
    if (!level_allows()) return;
    ui_edit_delete_char(g_input_line);
    g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
    return;
  }
  end_search();
}

void key_digit(u32 key) {
  if (searching()) {
    if (g_input_count < kSearchChars) input_add(static_cast<char>(key));
  } else if (g_input_count < kTypedChars && level_allows()) {
    input_add(static_cast<char>(key));
  }
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 175, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

// The decimal digits of n (n >= 0).
void digits_of(i64 n, char* out, size_t size) { mmi_format(out, size, "%lld", static_cast<long long>(n)); }

}  // namespace

i32 pg_macro_variable_of(i32 q) { return q <= kCommons ? q + 99 : q + 399; }

void pg_macro_format_value(f64 v, char* out) {
  // The integer part of anything from 1e9 on needs ten characters.
  if (!(std::fabs(v) < 1e10)) {
    // The negated comparison also sends NaN here, which has no valid conversion to i64 below.
    std::memcpy(out, kMask, sizeof kMask);
    return;
  }
  // The nudge of kTiny away from zero lets a value a hair short of a whole number count as that
  // number: 2.99999995 becomes 3, and f below is then about -0.00000005, treated as no fraction.
  const i64 i = static_cast<i64>(v > -kTiny ? std::trunc(v + kTiny) : std::trunc(v - kTiny));
  const i64 mag = i < 0 ? -i : i;
  char digits[24];
  char whole[sizeof digits + 1];
  digits_of(mag, digits, sizeof digits);
  mmi_format(whole, sizeof whole, "%c%s", v >= 0 ? ' ' : '-', digits);
  const f64 f = std::fabs(v) - static_cast<f64>(mag);
  char fraction[40] = "";
  if (std::fabs(f) < kTiny) {
    // A non-zero value too small to show gets zeros after the point, so it reads 0.0000000 and
    // differs from an exact zero, shown as 0.
    if (std::fabs(v) > 0 && std::fabs(v) < 1) std::memcpy(fraction, "00000000", 9);
  } else {
    // The fraction is printed as an integer, which loses the zeros after the point, so they are
    // counted here: 0.05 becomes 0.5, one zero, then 5, which ends the count.
    i32 zeros = 0;
    f64 t = f;
    for (i32 n = 0; n < 10; ++n) {
      t *= 10;
      if (t <= 1 && std::fabs(t - 1) >= kTiny)
        ++zeros;
      else
        break;
    }
    i64 a = static_cast<i64>(std::trunc(1000000000.0 * f));
    const i64 ninth = a - 10 * static_cast<i64>(std::trunc(100000000.0 * f));
    // A ninth digit of 9 is taken as binary rounding error. For 2.05, f is slightly under 0.05 and
    // a is 49999999, raised to 50000000. Dropping the ninth digit and the trailing zeros leaves 5,
    // and with one leading zero the fraction is 05.
    if (ninth == 9 || ninth == -9) ++a;
    a /= 10;
    for (i32 n = 1; n < 11 && a != 0 && a % 10 == 0; ++n) a /= 10;
    std::memset(fraction, '0', static_cast<size_t>(zeros));
    digits_of(a, fraction + zeros, sizeof fraction - static_cast<size_t>(zeros));
  }
  const size_t len = std::strlen(whole);
  if (fraction[0] == 0) {
    if (len <= 9)
      std::memcpy(out, whole, len + 1);
    else
      std::memcpy(out, kMask, sizeof kMask);
    return;
  }
  if (len < 2 || len > 9) {
    std::memcpy(out, kMask, sizeof kMask);
    return;
  }
  std::memcpy(out, whole, len);
  out[len] = '.';
  // With the point the text has at most ten characters, and surplus digits are cut, not rounded:
  // 123456.789 has a whole part of seven characters with its blank, leaving 2 places, and shows as
  // 123456.78.
  const size_t room = 9 - len;
  const size_t take = std::min(room, std::strlen(fraction));
  std::memcpy(out + len + 1, fraction, take);
  out[len + 1 + take] = 0;
}

void pg_macro_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_MACRO;
  if (g_macro_row < 1 || g_macro_row > MAC_PAGE_POSITIONS) g_macro_row = 1;
  g_macro_screen = screen_of(g_macro_row);
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  mmi_draw_prog_seq();
  mmi_draw_fixed_prompt(16, 18);
  mmi_draw_fixed_prompt(176, 18);
  mmi_draw_fixed_prompt(336, 18);
  draw_values();
  // The page was just cleared, so there is no old marker to erase and only its position is taken
  // over.
  g_macro_marker = g_macro_row;
  draw_marker(g_macro_row, kMarkerColour);
  draw_number_field();
  lcd_draw_text(1, kLabelY, text(2), 1);
  mmi_draw_st_fields();
  open_input();
}

void pg_macro_refresh() {
  mmi_draw_prog_seq();
  const i32 first = first_of(g_macro_screen);
  for (i32 q = first; q < first + MAC_PAGE_PER_SCREEN && q <= MAC_PAGE_POSITIONS; ++q)
    draw_value(q, q == g_macro_row);
  mmi_draw_st_fields();
}

int pg_macro_key(u32 key) {
  if (g_cur_page != PAGE_MACRO) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case '.':
      if (g_input_count < kTypedChars && level_allows() && !searching()) input_add('.');
      break;
    case '-':
      if (!typed() && level_allows() && !searching()) input_add('-');
      break;
    case KEY_CAN: key_can(); break;
    case KEY_PAGE_DOWN:
      end_search();
      turn_screen(1);
      break;
    case KEY_PAGE_UP: turn_screen(-1); break;
    case KEY_DOWN: key_down(); break;
    case KEY_UP: key_up(); break;
    case KEY_LEFT: key_left(); break;
    case KEY_RIGHT: key_right(); break;
    case 'P': start_search(); break;
    case KEY_INPUT: key_input(); break;
    default: break;
  }
  // While the page is shown it also claims the keys it has no use for.
  return 1;
}

void pg_macro_reset(u32) {
  g_macro_row = 1;
  g_macro_screen = 1;
}

int pg_macro_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_macro_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_macro_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_macro_key(key);
    default: return 0;
  }
}
