// Program page (page 5): the editor window under its title row, the status
// block, the program-number entry and the 20-character text entry on the
// bottom rows, the shared keypad keys and the key table with its gates.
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
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_table.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/status_block.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/settings.h"

// Set while a format waits for its confirmation. The request survives from one key press to the
// next: pg_program_key drops it on a key other than INPUT, and key_input calls prg_confirm_format
// while the flag is set and PRG_MSG_CONFIRM is still the current message.
u32 g_prg_clear_pending;

namespace {

constexpr u32 kSection = PAGE_PROGRAM - 1;  // ViewLang section of the page
constexpr i32 kEntryY = 201;
constexpr i32 kEntryBottom = 217;
constexpr u8 kFont = 1;

// Toggle words of the shared keys. States 0 and 1 use the first group, the
// plain insert state 2 its own words for the keys it gives three characters.
enum : u32 {
  // Indexes into g_key_toggles. '-' and '/' have two words each because a three-way word can hold
  // 2, which two_way would take as its second state. The highest index is 16, so the array needs
  // at least 17 words.
  kToggleI, kToggleH, kToggleF, kToggleL, kToggleK, kToggleJ, kToggleP, kToggleMinus, kToggleSlash,
  kToggleM = 11, kToggleS, kToggleT, kToggleMinus2, kTogglePoint2, kToggleSlash2,
};

// These words are also known by their PRG_TOGGLE_ names; reordering the enum without them stops
// the build here.
static_assert(kToggleI == PRG_TOGGLE_I && kToggleL == PRG_TOGGLE_L && kToggleJ == PRG_TOGGLE_J &&
              kToggleP == PRG_TOGGLE_P);

bool edit_mode() { return g_disp_op_mode == MODE_EDIT; }
bool auto_idle() { return g_disp_op_mode == MODE_AUTO && g_auto_running == 0; }
// Both entries use the same g_input_line, so the flag tells whose line it is and the pointer tells
// that there is one. Code that reads or edits the line needs both.
bool text_open() { return g_search_entry_active != 0 && g_input_line != nullptr; }
bool o_open() { return g_o_entry_active != 0 && g_input_line != nullptr; }
// Edit mode, or memory mode not running.
bool run_gate() { return edit_mode() || auto_idle(); }
// The editing keys' mode rule: edit mode, or memory mode not running with the text entry open.
bool typing_mode() { return edit_mode() || (auto_idle() && text_open()); }
bool may_type() { return typing_mode() && prg_edit_allowed() && prg_alarm_gate() && g_prg_count >= 1; }
// An automatic run that is going on (not held).
bool auto_active() { return g_auto_running != 0 && g_feed_hold == 0; }

// Gives an empty string when there is no text, so callers can take its length or first character
// without a null test.
const char* entry_text() {
  const char* t = ui_edit_text(g_input_line);
  return t != nullptr ? t : "";
}

// A two-way key: the first character, then the second replacing it.
char two_way(u32& word, char first, char second) {
  if (word == 0) {
    word = 1;
    return first;
  }
  word = 0;
  g_key_alt_replace = 1;
  return second;
}

// A three-way key: first, second, third, each replacing the one before.
char three_way(u32& word, char first, char second, char third) {
  // Raised on the first character too. In the text entry this does no harm to earlier text,
  // because pg_program_text_insert replaces only if the key is also the same as before.
  g_key_alt_replace = 1;
  switch (word) {
    case 0: word = 1; return first;
    case 1: word = 2; return second;
    default: word = 0; return third;
  }
}

// The character a letter or sign key gives now.
char shared_key_char(u32 key) {
  const bool plain = g_edt_state == 2;
  u32* w = g_key_toggles;
  switch (key) {
    case 'I': return two_way(w[kToggleI], 'I', 'A');
    case 'H': return two_way(w[kToggleH], 'H', 'Y');
    case 'F': return two_way(w[kToggleF], 'F', 'E');
    case 'R': return two_way(g_key_r_toggle, 'R', 'V');
    case 'L': return two_way(w[kToggleL], 'L', 'D');
    case 'K': return two_way(w[kToggleK], 'K', 'C');
    case 'J': return two_way(w[kToggleJ], 'J', 'B');
    case 'P': return two_way(w[kToggleP], 'P', 'Q');
    // Outside state 2 this key gives its plain letter and leaves its toggle word alone.
    case 'M': return plain ? two_way(w[kToggleM], 'M', '(') : 'M';
    case 'S': return plain ? two_way(w[kToggleS], 'S', ')') : 'S';
    case 'T': return plain ? two_way(w[kToggleT], 'T', '=') : 'T';
    case '-': return plain ? three_way(w[kToggleMinus2], '-', ' ', '+') : two_way(w[kToggleMinus], '-', ' ');
    case '.': return plain ? three_way(w[kTogglePoint2], '.', '>', '<') : '.';
    case '/': return plain ? three_way(w[kToggleSlash2], '/', '#', '*') : two_way(w[kToggleSlash], '/', '#');
    default: return static_cast<char>(key);
  }
}

// 'G' and 'O' are left out on purpose: pg_program_key adds 'G' to the test itself, and 'O' has its
// own handler.
bool is_letter_key(u32 key) {
  switch (key) {
    case 'X': case 'Z': case 'U': case 'W': case '.': case 'M': case 'N': case 'S': case 'T': case 'I':
    case 'H': case 'F': case 'R': case 'L': case 'K': case 'J': case 'P': case '/': case '-':
      return true;
    default:
      return false;
  }
}

// Set while the key being handled went to the editor.
bool s_typed;

bool to_editor(char ch) {
  // Set even if the editor then refuses the character, so pg_program_key does not end the
  // overwrite wait after a typing attempt.
  s_typed = true;
  const bool done = edt_insert_char(static_cast<u8>(ch));
  g_prg_loaded = 0;
  return done;
}

// The shared keys' words as a press found them.
struct KeyWords {
  u32 toggles[PRG_KEY_TOGGLE_WORDS];
  u32 r_toggle;
  u32 alt_replace;
};

KeyWords key_words() {
  KeyWords w{};
  std::memcpy(w.toggles, g_key_toggles, sizeof w.toggles);
  w.r_toggle = g_key_r_toggle;
  w.alt_replace = g_key_alt_replace;
  return w;
}

void put_key_words(const KeyWords& w) {
  std::memcpy(g_key_toggles, w.toggles, sizeof w.toggles);
  g_key_r_toggle = w.r_toggle;
  g_key_alt_replace = w.alt_replace;
}

// The typed text of the text entry, at most n characters.
void entry_prefix(char* out, u32 n) {
  // strncpy writes no terminator when the text has n characters or more, hence the explicit zero.
  // The caller's buffer must hold n + 1 bytes.
  std::strncpy(out, entry_text(), n);
  out[n] = 0;
}

void search(bool forward) {
  char text[PRG_SEARCH_CHARS + 1];
  entry_prefix(text, PRG_SEARCH_CHARS);
  const u32 found = forward ? edt_search_forward(text) : edt_search_backward(text);
  if (found == 0) g_input_error = PRG_MSG_TEXT_NOT_FOUND;
}

// UP and DOWN without the number entry.
void key_up_down(bool down) {
  // Memory mode passes this gate too, but there the keys can only search; moving the cursor needs
  // edit mode and no run going on.
  if (!run_gate() || !prg_alarm_gate() || g_prg_count < 1) return;
  if (text_open()) {
    search(down);
  } else if (edit_mode() && !auto_active()) {
    if (down)
      edt_cursor_down();
    else
      edt_cursor_up();
  }
}

// INPUT with the text entry open: the header comment.
void set_header_comment() {
  // The name is tested first, so edt_refuse_write is not called for a program whose name gives no
  // number.
  if (prg_parse_number(g_cur_prog_name) < 0 || edt_refuse_write()) return;
  char comment[PRG_TEXT_ENTRY_CHARS + 1];
  // Copied out now because closing the text entry further down gives up the input line that holds
  // the text.
  entry_prefix(comment, PRG_TEXT_ENTRY_CHARS);
  const i32 extra = prg_header_continuations();
  char* line = g_edt_buf[0];
  // The name's columns stay; a short header is padded so that no marker or
  // terminator is left inside the line.
  for (u32 c = 0; c < 5; ++c)
    if (line[c] == 0 || line[c] == EDT_MARK_END || line[c] == EDT_MARK_CONT) line[c] = ' ';
  std::memset(line + 5, 0, EDT_LINE_BYTES - 5);
  const u32 n = static_cast<u32>(std::strlen(comment));
  // Columns 0 to 4 keep the name. With O0012 and the comment ABC the line becomes "O0012 (ABC)",
  // with the closing bracket in column 10 and the end mark in column 11. An empty entry gives
  // "()".
  line[5] = ' ';
  line[6] = '(';
  std::memcpy(line + 7, comment, n);
  line[7 + n] = ')';
  line[8 + n] = EDT_MARK_END;
  prg_header_drop_continuations(extra);
  pg_program_close_text_input();
  // The buffer was changed directly and not through the editor's typing calls, so it is marked
  // modified here before the save that depends on the mark.
  g_edt_modified = 1;
  if (edt_save_if_modified() == 0) {
    g_alm_present = 1;
    g_alm_last_number = 304;
    alm_raise_prog(304, 0, 0, 0, ALM_CLEAR_RESET);
  }
}

void key_digit(u32 key) {
  if (run_gate() && o_open() && prg_alarm_gate()) {
    g_prg_digit_typed = 1;
    // Digits beyond PRG_ENTRY_CHARS are dropped; a leading '-' takes up one of these places.
    if (std::strlen(entry_text()) < PRG_ENTRY_CHARS) ui_edit_insert_char(g_input_line, static_cast<char>(key), 1);
    return;
  }
  // With the number entry open but its gate shut, the digit is dropped and does not fall through
  // into the program text.
  if (o_open() || !may_type()) return;
  if (text_open()) {
    pg_program_text_insert(static_cast<char>(key), 0, g_key_changed);
  } else {
    to_editor(static_cast<char>(key));
  }
}

void key_letter(u32 key) {
  if (!may_type()) return;
  if (key == 'G') {
    if (text_open()) {
      pg_program_text_insert('G', 0, g_key_changed);
      return;
    }
    // A letter ends the number entry, discarding what was typed there, and then goes to the editor
    // as a normal character.
    if (o_open()) pg_program_close_o_input();
    to_editor('G');
    return;
  }
  if (o_open()) {
    // '-' is taken as the entry's first character only; later it is ignored.
    if (key == '-') {
      if (entry_text()[0] == 0) ui_edit_insert_char(g_input_line, '-', 1);
      return;
    }
    pg_program_close_o_input();
  }
  // Taken before shared_key_char, which already moves the toggle and may raise the replace flag;
  // afterwards the old words would be lost.
  const KeyWords before = key_words();
  const char ch = shared_key_char(key);
  if (text_open()) {
    pg_program_text_insert(ch, g_key_alt_replace, g_key_changed);
    return;
  }
  if (!to_editor(ch)) {
    // A refused key moves no toggle, and the next press of it is a first
    // press: it must not replace text this one never typed.
    put_key_words(before);
    mmi_forget_key();
  }
}

void key_o() {
  // In edit mode a run on feed hold is accepted, whereas auto_idle needs the run to be over.
  const bool edit_ok = edit_mode() && (g_auto_running == 0 || g_feed_hold != 0);
  if (!(edit_ok || auto_idle()) || !prg_alarm_gate() || g_op_level >= 5) return;
  // In state 2 the key types the letter O into the program, so the number entry cannot be opened
  // from that state.
  if (g_edt_state == 2 && !text_open()) {
    if (may_type()) to_editor('O');
    return;
  }
  if (text_open()) {
    if (may_type()) pg_program_text_insert('O', 0, g_key_changed);
    return;
  }
  mmi_open_o_input();
  g_o_entry_active = 1;
  g_prg_digit_typed = 0;
}

void key_can() {
  if (!run_gate() || !prg_alarm_gate()) return;
  if (text_open()) {
    // The count stops at zero when CAN is pressed on an empty entry.
    if (g_input_count > 0) --g_input_count;
    ui_edit_delete_char(g_input_line);
  } else if (o_open()) {
    // CAN abandons the whole number entry; it does not delete single digits.
    pg_program_close_o_input();
  } else if (edit_mode() && prg_edit_allowed() && g_prg_count >= 1) {
    edt_key_can();
    g_prg_loaded = 0;
  }
}

void key_plc_pulse() {
  // In MDI mode the key raises signal bit 197.1 and loads the loop count for the pulse. In other
  // modes it clears both, and in edit mode it starts the program output unless a run is going on.
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
    return;
  }
  plc_set_bit(g_plc_f, 197, 1, false);
  g_plc_pulse_count = 0;
  if (edit_mode() && (g_auto_running == 0 || g_feed_hold != 0)) prg_key_output();
}

void key_input() {
  // Both conditions are needed: if another message has replaced the question, INPUT no longer
  // confirms and the request is dropped below.
  if (g_prg_clear_pending != 0 && g_input_error == PRG_MSG_CONFIRM) {
    prg_confirm_format();
    return;
  }
  g_prg_clear_pending = 0;
  // An operator level of 4 or lower is enough here even when prg_edit_allowed says no, unlike the
  // typing keys.
  if (!run_gate() || !(prg_edit_allowed() || g_op_level <= 4) || !prg_alarm_gate() || g_prg_count <= 0) return;
  if (text_open()) set_header_comment();
}

}  // namespace

// ---------------------------------------------------------------- gates and entry helpers

bool prg_alarm_gate() { return g_alm_present == 0 || g_bit_param_bits[11][3] == 1; }

// Right-aligns the entry over the zeros of "O0000". With four entry characters, "12" is copied to
// offset 1 + 4 - 2 = 3 and gives "O0012"; no entry leaves "O0000". The buffer needs room for five
// characters and the terminator.
void prg_name_from_input(char* out) {
  std::strcpy(out, "O0000");
  const char* t = g_input_line != nullptr ? entry_text() : "";
  u32 n = static_cast<u32>(std::strlen(t));
  if (n > PRG_ENTRY_CHARS) n = PRG_ENTRY_CHARS;
  std::memcpy(out + 1 + PRG_ENTRY_CHARS - n, t, n);
}

// The old name is zeroed over its full size so no tail of it remains, and the file name is made
// last, once the new name is in place.
void prg_set_name_from_input() {
  char name[PRG_NAME_BYTES];
  prg_name_from_input(name);
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  std::strcpy(g_cur_prog_name, name);
  prg_make_file_name();
}

// Returns 0 for an entry without a leading '-', 1 for one starting with "-999", 3 for the format
// code and 2 for other entries with '-'. The order matters, since "-999" is tested before the
// code. Both comparisons look at the beginning of the entry, so further characters do not change
// the result.
u32 prg_special_input_kind() {
  if (g_input_line == nullptr) return 0;
  const char* t = entry_text();
  if (t[0] != '-') return 0;
  if (std::strncmp(t, "-999", 4) == 0) return 1;
  // An unset code matches nothing.
  const char* code = fw_settings_format_code();
  if (std::strlen(code) == FW_FORMAT_CODE_LEN && std::strncmp(t, code, FW_FORMAT_CODE_LEN) == 0) return 3;
  return 2;
}

// ---------------------------------------------------------------- header lines

i32 prg_header_continuations() {
  i32 n = 0;
  while (n < g_edt_last_line && g_edt_buf[n][EDT_LINE_CHARS] == EDT_MARK_CONT) ++n;
  return n;
}

void prg_header_drop_continuations(i32 lines) {
  if (lines <= 0 || lines > g_edt_last_line) return;
  const i32 last = g_edt_last_line;
  // Lines 1 + lines .. last move up onto line 1.
  std::memmove(g_edt_buf[1], g_edt_buf[1 + lines], static_cast<size_t>(last - lines) * EDT_LINE_BYTES);
  std::memset(g_edt_buf[last - lines + 1], 0, static_cast<size_t>(lines) * EDT_LINE_BYTES);
  for (i32 l = last - lines + 1; l <= last; ++l) g_edt_line_block[l] = 0;
  g_edt_last_line = last - lines;
  edt_renumber_lines();
  auto follow = [lines](u32& line) {
    if (line > static_cast<u32>(lines))
      line -= static_cast<u32>(lines);
    else if (line >= 1)
      line = 1;
  };
  follow(g_edt_cursor_line);
  follow(g_edt_anchor_line);
  if (g_edt_cursor_line == 1 && g_edt_cursor_col > static_cast<u32>(edt_line_len(1))) {
    g_edt_cursor_col = 0;
    g_edt_disp_col = 0;
  }
}

// ---------------------------------------------------------------- painters

void pg_program_draw() {
  edt_overwrite_wait_end();
  // pg_program_key ignores keys until this is set.
  g_cur_page = PAGE_PROGRAM;
  mmi_clear_page_on_change();
  pg_program_close_inputs();
  lcd_fill_rect(0, 0, 389, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  pg_draw_status_block(1);
  mmi_draw_st_fields();
  pg_program_draw_header();
}

void pg_program_refresh() {
  edt_draw_page(0);
  pg_draw_status_block(0);
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
}

void pg_program_draw_text_input() {
  lcd_fill_rect(0, kEntryY, 64, kEntryBottom, 0, LCD_ROP_SET);
  lcd_draw_text(6, kEntryY, lang_view_text(kSection, 1), kFont);
}

void pg_program_open_text_input() {
  pg_program_draw_text_input();
  LcdRect r;
  lcd_rect_set(&r, 40, kEntryY, 200, kEntryBottom);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
  // Set once the line is open and cleared, since from here on text_open sends keys to it.
  g_search_entry_active = 1;
}

void pg_program_close_text_input() {
  // Does nothing when the entry is closed, so callers need not check. The test also protects the
  // shared g_input_line, which may belong to the number entry at that moment.
  if (g_search_entry_active == 0) return;
  if (g_input_line != nullptr) mmi_close_input_line(g_input_line);
  g_search_entry_active = 0;
  g_input_count = 0;
  lcd_fill_rect(5, kEntryY, 223, kEntryBottom, 0, LCD_ROP_SET);
}

void pg_program_close_o_input() {
  if (g_o_entry_active == 0) return;
  if (g_input_line != nullptr) mmi_close_input_line(g_input_line);
  g_o_entry_active = 0;
  g_prg_digit_typed = 0;
  lcd_fill_rect(30, kEntryY, 100, kEntryBottom, 0, LCD_ROP_SET);
}

void pg_program_close_inputs() {
  pg_program_close_text_input();
  pg_program_close_o_input();
}

u32 pg_program_text_insert(char ch, u32 replace, u32 key_differs) {
  if (!text_open()) return 0;
  const u32 n = static_cast<u32>(std::strlen(entry_text()));
  if (n > 0 && (n >= PRG_TEXT_ENTRY_CHARS || (replace != 0 && key_differs == 0))) {
    ui_edit_insert_char(g_input_line, ch, 0);
  } else {
    ui_edit_insert_char(g_input_line, ch, 1);
    ++g_input_count;
  }
  return 1;
}

namespace {

// Where the overwrite state's mark was drawn: it lies between the window's
// rows, which never clear it, so it is taken away when the state ends.
struct AlterMark {
  // Tells whether x and y hold a mark to erase; without it, black would be drawn over the screen
  // each time the state is not 1.
  bool drawn;
  i32 x, y;
};
AlterMark s_alter_mark;

}  // namespace

void pg_program_draw_alter_mark() {
  if (g_edt_state != 1) {
    if (s_alter_mark.drawn)
      lcd_draw_line(s_alter_mark.x, s_alter_mark.y, s_alter_mark.x + 7, s_alter_mark.y, 0, 1, LCD_ROP_SET);
    s_alter_mark.drawn = false;
    return;
  }
  // A character cell is 8 dots wide and a row 18 dots high. Column 3 in row 2 gives x = 24 and y =
  // 73, and the mark runs to x = 31.
  const i32 x = static_cast<i32>(g_edt_cursor_col) * 8;
  const i32 y = static_cast<i32>(g_edt_cursor_row) * 18 + 37;
  lcd_draw_line(x, y, x + 7, y, LCD_COLOR_WHITE, 1, LCD_ROP_SET);
  s_alter_mark = {true, x, y};
}

// ---------------------------------------------------------------- keys

int pg_program_key(u32 key) {
  if (g_cur_page != PAGE_PROGRAM) return 0;
  if (g_prg_clear_pending != 0 && key != KEY_INPUT) {
    g_prg_clear_pending = 0;
    // Removes the confirmation question but leaves a different message on the screen.
    if (g_input_error == PRG_MSG_CONFIRM) g_input_error = 0;
  }
  int used = 1;
  s_typed = false;
  if (key >= '0' && key <= '9') {
    key_digit(key);
  } else if (key == 'G' || is_letter_key(key)) {
    key_letter(key);
  } else {
    switch (key) {
      case 'O': key_o(); break;
      case KEY_DOWN:
        // While the number entry is open, UP and DOWN select a program by the typed number and do
        // not search or move the cursor.
        if (o_open())
          prg_select_by_number2();
        else
          key_up_down(true);
        break;
      case KEY_UP:
        if (o_open())
          prg_select_by_number();
        else
          key_up_down(false);
        break;
      case KEY_LEFT:
      case KEY_RIGHT:
        // With the gate shut the arrow keys do nothing but still count as used.
        if (edit_mode() && prg_edit_allowed() && prg_alarm_gate() && g_prg_count >= 1 && !text_open()) {
          if (key == KEY_LEFT)
            edt_cursor_left();
          else
            edt_cursor_right();
        }
        break;
      case KEY_PAGE_UP:
      case KEY_PAGE_DOWN:
        // Called here because both ways out of this case return directly and skip the common end
        // of the function.
        edt_overwrite_wait_end();
        // Without the editor the keys turn the PROG group's pages.
        if (!(edit_mode() && prg_edit_allowed() && prg_alarm_gate() && g_prg_count >= 1)) return 0;
        if (key == KEY_PAGE_UP)
          edt_page_up();
        else
          edt_page_down();
        return 1;
      case KEY_CAN: key_can(); break;
      case KEY_EOB: prg_key_eob(); break;
      case KEY_PLC_PULSE: key_plc_pulse(); break;
      case KEY_ALTER: prg_rename(); break;
      case KEY_INSERT: prg_create_new(); break;
      case KEY_DELETE: prg_key_delete(); break;
      case KEY_INPUT: key_input(); break;
      default: used = 0; break;
    }
  }
  // A key that sent nothing to the editor ends a pending overwrite, including keys this page does
  // not know.
  if (!s_typed) edt_overwrite_wait_end();
  g_edt_cursor_row = g_edt_cursor_line % 10;
  return used;
}

// Returns 1 for a handled message and 0 for others. Key messages pass on the result of
// pg_program_key, so a page key the editor cannot use comes back as 0 and the caller can turn the
// page.
int pg_program_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_program_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_program_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_program_key(key);
    default: return 0;
  }
}
