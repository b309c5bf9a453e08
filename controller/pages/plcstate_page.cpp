// PLC state page (page 18): the seven bit areas as rows of binary digits with
// the symbol names and comments of the cursor byte, and the ladder export of
// the PLC pulse key. The areas are read without a lock while the PLC task
// writes them: a change shows at the next refresh.
#include <atomic>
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
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "controller/runtime/str_util.h"

// Shows 24 bytes of one PLC area as binary digits, with a cursor on one bit and that bit's name
// and comment below. Area, screen, cursor byte and bit are shared globals; the key handlers change
// them and then repaint, for byte moves through finish_move. Drawing order matters, because
// painting a byte wipes the coloured cursor digit and painting the body wipes the row marker, so
// both are drawn afterwards. The refresh compares live bytes with g_plcst_seen and repaints those
// that differ. The pulse key sets a PLC bit or starts the ladder export, depending on the
// operating mode.
i16 g_plcst_area;
u32 g_plcst_screen = 1;
u32 g_plcst_cursor;
u32 g_plcst_bit;
u8 g_plcst_seen[PLCST_SEEN_BYTES];

namespace {

struct Area {
  char letter;
  u32 bytes;
  u32 seen_at;   // first byte of the area in the change cache
};
// The order is the area number used by live, texts_of and g_plcst_area. Each seen_at is the sum of
// the sizes before it (30 + 20 = 50 for F), so a new size shifts the offsets after it; the
// assertion below checks only the end of the last area.
constexpr Area kAreas[PLCST_AREAS] = {
    {'X', 30, 0}, {'Y', 20, 30}, {'F', 256, 50}, {'G', 256, 306}, {'A', 25, 562}, {'K', 40, 587}, {'R', 1000, 627},
};
static_assert(627 + 1000 == PLCST_SEEN_BYTES);

constexpr u32 kSection = PAGE_PLCSTATE - 1;
constexpr i32 kTitleFieldRight = 389;
constexpr u8 kNumberColour = 56;
constexpr u8 kCursorColour = 18;
constexpr u8 kMarkerColour = 255;
constexpr i32 kLabelY = 198;
constexpr u32 kPerScreen = 24;
constexpr u32 kSearchChars = 5;
constexpr const char kLadderFile[] = "PLC.ldx";
constexpr u32 kLadderAlarm = 309;
constexpr i16 kMissingFile = 10;

const char* text(u32 entry) { return lang_view_text(kSection, entry); }
const Area& area() { return kAreas[g_plcst_area]; }
// Rounds up: 30 bytes of X take 53 / 24 = 2 screens, 1000 bytes of R take 42.
u32 screens_of(const Area& a) { return (a.bytes + kPerScreen - 1) / kPerScreen; }

// The index is not checked, so i must be below the area's size. Relaxed loads are enough for X and
// Y, as each byte is shown by itself and orders no other data.
u8 live(u32 a, u32 i) {
  switch (a) {
    case 0: return g_plc_x_in[i].load(std::memory_order_relaxed);
    case 1: return g_plc_y_out[i].load(std::memory_order_relaxed);
    case 2: return g_plc_f[i];
    case 3: return g_plc_g[i];
    case 4: return g_plc_a[i];
    case 5: return g_plc_k[i];
    default: return g_plc_r[i];
  }
}

PlcSymbolRecord* texts_of(u32 a) {
  static PlcSymbolRecord* const kTexts[PLCST_AREAS] = {g_plc_texts_x, g_plc_texts_y, g_plc_texts_f, g_plc_texts_g,
                                                       g_plc_texts_a, g_plc_texts_k, g_plc_texts_r};
  return kTexts[a];
}

bool searching() { return g_input_active != 0; }

void input_add(char ch) {
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

struct Cell {
  i32 x;   // address column: 24, 184 or 344
  i32 y;
};
// Three columns of eight, filled downwards: byte 37 has i = 13, so it is in the second column at x
// = 184, y = 114.
Cell cell_of(u32 byte) {
  const u32 i = byte % kPerScreen;
  return {24 + 160 * static_cast<i32>(i / 8), 34 + 16 * static_cast<i32>(i % 8)};
}

// Clears the 64 pixels of eight digits first. The bit cursor goes with them, so draw_bit_cursor
// has to follow for the cursor byte.
void draw_digits(u32 byte) {
  const Cell c = cell_of(byte);
  lcd_fill_rect(c.x + 48, c.y, c.x + 112, c.y + 16, 0, LCD_ROP_SET);
  mmi_draw_binary(c.x + 48, c.y, live(static_cast<u32>(g_plcst_area), byte), 8);
}

void draw_bit_cursor() {
  const Cell c = cell_of(g_plcst_cursor);
  pg_plc_draw_bit_cursor(c.x + 48, c.y, live(static_cast<u32>(g_plcst_area), g_plcst_cursor), g_plcst_bit);
}

void draw_marker(u32 byte, u8 colour) {
  const Cell c = cell_of(byte);
  pg_plc_draw_row_marker(c.x - 8, c.y, colour);
}

void draw_body() {
  const Area& a = area();
  const u32 first = (g_plcst_screen - 1) * kPerScreen;
  // The last screen may be short: screen 2 of X starts at 24 and shows 6 bytes.
  const u32 count = a.bytes - first < kPerScreen ? a.bytes - first : kPerScreen;
  // This area includes the row markers, so the caller must draw the marker after the body.
  lcd_fill_rect(16, 34, 480, 163, 0, LCD_ROP_SET);
  for (u32 c = 0; c < 3; ++c) {
    const i32 x = 16 + 160 * static_cast<i32>(c);
    // A column gets its heading only if it holds a byte. The first empty one clears the heading
    // row from there to the right edge.
    if (count > 8 * c)
      mmi_draw_fixed_prompt(x, 18);
    else
      lcd_fill_rect(x, 18, 480, 34, 0, LCD_ROP_SET);
  }
  for (u32 byte = first; byte < first + count; ++byte) {
    const Cell c = cell_of(byte);
    char address[12];  // room for any unsigned
    mmi_format(address, sizeof address, "%c%04u", a.letter, static_cast<unsigned>(byte));
    lcd_draw_text_color(c.x, c.y, address, 1, kNumberColour, 0);
    mmi_draw_binary(c.x + 48, c.y, live(static_cast<u32>(g_plcst_area), byte), 8);
  }
}

void draw_symbol_lines() {
  const PlcSymbolRecord& r = texts_of(static_cast<u32>(g_plcst_area))[g_plcst_cursor];
  // Text 0 of a record holds the names of the whole byte, texts 1 to 8 the comments of bits 0 to
  // 7.
  pg_plc_draw_symbol_lines(r.text[0], r.text[1 + g_plcst_bit], g_plcst_bit, 181);
}

void draw_address() {
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 15, 0, LCD_ROP_SET);
  char address[8];
  mmi_format(address, sizeof address, "%c%04u", area().letter, static_cast<unsigned>(g_plcst_cursor));
  lcd_draw_text_color(41, kLabelY, address, 1, kNumberColour, 0);
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 159, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

// After the cursor changed: old byte plain, marker moved, new byte, symbol
// lines and address field.
void finish_move(u32 old_byte, bool redraw_body) {
  draw_marker(old_byte, 0);
  if (redraw_body) {
    draw_body();
  } else {
    // Both bytes are read from the current area, so this branch is only for moves inside one
    // screen; a change of area or screen needs the body.
    draw_digits(old_byte);
    draw_digits(g_plcst_cursor);
  }
  draw_bit_cursor();
  draw_marker(g_plcst_cursor, kMarkerColour);
  // Any cursor move drops a search entry, whether or not one was open.
  mmi_reset_input_line();
  g_input_active = 0;
  g_input_count = 0;
  draw_symbol_lines();
  draw_address();
}

void key_down() {
  const u32 old = g_plcst_cursor;
  bool body = false;
  if (g_plcst_cursor + 1 >= area().bytes) {
    // The end of an area leads into the next one, and R leads back to X.
    g_plcst_area = static_cast<i16>((g_plcst_area + 1) % PLCST_AREAS);
    g_plcst_cursor = 0;
    g_plcst_screen = 1;
    body = true;
  } else {
    ++g_plcst_cursor;
    if (g_plcst_cursor % kPerScreen == 0) {
      ++g_plcst_screen;
      body = true;
    }
  }
  finish_move(old, body);
}

void key_up() {
  const u32 old = g_plcst_cursor;
  bool body = false;
  if (g_plcst_cursor == 0) {
    g_plcst_area = static_cast<i16>((g_plcst_area + PLCST_AREAS - 1) % PLCST_AREAS);
    // area() already means the new area here: up from X0 goes to R999 on screen 42.
    g_plcst_cursor = area().bytes - 1;
    g_plcst_screen = screens_of(area());
    body = true;
  } else {
    if (g_plcst_cursor % kPerScreen == 0) {
      --g_plcst_screen;
      body = true;
    }
    --g_plcst_cursor;
  }
  finish_move(old, body);
}

void key_right() {
  const u32 column = (g_plcst_cursor % kPerScreen) / 8;
  // A short screen can lack the byte to the right: from X24 the target would be 32, past the last
  // byte 29, so the cursor stays.
  if (column < 2 && g_plcst_cursor + 8 < area().bytes) {
    const u32 old = g_plcst_cursor;
    g_plcst_cursor += 8;
    finish_move(old, false);
  }
}

void key_left() {
  const u32 column = (g_plcst_cursor % kPerScreen) / 8;
  if (column > 0) {
    const u32 old = g_plcst_cursor;
    g_plcst_cursor -= 8;
    finish_move(old, false);
  }
}

// Paging past the first or last screen enters the neighbouring area: up from F, screen 1, shows
// the only screen of Y. The cursor goes to the first byte shown, and the bit is kept.
void turn_screen(i32 dir) {
  const u32 old = g_plcst_cursor;
  if (dir > 0) {
    if (g_plcst_screen >= screens_of(area())) {
      g_plcst_area = static_cast<i16>((g_plcst_area + 1) % PLCST_AREAS);
      g_plcst_screen = 1;
    } else {
      ++g_plcst_screen;
    }
  } else {
    if (g_plcst_screen <= 1) {
      g_plcst_area = static_cast<i16>((g_plcst_area + PLCST_AREAS - 1) % PLCST_AREAS);
      g_plcst_screen = screens_of(area());
    } else {
      --g_plcst_screen;
    }
  }
  g_plcst_cursor = (g_plcst_screen - 1) * kPerScreen;
  finish_move(old, true);
}

void key_bit(i32 dir) {
  // The added 8 lets bit 0 step down to 7: (0 + 8 - 1) % 8 = 7.
  g_plcst_bit = (g_plcst_bit + 8 + static_cast<u32>(dir)) % 8;
  // Repainting the byte returns the old bit to its plain colour before the new one is highlighted.
  draw_digits(g_plcst_cursor);
  draw_symbol_lines();
  draw_bit_cursor();
}

void start_search() {
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  lcd_draw_text(33, kLabelY, "=", 1);
  g_input_active = 1;
  mmi_input_empty();
}

void search() {
  const char* t = mmi_input_text();
  u32 a = 0;
  while (a < PLCST_AREAS && kAreas[a].letter != t[0]) ++a;
  // An unknown letter leaves the page and the entry as they are.
  if (a >= PLCST_AREAS) return;
  const i32 n = str_to_int(t + 1);
  const u32 old = g_plcst_cursor;
  draw_marker(old, 0);
  g_plcst_area = static_cast<i16>(a);
  // A number past the end picks the last byte, so A30 goes to A24. The screen is then derived from
  // the byte: R100 is on screen 100 / 24 + 1 = 5.
  g_plcst_cursor = n < 0 ? 0 : (static_cast<u32>(n) >= kAreas[a].bytes ? kAreas[a].bytes - 1 : static_cast<u32>(n));
  draw_marker(g_plcst_cursor, kMarkerColour);
  g_plcst_screen = g_plcst_cursor / kPerScreen + 1;
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 15, 0, LCD_ROP_SET);
  draw_body();
  draw_bit_cursor();
  // The body has just cleared the marker column, so the marker is needed again.
  draw_marker(g_plcst_cursor, kMarkerColour);
  draw_symbol_lines();
  g_input_active = 0;
  g_input_count = 0;
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  draw_address();
  mmi_input_empty();
}

// The area letter is accepted only as the first character and digits only after it, so search
// finds a letter at the start of the text.
void key_letter(char typed) {
  if (searching() && g_input_count == 0) input_add(typed);
}

void key_digit(u32 key) {
  if (searching() && g_input_count >= 1 && g_input_count < kSearchChars) input_add(static_cast<char>(key));
}

// Deletes one character at a time; on an empty line it ends the search and brings the address
// back.
void key_can() {
  if (!searching()) return;
  if (g_input_count > 0 && g_input_line != nullptr) {
    ui_edit_delete_char(g_input_line);
    g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
    return;
  }
  g_input_active = 0;
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  draw_address();
}

// In MDI mode the key sets bit 1 of F197 and loads the pulse count. In other modes it clears both,
// and in EDIT mode it also exports the ladder, unless automatic operation is running without feed
// hold.
void key_pulse() {
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
    return;
  }
  g_plc_pulse_count = 0;
  plc_set_bit(g_plc_f, 197, 1, false);
  if (g_disp_op_mode == MODE_EDIT && (g_auto_running != 1 || g_feed_hold != 0)) pg_plcstate_export_ladder();
}

}  // namespace

void pg_plc_draw_symbol_lines(const char* symbols, const char* comment, u32 bit, i32 comment_y) {
  lcd_fill_rect(1, 164, 479, 197, 0, LCD_ROP_SET);
  char names[8][PLC_TEXT_BYTES] = {};
  u32 n = 0;
  const char* p = symbols != nullptr ? symbols : "";
  auto separator = [](char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; };
  while (*p != 0 && n < 8) {
    while (*p != 0 && separator(*p)) ++p;
    if (*p == 0) break;
    u32 len = 0;
    while (*p != 0 && !separator(*p)) {
      // An overlong name is cut to leave room for its terminator, but its remaining characters are
      // still skipped, so they don't count as another name.
      if (len + 1 < PLC_TEXT_BYTES) names[n][len++] = *p;
      ++p;
    }
    ++n;
  }
  // Large enough for eight names of full length, a blank after each and the closing zero.
  char line[8 * PLC_TEXT_BYTES + 8] = "";
  u32 used = 0;
  u32 before = 0;   // characters before the cursor bit's name
  for (u32 k = 0; k < 8; ++k) {
    // Names are listed from bit 7 down to bit 0. For bit 5 the third name is wanted; after names
    // of 2 and 3 characters, before = 3 + 4 = 7 and the name is drawn again at x = 57.
    if (k == 7 - bit) before = used;
    const u32 len = static_cast<u32>(std::strlen(names[k]));
    std::memcpy(line + used, names[k], len);
    used += len;
    line[used++] = ' ';
  }
  line[used] = 0;
  // With fewer than eight names, the place in the list does not tell the bit, so no single name is
  // picked out.
  if (names[7][0] != 0) {
    lcd_draw_text(1, 164, line, 1);
    lcd_draw_text_color(1 + 8 * static_cast<i32>(before), 164, names[7 - bit], 1, kCursorColour, 0);
  } else {
    lcd_draw_text_color(1, 164, line, 1, kCursorColour, 0);
  }
  lcd_draw_text_color(1, comment_y, comment != nullptr ? comment : "", 1, kCursorColour, 0);
}

void pg_plc_draw_bit_cursor(i32 x, i32 y, u8 value, u32 bit) {
  const char digit[2] = {((value >> bit) & 1u) != 0 ? '1' : '0', 0};
  // The highest bit is leftmost: bit 7 is at x, bit 0 at x + 56.
  lcd_draw_text_color(x + 56 - 8 * static_cast<i32>(bit), y, digit, 1, kCursorColour, 0);
}

void pg_plc_draw_row_marker(i32 x, i32 y, u8 colour) { lcd_draw_line(x, y + 16, x + 7, y + 16, colour, 1, LCD_ROP_SET); }

void pg_plcstate_export_ladder() {
  // With the write switch off or a transfer state other than 0, the request is dropped without an
  // alarm or input error.
  if (g_param_write_switch == 0 || g_xfer_state != 0) return;
  std::memset(g_xfer_file.name, 0, sizeof g_xfer_file.name);
  // The size includes the terminating zero.
  std::memcpy(g_xfer_file.name, kLadderFile, sizeof kLadderFile);
  g_xfer_file.partition = 0;
  g_xfer_file.kind = 0;
  if (g_op_level >= 3) {
    g_alm_present = 1;
    g_alm_last_number = kLadderAlarm;
    os_delay(2);
    alm_raise(kLadderAlarm, 0, 0, 0, 1, kLadderFile);
  } else if (fs_exists(0, kLadderFile)) {
    hw_export_file(g_xfer_file.name, 0);
    os_delay(5);
  } else {
    g_input_error = kMissingFile;
  }
}

void pg_plcstate_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_PLCSTATE;
  // Area, then cursor, then screen: each check relies on the one before, since area() indexes the
  // table and the screen comes from the cursor.
  if (g_plcst_area < 0 || g_plcst_area >= static_cast<i16>(PLCST_AREAS)) g_plcst_area = 0;
  if (g_plcst_cursor >= area().bytes) g_plcst_cursor = 0;
  g_plcst_screen = g_plcst_cursor / kPerScreen + 1;
  if (g_plcst_bit > 7) g_plcst_bit = 0;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  lcd_draw_text(1, kLabelY, text(1), 1);
  mmi_draw_prog_seq();
  open_input();
  draw_body();
  draw_bit_cursor();
  draw_marker(g_plcst_cursor, kMarkerColour);
  draw_symbol_lines();
  draw_address();
}

void pg_plcstate_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  const Area& a = area();
  const u32 first = (g_plcst_screen - 1) * kPerScreen;
  for (u32 byte = first; byte < first + kPerScreen && byte < a.bytes; ++byte) {
    // Read once, so that the digits drawn and the value remembered are the same even if the PLC
    // writes in between.
    const u8 v = live(static_cast<u32>(g_plcst_area), byte);
    u8& seen = g_plcst_seen[a.seen_at + byte];
    if (v == seen) continue;
    const Cell c = cell_of(byte);
    lcd_fill_rect(c.x + 48, c.y, c.x + 112, c.y + 16, 0, LCD_ROP_SET);
    mmi_draw_binary(c.x + 48, c.y, v, 8);
    seen = v;
  }
  // Needed at each refresh, because a changed cursor byte has just been drawn in plain digits.
  draw_bit_cursor();
}

int pg_plcstate_key(u32 key) {
  if (g_cur_page != PAGE_PLCSTATE) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case 'P': start_search(); return 1;
    case 'X':
    case 'F':
    case 'G':
    case 'K':
    case 'R': key_letter(static_cast<char>(key)); return 1;
    case 'H': key_letter('Y'); return 1;
    case 'I': key_letter('A'); return 1;
    case KEY_INPUT:
      // Needs at least one character, which key_letter has made an area letter.
      if (searching() && g_input_count > 0) search();
      return 1;
    case KEY_CAN: key_can(); return 1;
    case KEY_DOWN: key_down(); return 1;
    case KEY_UP: key_up(); return 1;
    case KEY_RIGHT: key_right(); return 1;
    case KEY_LEFT: key_left(); return 1;
    case KEY_PAGE_DOWN: turn_screen(1); return 1;
    case KEY_PAGE_UP: turn_screen(-1); return 1;
    case 'L': key_bit(-1); return 1;
    case 'W': key_bit(1); return 1;
    case KEY_PLC_PULSE: key_pulse(); return 1;
    default: return 0;
  }
}

// Goes back to the first byte and bit 0 but keeps the selected area.
void pg_plcstate_reset(u32) {
  g_plcst_screen = 1;
  g_plcst_cursor = 0;
  g_plcst_bit = 0;
}

int pg_plcstate_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_plcstate_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_plcstate_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_plcstate_key(key);
    default: return 0;
  }
}
