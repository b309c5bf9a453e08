// Program-number commands of the program page: open and step by number,
// create a copy, rename, delete one or all programs, format the store, hand
// programs to the file-transfer hook, and start a new program by EOB.
#include <cstdio>
#include <cstring>
#include <vector>

#include "controller/display/display_task.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/ui.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"

namespace {

bool edit_mode() { return g_disp_op_mode == MODE_EDIT; }
bool o_open() { return g_o_entry_active != 0 && g_input_line != nullptr; }
bool text_open() { return g_search_entry_active != 0 && g_input_line != nullptr; }
bool on_program_page() { return g_page_group == PAGE_GROUP_PROG && g_page_subpage.prog == 1; }

const char* entry_text() {
  const char* t = ui_edit_text(g_input_line);
  return t != nullptr ? t : "";
}

void raise(u32 number, u32 clear_mode, const char* text) {
  g_alm_present = 1;
  g_alm_last_number = static_cast<u16>(number);
  alm_raise(number, 0, 0, 0, clear_mode, text);
}

// 309 for a protected program: the entry closes, the alarm follows 2 ticks later.
void refuse_protected(const char* name) {
  pg_program_close_o_input();
  os_delay(2);
  raise(309, ALM_CLEAR_RESET, name);
}

void flash_name(const char* name, char out[PRG_NAME_BYTES]) { mmi_format(out, PRG_NAME_BYTES, "%-8.8sCNC", name); }

// "O" and the number right-aligned in four digits, then "   CNC" (n 0-9999).
void flash_name_of(i32 n, char out[PRG_NAME_BYTES]) {
  char name[8];
  mmi_format(name, sizeof name, "O%04ld", static_cast<long>(n % PRG_NUMBERS));
  flash_name(name, out);
}

void set_current(const char* name) {
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  mmi_format(g_cur_prog_name, sizeof g_cur_prog_name, "%s", name);
  prg_make_file_name();
}

void set_current_number(i32 n) {
  char name[PRG_NAME_BYTES];
  mmi_format(name, sizeof name, "O%04d", static_cast<int>(n % PRG_NUMBERS));
  set_current(name);
}

// Opens the current program after a command made it current.
void open_current() {
  edt_open_current();
  pg_program_draw_header();
  g_prg_stale = 0;
  g_prg_loaded = 1;
}

// An open program that is not loaded or stale is written before anything
// else happens to the buffer; false when its edits could not be written.
bool saved_first() {
  if (g_prg_loaded == 1 && g_prg_stale == 0 && g_edt_modified == 0) return true;
  if (!edt_try_save_open()) return false;
  g_prg_loaded = 1;
  g_prg_stale = 0;
  return true;
}

// The program count and cursor of an empty store.
void reset_empty_editor() {
  g_edt_modified = 0;
  g_edt_cursor_line = 1;
  g_edt_anchor_line = 1;
  g_edt_cursor_col = 0;
  g_edt_disp_col = 0;
  g_prg_stale = 0;
  g_prg_loaded = 0;
}

void clear_buffer() {
  std::memset(g_edt_buf, 0, sizeof g_edt_buf);
  std::memset(g_edt_line_block, 0, sizeof g_edt_line_block);
  g_edt_modified = 0;
}

// ---- header rewrite

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_program_name_at(const char* t, i32 c) {
  return t[c] == 'O' && is_digit(t[c + 1]) && is_digit(t[c + 2]) && is_digit(t[c + 3]) && is_digit(t[c + 4]);
}
bool ends_comment(char c) { return c == ';' || c == '*' || c == ')' || c == '\r' || c == 0; }

constexpr i32 kLastCol = static_cast<i32>(EDT_LINE_CHARS) - 1;  // writing stops here
// Comment characters end by column 37, so that ")" and the block end fit.
constexpr i32 kCommentLastCol = kLastCol - 2;

// Copies the comment from column from on to column 7 on; returns the column after it.
i32 copy_comment(char* t, i32 from) {
  char comment[EDT_LINE_BYTES];
  i32 n = 0;
  for (i32 c = from; c <= kCommentLastCol + 1 && c < static_cast<i32>(EDT_LINE_CHARS) && !ends_comment(t[c]); ++c)
    comment[n++] = t[c];
  if (n > kCommentLastCol - 6) n = kCommentLastCol - 6;
  std::memcpy(t + 7, comment, static_cast<size_t>(n));
  return 7 + n;
}

// Line 0 gets the program name name; create also puts a blank after it. The
// header then ends on line 0: its continuation lines are removed.
void rewrite_header(const char* name, bool create) {
  const i32 extra = prg_header_continuations();
  char t[EDT_LINE_BYTES + 8] = {};
  // The text of line 0 up to its marker; a block end reads as CR.
  for (u32 c = 0; c < EDT_LINE_CHARS; ++c) {
    const char ch = g_edt_buf[0][c];
    if (ch == EDT_MARK_CONT || ch == 0) break;
    t[c] = ch;
    if (ch == EDT_MARK_END) break;
  }
  std::memcpy(t, name, 5);
  if (create) t[5] = ' ';
  i32 end;
  auto put_name = [&t, name](i32 at) {
    std::memcpy(t + at, name, 5);
    return at + 5;
  };
  if (t[5] == ' ' && t[6] == '(' && is_program_name_at(t, 7)) {
    end = put_name(7);
  } else if (t[5] == ';' || t[5] == '*' || t[5] == '\r' || t[5] == 0) {
    t[5] = ' ';
    t[6] = '(';
    end = put_name(7);
  } else if (t[5] == '(') {
    // Rename only: the comment moves one column right.
    end = copy_comment(t, 6);
    t[5] = ' ';
    t[6] = '(';
  } else {
    i32 p = 5;
    while (p < kLastCol && t[p] == ' ') ++p;
    if (t[p] == '(') {
      if (p + 5 <= kLastCol && is_program_name_at(t, p + 1)) {
        t[5] = ' ';
        t[6] = '(';
        end = put_name(7);
      } else {
        end = copy_comment(t, p + 1);
        t[5] = ' ';
        t[6] = '(';
      }
    } else {
      t[5] = ' ';
      t[6] = '(';
      end = put_name(7);
    }
  }
  t[end] = ')';
  std::memset(g_edt_buf[0], 0, EDT_LINE_BYTES);
  std::memcpy(g_edt_buf[0], t, static_cast<size_t>(end + 1));
  g_edt_buf[0][end + 1] = EDT_MARK_END;
  prg_header_drop_continuations(extra);
}

// The header's lines and g_edt_file_exists, kept to be put back after a
// failed create or rename.
struct SavedHeader {
  std::vector<char> lines;
  i32 count = 0;
  u32 file_exists = 0;
  u32 cursor_line = 0, anchor_line = 0;
};

SavedHeader save_header() {
  SavedHeader s;
  s.count = prg_header_continuations() + 1;
  s.lines.assign(&g_edt_buf[0][0], &g_edt_buf[0][0] + static_cast<size_t>(s.count) * EDT_LINE_BYTES);
  s.file_exists = g_edt_file_exists;
  s.cursor_line = g_edt_cursor_line;
  s.anchor_line = g_edt_anchor_line;
  return s;
}

void restore_header(const SavedHeader& s) {
  const i32 now = prg_header_continuations() + 1;
  const i32 grow = s.count - now;
  if (grow > 0 && g_edt_last_line + grow <= EDT_LAST_LINE_MAX) {
    std::memmove(g_edt_buf[1 + grow], g_edt_buf[1], static_cast<size_t>(g_edt_last_line) * EDT_LINE_BYTES);
    g_edt_last_line += grow;
  }
  std::memcpy(g_edt_buf[0], s.lines.data(), s.lines.size());
  edt_renumber_lines();
  g_edt_file_exists = s.file_exists;
  g_edt_cursor_line = s.cursor_line;
  g_edt_anchor_line = s.anchor_line;
}

// ---- stepping

// UP (-1) and DOWN (+1) with nothing typed: the nearest existing program
// below or above the current one, wrapping; -1 when there is none to go to.
i32 step_target(i32 dir) {
  const i32 limit = prg_level_below(3) ? PRG_NUMBERS : PRG_USER_LIMIT;
  const i32 cur = prg_parse_number(g_cur_prog_name);
  i32 n;
  if (dir < 0) {
    if (cur < 0 || cur > limit) return -1;
    n = (cur == 0 || cur == limit) ? limit - 1 : cur - 1;
  } else {
    n = (cur == limit - 1 || cur < 0 || (limit == PRG_USER_LIMIT && cur >= PRG_USER_LIMIT)) ? 0 : cur + 1;
  }
  for (i32 i = 0; i <= limit; ++i) {
    if (n == cur) return -1;
    if (g_prg_exists[n] != 0) return n;
    n += dir;
    if (n < 0) n = limit - 1;
    if (n >= limit) n = 0;
  }
  return -1;
}

// Steps 3-5 of the selection by number; wait is the memory-mode pages' extra wait.
void select_by_number(i32 dir, u32 wait) {
  os_delay(3);
  prg_scan_directory();
  os_delay(3);
  const char* text = entry_text();
  if (text[0] != 0) {
    char name[PRG_NAME_BYTES];
    prg_name_from_input(name);
    const i32 n = prg_parse_number(name);
    if (n >= 0 && g_prg_exists[n] != 0 && g_prg_digit_typed == 1) {
      g_prg_digit_typed = 0;
      if (n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) {
        refuse_protected(name);
        return;
      }
      if (!edt_save_before_replace()) {
        pg_program_close_o_input();
        return;
      }
      set_current(name);
      open_current();
      mmi_draw_prog_seq();
      pg_program_close_o_input();
      return;
    }
    // No such program: the entry stays open.
    g_input_error = PRG_MSG_NO_PROGRAM;
    return;
  }
  if (g_prg_count == 0 || (g_prg_count_user == 0 && g_op_level >= 3)) {
    g_input_error = PRG_MSG_NO_PROGRAM;
    return;
  }
  os_delay(wait);
  const i32 target = step_target(dir);
  if (target >= 0 && edt_save_before_replace()) {
    set_current_number(target);
    open_current();
    mmi_draw_prog_seq();
  }
  pg_program_close_o_input();
}

void select_in_program_page(i32 dir) {
  if (edit_mode() && !saved_first()) {
    edt_save_before_replace();  // alarm 304 with the open name
    pg_program_close_o_input();
    return;
  }
  const bool edit_ok = edit_mode() && (g_auto_running == 0 || g_feed_hold != 0);
  const bool auto_ok = g_disp_op_mode == MODE_AUTO && g_auto_running == 0;
  if (!edit_ok && !auto_ok) {
    mmi_draw_prog_seq();
    pg_program_close_o_input();
    return;
  }
  select_by_number(dir, 0);
}

void auto_select(i32 dir) {
  if (g_disp_op_mode != MODE_AUTO || !o_open() || !prg_alarm_gate()) return;
  if (g_auto_running == 1) {
    mmi_draw_prog_seq();
    pg_program_close_o_input();
    return;
  }
  select_by_number(dir, 3);
}

// ---- deleting

void delete_user_range() {
  prg_scan_directory();
  for (i32 n = 0; n < PRG_USER_LIMIT; ++n) {
    if (g_prg_exists[n] == 0) continue;
    char flash[PRG_NAME_BYTES];
    flash_name_of(n, flash);
    fs_delete(FS_PART_USER, flash);
  }
}

// Deletes program n, opening the next one first when n is the open program.
void delete_number(const char* name, i32 n) {
  prg_scan_directory();
  if (std::strcmp(name, g_cur_prog_name) == 0) {
    if (g_prg_count == 0) {
      g_input_error = PRG_MSG_NO_PROGRAM;
      return;
    }
    // The program goes: its edits are not kept.
    g_edt_modified = 0;
    if (prg_select_next() == 0) {
      g_prg_count = 0;
      clear_buffer();
      edt_new_empty();
      g_prg_file_name[0] = 0;
    } else {
      pg_program_draw_header();
    }
  }
  pg_program_close_o_input();
  char flash[PRG_NAME_BYTES];
  flash_name_of(n, flash);
  fs_delete(FS_PART_USER, flash);
  prg_scan_directory();
}

// ---- output

// Hands the current program to the hook; message 10 when it has no file.
void output_one() {
  g_xfer_file.partition = static_cast<u8>(FS_PART_USER);
  g_xfer_file.kind = 0;
  const size_t len = std::strlen(g_cur_prog_name);
  if (len > 8) {
    g_input_error = PRG_MSG_NO_PROGRAM;
    return;
  }
  mmi_format(g_xfer_file.name, sizeof g_xfer_file.name, "%s.CNC", g_cur_prog_name);
  if (!fs_exists(FS_PART_USER, g_xfer_file.name)) {
    g_input_error = PRG_MSG_NO_PROGRAM;
    return;
  }
  hw_export_file(g_xfer_file.name, 0);
  os_delay(5);
}

void output_all() {
  std::memset(g_xfer_file.name, 0, sizeof g_xfer_file.name);
  g_xfer_file.partition = static_cast<u8>(FS_PART_USER);
  g_xfer_file.kind = 5;
  os_delay(5);
  hw_export_file(g_xfer_file.name, 5);
  os_delay(30);
}

}  // namespace

// ---------------------------------------------------------------- commands

void prg_select_by_number() { select_in_program_page(-1); }
void prg_select_by_number2() { select_in_program_page(1); }
void prg_auto_select_up() { auto_select(-1); }
void prg_auto_select_down() { auto_select(1); }

void prg_rename() {
  if (!on_program_page() || !edit_mode() || !prg_edit_allowed() || !prg_alarm_gate()) return;
  if (!o_open()) {
    g_edt_state = (g_edt_state + 1) % 3;
    // Drawn on the step to overwrite, taken away on the step from it.
    pg_program_draw_alter_mark();
    pg_program_draw_header();
    return;
  }
  if (entry_text()[0] == '-') {
    pg_program_close_o_input();
    return;
  }
  char name[PRG_NAME_BYTES];
  prg_name_from_input(name);  // an empty entry composes "O0000"
  const i32 n = prg_parse_number(name);
  pg_program_close_o_input();
  if (!prg_level_below(5)) return;
  // The new header goes into the file: not from a buffer the file did not fit.
  if (edt_refuse_write()) return;
  if ((n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) || g_edt_buf[0][0] != 'O') {
    os_delay(2);
    raise(309, ALM_CLEAR_RESET, name);
    return;
  }
  if (prg_exists(name)) {
    g_input_error = PRG_MSG_EXISTS;
    return;
  }
  char old_flash[PRG_NAME_BYTES];
  std::memcpy(old_flash, g_prg_file_name, sizeof old_flash);
  char new_flash[PRG_NAME_BYTES];
  flash_name(name, new_flash);
  const SavedHeader saved = save_header();
  g_edt_file_exists = 1;
  rewrite_header(name, false);
  if (!edt_save_file(old_flash)) {
    restore_header(saved);
    raise(304, ALM_CLEAR_RESET, g_cur_prog_name);
    return;
  }
  if (!fs_rename(FS_PART_USER, old_flash, new_flash)) {
    // The file goes back to its old header under its old name.
    restore_header(saved);
    if (edt_save_file(old_flash)) g_edt_modified = 0;
    raise(307, ALM_CLEAR_EITHER, name);
    return;
  }
  g_edt_modified = 0;
  set_current(name);
  os_delay(3);
  prg_scan_directory();
  os_delay(10);
  open_current();
}

void prg_create_new() {
  if (!on_program_page()) return;
  const bool memory = g_disp_op_mode == MODE_AUTO && g_auto_running == 0;
  if (!(edit_mode() || memory) || !prg_edit_allowed() || !prg_alarm_gate()) return;
  if (o_open() && memory) {
    pg_program_close_o_input();
    return;
  }
  if (!o_open()) {
    if (text_open())
      pg_program_close_text_input();
    else
      pg_program_open_text_input();
    return;
  }
  if (!saved_first()) {
    edt_save_before_replace();  // alarm 304 with the open name
    pg_program_close_o_input();
    return;
  }
  if (entry_text()[0] == '-') {
    pg_program_close_o_input();
    return;
  }
  char name[PRG_NAME_BYTES];
  prg_name_from_input(name);
  const i32 n = prg_parse_number(name);
  if (!prg_level_below(5)) {
    pg_program_close_o_input();
    return;
  }
  if ((n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) || g_edt_buf[0][0] != 'O') {
    refuse_protected(name);
    return;
  }
  // A copy of a buffer the file did not fit would be a cut copy.
  if (edt_refuse_write()) {
    pg_program_close_o_input();
    return;
  }
  if (prg_exists(name)) {
    g_input_error = PRG_MSG_EXISTS;
    pg_program_close_o_input();
    return;
  }
  char new_flash[PRG_NAME_BYTES];
  flash_name(name, new_flash);
  const SavedHeader saved = save_header();
  g_edt_file_exists = 0;
  rewrite_header(name, true);
  // A failed save leaves no file of its own; what stands at the name (the
  // reason it may have failed) is not the copy's to delete.
  if (!edt_save_file(new_flash)) {
    restore_header(saved);
    pg_program_close_o_input();
    raise(307, ALM_CLEAR_EITHER, new_flash);
    return;
  }
  // The copy is written; the open program's own file was saved before.
  g_edt_modified = 0;
  os_delay(3);
  set_current(name);
  pg_program_close_o_input();
  prg_scan_directory();
  os_delay(10);
  open_current();
  if (g_prg_count < 1) g_prg_count = 1;
}

void prg_key_delete() {
  if (!on_program_page() || !edit_mode() || !prg_edit_allowed() || !prg_alarm_gate()) return;
  if (!o_open() || entry_text()[0] == 0) {
    if (o_open()) {
      pg_program_close_o_input();
      return;
    }
    if (text_open()) {
      char text[PRG_SEARCH_CHARS + 1];
      std::strncpy(text, entry_text(), PRG_SEARCH_CHARS);
      text[PRG_SEARCH_CHARS] = 0;
      const i32 seq_line = edt_find_seq_line(text);
      if (seq_line > 0) {
        edt_delete_to_seq_block(seq_line);
      } else {
        const i32 line = edt_find_word_end_line(text);
        const i32 col = edt_find_word_end_col(text);
        if (line >= 0)
          edt_delete_to_pos(line, col);
        else
          g_input_error = PRG_MSG_NOT_FOUND;
      }
      pg_program_close_text_input();
    } else if (g_prg_count >= 1) {
      edt_delete_at_cursor();
      g_prg_loaded = 0;
    }
    return;
  }
  if (!prg_level_below(5)) {
    pg_program_close_o_input();
    return;
  }
  switch (prg_special_input_kind()) {
    case 1:
      clear_buffer();
      pg_program_draw();
      pg_program_close_o_input();
      prg_delete_all(false);
      edt_new_empty();
      return;
    case 2:
      pg_program_close_o_input();
      return;
    case 3:
      pg_program_close_o_input();
      g_input_error = PRG_MSG_CONFIRM;
      g_prg_clear_pending = 1;
      return;
    default:
      break;
  }
  char name[PRG_NAME_BYTES];
  prg_name_from_input(name);
  const i32 n = prg_parse_number(name);
  if (n < 0) {
    pg_program_close_o_input();
    return;
  }
  if (n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) {
    refuse_protected(name);
    return;
  }
  delete_number(name, n);
}

void prg_confirm_format() {
  g_prg_clear_pending = 0;
  if (edit_mode()) {
    clear_buffer();
    mmi_clear_page();
    pg_program_draw();
    // Above level 2 the protected programs stay, as with "-999".
    prg_delete_all(prg_may_touch_o9000());
    edt_new_empty();
  }
  if (g_input_error == PRG_MSG_CONFIRM) g_input_error = 0;
}

void prg_delete_all(bool privileged) {
  if (!privileged && g_op_level >= 3) {
    delete_user_range();
  } else {
    {
      OsCritical cs;
      fs_format(FS_PART_USER);
    }
    prg_scan_directory();
  }
  os_delay(5);
  prg_select_current();
  g_prg_count = 0;
  g_edt_file_loaded = 0;
  os_delay(3);
}

void prg_key_output() {
  if (g_prg_count == 0) {
    reset_empty_editor();
  } else if (!saved_first()) {
    pg_program_close_o_input();
    raise(307, ALM_CLEAR_EITHER, g_cur_prog_name);
    return;
  }
  os_delay(2);
  prg_scan_directory();
  os_delay(2);
  if (o_open() && prg_alarm_gate()) {
    char name[PRG_NAME_BYTES];
    prg_name_from_input(name);
    const i32 n = prg_parse_number(name);
    if (n >= PRG_USER_LIMIT && !prg_level_below(3)) {
      refuse_protected(name);
      return;
    }
    const char* text = entry_text();
    if (text[0] != '-') {
      if (n >= 0 && g_prg_exists[n] != 0) {
        if (!edt_save_before_replace()) {
          pg_program_close_o_input();
          return;
        }
        set_current(name);
        open_current();
      } else if (!prg_level_below(5)) {
        pg_program_close_o_input();
        return;
      } else {
        pg_program_close_o_input();
        edt_reopen_current();
        g_prg_stale = 0;
        g_prg_loaded = 1;
        os_delay(5);
        g_input_error = PRG_MSG_NO_PROGRAM;
        return;
      }
    } else if (prg_special_input_kind() == 1) {
      os_delay(2);
      pg_program_close_o_input();
      output_all();
      return;
    } else {
      pg_program_close_o_input();
      return;
    }
  }
  pg_program_close_o_input();
  output_one();
}

void prg_key_eob() {
  if (!on_program_page() || !edit_mode() || !prg_new_allowed() || !prg_alarm_gate()) return;
  if (!o_open()) {
    if (prg_edit_allowed() && g_prg_count >= 1 && !text_open()) {
      edt_key_eob();
      g_prg_loaded = 0;
    }
    return;
  }
  char remembered[PRG_NAME_BYTES];
  std::memcpy(remembered, g_cur_prog_name, sizeof remembered);
  if (g_prg_count == 0) {
    reset_empty_editor();
  } else if (!saved_first()) {
    pg_program_close_o_input();
    raise(307, ALM_CLEAR_EITHER, g_cur_prog_name);
    return;
  }
  char name[PRG_NAME_BYTES];
  prg_name_from_input(name);
  const i32 n = prg_parse_number(name);
  if (entry_text()[0] == '-' || n < 0) {
    pg_program_close_o_input();
    return;
  }
  if (n >= PRG_USER_LIMIT && !prg_may_touch_o9000()) {
    refuse_protected(name);
    return;
  }
  pg_program_close_o_input();
  if (prg_exists(name)) {
    set_current(name);
    open_current();
    return;
  }
  if (!prg_level_below(5) || g_prog_write_switch != 1 || g_op_level >= 5) return;
  set_current(name);
  if (edt_new_program() != 0) {
    prg_scan_directory();
    g_prg_stale = 1;
    g_prg_loaded = 0;
  } else {
    // The new program is dropped; the one before comes back.
    g_edt_modified = 0;
    set_current(remembered);
    edt_reopen_current();
    raise(307, ALM_CLEAR_EITHER, g_cur_prog_name);
  }
  if (g_prg_count < 1) g_prg_count = 1;
}
