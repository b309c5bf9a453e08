// Edit buffer: the current program as 40-character display lines with their
// line-to-block map, read from and written to its program file.
#include "controller/program/editor.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/motion/exec_words.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

char g_edt_buf[EDT_BUFFER_LINES][EDT_LINE_BYTES];
u32 g_edt_block_count;

u32 g_edt_state;
u32 g_edt_modified;
u32 g_edt_file_exists;
u32 g_edt_file_loaded;
i32 g_edt_last_seq;
char g_edt_reload_name[12];
u8 g_edt_reload_request;

namespace {

constexpr i16 kMessageTooLong = 8;     // bottom-row message: program too long for the buffer
constexpr i16 kMessageNoProgram = 10;  // bottom-row message: no program
constexpr u32 kIoChunk = 16384;        // bytes read or written per file call
constexpr i32 kWordSeqIncrement = 27;  // word parameter: sequence-number increment

// While set, a failed open raises 303 only when it is not active.
bool s_quiet_open;
// A buffer that does not hold its whole program file: nothing edits it or
// saves it, so the file is never replaced by what the buffer lacks.
enum class Hold : u8 {
  kNone,
  kPartial,  // only the start of the file: it did not fit
  kUnread,   // the file could not be read: the buffer holds none of it
};
Hold s_hold = Hold::kNone;
// The flash name that could not be read, for the refusal's alarm.
char s_unread_file[PRG_NAME_BYTES];
// The flash name the buffer was read from, created under or last saved to. A
// save before the buffer is replaced goes only there: by then g_prg_file_name
// may already name the program that replaces it (a reset back to the main
// program sets it before the editor reloads).
char s_open_file[PRG_NAME_BYTES];

void raise_alarm(u32 number, const char* text, bool once) {
  if (once && alm_find_cnc(number) != nullptr) return;
  g_alm_present = 1;
  g_alm_last_number = static_cast<u16>(number);
  alm_raise(number, 0, 0, 0, ALM_CLEAR_RESET, text);
}

// "O0123" -> "O0123   CNC".
void flash_name_of(const char* name, char out[PRG_NAME_BYTES]) {
  mmi_format(out, PRG_NAME_BYTES, "%-8.8sCNC", name);
}

bool continues(i32 line) { return g_edt_buf[line][EDT_LINE_CHARS] == EDT_MARK_CONT; }

void clear_line(i32 line) { std::memset(g_edt_buf[line], 0, EDT_LINE_BYTES); }

void clear_buffer() {
  std::memset(g_edt_buf, 0, sizeof g_edt_buf);
  std::memset(g_edt_line_block, 0, sizeof g_edt_line_block);
}

// "N" and four digits; a longer text keeps its first five characters.
void format_seq(char* out, i32 value) {
  char text[16];
  const int n = mmi_format(text, sizeof text, "N%ld", static_cast<long>(value));
  if (n >= static_cast<int>(EDT_SEQ_TEXT_LEN)) {
    std::memcpy(out, text, EDT_SEQ_TEXT_LEN);
  } else {
    out[0] = 'N';
    const int digits = n - 1;
    const int zeros = static_cast<int>(EDT_SEQ_TEXT_LEN) - 1 - digits;
    std::memset(out + 1, '0', static_cast<size_t>(zeros));
    std::memcpy(out + 1 + zeros, text + 1, static_cast<size_t>(digits));
  }
  out[EDT_SEQ_TEXT_LEN] = 0;
}

// Once: a negative number gets 10000 added, one of 10000 and more 10000 taken off.
i32 wrap_seq(i32 n) {
  if (n < 0) return n + 10000;
  if (n >= 10000) return n - 10000;
  return n;
}

// The name of the program the buffer holds, for alarm texts.
void open_name(char out[PRG_NAME_BYTES]) {
  if (s_open_file[0] == 0) {
    std::memcpy(out, g_cur_prog_name, PRG_NAME_BYTES);
    out[PRG_NAME_BYTES - 1] = 0;
    return;
  }
  u32 n = 0;
  while (n < 8 && s_open_file[n] != ' ' && s_open_file[n] != 0) {
    out[n] = s_open_file[n];
    ++n;
  }
  out[n] = 0;
}

// ---- reading

// Lays file bytes out as buffer lines. A block ends at CR LF, a lone LF or a
// lone CR; the next block's line is opened only when something arrives for
// it, so a final line end leaves no empty block behind.
struct Loader {
  i32 line;          // line being written
  u32 col;           // next column on it
  u32 index;         // block index of the line
  bool between;      // the line is closed; the next block has not begun
  bool overflow;     // the buffer is full: what follows is not read

  // The next line of the buffer for the current block; false when there is none.
  bool next_line() {
    if (line >= EDT_LAST_LINE_MAX) {
      overflow = true;
      return false;
    }
    ++line;
    clear_line(line);
    g_edt_line_block[line] = index;
    col = 0;
    return true;
  }
  bool begin_block() {
    if (!between) return true;
    ++index;
    if (!next_line()) return false;
    between = false;
    return true;
  }
  void put(char c) {
    if (!begin_block()) return;
    if (col == EDT_LINE_CHARS) {
      g_edt_buf[line][EDT_LINE_CHARS] = EDT_MARK_CONT;
      if (!next_line()) return;
    }
    g_edt_buf[line][col++] = c;
  }
  void end_block() {
    if (!begin_block()) return;
    if (col == EDT_LINE_CHARS) {
      g_edt_buf[line][EDT_LINE_CHARS] = EDT_MARK_CONT;
      if (!next_line()) return;
    }
    g_edt_buf[line][col] = EDT_MARK_END;
    between = true;
  }
  // Closes the open line; on the buffer's last line a full one gives up its
  // last character, as a CR never stands at column 40.
  void finish() {
    if (!between && !overflow) end_block();
    if (!between) {
      if (col >= EDT_LINE_CHARS) col = EDT_LINE_CHARS - 1;
      std::memset(g_edt_buf[line] + col, 0, EDT_LINE_BYTES - col);
      g_edt_buf[line][col] = EDT_MARK_END;
      between = true;
    }
  }
};

}  // namespace

void edt_quiet_open_alarm(bool on) { s_quiet_open = on; }

u32 edt_load_file(const char* name) {
  s_hold = Hold::kNone;
  char flash[PRG_NAME_BYTES];
  flash_name_of(name, flash);
  os_preempt_lock();
  FsHandle f = fs_open(FS_PART_USER, flash, FS_MODE_READ);
  if (f == nullptr) {
    s_hold = Hold::kUnread;
    std::memcpy(s_unread_file, flash, PRG_NAME_BYTES);
    raise_alarm(303, flash, s_quiet_open);
    os_preempt_unlock();
    return 0;
  }
  i32 first = g_edt_last_line;
  if (first < 0 || first > EDT_LAST_LINE_MAX) first = 0;
  Loader ld{first, 0, g_edt_line_block[first], false, false};
  clear_line(first);
  static u8 chunk[kIoChunk];
  bool cr = false;
  u32 n;
  while (!ld.overflow && (n = fs_read(f, chunk, kIoChunk)) > 0) {
    for (u32 i = 0; i < n && !ld.overflow; ++i) {
      const u8 c = chunk[i];
      // NUL and the continuation marker are no program text.
      if (c == 0 || c == static_cast<u8>(EDT_MARK_CONT)) continue;
      if (cr) {
        cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        cr = true;
        ld.end_block();
      } else if (c == '\n') {
        ld.end_block();
      } else {
        ld.put(static_cast<char>(c));
      }
    }
  }
  ld.finish();
  if (ld.overflow) {
    s_hold = Hold::kPartial;
    g_input_error = kMessageTooLong;
  }
  g_edt_last_line = ld.line;
  g_edt_block_count = g_edt_line_block[ld.line];
  assert(edt_check_layout());
  const u32 result = fs_close_clear(&f) ? 1 : 0;
  os_preempt_unlock();
  os_delay(3);
  if (result != 0) g_edt_file_loaded = 1;
  return result;
}

// ---- writing

namespace {

// The text of a line as the file has it: its characters, CR LF for its CR.
u32 line_bytes(i32 line, char* out) {
  u32 n = 0;
  for (u32 c = 0; c < EDT_LINE_BYTES; ++c) {
    const char ch = g_edt_buf[line][c];
    if (ch == EDT_MARK_END) {
      out[n++] = '\r';
      out[n++] = '\n';
      break;
    }
    if (ch == EDT_MARK_CONT || ch == 0) break;
    out[n++] = ch;
  }
  return n;
}

}  // namespace

bool edt_write_line(std::FILE* file, i32 line) {
  if (line < 0 || line > EDT_LAST_LINE_MAX) return false;
  char out[EDT_LINE_BYTES + 2];
  return fs_write(file, out, line_bytes(line, out));
}

bool edt_buffer_partial() { return s_hold == Hold::kPartial; }

bool edt_refuse_write() {
  switch (s_hold) {
    case Hold::kNone: return false;
    case Hold::kPartial: g_input_error = kMessageTooLong; return true;
    case Hold::kUnread: raise_alarm(303, s_unread_file, true); return true;
  }
  return true;
}

bool edt_save_file(const char* flash_name) {
  // A program cut to the buffer, or one never read into it, is never
  // written: the file keeps what the buffer lacks.
  if (edt_refuse_write()) return false;
  os_preempt_lock();
  FsReplace r;
  if (!fs_replace_open(&r, FS_PART_USER, flash_name)) {
    raise_alarm(303, flash_name, false);
    os_preempt_unlock();
    os_delay(3);
    return false;
  }
  // Lines go out in chunks; a failed write stops the save and the old file
  // (or none) stays.
  static char chunk[kIoChunk];
  u32 used = 0;
  bool ok = true;
  const i32 last = g_edt_last_line < EDT_LAST_LINE_MAX ? g_edt_last_line : EDT_LAST_LINE_MAX;
  for (i32 line = 0; line <= last && ok; ++line) {
    if (used + EDT_LINE_BYTES + 2 > kIoChunk) {
      ok = fs_write(r.file, chunk, used);
      used = 0;
    }
    used += line_bytes(line, chunk + used);
  }
  if (ok && used > 0) ok = fs_write(r.file, chunk, used);
  if (ok) {
    // A program being created never takes the place of what stands at its
    // name, whatever the directory index said.
    ok = g_edt_file_exists == 0 ? fs_replace_commit_new(&r) : fs_replace_commit(&r);
  } else {
    fs_replace_abort(&r);
  }
  os_preempt_unlock();
  os_delay(3);
  return ok;
}

u32 edt_save_if_modified() {
  if (g_edt_modified == 0 || g_prog_write_switch != 1) return 1;
  if (!edt_save_file(g_prg_file_name)) return 0;
  g_edt_file_exists = 1;
  g_edt_modified = 0;
  std::memcpy(s_open_file, g_prg_file_name, PRG_NAME_BYTES);
  s_open_file[PRG_NAME_BYTES - 1] = 0;
  return 1;
}

bool edt_try_save_open() {
  if (g_edt_modified != 1) return true;
  if (g_prog_write_switch == 1 && std::strncmp(g_prg_file_name, s_open_file, PRG_NAME_BYTES) == 0)
    edt_save_if_modified();
  if (g_edt_modified == 0) {
    g_prg_loaded = 1;
    g_prg_stale = 0;
    return true;
  }
  return false;
}

bool edt_save_before_replace(bool once) {
  if (edt_try_save_open()) return true;
  char name[PRG_NAME_BYTES];
  open_name(name);
  raise_alarm(304, name, once);
  return false;
}

// ---- opening

namespace {

void open_program(bool fresh) {
  // The program open already, opened again with nothing edited, is no
  // change to a run: a held run stays held.
  const bool edited = g_edt_modified != 0;
  char was_open[PRG_NAME_BYTES];
  std::memcpy(was_open, s_open_file, PRG_NAME_BYTES);
  // A reload by the run task goes ahead after the alarm; the operator's
  // commands have stopped before they got here.
  edt_save_before_replace(s_quiet_open);
  g_edt_last_line = 0;
  g_edt_last_seq = 0;
  clear_buffer();
  edt_cursor_home();
  edt_overwrite_wait_end();
  if (fresh && g_disp_op_mode == MODE_AUTO && g_auto_running == 0) g_exec_line = 1;
  g_edt_file_exists = 1;
  g_edt_block_count = 0;
  g_edt_modified = 0;
  const bool read = edt_load_file(g_cur_prog_name) != 0;
  prg_make_file_name();
  if (fresh && (edited || std::strncmp(was_open, g_prg_file_name, PRG_NAME_BYTES) != 0)) g_edt_program_changed = 1;
  std::memcpy(s_open_file, g_prg_file_name, PRG_NAME_BYTES);
  if (!read && s_hold == Hold::kUnread) {
    // The empty buffer stands for no file: nothing it holds may go over the
    // program that could not be read.
    g_edt_file_exists = 0;
    s_open_file[0] = 0;
  }
  if (g_disp_op_mode == MODE_AUTO || g_auto_running != 0) {
    const u32 block = g_exec_line < 0xFFFF ? g_exec_line : 0xFFFF;
    g_edt_cursor_line = edt_line_of_block(static_cast<u16>(block));
    g_edt_anchor_line = g_edt_cursor_line;
  }
}

}  // namespace

void edt_open_current() { open_program(true); }

void edt_reopen_current() { open_program(false); }

bool edt_take_reload() {
  char name[PRG_NAME_BYTES];
  bool requested = false;
  {
    OsCritical cs;
    requested = g_edt_reload_request != 0;
    g_edt_reload_request = 0;
    std::memcpy(name, g_edt_reload_name, sizeof name);
  }
  if (!requested) return false;
  name[PRG_NAME_BYTES - 1] = 0;
  // Only a program name ever becomes a file name.
  if (!prg_name_valid(name)) std::strcpy(name, "O----");
  {
    OsCritical cs;
    std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
    std::strcpy(g_cur_prog_name, name);
  }
  edt_reopen_current();
  return true;
}

u32 edt_new_program() {
  if (!edt_save_before_replace()) return 0;
  s_hold = Hold::kNone;
  g_edt_file_exists = 0;
  g_edt_last_seq = 0;
  clear_buffer();
  char name[PRG_NAME_BYTES];
  std::memcpy(name, g_cur_prog_name, PRG_NAME_BYTES);
  name[PRG_NAME_BYTES - 1] = 0;
  const int len = mmi_format(g_edt_buf[0], EDT_LINE_CHARS, "%s (%s)", name, name);
  g_edt_buf[0][len < static_cast<int>(EDT_LINE_CHARS) ? len : EDT_LINE_CHARS - 1] = EDT_MARK_END;
  g_prg_loaded = 0;
  prg_make_file_name();
  edt_cursor_home();
  edt_overwrite_wait_end();
  g_edt_last_line = 1;
  g_edt_block_count = 1;
  g_edt_line_block[0] = 0;
  g_edt_line_block[1] = 1;
  if (g_auto_seq_switch != 0) {
    format_seq(g_edt_buf[1], wrap_seq(g_word_params[kWordSeqIncrement]));
    g_edt_buf[1][EDT_SEQ_TEXT_LEN] = EDT_MARK_END;
    g_edt_cursor_col = EDT_SEQ_TEXT_LEN;
  } else {
    g_edt_buf[1][0] = EDT_MARK_END;
    g_edt_cursor_col = 0;
  }
  g_edt_disp_col = g_edt_cursor_col;
  g_edt_modified = 1;
  std::memcpy(s_open_file, g_prg_file_name, PRG_NAME_BYTES);
  if (edt_save_if_modified() == 0) return 0;
  // Another program is current: a held run ends as for a selection.
  g_edt_program_changed = 1;
  pg_program_draw_header();
  return 1;
}

void edt_show_empty_header() {
  clear_line(0);
  clear_line(1);
  std::strcpy(g_edt_buf[0], "O----\r\n");
  g_edt_buf[1][0] = ';';
}

void edt_new_empty() {
  s_hold = Hold::kNone;
  edt_cursor_home();
  edt_overwrite_wait_end();
  g_edt_last_line = 1;
  g_edt_block_count = 1;
  std::memset(g_edt_line_block, 0, sizeof g_edt_line_block);
  g_edt_line_block[1] = 1;
  g_edt_modified = 0;
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  std::strcpy(g_cur_prog_name, "O----");
  g_cur_seq_no = 0;
  g_edt_file_loaded = 0;
  edt_show_empty_header();
  s_open_file[0] = 0;
  g_input_error = kMessageNoProgram;
  // No program is current any more: a held run does not go on with the one
  // that was.
  g_edt_program_changed = 1;
}

// ---- map maintenance

namespace {

// Lines k to the last move down by one, text and map; line k is left empty.
void move_down(i32 k) {
  const i32 last = g_edt_last_line;
  if (k <= last) {
    std::memmove(g_edt_buf[k + 1], g_edt_buf[k], static_cast<size_t>(last - k + 1) * EDT_LINE_BYTES);
    std::memmove(&g_edt_line_block[k + 1], &g_edt_line_block[k], static_cast<size_t>(last - k + 1) * sizeof(u32));
  }
  clear_line(k);
  g_edt_last_line = last + 1;
}

// Lines after k move up by one onto k; the line freed at the end is cleared.
void move_up(i32 k) {
  const i32 last = g_edt_last_line;
  if (k < last) {
    std::memmove(g_edt_buf[k], g_edt_buf[k + 1], static_cast<size_t>(last - k) * EDT_LINE_BYTES);
    std::memmove(&g_edt_line_block[k], &g_edt_line_block[k + 1], static_cast<size_t>(last - k) * sizeof(u32));
  }
  clear_line(last);
  g_edt_line_block[last] = 0;
  g_edt_last_line = last - 1;
}

bool insert_allowed(i32 k) {
  return g_edt_last_line >= 0 && g_edt_last_line < EDT_LAST_LINE_MAX && k >= 1 && k <= g_edt_last_line + 1;
}

bool remove_allowed(i32 k) { return k >= 1 && k <= g_edt_last_line && g_edt_last_line <= EDT_LAST_LINE_MAX; }

}  // namespace

bool edt_map_insert_block(i32 k) {
  if (!insert_allowed(k)) return false;
  // The new block takes the index of the block it pushes down (or follows
  // the last one); everything after it counts one further.
  const bool at_end = k > g_edt_last_line;
  const u32 index = at_end ? g_edt_line_block[k - 1] + 1 : g_edt_line_block[k];
  move_down(k);
  g_edt_buf[k][0] = EDT_MARK_END;
  g_edt_line_block[k] = index;
  for (i32 j = k + 1; j <= g_edt_last_line; ++j) ++g_edt_line_block[j];
  ++g_edt_block_count;
  return true;
}

bool edt_map_insert_continuation(i32 k) {
  if (!insert_allowed(k)) return false;
  move_down(k);
  g_edt_buf[k][0] = EDT_MARK_END;
  g_edt_line_block[k] = g_edt_line_block[k - 1];
  return true;
}

bool edt_map_remove_block(i32 k) {
  if (!remove_allowed(k)) return false;
  move_up(k);
  for (i32 j = k; j <= g_edt_last_line; ++j) --g_edt_line_block[j];
  if (g_edt_block_count > 0) --g_edt_block_count;
  return true;
}

bool edt_map_remove_continuation(i32 k) {
  if (!remove_allowed(k)) return false;
  move_up(k);
  return true;
}

bool edt_map_join(i32 k) {
  if (!remove_allowed(k)) return false;
  move_up(k);
  for (i32 j = k; j <= g_edt_last_line; ++j) --g_edt_line_block[j];
  return true;
}

void edt_map_shift(i32 k, i32 delta) {
  if (k < 0) k = 0;
  for (i32 j = k; j <= g_edt_last_line && j <= EDT_LAST_LINE_MAX; ++j)
    g_edt_line_block[j] = static_cast<u32>(static_cast<i32>(g_edt_line_block[j]) + delta);
}

// The header's further lines keep index 0, as the loader gives them.
void edt_renumber_lines() {
  u32 index = 0;
  const i32 last = g_edt_last_line < EDT_LAST_LINE_MAX ? g_edt_last_line : EDT_LAST_LINE_MAX;
  for (i32 line = 0; line <= last; ++line) {
    g_edt_line_block[line] = index;
    if (!continues(line)) ++index;
  }
  g_edt_block_count = last >= 0 ? g_edt_line_block[last] : 0;
}

bool edt_check_layout() {
  const i32 last = g_edt_last_line;
  if (last < 0 || last > EDT_LAST_LINE_MAX) return false;
  u32 index = 0;
  for (i32 line = 0; line <= last; ++line) {
    const char* t = g_edt_buf[line];
    u32 marker = 0;
    while (marker < EDT_LINE_CHARS + 1 && t[marker] != EDT_MARK_END && t[marker] != EDT_MARK_CONT) {
      if (t[marker] == 0) return false;
      ++marker;
    }
    if (marker > EDT_LINE_CHARS) return false;
    if (t[marker] == EDT_MARK_CONT && (marker != EDT_LINE_CHARS || line == last)) return false;
    if (t[marker] == EDT_MARK_END && marker == EDT_LINE_CHARS) return false;
    for (u32 c = marker + 1; c < EDT_LINE_BYTES; ++c)
      if (t[c] != 0) return false;
    if (g_edt_line_block[line] != index) return false;
    if (!continues(line)) ++index;
  }
  if (g_edt_block_count != g_edt_line_block[last]) return false;
  // The unused map stays zero. Compared a block at a time: a loop over the
  // 70,000 entries would outweigh the rest of every load of a debug build.
  static const u32 kZeros[1024] = {};
  for (i32 line = last + 1; line <= EDT_LAST_LINE_MAX; line += 1024) {
    const i32 n = EDT_LAST_LINE_MAX + 1 - line < 1024 ? EDT_LAST_LINE_MAX + 1 - line : 1024;
    if (std::memcmp(&g_edt_line_block[line], kZeros, static_cast<size_t>(n) * sizeof(u32)) != 0) return false;
  }
  return true;
}

// ---- sequence numbers

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The N word that begins a line (blanks and '/' before it), at most four
// digits; 0 when the line does not begin so.
i32 leading_seq(i32 line) {
  const char* t = g_edt_buf[line];
  u32 i = 0;
  while (i < EDT_LINE_CHARS && (t[i] == ' ' || t[i] == '/')) ++i;
  if (i >= EDT_LINE_CHARS || t[i] != 'N') return 0;
  ++i;
  i32 value = 0;
  for (u32 d = 0; d < 4 && i < EDT_LINE_BYTES && is_digit(t[i]); ++d, ++i) value = value * 10 + (t[i] - '0');
  return value;
}

}  // namespace

i32 edt_next_seq_no(char* out, i32 line) {
  const i32 inc = g_word_params[kWordSeqIncrement];
  i32 number = g_edt_last_seq;
  if (line >= 1 && line <= g_edt_last_line && g_edt_last_line <= EDT_LAST_LINE_MAX) {
    i32 end = line;
    while (end < g_edt_last_line && continues(end)) ++end;
    const i32 next = end + 1 <= g_edt_last_line ? leading_seq(end + 1) : 0;
    // The nearest N before the cursor, back to line 1.
    i32 prev = 0;
    i32 col = static_cast<i32>(g_edt_cursor_col < EDT_LINE_BYTES ? g_edt_cursor_col : EDT_LINE_BYTES) - 1;
    for (i32 l = line; l >= 1; --l, col = EDT_LINE_CHARS - 1) {
      bool found = false;
      for (i32 c = col; c >= 0; --c) {
        if (g_edt_buf[l][c] == 'N') {
          found = true;
          break;
        }
      }
      if (found) {
        prev = leading_seq(l);
        break;
      }
    }
    const i32 candidate = prev + inc;
    const i32 mid = (prev + next) / 2;
    number = candidate;
    if (inc >= 0) {
      if (prev != 0 && next != 0 && next > prev && candidate > mid && mid > prev) number = mid;
    } else {
      if (prev != 0 && next != 0 && next < prev && candidate < mid && mid < prev) number = mid;
    }
  }
  number = wrap_seq(number);
  g_edt_last_seq = number;
  format_seq(out, number);
  return static_cast<i32>(EDT_SEQ_TEXT_LEN);
}

void edt_read_seq_no(u32 line) {
  // The cursor line may come from another task: only used lines are read.
  if (line < 1 || static_cast<i32>(line) > g_edt_last_line || line >= EDT_BUFFER_LINES) return;
  const char* t = g_edt_buf[line];
  u32 i = 0;
  for (; i < EDT_LINE_BYTES; ++i) {
    const u8 c = static_cast<u8>(t[i]);
    if (c == 'N') break;
    if (c == static_cast<u8>(EDT_MARK_CONT) || c == '\r' || c == ' ' || c == '/' || c == '%' || c == ';') continue;
    if (c >= 32 && c <= 93) continue;
    return;
  }
  if (i >= EDT_LINE_BYTES) return;
  ++i;
  u32 value = 0;
  for (u32 d = 0; d < 8 && i < EDT_LINE_BYTES && is_digit(t[i]); ++d, ++i) value = value * 10 + static_cast<u32>(t[i] - '0');
  const char after = i < EDT_LINE_BYTES ? t[i] : 0;
  if (after != ' ' && after != EDT_MARK_CONT && after != '\r' && after != 0 && after != '%' && after != ';') return;
  if (value >= 1 && value <= 9999) g_cur_seq_no = value;
}

// ---- accessors

i32 edt_text_len(const char* text) {
  i32 n = 0;
  while (n < 90 && text[n] != EDT_MARK_CONT && text[n] != '\r' && text[n] != 0) ++n;
  return n;
}

i32 edt_block_text_len(const char* text) {
  i32 n = 0;
  while (n < 100 && text[n] != EDT_MARK_CONT && text[n] != 0) {
    const char c = text[n++];
    if (c == '\r' || c == '\n') break;
  }
  return n;
}

i32 edt_line_len(i32 line) {
  if (line < 0) return static_cast<i32>(EDT_LINE_BYTES);
  if (line > EDT_LAST_LINE_MAX) return 0;
  i32 n = 0;
  const char* t = g_edt_buf[line];
  while (n < static_cast<i32>(EDT_LINE_BYTES) && t[n] != EDT_MARK_END && t[n] != EDT_MARK_CONT && t[n] != 0) ++n;
  return n < static_cast<i32>(EDT_LINE_CHARS) ? n : static_cast<i32>(EDT_LINE_CHARS);
}

void edt_copy_bytes(char* dst, const char* src, i32 n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

i32 edt_block_len_at(i32 line) {
  if (line < 0 || line > g_edt_last_line || line > EDT_LAST_LINE_MAX) return 0;
  i32 start = line;
  while (start > 0 && continues(start - 1)) --start;
  i32 end = line;
  while (end < g_edt_last_line && continues(end)) ++end;
  return static_cast<i32>(EDT_LINE_CHARS) * (end - start) + edt_line_len(end);
}
