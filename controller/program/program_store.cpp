// Program store: the directory index of the user partition, the current
// program and the helpers the editor and the program pages share.
#include "controller/program/program_store.h"

#include <cstdio>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/mmi_digits.h"
#include "controller/display/mmi_helpers.h"
#include "controller/program/editor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/shared_words.h"

u32 g_cur_seq_no;
u32 g_prg_loaded;
u32 g_prg_stale;
char g_prg_file_name[PRG_NAME_BYTES];
u32 g_prg_digit_typed;

u8 g_prg_exists[PRG_NUMBERS];
u16 g_prg_numbers[PRG_NUMBERS];
i32 g_prg_count;
i32 g_prg_count_user;
i16 g_prg_dir_pages = 1;
i32 g_prg_last_number;

namespace {

constexpr char kNoProgram[] = "O----";
constexpr u32 kCommentLineMax = 99;   // bytes of the header line read for a comment

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "O" and four digits, the name of a program number.
bool is_number_name(const char* name) {
  return name[0] == 'O' && is_digit(name[1]) && is_digit(name[2]) && is_digit(name[3]) && is_digit(name[4]) &&
         name[5] == 0;
}

// The flash name of a program file, "O0123   CNC": 'O', four digits, the
// blanks of the base name and the extension.
bool is_program_file_name(const char* name) {
  return name[0] == 'O' && is_digit(name[1]) && is_digit(name[2]) && is_digit(name[3]) && is_digit(name[4]) &&
         std::strcmp(name + 5, "   CNC") == 0;
}

void set_name(char* dst, i32 number) {
  mmi_format(dst, PRG_NAME_BYTES, "O%04d", static_cast<int>(number % PRG_NUMBERS));
}

// State of prg_open_current: -1 before its first call, 0 showing the empty
// store, 1 a program was opened (or tried).
i8 s_open_state = -1;

}  // namespace

bool prg_name_valid(const char* name) {
  if (name == nullptr) return false;
  return is_number_name(name) || std::strcmp(name, kNoProgram) == 0;
}

// ---------------------------------------------------------------- index

void prg_scan_directory() {
  os_preempt_lock();
  std::memset(g_prg_exists, 0, sizeof g_prg_exists);
  for (u16& n : g_prg_numbers) n = PRG_NO_NUMBER;
  g_prg_count = 0;
  g_prg_count_user = 0;
  u32 iterator = 0;
  char name[FS_SHORT_NAME_BYTES];
  while (fs_next_file_ext(FS_PART_USER, &iterator, "CNC", name)) {
    // Only the name a program is opened, run and saved by: O0123A.CNC,
    // o0123.CNC or "O0123 (copy).CNC" would list 123 and then fail to open.
    if (!is_program_file_name(name)) continue;
    char digits[5] = {name[1], name[2], name[3], name[4], 0};
    g_prg_exists[mmi_digits_to_int(digits)] = 1;
  }
  // Counted by number, so that every counted entry of g_prg_numbers is a
  // program even where the host's names ignore case.
  for (i32 n = 0; n < PRG_NUMBERS; ++n) {
    if (g_prg_exists[n] == 0) continue;
    g_prg_numbers[g_prg_count++] = static_cast<u16>(n);
    if (n < PRG_USER_LIMIT) ++g_prg_count_user;
    g_prg_last_number = n;
  }
  g_prg_dir_pages = static_cast<i16>(g_prg_count / PRG_DIR_PAGE_PROGRAMS +
                                     (g_prg_count % PRG_DIR_PAGE_PROGRAMS != 0 ? 1 : 0));
  if (g_prg_dir_pages < 1) g_prg_dir_pages = 1;
  if (g_prg_count == 0) g_edt_file_loaded = 0;
  os_preempt_unlock();
}

void prg_select_current() {
  os_delay(3);
  prg_scan_directory();
  os_delay(3);
  // A name from the image that is no program name (a damaged or foreign
  // image) never reaches a file name: it counts as no program.
  if (is_number_name(g_cur_prog_name)) {
    const i32 n = prg_parse_number(g_cur_prog_name);
    if (g_prg_exists[n] != 0 && (n < PRG_USER_LIMIT || g_op_level <= 2)) return;
  }
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  std::strcpy(g_cur_prog_name, kNoProgram);
  for (i32 n = 0; n <= g_prg_last_number && n < PRG_NUMBERS; ++n) {
    if (g_op_level > 2 && n >= PRG_USER_LIMIT) break;
    if (g_prg_exists[n] != 0) {
      set_name(g_cur_prog_name, n);
      return;
    }
  }
}

i32 prg_parse_number(const char* name) {
  if (name == nullptr || (name[0] != 'O' && name[0] != 'o')) return -1;
  char digits[5] = {};
  i32 i = 1;
  for (; i <= 4 && is_digit(name[i]); ++i) digits[i - 1] = name[i];
  // A fifth digit position is not looked at.
  if (i <= 4 && name[i] != 0) return -1;
  return mmi_digits_to_int(digits);
}

void prg_read_comment(const char* file_name, char* comment, u32* size) {
  comment[0] = 0;
  *size = 0;
  os_preempt_lock();
  FsHandle f = fs_open(FS_PART_USER, file_name, FS_MODE_READ);
  if (f == nullptr) {
    os_preempt_unlock();
    os_delay(1);
    return;
  }
  u32 bytes = 0;
  if (fs_file_size(FS_PART_USER, file_name, &bytes) && bytes != FS_SIZE_UNKNOWN) *size = bytes;
  char line[kCommentLineMax + 1];
  fs_read_line_max(f, line, kCommentLineMax);
  fs_close_clear(&f);

  u32 stored = 0;
  u32 high = 0;       // bytes of 128 and up stored
  u32 name_chars = 0;
  bool in_comment = false;
  for (const char* p = line; *p != 0 && stored < PRG_COMMENT_MAX; ++p) {
    const char c = *p;
    if (c == '\r' || c == '\n' || c == EDT_MARK_CONT || c == ')') break;
    if (!in_comment) {
      if (c == ' ') continue;
      if (c == '(') {
        in_comment = true;
        continue;
      }
      // The program name; a further character starts the comment even
      // without '('.
      if (name_chars < 5) {
        ++name_chars;
        continue;
      }
      in_comment = true;
    }
    comment[stored++] = c;
    if (static_cast<u8>(c) >= 128) ++high;
  }
  if (stored > 0 && static_cast<u8>(comment[stored - 1]) >= 128 && high % 2 == 1) --stored;
  comment[stored] = 0;
  os_preempt_unlock();
  os_delay(1);
}

// ---------------------------------------------------------------- current program

void prg_make_file_name() {
  char name[PRG_NAME_BYTES] = {};
  // The name part only: at most the eight characters a flash name has.
  mmi_format(name, sizeof name, "%.8s", g_cur_prog_name);
  mmi_format(g_prg_file_name, sizeof g_prg_file_name, "%-8sCNC", name);
}

bool prg_exists(const char* name) {
  const i32 n = prg_parse_number(name);
  if (n < 0) return false;
  prg_scan_directory();
  return g_prg_exists[n] != 0;
}

u32 prg_select_next() {
  g_prg_digit_typed = 0;
  const i32 cur = prg_parse_number(g_cur_prog_name);
  if (cur < 0) return 0;
  const i32 limit = prg_level_below(3) ? PRG_NUMBERS : PRG_USER_LIMIT;
  bool from_zero = cur == limit - 1 || (cur >= PRG_USER_LIMIT && limit == PRG_USER_LIMIT);
  i32 n = from_zero ? 0 : cur + 1;
  for (;;) {
    if (n >= limit) {
      if (from_zero) return 0;
      n = 0;
      from_zero = true;
    }
    if (n == cur) return 0;
    if (g_prg_exists[n] != 0) break;
    ++n;
  }
  // Unsaved edits stop the step with the current program unchanged.
  if (!edt_save_before_replace()) return 0;
  set_name(g_cur_prog_name, n);
  edt_open_current();
  g_prg_stale = 0;
  g_prg_loaded = 1;
  return 1;
}

namespace {

// An automatic run that is neither held nor stopped at a block.
bool run_active() {
  return g_auto_running == 1 && g_single_block_stop == 0 && (g_feed_hold == 0 || g_block_done == 0);
}

}  // namespace

bool prg_edit_allowed() {
  if (run_active()) return false;
  if (g_prog_write_switch != 1) return false;
  const char* name = g_cur_prog_name;
  if (g_op_level > 2) {
    if (g_op_level > 4) return false;
    if (name[0] != 'O') return false;
    if (name[1] == '9' && is_digit(name[2]) && is_digit(name[3]) && is_digit(name[4])) return false;
  }
  return is_digit(name[2]);
}

bool prg_new_allowed() {
  if (run_active()) return false;
  if (g_prog_write_switch != 1) return false;
  const char* name = g_cur_prog_name;
  return g_op_level <= 4 && name[0] == 'O' && (name[1] == '-' || is_digit(name[1]));
}

void prg_save_current() {
  if (!prg_edit_allowed() || (g_prg_loaded == 1 && g_prg_stale == 0)) return;
  if (edt_save_if_modified() != 0) {
    g_prg_stale = 0;
    g_prg_loaded = 1;
  } else {
    g_alm_present = 1;
    g_alm_last_number = 304;
    alm_raise_prog(304, 0, 0, 0, ALM_CLEAR_RESET);
  }
  os_delay(5);
}

void prg_open_current() {
  if (s_open_state != -1) {
    if (g_edt_file_loaded != 0) return;
    const bool edit = g_disp_op_mode == MODE_EDIT;
    const bool auto_idle = g_disp_op_mode == MODE_AUTO && g_auto_running == 0;
    if (!edit && !auto_idle) return;
  }
  // Whatever replaces the buffer below, unsaved edits go first; while they
  // cannot be saved the buffer stays (alarm 304 once while it lasts).
  if (!edt_save_before_replace(true)) return;
  edt_quiet_open_alarm(true);
  prg_make_file_name();
  if (prg_exists(g_cur_prog_name)) {
    edt_open_current();
    g_prg_loaded = 1;
    g_prg_stale = 0;
    s_open_state = 1;
  } else if (g_prg_count > 0) {
    if (prg_select_next() == 0) {
      edt_new_empty();
      g_prg_file_name[0] = 0;
    }
    s_open_state = 1;
  } else {
    if (s_open_state != 0) {
      edt_new_empty();
      s_open_state = 0;
    } else {
      edt_show_empty_header();
    }
    g_prg_file_name[0] = 0;
  }
  edt_quiet_open_alarm(false);
}
