// Diagnosis page (page 17): bytes 000-102 composed bit by bit from machine
// signals, PLC signals, raw inputs, the key matrix and CNC words, and the
// counters 103-106. Bytes are composed only for the screen shown.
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
#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/plc_pages.h"
#include "controller/plc/plc.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/str_util.h"

// Turns a diagnosis number into a byte with compose, stores it in g_diag_bytes through
// pg_diag_collect and draws from that copy. A refresh collects the current screen again, compares
// it with g_diag_seen and redraws the cells that differ. Keys move the cursor, the bit or the
// screen and draw at once from the bytes collected last. g_diag_cursor is the number plus 1, so 0
// is not a valid cursor and number() must not be used before it is in range. While g_input_active
// is set, digits go to the number search.
u8 g_diag_bytes[DIAG_BYTES];
u8 g_diag_seen[DIAG_BYTES];
u32 g_diag_screen = 1;
u32 g_diag_cursor = 1;
u32 g_diag_bit = 7;

namespace {

// One bit of a source: X, Y, F, G, r (raw input byte), k (key matrix row);
// area 0 is no bit.
struct Src {
  char area;
  u8 byte;
  u8 bit;
};
struct BitRow {
  u8 number;
  Src bits[8];   // b0 first
};
// Fills positions without a source; compose leaves such a bit 0.
constexpr Src _{0, 0, 0};

// Found by number through bit_row, so the order of the rows does not matter. In row 0, b0 is X
// byte 1 bit 6 and b7 is X byte 0 bit 7. A number with neither a row here nor a case in compose
// reads 0.
constexpr BitRow kBitRows[] = {
    {0, {{'X', 1, 6}, {'X', 1, 7}, {'X', 0, 0}, {'X', 0, 1}, {'X', 0, 2}, {'X', 0, 3}, {'X', 0, 6}, {'X', 0, 7}}},
    {1, {_, _, _, {'X', 2, 3}, {'X', 0, 5}, {'X', 1, 3}, {'X', 1, 1}, {'X', 1, 4}}},
    {2, {_, _, _, _, {'X', 0, 4}, {'X', 1, 2}, {'X', 1, 0}, {'X', 1, 5}}},
    {4, {{'Y', 1, 2}, {'Y', 0, 4}, {'Y', 0, 2}, {'Y', 0, 3}, {'Y', 1, 1}, {'Y', 0, 5}, {'Y', 0, 6}, {'Y', 0, 7}}},
    {5, {{'Y', 1, 0}, {'Y', 0, 0}, {'Y', 0, 1}, {'Y', 1, 3}, {'Y', 1, 4}, {'Y', 1, 5}, {'Y', 1, 6}, {'Y', 1, 7}}},
    {8, {{'r', 11, 3}, {'r', 15, 3}, {'r', 13, 3}, _, _, _, _, _}},
    {9, {{'r', 11, 2}, {'r', 15, 2}, {'r', 13, 2}, _, _, _, _, _}},
    {16, {{'k', 2, 2}, {'k', 2, 0}, {'k', 1, 1}, {'k', 0, 2}, {'k', 0, 0}, {'k', 15, 1}, {'k', 14, 2}, {'k', 14, 0}}},
    {17, {{'k', 3, 0}, {'k', 2, 1}, {'k', 1, 2}, {'k', 1, 0}, {'k', 0, 1}, {'k', 15, 2}, {'k', 15, 0}, {'k', 14, 1}}},
    {18, {{'k', 5, 4}, {'k', 4, 3}, {'k', 2, 5}, {'k', 1, 4}, {'k', 0, 3}, {'k', 14, 5}, {'k', 13, 4}, {'k', 12, 4}}},
    {19, {{'k', 5, 5}, {'k', 4, 4}, {'k', 3, 3}, {'k', 1, 5}, {'k', 0, 4}, {'k', 15, 3}, {'k', 13, 5}, {'k', 14, 6}}},
    {20, {{'k', 6, 3}, {'k', 4, 5}, {'k', 3, 4}, {'k', 2, 3}, {'k', 0, 5}, {'k', 15, 4}, {'k', 14, 3}, {'k', 6, 7}}},
    {21, {{'k', 5, 3}, {'k', 3, 5}, {'k', 2, 4}, {'k', 1, 3}, {'k', 15, 5}, {'k', 14, 4}, {'k', 13, 3}, _}},
    {22, {_, _, _, {'k', 7, 4}, {'k', 7, 3}, {'k', 6, 5}, {'k', 3, 2}, {'k', 3, 1}}},
    {32, {_, _, {'G', 100, 0}, {'G', 102, 0}, _, {'X', 0, 3}, _, _}},
    {33, {_, _, {'G', 100, 1}, {'G', 102, 1}, _, {'X', 1, 3}, _, _}},
    {34, {_, _, _, _, _, _, _, {'G', 46, 7}}},
    {35, {_, _, {'G', 44, 0}, {'G', 46, 1}, _, {'G', 19, 4}, {'G', 19, 5}, {'G', 44, 1}}},
    {36, {_, {'G', 7, 1}, {'G', 7, 2}, {'G', 4, 3}, {'G', 29, 4}, _, {'G', 29, 6}, {'G', 43, 7}}},
    {37, {{'G', 12, 0}, {'G', 12, 1}, {'G', 12, 2}, {'G', 12, 3}, {'G', 8, 4}, {'G', 8, 5}, {'G', 19, 7}, {'G', 8, 7}}},
    {38, {{'G', 43, 0}, {'G', 43, 1}, {'G', 43, 2}, {'G', 46, 3}, _, _, _, _}},
    {94, {{'G', 43, 0}, {'G', 43, 1}, {'G', 43, 2}, {'G', 46, 3}, _, _, _, _}},
    {42, {{'G', 30, 0}, {'G', 30, 1}, {'G', 30, 2}, _, {'G', 6, 4}, {'G', 5, 6}, {'G', 53, 6}, {'G', 53, 7}}},
    {43, {_, _, _, _, _, _, _, {'G', 6, 6}}},
    {48, {_, _, _, {'F', 1, 4}, {'F', 0, 4}, {'F', 0, 5}, {'F', 0, 6}, {'F', 0, 7}}},
    {49, {{'F', 1, 0}, {'F', 1, 1}, _, {'F', 1, 3}, _, _, _, {'F', 1, 7}}},
    {50, {{'F', 7, 0}, _, {'F', 7, 2}, {'F', 7, 3}, _, _, _, _}},
};

// The relaxed loads make each byte whole but give no order between bytes, so the bits of one shown
// byte may come from slightly different moments. An unknown area reads as false.
bool sig(char area, u32 byte, u32 bit) {
  u8 v = 0;
  switch (area) {
    case 'X': v = g_plc_x_in[byte].load(std::memory_order_relaxed); break;
    case 'Y': v = g_plc_y_out[byte].load(std::memory_order_relaxed); break;
    case 'F': v = g_plc_f[byte]; break;
    case 'G': v = g_plc_g[byte]; break;
    case 'r': v = g_raw_inputs[byte].load(std::memory_order_relaxed); break;
    case 'k': v = g_key_matrix[byte].load(std::memory_order_relaxed); break;
    default: return false;
  }
  return ((v >> bit) & 1u) != 0;
}
u8 bit_if(bool on, u32 bit) { return on ? static_cast<u8>(1u << bit) : 0; }
u8 low(i32 v) { return static_cast<u8>(static_cast<u32>(v) & 0xFFu); }
u8 x_byte(u32 n) { return g_plc_x_in[n].load(std::memory_order_relaxed); }

// Mirrors the bit order, b0 to b7 and so on: 0x06 becomes 0x60.
u8 reversed(u8 v) {
  u8 out = 0;
  for (u32 b = 0; b < 8; ++b)
    if (((v >> b) & 1u) != 0) out = static_cast<u8>(out | (0x80u >> b));
  return out;
}

const BitRow* bit_row(u32 n) {
  for (const BitRow& r : kBitRows)
    if (r.number == n) return &r;
  return nullptr;
}

// The switch handles numbers that are whole bytes, scaled words or logical combinations; the rest
// fall through to the table of single bits. The result depends on the number alone, not on the
// screen or cursor.
u8 compose(u32 n) {
  const i32* w = g_word_params;
  switch (n) {
    // The division drops the fraction towards zero and low keeps the two's complement byte: -250
    // gives -2, shown as 0xFE.
    case 10: return low(g_handwheel_delta_view / 100);
    case 11: return g_plc_f[40];
    case 12: return g_plc_f[41];
    case 13: return low(static_cast<i32>(g_spindle_dac_out));
    case 14: return low(static_cast<i32>(g_spindle_dac_out >> 8));
    // Numbers 24-29 show X bytes 20-25 with the bit order mirrored.
    case 24: case 25: case 26: case 27: case 28: case 29: return reversed(x_byte(20 + n - 24));
    // The word is inverted, so a 0 bit in it shows as 1. Numbers 46 and 62 show its low byte, 47
    // and 63 the next one.
    case 46: case 62: return static_cast<u8>(~g_hw_ident_word & 0xFFu);
    case 47: case 63: return static_cast<u8>((~g_hw_ident_word >> 8) & 0xFFu);
    case 51: return g_plc_f[12];
    case 52: return g_plc_f[24];
    case 53: return g_plc_f[28];
    case 64: return g_plc_f[208];
    case 68: return g_plc_f[209];
    case 72: return g_plc_f[210];
    case 73: return g_plc_f[211];
    case 75: return g_plc_f[26];
    case 65: return low(w[50] / 256);
    case 66: return low(w[51] / 256);
    case 67: return low(w[52]);
    case 84: return low(w[69]);
    case 74: return g_bit_params[18];
    // Some words are spread over two numbers, low byte first. A value of 20000 gives 1250 after
    // the division, so 76 shows 0xE2 and 77 shows 0x04.
    case 76: return low(w[61] / 16);
    case 77: return low(w[61] / 16 / 256);
    case 78: return low(w[63] / 16);
    case 79: return low(w[63] / 16 / 256);
    case 80: return low(w[65] / 128);
    case 81: return low(w[66] / 128);
    case 82: return low(w[67] / 16);
    case 83: return low(w[68] / 64);
    case 85: return low(w[70] / 16);
    case 87: return low(w[72] / 16);
    case 88: return low(w[72] / 16 / 256);
    case 89: return low(w[74] / 16);
    case 90: return low(w[74] / 16 / 256);
    case 96:
      // Bits 0 and 6 are inverted: they show 1 while their G signal is 0. Bit 7 has no source and
      // stays 0.
      return static_cast<u8>(bit_if(!sig('G', 4, 3), 0) | bit_if(sig('F', 102, 0) || sig('F', 102, 1), 1) |
                             bit_if(sig('F', 212, 2), 2) | bit_if(sig('F', 212, 3), 3) | bit_if(sig('F', 212, 4), 4) |
                             bit_if(sig('G', 8, 0), 5) | bit_if(!sig('G', 29, 4), 6));
    case 97:
      return static_cast<u8>(bit_if(sig('F', 213, 0), 0) | bit_if(sig('F', 213, 1), 1) |
                             bit_if(sig('r', 8, 4) || sig('r', 26, 0), 4));
    case 100:
      // One raw input can light several bits: byte 26 bit 0 sets b3, b6 and b7, and byte 8 bit 4
      // sets b0 and b7.
      return static_cast<u8>(bit_if(sig('r', 8, 4) || sig('r', 11, 2) || sig('r', 15, 2), 0) |
                             bit_if(sig('r', 26, 0), 3) | bit_if(sig('G', 8, 7), 5) |
                             bit_if(sig('G', 8, 4) || sig('r', 26, 0), 6) |
                             bit_if(sig('r', 8, 4) || sig('r', 26, 0) || sig('F', 0, 4), 7));
    default: break;
  }
  u8 v = 0;
  if (const BitRow* r = bit_row(n)) {
    for (u32 b = 0; b < 8; ++b)
      if (r->bits[b].area != 0 && sig(r->bits[b].area, r->bits[b].byte, r->bits[b].bit)) v = static_cast<u8>(v | (1u << b));
  }
  // Bit 7 of these two has a source that switches between G bytes 18 and 14, which a fixed table
  // entry cannot express; the table leaves that position empty. Number 32 takes bit 0 of the
  // chosen byte, 33 takes bit 1.
  if (n == 32 || n == 33) {
    const u32 bit = n - 32;
    const bool b7 = plc_bit(g_plc_f, 3, 1) ? sig('G', 18, bit) : sig('G', 14, bit);
    v = static_cast<u8>(v | bit_if(b7, 7));
  }
  return v;
}

constexpr u32 kSection = PAGE_DIAG - 1;
constexpr i32 kTitleFieldRight = 389;
constexpr u8 kNumberColour = 56;
constexpr u8 kCursorColour = 18;
constexpr u8 kMarkerColour = 255;
constexpr i32 kLabelY = 198;
constexpr u32 kPerScreen = 24;
constexpr u32 kSearchChars = 3;
constexpr i16 kProtected = 12;

const char* text(u32 entry) { return lang_view_text(kSection, entry); }
u32 number() { return g_diag_cursor - 1; }

bool searching() { return g_input_active != 0; }

struct Cell {
  i32 x;
  i32 y;
};
// Three columns of eight: number 34 is index 10 on its screen, so x 184 and y 66.
Cell cell_of(u32 n) {
  const u32 i = n % kPerScreen;
  return {24 + 160 * static_cast<i32>(i / 8), 34 + 16 * static_cast<i32>(i % 8)};
}

// Clearing the 64 pixels first also removes the bit cursor from the cell, so a caller that redraws
// the current number has to draw that cursor again.
void draw_digits(u32 n, u8 value) {
  const Cell c = cell_of(n);
  lcd_fill_rect(c.x + 48, c.y, c.x + 112, c.y + 16, 0, LCD_ROP_SET);
  mmi_draw_binary(c.x + 48, c.y, value, 8);
}

i64 counter(u32 n) {
  switch (n) {
    case 103: return g_plc_l2_cycle_ms;
    case 104: return g_hw_counter_word;
    case 105: return g_spindle_encoder_count;
    default: return hw_handwheel_count_page();
  }
}

// The positions are those cell_of gives for 103-106, moved right to the value. With pad, two
// blanks follow the nine characters and cover the tail of a longer value drawn before, up to
// eleven characters.
void draw_counters(bool pad) {
  char field[24];
  mmi_format(field, sizeof field, "%9ld", static_cast<long>(counter(103)));
  lcd_draw_text(64, 146, field, 1);
  for (u32 n = 104; n <= DIAG_LAST_NUMBER; ++n) {
    mmi_format(field, sizeof field, pad ? "%9ld  " : "%9ld", static_cast<long>(counter(n)));
    lcd_draw_text(224, 34 + 16 * static_cast<i32>(n - 104), field, 1);
  }
}

void draw_bit_cursor() {
  // The counters have no bits and no entry in g_diag_bytes to index.
  if (number() > DIAG_LAST_BYTE) return;
  const Cell c = cell_of(number());
  pg_plc_draw_bit_cursor(c.x + 48, c.y, g_diag_bytes[number()], g_diag_bit);
}

void draw_marker(u32 n, u8 colour) {
  const Cell c = cell_of(n);
  pg_plc_draw_row_marker(c.x - 8, c.y, colour);
}

void draw_body() {
  // The last screen fills just two columns, so the third is wiped together with its heading; the
  // other screens get the heading drawn again.
  if (g_diag_screen == DIAG_SCREENS)
    lcd_fill_rect(336, 18, 480, 162, 0, LCD_ROP_SET);
  else
    mmi_draw_fixed_prompt(336, 18);
  lcd_fill_rect(24, 34, 135, 161, 0, LCD_ROP_SET);
  lcd_fill_rect(184, 34, 295, 161, 0, LCD_ROP_SET);
  const u32 first = (g_diag_screen - 1) * kPerScreen;
  for (u32 n = first; n < first + kPerScreen && n <= DIAG_LAST_NUMBER; ++n) {
    const Cell c = cell_of(n);
    char label[8];
    mmi_format(label, sizeof label, "%03u", static_cast<unsigned>(n));
    lcd_draw_text_color(c.x, c.y, label, 1, kNumberColour, 0);
    if (n <= DIAG_LAST_BYTE) mmi_draw_binary(c.x + 48, c.y, g_diag_bytes[n], 8);
  }
  if (g_diag_screen == DIAG_SCREENS) draw_counters(false);
}

const LangRecord* record_of(u32 n) {
  for (const LangRecord& r : g_diag_records)
    if (r.kind != LANG_KIND_EMPTY && r.number == n) return &r;
  return nullptr;
}

void draw_symbol_lines() {
  const LangRecord* r = record_of(number());
  // A missing record, title or bit comment becomes an empty text, so the lines of the previous
  // number are still replaced.
  const char* symbols = r != nullptr && r->title != nullptr ? r->title : "";
  if (number() > DIAG_LAST_BYTE) {
    lcd_fill_rect(1, 164, 479, 197, 0, LCD_ROP_SET);
    lcd_draw_text_color(1, 164, symbols, 1, kCursorColour, 0);
    return;
  }
  const char* comment = r != nullptr && r->bits != nullptr && r->bits[g_diag_bit] != nullptr ? r->bits[g_diag_bit] : "";
  pg_plc_draw_symbol_lines(symbols, comment, g_diag_bit, 182);
}

void draw_address() {
  lcd_fill_rect(33, kLabelY, 40, kLabelY + 15, 0, LCD_ROP_SET);
  char label[8];
  mmi_format(label, sizeof label, "%03u", static_cast<unsigned>(number()));
  lcd_draw_text_color(41, kLabelY, label, 1, kNumberColour, 0);
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 159, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

void end_search() {
  // Does nothing outside a search, so the movement keys can call it freely, even twice on the way
  // through move_to.
  if (!searching()) return;
  g_input_active = 0;
  g_input_count = 0;
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  draw_address();
}

// The cursor goes to cursor value `to`; the body is drawn again when the
// screen changes.
void move_to(u32 to, u32 screen) {
  end_search();
  const u32 old = number();
  g_diag_cursor = to;
  // The marker sits eight pixels left of the number, outside the areas draw_body clears, so it is
  // wiped separately on a change of screen too.
  draw_marker(old, 0);
  if (screen != g_diag_screen) {
    g_diag_screen = screen;
    // Shows the new screen's bytes as they were last collected; the next refresh brings them up to
    // date.
    draw_body();
  } else if (old <= DIAG_LAST_BYTE) {
    // Redrawing the old digits takes the bit cursor off them. Counters carried none.
    draw_digits(old, g_diag_bytes[old]);
  }
  draw_marker(number(), kMarkerColour);
  draw_symbol_lines();
  draw_bit_cursor();
  draw_address();
}

u32 screen_of(u32 cursor) { return (cursor + kPerScreen - 1) / kPerScreen; }

void key_down() {
  // Wraps round the whole list: after 106 comes 000, and key_up goes the other way.
  const u32 to = g_diag_cursor >= DIAG_LAST_NUMBER + 1 ? 1 : g_diag_cursor + 1;
  move_to(to, screen_of(to));
}
void key_up() {
  const u32 to = g_diag_cursor <= 1 ? DIAG_LAST_NUMBER + 1 : g_diag_cursor - 1;
  move_to(to, screen_of(to));
}
void key_right() {
  end_search();
  const u32 column = (number() % kPerScreen) / 8;
  // Stays on the same screen and inside the list: 098 can go to 106, while 099 has no neighbour to
  // the right.
  if (column < 2 && number() + 8 <= DIAG_LAST_NUMBER) move_to(g_diag_cursor + 8, g_diag_screen);
}
void key_left() {
  end_search();
  const u32 column = (number() % kPerScreen) / 8;
  if (column > 0) move_to(g_diag_cursor - 8, g_diag_screen);
}
void turn_screen(i32 dir) {
  u32 s = g_diag_screen;
  if (dir > 0)
    s = s >= DIAG_SCREENS ? 1 : s + 1;
  else
    s = s <= 1 ? DIAG_SCREENS : s - 1;
  move_to((s - 1) * kPerScreen + 1, s);
}
void key_bit(i32 dir) {
  // The 8 is added before the step so that bit 0 with -1 comes out as 7 in unsigned arithmetic.
  g_diag_bit = (g_diag_bit + 8 + static_cast<u32>(dir)) % 8;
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
  const i32 n = str_to_int(mmi_input_text());
  const u32 old = number();
  // Out-of-range numbers go to the nearest end: a negative one to 000, 250 to 106. Number 45 gives
  // cursor 46 on screen 2.
  u32 cursor = n < 0 ? 1 : static_cast<u32>(n) + 1;
  if (cursor > DIAG_LAST_NUMBER + 1) cursor = DIAG_LAST_NUMBER + 1;
  g_diag_cursor = cursor;
  g_diag_screen = screen_of(cursor);
  lcd_fill_rect(33, kLabelY, 80, kLabelY + 15, 0, LCD_ROP_SET);
  draw_body();
  draw_symbol_lines();
  draw_bit_cursor();
  draw_address();
  g_input_active = 0;
  mmi_input_empty();
  // The old marker is wiped before the new one is drawn; in the other order a search for the
  // current number would leave no marker.
  draw_marker(old, 0);
  draw_marker(number(), kMarkerColour);
}

bool protected_number(u32 n) { return n == 64 || n == 68 || (n >= 72 && n <= 85); }

// Digits enter nothing outside a search. In MDI mode, with no MDI run and at level 3 or below,
// they raise the input error on a protected number and are otherwise ignored.
void key_digit(u32 key) {
  if (searching()) {
    if (g_input_count < kSearchChars && g_input_line != nullptr) {
      ui_edit_insert_char(g_input_line, static_cast<char>(key), 1);
      // The count is read back from the line, so it matches the text the line really holds.
      g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
    }
    return;
  }
  if (g_disp_op_mode == MODE_MDI && g_mdi_running == 0 && g_op_level <= 3 && protected_number(number()))
    g_input_error = kProtected;
}

void key_can() {
  // Removes one character per press; once the line is empty, a further press ends the search.
  if (g_input_count > 0 && g_input_line != nullptr) {
    ui_edit_delete_char(g_input_line);
    g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
    return;
  }
  end_search();
}

}  // namespace

void pg_diag_collect(u32 screen) {
  if (screen < 1 || screen > DIAG_SCREENS) return;
  const u32 first = (screen - 1) * kPerScreen;
  // The last screen stops at the last byte, as the counters are read directly and have no place in
  // g_diag_bytes.
  const u32 last = screen == DIAG_SCREENS ? DIAG_LAST_BYTE : first + kPerScreen - 1;
  for (u32 n = first; n <= last; ++n) g_diag_bytes[n] = compose(n);
}

void pg_diag_init() {
  std::memset(g_diag_bytes, 0, sizeof g_diag_bytes);
  // A screen number above DIAG_SCREENS returns from pg_diag_collect without effect.
  for (u32 s = 1; s <= 7; ++s) pg_diag_collect(s);
  g_diag_bit = 7;
}

void pg_diag_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_DIAG;
  // The cursor is put in range before the screen, the marker and the texts are derived from it; a
  // cursor of 0 would make number() wrap to a huge index.
  if (g_diag_cursor < 1 || g_diag_cursor > DIAG_LAST_NUMBER + 1) g_diag_cursor = 1;
  g_diag_screen = screen_of(g_diag_cursor);
  if (g_diag_bit > 7) g_diag_bit = 7;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  lcd_draw_text(1, kLabelY, text(1), 1);
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  mmi_draw_fixed_prompt(16, 18);
  mmi_draw_fixed_prompt(176, 18);
  draw_body();
  draw_marker(number(), kMarkerColour);
  draw_symbol_lines();
  draw_bit_cursor();
  draw_address();
  open_input();
}

void pg_diag_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  pg_diag_collect(g_diag_screen);
  const u32 first = (g_diag_screen - 1) * kPerScreen;
  for (u32 n = first; n < first + kPerScreen && n <= DIAG_LAST_BYTE; ++n) {
    // Unchanged cells are left alone, which saves drawing and keeps them from flickering.
    if (g_diag_bytes[n] == g_diag_seen[n]) continue;
    draw_digits(n, g_diag_bytes[n]);
    g_diag_seen[n] = g_diag_bytes[n];
  }
  if (g_diag_screen == DIAG_SCREENS) draw_counters(true);
  // Comes last because draw_digits may just have cleared the cell the bit cursor stands in.
  draw_bit_cursor();
}

// While this page is current it reports each key as taken, even one without a function here.
int pg_diag_key(u32 key) {
  if (g_cur_page != PAGE_DIAG) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case 'P': start_search(); break;
    case KEY_INPUT:
      if (searching() && g_input_count > 0) search();
      break;
    case KEY_CAN: key_can(); break;
    case KEY_DOWN: key_down(); break;
    case KEY_UP: key_up(); break;
    case KEY_RIGHT: key_right(); break;
    case KEY_LEFT: key_left(); break;
    case KEY_PAGE_DOWN: turn_screen(1); break;
    case KEY_PAGE_UP: turn_screen(-1); break;
    case 'L': key_bit(-1); break;
    case 'W': key_bit(1); break;
    default: break;
  }
  return 1;
}

// The selected bit is kept; the new position shows when the page is next drawn.
void pg_diag_reset(u32) {
  g_diag_screen = 1;
  g_diag_cursor = 1;
}

int pg_diag_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_diag_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_diag_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_diag_key(key);
    default: return 0;
  }
}
