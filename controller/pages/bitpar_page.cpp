// Bit parameter page (page 11): the 30 bit parameter bytes as rows of binary
// digits, edited a byte at a time (eight digits and INPUT) or a bit at a time
// (bit mode: a digit sets the cursor bit at once). The page also owns the
// parameter numbering the data parameter page shares, and the bottom-row
// helpers of the three parameter pages.
#include "controller/pages/param_common.h"
#include "controller/pages/plc_pages.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/str_util.h"

using namespace param_page;

// Shows parameter bytes in three columns of eight rows per screen, with a cursor made of a row and
// a bit. pg_bitpar_key() saves the current bit, then dispatches the key; the handlers change the
// cursor or a parameter and repaint just the parts affected. Moving past either end, or searching
// for a data parameter number, hands over to the data parameter page. The list cursor is erased
// from the saved bit and saved mode, so these must still hold the old state when
// mmi_draw_list_cursor() runs. pg_param_init_maps() has to fill the number-to-row map before a
// search can find its row.
u16 g_bitpar_numbers[BITPAR_ROWS + 1] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                                         11,  12,  13,  14,  164, 168, 172, 173, 174, 175, 176,
                                         177, 178, 179, 180, 181, 182, 183, 184, 185};
// Parameter number to row, the reverse of g_bitpar_numbers; numbers without a row of their own map
// to a neighbouring one.
u8 g_param_row_map[PARAM_NUMBERS];
i32 g_bitpar_row = 1;
i32 g_bitpar_screen = 1;
// Bit 7 is the leftmost digit, bit 0 the rightmost.
i32 g_bitpar_bit = 7;
u8 g_bitpar_bit_mode;
// The mode the list cursor was last drawn in, which tells the erase which shape to expect.
u8 g_bitpar_bit_mode_prev;
// The cursor bit as it stood before the current key, so the erase looks at the old place.
u8 g_bitpar_bit_copy = 7;
u32 g_param_entry_error;

namespace {

constexpr u32 kSection = PAGE_BITPAR - 1;
constexpr i32 kPerScreen = 24;
constexpr u32 kSearchChars = 3;
constexpr u32 kByteChars = 8;
constexpr i32 kFirstDataNumber = 15;
constexpr i32 kLastDataNumber = 154;
constexpr const char kExportName[] = "ParaB.par";

const char* text(u32 entry) { return lang_view_text(kSection, entry); }

bool editable() { return g_param_write_switch != 0 && g_disp_op_mode == MODE_MDI && g_mdi_running == 0; }
bool may_type() {
  return !searching() && g_disp_op_mode == MODE_MDI && g_param_write_switch != 0 && g_bitpar_bit_mode == 0;
}

struct Cell {
  i32 c;   // column 0-2
  i32 y;
};
// Rows run down a column first. Row 24 gives remainder 0, taken as 24: column 2, y = 34 + 16 * 7 =
// 146. Row 25 gives 1, back at the top left of the next screen.
Cell cell_of(i32 row) {
  i32 p = row % kPerScreen;
  if (p == 0) p = kPerScreen;
  return {(p - 1) / 8, 34 + 16 * ((p - 1) % 8)};
}
// Rounds up: row 24 gives 47 / 24 = 1, row 25 gives 48 / 24 = 2.
i32 screen_of(i32 row) { return (row + kPerScreen - 1) / kPerScreen; }
u8 byte_of(i32 row) { return g_bit_params[row - 1]; }

void draw_digits(i32 row) {
  const Cell c = cell_of(row);
  const i32 x = 72 + 160 * c.c;
  lcd_fill_rect(x, c.y, x + 64, c.y + 16, 0, LCD_ROP_SET);
  mmi_draw_binary(x, c.y, byte_of(row), 8);
}

// Digits are 8 pixels wide and the high bit comes first: in column 0, bit 7 is at x 72 and bit 0
// at x 128.
i32 bit_x(i32 row, i32 bit) { return 128 + 160 * cell_of(row).c - 8 * bit; }

// Colours the selected digit in byte mode only; in bit mode the XOR block marks it instead.
void draw_cursor_bit() {
  if (g_bitpar_bit_mode != 0) return;
  char digit[4];
  mmi_format(digit, sizeof digit, "%d", static_cast<int>((byte_of(g_bitpar_row) >> g_bitpar_bit) & 1u));
  lcd_draw_text_color(bit_x(g_bitpar_row, g_bitpar_bit), cell_of(g_bitpar_row).y, digit, 1, kCursorColour, 0);
}

void draw_xor_box() {
  const i32 x = bit_x(g_bitpar_row, g_bitpar_bit);
  const i32 y = cell_of(g_bitpar_row).y;
  lcd_fill_rect(x, y + 2, x + 7, y + 14, MMI_XOR_MARK, LCD_ROP_XOR);
}

// The second screen holds rows 25-30, which fit in the first column, so the headings of the other
// two columns are blanked there.
void draw_rows() {
  if (g_bitpar_screen == 1) {
    for (i32 c = 0; c < 3; ++c) mmi_draw_fixed_prompt(16 + 160 * c, 18);
  } else {
    mmi_draw_fixed_prompt(16, 18);
    lcd_fill_rect(176, 18, 480, 34, 0, LCD_ROP_SET);
  }
  lcd_fill_rect(24, 34, 480, 162, 0, LCD_ROP_SET);
  const i32 first = (g_bitpar_screen - 1) * kPerScreen + 1;
  for (i32 row = first; row < first + kPerScreen && row <= static_cast<i32>(BITPAR_ROWS); ++row) {
    const Cell c = cell_of(row);
    char number[8];
    mmi_format(number, sizeof number, "%03d", static_cast<int>(g_bitpar_numbers[row]));
    lcd_draw_text_color(24 + 160 * c.c, c.y, number, 1, kNumberColour, 0);
    mmi_draw_binary(72 + 160 * c.c, c.y, byte_of(row), 8);
  }
}

// The short names of a record title: blanks, commas and line ends separate.
u32 split_names(const char* title, char names[8][LANG_TEXT_BYTES]) {
  u32 n = 0;
  const char* p = title != nullptr ? title : "";
  auto separator = [](char ch) { return ch == ' ' || ch == ',' || ch == '\r' || ch == '\n'; };
  while (*p != 0 && n < 8) {
    while (*p != 0 && separator(*p)) ++p;
    if (*p == 0) break;
    u32 len = 0;
    while (*p != 0 && !separator(*p)) {
      if (len + 1 < LANG_TEXT_BYTES) names[n][len++] = *p;
      ++p;
    }
    names[n][len] = 0;
    ++n;
  }
  return n;
}

void draw_name_lines() {
  lcd_fill_rect(0, 164, 480, 196, 0, LCD_ROP_SET);
  const LangRecord* r = param_record(static_cast<u32>(g_bitpar_row - 1));
  char names[8][LANG_TEXT_BYTES] = {};
  split_names(r != nullptr ? r->title : nullptr, names);
  char line[8 * LANG_TEXT_BYTES + 8] = "";
  u32 used = 0;
  u32 before = 0;
  // The first name belongs to bit 7, so bit 6 picks names[1]. With names "AB" and "CDE", that one
  // starts after three characters, at x 24, where it is drawn again in the cursor colour.
  const u32 cursor_token = 7 - static_cast<u32>(g_bitpar_bit);
  for (u32 k = 0; k < 8; ++k) {
    if (k == cursor_token) before = used;
    const u32 len = static_cast<u32>(std::strlen(names[k]));
    std::memcpy(line + used, names[k], len);
    used += len;
    if (k < 7) line[used++] = ' ';
  }
  line[used] = 0;
  lcd_draw_text(0, 164, line, 1);
  lcd_draw_text_color(8 * static_cast<i32>(before), 164, names[cursor_token], 1, kCursorColour, 0);
  const char* bit_text = r != nullptr && r->bits != nullptr ? r->bits[g_bitpar_bit] : nullptr;
  lcd_draw_text_color(0, 181, bit_text != nullptr ? bit_text : "", 1, kCursorColour, 0);
}

void draw_number_field() {
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 16, 0, LCD_ROP_SET);
  char number[8];
  mmi_format(number, sizeof number, "%03d", static_cast<int>(g_bitpar_numbers[g_bitpar_row]));
  lcd_draw_text_color(41, kLabelY, number, 1, kNumberColour, 0);
}

// The sign shows whether typed digits would start a byte entry. The refresh repeats it because the
// mode and the write switch can change without a key on this page.
void draw_equals() { lcd_draw_text(73, kLabelY, may_type() ? "=" : " ", 1); }

// On the same screen the old row is redrawn to remove its coloured cursor bit; a screen change
// repaints the rows anyway. The list cursor comes after the digits, since redrawing them later
// would wipe a bit mode block. Any half-typed input is dropped, as it was meant for the old row.
void move_to(i32 row) {
  const i32 old = g_bitpar_row;
  g_bitpar_row = row;
  const i32 screen = screen_of(row);
  if (screen != g_bitpar_screen) {
    g_bitpar_screen = screen;
    draw_rows();
  } else {
    draw_digits(old);
  }
  draw_digits(row);
  draw_cursor_bit();
  mmi_draw_list_cursor(old, row);
  draw_name_lines();
  draw_number_field();
  mmi_reset_input_line();
  g_input_active = 0;
  g_input_count = 0;
}

void key_down() {
  if (g_bitpar_row >= static_cast<i32>(BITPAR_ROWS)) {
    pg_datapar_open_row(1);
    os_delay(3);
    return;
  }
  move_to(g_bitpar_row + 1);
}

void key_up() {
  if (g_bitpar_row <= 1) {
    pg_datapar_open_row(static_cast<i32>(DATAPAR_ROWS));
    os_delay(3);
    return;
  }
  move_to(g_bitpar_row - 1);
}

void key_page(i32 dir) {
  if (dir > 0) {
    if (g_bitpar_screen == 1)
      move_to(25);
    else
      pg_datapar_open_row(1);
  } else {
    if (g_bitpar_screen == 2)
      move_to(1);
    else
      pg_datapar_open_row(static_cast<i32>(DATAPAR_ROWS));
  }
}

// Bit moves: the row drawn plainly, the marker (under the bit in bit mode),
// the name lines; in byte mode the new cursor bit.
void move_bit(i32 dir) {
  // Adding 8 keeps the sum positive, so the bit wraps both ways: from 7 with +1 to 0, and from 0
  // with -1 to 7. A positive step moves left on the screen.
  g_bitpar_bit = (g_bitpar_bit + 8 + dir) % 8;
  draw_digits(g_bitpar_row);
  mmi_draw_list_cursor(g_bitpar_row, g_bitpar_row);
  draw_name_lines();
  draw_cursor_bit();
}

void key_left() {
  if (g_bitpar_bit_mode != 0) {
    move_bit(1);
    return;
  }
  if (cell_of(g_bitpar_row).c > 0) move_to(g_bitpar_row - 8);
}

void key_right() {
  if (g_bitpar_bit_mode != 0) {
    move_bit(-1);
    return;
  }
  // The limit keeps row + 8 within 30: row 22 may go to 30, while rows 25-30 stand in column 0 but
  // have no neighbour to the right.
  if (cell_of(g_bitpar_row).c < 2 && g_bitpar_row < 23) move_to(g_bitpar_row + 8);
}

void key_insert() {
  g_bitpar_bit_mode = g_bitpar_bit_mode != 0 ? 0 : 1;
  if (g_bitpar_bit_mode != 0) mmi_input_empty();
  draw_digits(g_bitpar_row);
  mmi_draw_list_cursor(g_bitpar_row, g_bitpar_row);
  // Updated only after the cursor call above, which needs the previous mode to erase the shape
  // drawn in it.
  g_bitpar_bit_mode_prev = g_bitpar_bit_mode;
  draw_cursor_bit();
  draw_equals();
  g_input_count = 0;
}

// During a number search any digit is taken, up to three. Otherwise only 0 and 1 count: in byte
// mode they collect on the input line, in bit mode the digit is written to the parameter at once.
void key_digit(u32 key) {
  if (searching()) {
    if (g_input_count < kSearchChars) input_add(static_cast<char>(key));
    return;
  }
  if ((key != '0' && key != '1') || !editable()) return;
  if (g_bitpar_bit_mode == 0) {
    if (g_input_count < kByteChars) input_add(static_cast<char>(key));
    return;
  }
  if (g_input_count != 0 || g_auto_running != 0) return;
  par_set_bit(static_cast<u32>(g_bitpar_row - 1), static_cast<u32>(g_bitpar_bit), key - '0');
  pg_param_clear_error();
  const i32 x = bit_x(g_bitpar_row, g_bitpar_bit);
  const i32 y = cell_of(g_bitpar_row).y;
  // Read back from the stored bits rather than taken from the key, so the screen shows what
  // par_set_bit() really left there.
  const u32 now = g_bit_param_bits[g_bitpar_row - 1][g_bitpar_bit];
  lcd_draw_text(x, y, now != 0 ? "1" : "0", 1);
  draw_xor_box();
}

// Characters are deleted first; only a CAN on an empty input ends the search and brings back the
// normal label.
void key_can() {
  if (g_input_count > 0) {
    input_delete();
    return;
  }
  if (searching()) {
    g_input_active = 0;
    lcd_fill_rect(0, kLabelY, 95, kLabelY + 16, 0, LCD_ROP_SET);
    lcd_draw_text(1, kLabelY, text(1), 1);
    draw_number_field();
    draw_equals();
  }
}

void search() {
  i32 n = str_to_int(mmi_input_text());
  // These numbers belong to the data parameter page, whose rows start at number 15: 15 opens row 1
  // and 154 opens row 140.
  if (n >= kFirstDataNumber && n <= kLastDataNumber) {
    pg_datapar_open_row(n - 14);
    return;
  }
  if (n < 0) n = 0;
  const i32 row = n >= static_cast<i32>(PARAM_NUMBERS) ? static_cast<i32>(BITPAR_ROWS) : g_param_row_map[n];
  const i32 old = g_bitpar_row;
  // The lower clamp also covers a map entry still at 0.
  g_bitpar_row = row < 1 ? 1 : (row > static_cast<i32>(BITPAR_ROWS) ? static_cast<i32>(BITPAR_ROWS) : row);
  g_bitpar_screen = screen_of(g_bitpar_row);
  lcd_fill_rect(0, kLabelY, 95, kLabelY + 16, 0, LCD_ROP_SET);
  draw_number_field();
  lcd_draw_text(1, kLabelY, text(1), 1);
  draw_rows();
  if (g_bitpar_bit_mode != 0) draw_xor_box();
  draw_cursor_bit();
  draw_name_lines();
  g_input_active = 0;
  g_input_count = 0;
  mmi_input_empty();
  mmi_draw_list_cursor(old, g_bitpar_row);
  draw_equals();
}

void store_byte() {
  const i32 v = mmi_parse_binary(mmi_input_text());
  // A negative parse result counts as out of range too. "00000101" stores 5; eight digits reach at
  // most 255.
  if (v < 0 || v > 255) {
    pg_param_set_error();
    mmi_input_empty();
    return;
  }
  pg_param_clear_error();
  if (g_mdi_running == 0) {
    par_set_bit_byte_guarded(static_cast<u32>(g_bitpar_row - 1), static_cast<u8>(v));
    draw_digits(g_bitpar_row);
    draw_cursor_bit();
  }
  mmi_input_empty();
}

void key_input() {
  if (searching()) {
    if (g_input_count > 0) search();
    return;
  }
  // The count is cleared below even when nothing was stored, so leftover digits do not join the
  // next entry.
  if (g_disp_op_mode == MODE_MDI && g_input_count > 0 && g_bitpar_bit_mode == 0) store_byte();
  g_input_count = 0;
}

}  // namespace

// ---- the list cursor

namespace {

// The item cursor of the bit parameter page: an underline beside the
// parameter number, or in bit mode an XOR block under one binary digit.
void draw_item_cursor(i32 item, bool bit_mode, i32 bit, bool erase) {
  if (item < 1) item = 1;
  i32 p = item % 24;
  if (p == 0) p = 24;
  const i32 column = (p - 1) / 8;
  i32 row = item % 8;
  if (row == 0) row = 8;
  if (bit_mode) {
    const i32 x = 136 + 160 * column - (bit * 8 + 8);
    // XOR with 0 leaves the pixels as they are, so an old block goes away because the caller
    // redraws the digits, not through this erase.
    lcd_fill_rect(x, 20 + 16 * row, x + 7, 32 + 16 * row, erase ? 0 : MMI_XOR_MARK, LCD_ROP_XOR);
  } else {
    const i32 x = 16 + 160 * column;
    const i32 y = 34 + 16 * row;
    lcd_draw_line(x, y, x + 7, y, erase ? 0 : LCD_COLOR_WHITE, 1, LCD_ROP_SET);
  }
}

i32 s_cursor_item = 1;   // the item the list cursor was last drawn under

bool bit_page_on_screen() { return g_page_group == PAGE_GROUP_PARAM && g_page_subpage.param_copy == 3; }

}  // namespace

// When another parameter page is up, both bit mode tests fail and the cursor is a plain underline.
// If the last drawn item does not match old_item, it is erased as well, so no stale mark stays
// behind.
void mmi_draw_list_cursor(i32 old_item, i32 new_item) {
  const bool on_page = bit_page_on_screen();
  const bool was_bit_mode = on_page && g_bitpar_bit_mode_prev != 0;
  const i32 was_bit = g_bitpar_bit_copy;
  if ((s_cursor_item & 0x0F) != (old_item & 0x0F)) draw_item_cursor(s_cursor_item, was_bit_mode, was_bit, true);
  draw_item_cursor(old_item, was_bit_mode, was_bit, true);
  draw_item_cursor(new_item, on_page && g_bitpar_bit_mode != 0, g_bitpar_bit, false);
  s_cursor_item = new_item;
}

// The flag saves repainting the message field when no entry error is pending.
void pg_param_clear_error() {
  if (g_param_entry_error == 0) return;
  lcd_fill_rect(209, 218, 288, 233, MMI_ROW_BACKGROUND, LCD_ROP_SET);
  g_param_entry_error = 0;
}

void pg_param_set_error() {
  g_input_error = kInputRange;
  g_param_entry_error = 1;
}

// One key, two jobs. In MDI mode it raises bit 1 of F197 and loads the pulse counter. In other
// modes it drops that bit, and in EDIT mode it exports the named file, provided automatic running
// is off or in feed hold and the page given by selector is the one shown.
void pg_param_output_key(i32 selector, const char* name, u32 kind) {
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
    return;
  }
  g_plc_pulse_count = 0;
  plc_set_bit(g_plc_f, 197, 1, false);
  if (g_disp_op_mode != MODE_EDIT || (g_auto_running == 1 && g_feed_hold == 0)) return;
  if (g_page_group != PAGE_GROUP_PARAM || g_page_subpage.param != selector) return;
  std::memset(g_xfer_file.name, 0, sizeof g_xfer_file.name);
  // The name was zeroed and at most size - 1 characters are copied, so it stays terminated even
  // when cut.
  std::strncpy(g_xfer_file.name, name, sizeof g_xfer_file.name - 1);
  g_xfer_file.partition = 1;
  g_xfer_file.kind = static_cast<u8>(kind);
  hw_export_file(g_xfer_file.name, kind);
  os_delay(5);
}

// Must agree with g_bitpar_numbers. Numbers in a gap go to the last row before it: 100 to row 14,
// 166 to row 15 and 170 to row 16. From 172 on the rows are consecutive, 172 - 155 = 17 up to 185
// - 155 = 30.
void pg_param_init_maps() {
  for (u32 n = 0; n < PARAM_NUMBERS; ++n) {
    u32 row;
    if (n == 0)
      row = 1;
    else if (n <= 14)
      row = n;
    else if (n < 164)
      row = 14;
    else if (n < 168)
      row = 15;
    else if (n < 172)
      row = 16;
    else if (n <= 185)
      row = n - 155;
    else
      row = 30;
    g_param_row_map[n] = static_cast<u8>(row);
  }
  pg_diag_init();
}

// The row need not be checked by the caller: the draw replaces one outside the table by row 1 and
// works out the screen again.
void pg_bitpar_open_row(i32 row) {
  g_bitpar_row = row;
  g_bitpar_screen = screen_of(row);
  pg_bitpar_draw();
}

void pg_bitpar_draw() {
  g_input_count = 0;
  g_input_active = 0;
  set_selector(3);
  g_cur_page = PAGE_BITPAR;
  if (g_bitpar_row < 1 || g_bitpar_row > static_cast<i32>(BITPAR_ROWS)) g_bitpar_row = 1;
  g_bitpar_screen = screen_of(g_bitpar_row);
  if (g_bitpar_bit < 0 || g_bitpar_bit > 7) g_bitpar_bit = 7;
  mmi_clear_page();
  draw_title(kSection);
  mmi_draw_prog_seq();
  draw_rows();
  if (g_bitpar_bit_mode != 0) draw_xor_box();
  mmi_draw_list_cursor(g_bitpar_row, g_bitpar_row);
  draw_cursor_bit();
  draw_name_lines();
  draw_number_field();
  lcd_draw_text(1, kLabelY, text(1), 1);
  mmi_draw_st_fields();
  open_input();
  draw_equals();
}

void pg_bitpar_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  draw_equals();
}

int pg_bitpar_key(u32 key) {
  if (g_cur_page != PAGE_BITPAR) return 0;
  // Saved before the dispatch, because move_bit() changes the bit before the list cursor is
  // erased.
  g_bitpar_bit_copy = static_cast<u8>(g_bitpar_bit);
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case KEY_PAGE_DOWN: key_page(1); return 1;
    case KEY_PAGE_UP: key_page(-1); return 1;
    case KEY_DOWN: key_down(); return 1;
    case KEY_UP: key_up(); return 1;
    case KEY_LEFT: key_left(); return 1;
    case KEY_RIGHT: key_right(); return 1;
    case 'L': move_bit(-1); return 1;
    case 'W': move_bit(1); return 1;
    case KEY_CAN: key_can(); return 1;
    case 'P': pg_number_search_start(); return 1;
    case KEY_INSERT: key_insert(); return 1;
    case KEY_INPUT: key_input(); return 1;
    case KEY_PLC_PULSE: pg_param_output_key(3, kExportName, 1); return 1;
    default: return 0;
  }
}

// Puts the cursor back without drawing, and leaves bit mode as it was. Row and screen are set
// together because row 1 lies on screen 1.
void pg_bitpar_reset(u32) {
  g_bitpar_bit = 7;
  g_bitpar_row = 1;
  g_bitpar_screen = 1;
}

int pg_bitpar_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_bitpar_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_bitpar_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_bitpar_key(key);
    default: return 0;
  }
}
