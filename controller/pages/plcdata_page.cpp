// PLC data page (page 19): the ladder's timers, counters, timer and counter
// data and data bytes, sixteen items a screen, and the entry of new DT, DC
// and D values in MDI mode. A typed value is stored with interrupts off, so
// that the PLC cycle never reads half of it.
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
#include "controller/pages/page_procs.h"
#include "controller/pages/plc_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/str_util.h"

// Shows sixteen ladder items at a time and lets the operator step through them, jump to one by
// address or type a new value. The draw message builds the screen, opens the input line and sets
// g_cur_page, without which the key handler does nothing. Table, screen and cursor are shared
// globals that must agree, so the cursor keys update them first and then call finish_move to
// repaint. One input line has two uses, told apart by g_input_active: an address after the key P,
// otherwise a value. Storing a value draws nothing; the refresh finds it by comparing live data
// with the s_seen caches.
i16 g_plcdt_table = 2;
u32 g_plcdt_screen = 1;
u32 g_plcdt_cursor;

namespace {

enum : u32 { kT = 0, kC = 1, kDT = 2, kDC = 3, kD = 4 };
// First letter of each label, indexed by table number; DT and DC get their second letter in
// draw_label.
constexpr char kLabels[] = "TCDDD";
// Sizes in table order. Cursor limits, screen counts and the search clamp follow from these, but
// the s_seen arrays below carry their own sizes and have to grow with them.
constexpr u32 kItems[PLCDT_TABLES] = {100, 100, 100, 100, 1000};
constexpr u32 kPerScreen = 16;
constexpr u32 kSearchChars = 5;
constexpr u32 kWordDigits = 10;
constexpr u32 kByteDigits = 3;
constexpr u32 kProtectedTimers = 16;   // DT0-DT15 come from the CNC
constexpr i64 kWordLimit = 2147483647;
constexpr i64 kByteLimit = 255;
constexpr u32 kSection = PAGE_PLCDATA - 1;
constexpr i32 kTitleFieldRight = 389;
constexpr u8 kNumberColour = 56;
constexpr u8 kCursorColour = 18;
constexpr u8 kMarkerColour = 255;
constexpr i32 kLabelY = 198;

// The values last drawn: value and preset of T and C, the words of DT and DC,
// the bytes of D.
u32 s_seen_t[100][2];
u32 s_seen_c[100][2];
u32 s_seen_dt[100];
u32 s_seen_dc[100];
// The bytes of D are kept widened to u32, so that the refresh can reach all five tables through
// one pointer type.
u32 s_seen_d[1000];

// Used unchecked as an index into kItems and kLabels, so g_plcdt_table must be 0 to 4;
// pg_plcdata_draw brings it into that range.
u32 table() { return static_cast<u32>(g_plcdt_table); }
u32 items() { return kItems[table()]; }
// Rounds up so that a part-filled last screen counts: 100 items give 115 / 16 = 7 screens, 1000
// items give 63.
u32 screens_of(u32 t) { return (kItems[t] + kPerScreen - 1) / kPerScreen; }
const char* text(u32 entry) { return lang_view_text(kSection, entry); }

bool searching() { return g_input_active != 0; }

// The count is read back from the text instead of being stepped, so it stays right even if the
// edit line does not take the character.
void input_add(char ch) {
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

struct Cell {
  i32 x0;   // 0 or 240
  i32 y;
};
// Items run down the left column of eight, then down the right: item 25 has i = 9, which gives x0
// = 240 and y = 50.
Cell cell_of(u32 item) {
  const u32 i = item % kPerScreen;
  return {240 * static_cast<i32>(i / 8), 34 + 16 * static_cast<i32>(i % 8)};
}

struct Values {
  i64 value;
  i64 preset;
};
// DT and DC are held as unsigned words but mean signed numbers; the cast through i32 makes
// 0xFFFFFFFF show as -1. Tables without a preset return 0 for it.
Values live(u32 t, u32 n) {
  switch (t) {
    case kT: return {g_plc_t[n], g_plc_timers[n].preset};
    case kC: return {g_plc_c[n], g_plc_counters[n].preset};
    case kDT: return {static_cast<i32>(g_plc_dt[n]), 0};
    case kDC: return {static_cast<i32>(g_plc_dc[n]), 0};
    default: return {g_plc_d[n], 0};
  }
}

// Eleven places hold a sign and ten digits, the widest 32-bit number. At 8 pixels a character, the
// value of T and C fills x0 + 49 to x0 + 136 and the preset follows directly at x0 + 137.
void draw_values(u32 item, bool cursor) {
  const Cell c = cell_of(item);
  const Values v = live(table(), item);
  const u8 fg = cursor ? kCursorColour : LCD_COLOR_TEXT;
  char field[24];
  if (table() <= kC) {
    mmi_format(field, sizeof field, "%11ld", static_cast<long>(v.value));
    lcd_draw_text_color(c.x0 + 49, c.y, field, 1, fg, 0);
    mmi_format(field, sizeof field, "%11ld", static_cast<long>(v.preset));
    lcd_draw_text_color(c.x0 + 137, c.y, field, 1, fg, 0);
  } else {
    mmi_format(field, sizeof field, "%11ld", static_cast<long>(v.value));
    lcd_draw_text_color(c.x0 + 105, c.y, field, 1, fg, 0);
  }
}

// For DT and DC the second letter is drawn over the first of the four digits, so D0005 becomes
// DT005. That digit is a zero as long as these tables hold no more than 1000 items.
void draw_label(i32 x, i32 y, u32 item) {
  const char letter[2] = {kLabels[table()], 0};
  lcd_draw_text_color(x, y, letter, 1, kNumberColour, 0);
  char number[8];
  mmi_format(number, sizeof number, "%04u", static_cast<unsigned>(item));
  lcd_draw_text_color(x + 8, y, number, 1, kNumberColour, 0);
  if (table() == kDT || table() == kDC) lcd_draw_text_color(x + 8, y, table() == kDT ? "T" : "C", 1, kNumberColour, 0);
}

void draw_headers(i32 x0) {
  lcd_draw_text(x0 + 17, 18, text(1), 1);
  if (table() <= kC)
    lcd_draw_text(x0 + 81, 18, text(2), 1);
  else
    lcd_draw_text(x0 + 137, 18, text(3), 1);
}

void draw_body() {
  // The two fills leave out x 1-8 and 241-248, where the row markers are. A marker therefore
  // outlives a body redraw and has to be removed with draw_marker.
  lcd_fill_rect(9, 18, 240, 161, 0, LCD_ROP_SET);
  lcd_fill_rect(249, 18, 480, 161, 0, LCD_ROP_SET);
  const u32 first = (g_plcdt_screen - 1) * kPerScreen;
  // The last screen can be short: screen 7 of a 100-item table starts at 96 and holds 4. The
  // screen must exist in the table, or the unsigned subtraction wraps.
  const u32 count = items() - first < kPerScreen ? items() - first : kPerScreen;
  draw_headers(0);
  if (count > 8)
    draw_headers(240);
  else
    lcd_fill_rect(257, 18, 480, 34, 0, LCD_ROP_SET);
  for (u32 item = first; item < first + count; ++item) {
    const Cell c = cell_of(item);
    draw_label(c.x0 + 9, c.y, item);
    draw_values(item, item == g_plcdt_cursor);
  }
}

// Uses just the item's place on the screen, so an old item number still finds its marker after the
// table has changed.
void draw_marker(u32 item, u8 colour) {
  const Cell c = cell_of(item);
  lcd_draw_line(c.x0 + 1, c.y + 16, c.x0 + 8, c.y + 16, colour, 1, LCD_ROP_SET);
}

const char* comment_of(u32 t, u32 n) {
  switch (t) {
    case kT: return g_plc_cmt_t[n];
    case kC: return g_plc_cmt_c[n];
    case kDT: return g_plc_cmt_dt[n];
    case kDC: return g_plc_cmt_dc[n];
    default: return g_plc_cmt_d[n];
  }
}

void draw_comment() {
  lcd_fill_rect(1, 181, 480, 196, 0, LCD_ROP_SET);
  lcd_draw_text(1, 181, comment_of(table(), g_plcdt_cursor), 1);
}

void draw_address() {
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 15, 0, LCD_ROP_SET);
  draw_label(41, kLabelY, g_plcdt_cursor);
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 159, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

// After a cursor change: highlight moved (or the body drawn again), marker,
// a search entry ended, comment and address.
void finish_move(u32 old, bool body) {
  draw_marker(old, 0);
  if (body) {
    draw_body();
  } else {
    // Works only while table and screen are unchanged, because the old item is read from the
    // current table; moves that change either must pass body = true.
    draw_values(old, false);
    draw_values(g_plcdt_cursor, true);
  }
  draw_marker(g_plcdt_cursor, kMarkerColour);
  // Leaving a search drops the typed address. Outside a search the line is not touched, so a
  // half-typed value stays in it and goes to the item under the cursor when it is entered.
  if (searching()) {
    mmi_reset_input_line();
    g_input_active = 0;
    g_input_count = 0;
  }
  draw_comment();
  draw_address();
}

// Adding the table count before the step keeps the unsigned sum from ending below zero: from T, 0
// + 5 - 1 = 4, which is D.
void next_table(i32 dir) { g_plcdt_table = static_cast<i16>((table() + PLCDT_TABLES + static_cast<u32>(dir)) % PLCDT_TABLES); }

void key_down() {
  const u32 old = g_plcdt_cursor;
  bool body = false;
  if (g_plcdt_cursor + 1 >= items()) {
    next_table(1);
    g_plcdt_cursor = 0;
    g_plcdt_screen = 1;
    body = true;
  } else if (++g_plcdt_cursor % kPerScreen == 0) {
    // The condition above has already moved the cursor; going from 15 to 16 leaves remainder 0 and
    // opens screen 2.
    ++g_plcdt_screen;
    body = true;
  }
  finish_move(old, body);
}

void key_up() {
  const u32 old = g_plcdt_cursor;
  bool body = false;
  if (g_plcdt_cursor == 0) {
    next_table(-1);
    // The table must change first, because items() then gives the size of the new one: up from T0
    // lands on D999, screen 63.
    g_plcdt_cursor = items() - 1;
    g_plcdt_screen = screens_of(table());
    body = true;
  } else {
    if (g_plcdt_cursor % kPerScreen == 0) {
      --g_plcdt_screen;
      body = true;
    }
    --g_plcdt_cursor;
  }
  finish_move(old, body);
}

void key_right() {
  // Moves only from the left column, and only if the row has a right-hand item: DT96 stays, since
  // 104 is past the end.
  if ((g_plcdt_cursor % kPerScreen) < 8 && g_plcdt_cursor + 8 < items()) {
    const u32 old = g_plcdt_cursor;
    g_plcdt_cursor += 8;
    finish_move(old, false);
  }
}

void key_left() {
  if ((g_plcdt_cursor % kPerScreen) >= 8) {
    const u32 old = g_plcdt_cursor;
    g_plcdt_cursor -= 8;
    finish_move(old, false);
  }
}

// Paging past either end goes on into the neighbouring table, at its first or last screen. The
// cursor goes to the top left item of the new screen.
void turn_screen(i32 dir) {
  const u32 old = g_plcdt_cursor;
  if (dir > 0) {
    if (g_plcdt_screen >= screens_of(table())) {
      next_table(1);
      g_plcdt_screen = 1;
    } else {
      ++g_plcdt_screen;
    }
  } else if (g_plcdt_screen <= 1) {
    next_table(-1);
    g_plcdt_screen = screens_of(table());
  } else {
    --g_plcdt_screen;
  }
  g_plcdt_cursor = (g_plcdt_screen - 1) * kPerScreen;
  finish_move(old, true);
}

// Clears the whole address field, since "=" and the five label characters together cover x 33-80.
// From here on, keys go to search_char.
void start_search() {
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(33, kLabelY, "=", 1);
  g_input_active = 1;
  mmi_input_empty();
}

// T and C are told by the first letter; otherwise the text starts with D and its second character
// separates DT and DC from plain D. For DT015 the digits start at the third character.
void search() {
  const char* t = mmi_input_text();
  u32 to = kD;
  const char* digits = t + 1;
  if (t[0] == 'T') {
    to = kT;
  } else if (t[0] == 'C') {
    to = kC;
  } else if (t[1] == 'T') {
    to = kDT;
    ++digits;
  } else if (t[1] == 'C') {
    to = kDC;
    ++digits;
  }
  const i32 n = str_to_int(digits);
  const u32 old = g_plcdt_cursor;
  draw_marker(old, 0);
  g_plcdt_table = static_cast<i16>(to);
  // Numbers beyond the table go to its last item: T250 becomes T99. The screen follows from the
  // result, so D37 opens screen 37 / 16 + 1 = 3.
  g_plcdt_cursor = n < 0 ? 0 : (static_cast<u32>(n) >= kItems[to] ? kItems[to] - 1 : static_cast<u32>(n));
  g_plcdt_screen = g_plcdt_cursor / kPerScreen + 1;
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  draw_body();
  draw_marker(g_plcdt_cursor, kMarkerColour);
  g_input_active = 0;
  g_input_count = 0;
  draw_address();
  draw_comment();
  mmi_input_empty();
}

// Builds addresses that search can read without further checks: the key K enters C, the key L
// enters D, and T or C is taken first or directly after D. Digits need a letter before them, up to
// five characters in all.
void search_char(u32 key) {
  const char* t = mmi_input_text();
  const u32 n = g_input_count;
  switch (key) {
    case 'T':
      if (n == 0 || (n == 1 && t[0] == 'D')) input_add('T');
      break;
    case 'K':
      if (n == 0 || (n == 1 && t[0] == 'D')) input_add('C');
      break;
    case 'L':
      if (n == 0) input_add('D');
      break;
    default:
      if (key >= '0' && key <= '9' && n >= 1 && n < kSearchChars) input_add(static_cast<char>(key));
      break;
  }
}

// T and C can't be edited here. The conditions are tested at each typed character and again at
// INPUT, so a mode change in between stops the entry.
bool value_entry_open() {
  return table() >= kDT && g_input_line != nullptr && g_param_write_switch != 0 && g_disp_op_mode == MODE_MDI &&
         g_mdi_running == 0 && !(table() == kDT && g_plcdt_cursor < kProtectedTimers);
}

void value_char(u32 key) {
  if (!value_entry_open()) return;
  const char* t = mmi_input_text();
  const u32 n = g_input_count;
  if (key == '-') {
    if (table() != kD && n == 0) input_add('-');
    return;
  }
  // A minus sign takes an extra place, so a negative word still gets its ten digits; D takes three
  // and no sign.
  const u32 most = table() == kD ? kByteDigits : (t[0] == '-' ? kWordDigits + 1 : kWordDigits);
  if (n < most) input_add(static_cast<char>(key));
}

// Deletes one character of an address or a value. A search ends only when CAN is pressed on an
// empty line, and the cursor's address then comes back.
void key_can() {
  if (g_input_count > 0 && g_input_line != nullptr) {
    ui_edit_delete_char(g_input_line);
    g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
    return;
  }
  if (searching()) {
    g_input_active = 0;
    lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
    draw_address();
  }
}

void key_input() {
  if (g_input_count == 0 && mmi_input_text()[0] == 0) return;
  if (searching()) {
    search();
    return;
  }
  if (!value_entry_open()) return;
  pg_plcdata_store_text(mmi_input_text());
  mmi_input_empty();
}

}  // namespace

// Mode, write switch and the protected DT items are checked by the key handler before the call;
// here only the table and the text are.
void pg_plcdata_store_text(const char* text_in) {
  if (table() < kDT || !mmi_entry_number_ok(text_in)) return;
  // Only digits and a leading '-' can be typed; a '.' stops the number.
  i64 v = str_to_int64(text_in);
  if (table() == kD && v > kByteLimit) v = kByteLimit;
  // Ten digits can reach 9999999999, beyond 32 bits, so the limit is applied to the 64-bit number
  // before it is narrowed.
  if (v > kWordLimit) v = kWordLimit;
  if (v < -kWordLimit) v = -kWordLimit;
  const u32 n = g_plcdt_cursor;
  // Taken after parsing and clamping, so interrupts are off just for the store; the end of the
  // function releases it.
  OsCritical cs;
  switch (table()) {
    case kDT: g_plc_dt[n] = static_cast<u32>(static_cast<i32>(v)); break;
    case kDC: g_plc_dc[n] = static_cast<u32>(static_cast<i32>(v)); break;
    default: g_plc_d[n] = static_cast<u8>(v < 0 ? 0 : v); break;
  }
}

void pg_plcdata_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_PLCDATA;
  // The table has to be valid before items() is used, and the cursor before the screen is worked
  // out from it.
  if (g_plcdt_table < 0 || g_plcdt_table >= static_cast<i16>(PLCDT_TABLES)) g_plcdt_table = kDT;
  if (g_plcdt_cursor >= items()) g_plcdt_cursor = 0;
  g_plcdt_screen = g_plcdt_cursor / kPerScreen + 1;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  draw_body();
  draw_marker(g_plcdt_cursor, kMarkerColour);
  draw_comment();
  draw_address();
  lcd_draw_text(1, kLabelY, text(1), 1);
  open_input();
}

void pg_plcdata_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  const u32 first = (g_plcdt_screen - 1) * kPerScreen;
  for (u32 item = first; item < first + kPerScreen && item < items(); ++item) {
    const Values v = live(table(), item);
    u32* seen = nullptr;
    u32* seen_preset = nullptr;
    switch (table()) {
      case kT: seen = &s_seen_t[item][0]; seen_preset = &s_seen_t[item][1]; break;
      case kC: seen = &s_seen_c[item][0]; seen_preset = &s_seen_c[item][1]; break;
      case kDT: seen = &s_seen_dt[item]; break;
      case kDC: seen = &s_seen_dc[item]; break;
      default: seen = &s_seen_d[item]; break;
    }
    const u32 value = static_cast<u32>(v.value);
    const u32 preset = static_cast<u32>(v.preset);
    // Unchanged items are skipped, which keeps the cyclic refresh from repainting sixteen rows
    // each time. A preset change alone also redraws the row.
    if (*seen == value && (seen_preset == nullptr || *seen_preset == preset)) continue;
    draw_values(item, item == g_plcdt_cursor);
    *seen = value;
    if (seen_preset != nullptr) *seen_preset = preset;
  }
}

// Reports each key as handled while this page is current, including those it ignores.
int pg_plcdata_key(u32 key) {
  if (g_cur_page != PAGE_PLCDATA) return 0;
  switch (key) {
    case 'P': start_search(); break;
    case KEY_INPUT: key_input(); break;
    case KEY_CAN: key_can(); break;
    case KEY_DOWN: key_down(); break;
    case KEY_UP: key_up(); break;
    case KEY_RIGHT: key_right(); break;
    case KEY_LEFT: key_left(); break;
    case KEY_PAGE_DOWN: turn_screen(1); break;
    case KEY_PAGE_UP: turn_screen(-1); break;
    default:
      if (searching())
        search_char(key);
      else if ((key >= '0' && key <= '9') || key == '-')
        value_char(key);
      break;
  }
  return 1;
}

// The table is kept; only the position in it goes back to the start.
void pg_plcdata_reset(u32) {
  g_plcdt_screen = 1;
  g_plcdt_cursor = 0;
}

int pg_plcdata_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_plcdata_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_plcdata_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_plcdata_key(key);
    default: return 0;
  }
}
