// MDI page (page 6): one block composed by fields, the modal G codes by group
// and the address words each tested against its range, recomposed into
// g_mdi_block_text after every accepted entry. In memory mode the page also
// selects programs by number.
#include <cmath>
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
#include "controller/pages/program_pages.h"
#include "controller/pages/status_block.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"

// Composes one block from single fields, G codes kept by group in g_mdi_modal_g and word values in
// g_mdi_values. A letter key opens the entry line for its field and digits fill it. INPUT then
// checks the number, stores and draws it, and rebuilds g_mdi_block_text whole from the stored
// fields. g_mdi_g_entry, g_mdi_word and g_o_entry_active say which kind of entry owns the shared
// input line, and pg_mdi_reset_entry ends them all. A set g_mdi_clear_request empties the fields
// at the next refresh.
f64 g_mdi_values[MDI_VALUE_SLOTS];
u32 g_mdi_g_entry;
i32 g_mdi_word = -1;
u8 g_mdi_per_rev;
u8 g_mdi_thread;

namespace {

constexpr u32 kSection = PAGE_MDI - 1;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kEntryY = 201;
constexpr i32 kEntryBottom = 216;
constexpr u32 kGChars = 3;
constexpr u32 kWordChars = 9;

// The order must match MDI_LETTERS, because pg_mdi_select_word uses a letter's place there as the
// index. Other code relies on it too: 0-5 form pairs three apart, 0-10 fill the left column, and
// the words up to W_F take a decimal point.
enum : i32 {
  W_X, W_Z, W_Y, W_U, W_W, W_V, W_R, W_F, W_M, W_S, W_T, W_P, W_Q, W_I, W_J, W_K, W_L, W_A, W_B,
};

// Group of each G code this page takes, -1 none (groups 4 and 5 get none).
i32 g_group(u32 code) {
  static constexpr u8 kOneShot[] = {4, 10, 28, 30, 31, 33, 36, 37, 39, 50, 65, 70, 71, 72, 73, 74, 75, 76};
  static constexpr u8 kMotion[] = {0, 1, 2, 3, 5, 32, 34, 90, 92, 94, 124, 126, 144, 146};
  for (u8 c : kOneShot)
    if (c == code) return 0;
  for (u8 c : kMotion)
    if (c == code) return 1;
  switch (code) {
    case 96: case 97: return 2;
    case 98: case 99: return 3;
    case 20: case 21: return 6;
    case 40: case 41: case 42: return 7;
    default: return -1;
  }
}

// These stand for the codes with a decimal, times 20: 6.2 gives 124, 6.3 gives 126, 7.2 gives 144
// and 7.3 gives 146, so that they fit the u8 group slots.
bool internal_code(u32 code) { return code == 124 || code == 126 || code == 144 || code == 146; }

bool mdi_mode() { return g_disp_op_mode == MODE_MDI; }
bool inch() { return g_bit_param_bits[0][0] == 1; }
bool s_four_digits() { return g_bit_param_bits[0][4] == 1; }
bool empty(i32 i) { return g_mdi_values[i] == MDI_VALUE_EMPTY; }
bool o_open() { return g_o_entry_active != 0 && g_input_line != nullptr; }
bool word_open() { return g_mdi_word >= 0 && g_input_line != nullptr; }
bool g_open() { return g_mdi_g_entry != 0 && g_input_line != nullptr; }
bool f_per_rev() { return g_mdi_per_rev != 0 || g_mdi_thread != 0; }

u32 entry_len() { return static_cast<u32>(std::strlen(mmi_input_text())); }

void entry_add(char ch) {
  ui_edit_insert_char(g_input_line, ch, 1);
  ++g_input_count;
}

void empty_entry_line() {
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
  }
  g_input_count = 0;
}

// Eleven words to a column, 14 pixels apart: word 10 is at y 171 and word 11 starts the second
// column at 31.
i32 value_row(i32 i) { return i < 11 ? i * 14 + 31 : (i - 11) * 14 + 31; }

bool axis_like(i32 i) { return i <= W_R || i == W_I || i == W_J || i == W_K || i == W_A || i == W_B; }

// The partner an axis word empties: X <-> U, Z <-> W, Y <-> V.
i32 partner(i32 i) {
  if (i >= W_X && i <= W_Y) return i + 3;
  if (i >= W_U && i <= W_V) return i - 3;
  return -1;
}

void open_entry(const char* label, i32 right) {
  lcd_draw_text(56, kEntryY, label, 1);
  LcdRect r;
  lcd_rect_set(&r, 96, kEntryY, right, kEntryBottom);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

void close_o_entry() {
  // Does nothing without an O entry, so pg_mdi_reset_entry and the functions that open another
  // entry can call it unconditionally.
  if (g_o_entry_active == 0) return;
  if (g_input_line != nullptr) mmi_close_input_line(g_input_line);
  g_o_entry_active = 0;
  g_prg_digit_typed = 0;
  lcd_fill_rect(30, kEntryY, 95, kEntryBottom, 0, LCD_ROP_SET);
}

// The axis words' range from the limit table, in input units.
bool in_axis_range(f64 v, u32 low_word, u32 high_word) {
  // The table holds thousandths, and the two bounds come from different entries. A max of 99999
  // allows values up to 99.999.
  return v >= g_word_param_limits[low_word].min * 0.001 && v <= g_word_param_limits[high_word].max * 0.001;
}

bool in_range(i32 i, f64 v) {
  switch (i) {
    case W_X: case W_U: case W_R: return in_axis_range(v, 30, 32);
    case W_Z: case W_W: return in_axis_range(v, 31, 33);
    case W_Y: case W_V: return in_axis_range(v, 122, 123);
    // The F range depends on the feed kind the G codes have set: per revolution 0 is refused,
    // while per minute 0 is the lower bound and a parameter gives the upper one.
    case W_F: return f_per_rev() ? v >= 0.0001 && v <= 500.0 : v >= 0.0 && v <= g_word_params[12];
    case W_M: return v >= 0.0 && v <= 99.0;
    case W_S: return v >= 0.0 && v <= 9999.0;
    case W_T: return v >= 64.0 && v <= 9999.0;
    case W_P: case W_Q: return v >= 0.0 && v <= 9999999.0;
    case W_L: return v >= 1.0 && v <= 99.0;
    default: return v >= -9999.999 && v <= 9999.999;
  }
}

void clear_columns() {
  // Covers the two value columns and the G column. The word letters at x 66 and 206 lie between
  // them and stay on the screen.
  lcd_fill_rect(82, 32, 161, 201, 0, LCD_ROP_SET);
  lcd_fill_rect(222, 32, 301, 201, 0, LCD_ROP_SET);
  lcd_fill_rect(18, 32, 57, 172, 0, LCD_ROP_SET);
}

void key_plc_pulse() {
  if (mdi_mode()) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
  } else {
    plc_set_bit(g_plc_f, 197, 1, false);
    g_plc_pulse_count = 0;
  }
}

// The letter a key gives on this page: H gives Y; R, L, P, I and J alternate
// with V, D, Q, A and B.
char mdi_letter(u32 key) {
  // Each press flips the stored word, so pressing R twice gives R and then V. The toggles keep
  // their state from one entry to the next.
  auto two_way = [](u32& word, char first, char second) {
    if (word == 0) {
      word = 1;
      return first;
    }
    word = 0;
    return second;
  };
  u32* w = g_key_toggles;
  switch (key) {
    case 'H': return 'Y';
    case 'R': return two_way(g_key_r_toggle, 'R', 'V');
    case 'L': return two_way(w[PRG_TOGGLE_L], 'L', 'D');
    case 'P': return two_way(w[PRG_TOGGLE_P], 'P', 'Q');
    case 'I': return two_way(w[PRG_TOGGLE_I], 'I', 'A');
    case 'J': return two_way(w[PRG_TOGGLE_J], 'J', 'B');
    default: return static_cast<char>(key);
  }
}

void key_digit(u32 key) {
  // In memory mode digits go to an open O entry, at most four of them and only while no program
  // runs. In MDI mode they go on to the G or word entry below.
  if (g_disp_op_mode == MODE_AUTO && g_auto_running == 0 && o_open() && prg_alarm_gate() && g_op_level < 5) {
    g_prg_digit_typed = 1;
    if (entry_len() < 4) ui_edit_insert_char(g_input_line, static_cast<char>(key), 1);
  }
  if (!mdi_mode()) return;
  if (g_open() && entry_len() < kGChars) entry_add(static_cast<char>(key));
  else if (word_open() && entry_len() < kWordChars) entry_add(static_cast<char>(key));
}

void key_minus() {
  if (!mdi_mode() || g_open() || !word_open()) return;
  // A and B print like axis words but take no sign from the keys. For the other axis words it must
  // be the first character.
  if (!axis_like(g_mdi_word) || g_mdi_word == W_A || g_mdi_word == W_B) return;
  if (entry_len() == 0) entry_add('-');
}

void key_point() {
  if (!mdi_mode()) return;
  // A G entry needs the point for codes such as 6.2, which just fill its three characters.
  if (g_open()) {
    if (entry_len() < kGChars) entry_add('.');
    return;
  }
  if (!word_open() || entry_len() >= kWordChars) return;
  const i32 i = g_mdi_word;
  const bool takes = i <= W_F || i == W_I || i == W_J || i == W_K || i == W_A || i == W_B ||
                     (i == W_S && !s_four_digits());
  if (takes) entry_add('.');
}

void key_o() {
  if (g_disp_op_mode != MODE_AUTO || g_auto_running != 0 || !prg_alarm_gate() || g_op_level > 4) return;
  mmi_open_o_input();
  g_o_entry_active = 1;
  g_prg_digit_typed = 0;
}

void key_can() {
  if (o_open()) {
    // CAN drops a whole O entry at once, but takes a G or word entry back one character at a time.
    close_o_entry();
    return;
  }
  if (!mdi_mode() || g_input_line == nullptr || (!g_open() && !word_open())) return;
  if (entry_len() > 0) {
    ui_edit_delete_char(g_input_line);
    if (g_input_count > 0) --g_input_count;
  }
  // Removing the last character closes the entry as well, so a word key is needed before more
  // digits count.
  if (entry_len() == 0) pg_mdi_reset_entry();
}

void input_g() {
  const char* text = mmi_input_text();
  if (!mmi_entry_number_ok(text)) {
    pg_mdi_reset_entry();
    return;
  }
  const f64 v = mmi_parse_double(text);
  i32 code;
  if (v == 6.2 || v == 6.3 || v == 7.2 || v == 7.3)
    code = static_cast<i32>(std::lround(v * 20.0));
  else
    code = static_cast<i32>(v);
  // The order sets the priority: the NC's mode first, then a G98 or G99 already in the block, last
  // the code just typed. With the NC in feed per minute and G99 in the block, typing G1 leaves the
  // feed per revolution.
  g_mdi_per_rev = g_feed_per_minute == 0 ? 1 : 0;
  // A G98 or G99 already typed into the block decides over the NC's mode, so
  // that a later G code does not turn the block's F into the other kind.
  if (g_mdi_modal_g[3] == 99) g_mdi_per_rev = 1;
  if (g_mdi_modal_g[3] == 98) g_mdi_per_rev = 0;
  g_mdi_thread = code == 92 || code == 32 || code == 33 ? 1 : 0;
  if (code == 99) g_mdi_per_rev = 1;
  if (code == 98) g_mdi_per_rev = 0;
  // Stores the code in its group before the block is rebuilt. The feed flags must be set by then,
  // since they choose how F is printed.
  pg_mdi_draw_modal(static_cast<u32>(code) & 0xFF);
  pg_mdi_compose_block();
  empty_entry_line();
  g_mdi_g_entry = 0;
  pg_mdi_reset_entry();
}

void input_word() {
  const i32 i = g_mdi_word;
  const char* text = mmi_input_text();
  if (!mmi_entry_number_ok(text)) {
    pg_mdi_reset_entry();
    return;
  }
  f64 v = mmi_parse_double(text);
  if (!in_range(i, v)) {
    empty_entry_line();
    lcd_draw_text(56, kEntryY, " ", 1);
    g_input_error = MDI_MSG_RANGE;
    pg_mdi_reset_entry();
    return;
  }
  // Two-digit S keeps only the last two digits, after the range test: 1203 is stored as 3.
  if (i == W_S && !s_four_digits()) v = static_cast<f64>(static_cast<i64>(v) % 100);
  g_mdi_values[i] = v;
  const i32 other = partner(i);
  // Only one word of a pair may be filled, so entering U removes X. pg_mdi_draw_value relies on
  // this when it blanks the partner's place.
  if (other >= 0) g_mdi_values[other] = MDI_VALUE_EMPTY;
  pg_mdi_draw_value(i);
  pg_mdi_compose_block();
  pg_mdi_reset_entry();
}

// Appends to the block text, never past its end.
void append(size_t& at, const char* fmt, auto... args) {
  // Three bytes at the end stay free. The clamp below covers a returned length greater than the
  // room left, so the position cannot run past them.
  if (at >= MDI_BLOCK_TEXT_BYTES - 3) return;
  const int n = mmi_format(g_mdi_block_text + at, MDI_BLOCK_TEXT_BYTES - 3 - at, fmt, args...);
  if (n > 0) at = std::min(at + static_cast<size_t>(n), static_cast<size_t>(MDI_BLOCK_TEXT_BYTES - 3));
}

}  // namespace

void pg_mdi_compose_block() {
  std::memset(g_mdi_block_text, 0, sizeof g_mdi_block_text);
  // Groups come first in slot order, then the words in the order of MDI_LETTERS. In metric units
  // G1, G99, X 12.5 and F 0.2 give "G1 G99 X12.500 F0.2000 ", the F form following from the
  // per-revolution flag.
  size_t at = 0;
  for (u32 g = 0; g < MDI_MODAL_G_SLOTS; ++g)
    if (g_mdi_modal_g[g] != MDI_MODAL_G_NONE) append(at, "G%d ", static_cast<int>(g_mdi_modal_g[g]));
  for (i32 i = 0; i < static_cast<i32>(MDI_VALUE_SLOTS); ++i) {
    if (empty(i)) continue;
    const f64 v = g_mdi_values[i];
    const char letter = MDI_LETTERS[i];
    if (axis_like(i))
      append(at, inch() ? "%c%.4f " : "%c%.3f ", letter, v);
    else if (i == W_F)
      append(at, f_per_rev() ? (inch() ? "%c%.5f " : "%c%.4f ") : (inch() ? "%c%.2f " : "%c%.0f "), letter, v);
    else
      append(at, "%c%ld ", letter, static_cast<long>(v));
  }
}

void pg_mdi_reset_entry() {
  close_o_entry();
  lcd_draw_text(56, kEntryY, " ", 1);
  g_mdi_g_entry = 0;
  g_mdi_word = -1;
  g_input_count = 0;
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
    mmi_close_input_line(g_input_line);
  }
}

void pg_mdi_draw_modal(u32 code) {
  // Codes of 147 and above, and those without a group, are refused with a message, and the group
  // columns keep what they had.
  const i32 group = code < 147 ? g_group(code) : -1;
  if (group < 0) {
    empty_entry_line();
    g_input_error = MDI_MSG_G_CODE;
    return;
  }
  // A group holds one code: G1 replaces G0 in slot 1, and its text lands on that group's row, y =
  // 1 * 14 + 32 = 46.
  g_mdi_modal_g[group] = static_cast<u8>(code);
  char text[16];
  if (internal_code(code))
    mmi_format(text, sizeof text, "G%2.1f", code / 20.0);
  else
    mmi_format(text, sizeof text, "G%02d ", static_cast<int>(code));
  lcd_draw_text(26, group * 14 + 32, text, 1);
}

void pg_mdi_draw_value(i32 i) {
  if (i < 0 || i >= static_cast<i32>(MDI_VALUE_SLOTS)) return;
  const i32 y = value_row(i);
  f64 v = g_mdi_values[i];
  char text[32];
  if (axis_like(i)) {
    // Half of the last decimal shown. In metric units -0.0004 would print as -0.000, so it is
    // drawn as a plain zero; the stored value is not changed.
    const f64 small = inch() ? 0.00005 : 0.0005;
    if (v > -small && v < small) v = 0.0;
    mmi_format(text, sizeof text, inch() ? "%10.4f" : "%9.3f ", v);
    lcd_draw_text(i < 11 ? 82 : 222, y, text, 1);
    const i32 other = partner(i);
    if (other >= 0) lcd_draw_text(82, value_row(other), "          ", 1);
  } else if (i == W_F) {
    const bool rev = f_per_rev();
    mmi_format(text, sizeof text, rev ? (inch() ? "%8.6f" : "%8.4f") : (inch() ? " %7.2f" : " %7.0f"), v);
    // F is right-aligned at 8 pixels a character: 200 per minute in metric units is 8 characters
    // with its blanks, so it starts at 154 - 64 = 90. The six-decimal inch form ends one character
    // further right.
    const i32 end = 82 + 9 * 8 + (rev && inch() ? 8 : 0);
    lcd_draw_text(end - 8 * static_cast<i32>(std::strlen(text)), y, text, 1);
  } else if (i == W_M) {
    mmi_format(text, sizeof text, "%02ld", static_cast<long>(v));
    lcd_draw_text(138, y, text, 1);
  } else if (i == W_S) {
    if (s_four_digits())
      mmi_format(text, sizeof text, "%04ld", static_cast<long>(v));
    else
      mmi_format(text, sizeof text, "  %02ld", static_cast<long>(v) % 100);
    lcd_draw_text(122, y, text, 1);
  } else if (i == W_T) {
    mmi_format(text, sizeof text, "%04ld", static_cast<long>(v));
    lcd_draw_text(122, y, text, 1);
  } else {
    mmi_format(text, sizeof text, "  %7ld", static_cast<long>(v));
    lcd_draw_text(222, y, text, 1);
  }
  empty_entry_line();
}

void pg_mdi_start_g_entry() {
  if (g_mdi_running != 0) return;
  close_o_entry();
  open_entry("G", 159);
  g_mdi_g_entry = 1;
  g_mdi_word = -1;
}

void pg_mdi_select_word(char letter) {
  const char* at = std::strchr(MDI_LETTERS, letter);
  // strchr also finds the terminating zero, so letter 0 would give an index past the last letter.
  // A letter that is not in the list leaves the present entry as it is.
  if (letter == 0 || at == nullptr) return;
  close_o_entry();
  const char label[2] = {letter, 0};
  open_entry(label, 167);
  g_mdi_g_entry = 0;
  g_mdi_word = static_cast<i32>(at - MDI_LETTERS);
}

void pg_mdi_erase_value(i32 i) {
  if (i < 0 || i >= static_cast<i32>(MDI_VALUE_SLOTS)) return;
  g_mdi_values[i] = MDI_VALUE_EMPTY;
  const i32 x = i < 11 ? 82 : 222;
  lcd_fill_rect(x, value_row(i), x + 79, value_row(i) + 13, 0, LCD_ROP_SET);
  pg_mdi_compose_block();
  pg_mdi_reset_entry();
}

void pg_mdi_input() {
  if (g_page_group != PAGE_GROUP_PROG || g_page_subpage.prog != 2) return;
  // While a block runs the typed text is dropped, so the fields and the block text stay as they
  // are.
  if (g_mdi_running != 0) {
    pg_mdi_reset_entry();
    return;
  }
  if (!mdi_mode() || entry_len() == 0) return;
  if (g_open())
    input_g();
  else if (word_open())
    input_word();
}

void pg_mdi_draw() {
  g_cur_page = PAGE_MDI;
  mmi_clear_page_on_change();
  lcd_draw_text(50, 17, lang_view_text(kSection, 4), 1);
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  // The page is drawn from the stored fields and does not clear them, so a half-composed block is
  // shown again. Only an open entry is dropped, by the reset further down.
  for (u32 g = 0; g < MDI_MODAL_G_SLOTS; ++g)
    if (g_mdi_modal_g[g] != MDI_MODAL_G_NONE) pg_mdi_draw_modal(g_mdi_modal_g[g]);
  for (i32 i = 0; i < static_cast<i32>(MDI_VALUE_SLOTS); ++i)
    if (!empty(i)) pg_mdi_draw_value(i);
  for (i32 i = 0; i < static_cast<i32>(MDI_VALUE_SLOTS); ++i) {
    const char letter[2] = {MDI_LETTERS[i], 0};
    if (i < 11)
      lcd_draw_text(66, i * 14 + 32, letter, 1);
    else
      lcd_draw_text(206, (i - 11) * 14 + 32, letter, 1);
  }
  pg_mdi_reset_entry();
  pg_draw_status_block(1);
}

void pg_mdi_refresh() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  if (g_mdi_clear_request != 0) {
    for (f64& v : g_mdi_values) v = MDI_VALUE_EMPTY;
    // The G column is cleared too: its codes must not come back with the next
    // entry's block.
    mdi_clear_modal_g();
    std::memset(g_mdi_block_text, 0, sizeof g_mdi_block_text);
    clear_columns();
    pg_mdi_reset_entry();
    // Withdrawn last, once the values, the codes, the text and the screen columns are all empty.
    g_mdi_clear_request = 0;
  }
  pg_draw_status_block(0);
}

int pg_mdi_key(u32 key) {
  if (g_cur_page != PAGE_MDI) return 0;
  if (key >= '0' && key <= '9') {
    key_digit(key);
    return 1;
  }
  switch (key) {
    case 'G':
      if (mdi_mode()) pg_mdi_start_g_entry();
      return 1;
    case 'X': case 'Z': case 'U': case 'W': case 'F': case 'M': case 'S': case 'T':
    case 'R': case 'P': case 'H': case 'I': case 'J': case 'K': case 'L': {
      if (!mdi_mode()) return 1;
      const char letter = mdi_letter(key);
      if (g_feed_hold != 0 || g_mdi_running != 0) return 1;
      pg_mdi_select_word(letter);
      return 1;
    }
    case '-': key_minus(); return 1;
    case '.': key_point(); return 1;
    case 'O': key_o(); return 1;
    case KEY_CAN: key_can(); return 1;
    case KEY_DELETE:
      // DELETE empties a word only when its entry is open and nothing is typed, so it does not act
      // on digits being entered.
      if (mdi_mode() && !g_open() && word_open() && entry_len() == 0) pg_mdi_erase_value(g_mdi_word);
      return 1;
    case KEY_DOWN: prg_auto_select_down(); return 1;
    case KEY_UP: prg_auto_select_up(); return 1;
    case KEY_INPUT: pg_mdi_input(); return 1;
    case KEY_PLC_PULSE: key_plc_pulse(); return 1;
    default: return 0;
  }
}

void pg_mdi_reset(u32) {
  mdi_clear_modal_g();
  for (f64& v : g_mdi_values) v = MDI_VALUE_EMPTY;
}

int pg_mdi_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_mdi_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_mdi_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_mdi_key(key);
    default: return 0;
  }
}
