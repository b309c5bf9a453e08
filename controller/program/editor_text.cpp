// Editor text operations: typing in the three input modes, ending a block,
// CAN, DELETE and the deletions up to a typed word or sequence number.
//
// Every operation works on whole blocks: it copies the blocks it changes out
// of the buffer, edits the text and lays the result out again over full lines
// (put_blocks), moving the lines behind it and keeping the line-to-block map
// equal to what edt_renumber_lines computes. Nothing is allocated.
#include <cassert>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/mmi_input.h"
#include "controller/program/editor.h"
#include "controller/program/editor_internal.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/shared_words.h"

u32 g_edt_no_auto_blank;
u32 g_key_toggles[PRG_KEY_TOGGLE_WORDS];
u32 g_key_r_toggle;
u32 g_key_alt_replace;

namespace {

constexpr i32 kChars = static_cast<i32>(EDT_LINE_CHARS);
constexpr i32 kTypingLimit = EDT_BLOCK_MAX - 1;  // a block this long takes no typed character

// The text of the blocks an operation changes. A block read from a file may
// be as long as the buffer holds, so the scratch has room for all of it.
char s_text[EDT_BUFFER_LINES * EDT_LINE_CHARS + 8];
// Built pieces of an EOB (each within EDT_BLOCK_MAX).
char s_head[EDT_BLOCK_MAX + 8];
char s_tail[EDT_BLOCK_MAX + 8];

struct Piece {
  const char* text;
  i32 len;
};

// In overwrite mode the cursor stays on the character of a shared key so
// that the next press of that key can replace it; any other key steps past
// it first. Ended by every key the program page does not type, by RESET,
// by a draw of the page and by an open, so it only ever stands for the key
// just before.
struct OverwriteWait {
  bool on;
  i32 key;
  u32 line;
  u32 col;
};
OverwriteWait s_wait;

bool continues(i32 line) {
  return line >= 0 && line <= EDT_LAST_LINE_MAX && g_edt_buf[line][EDT_LINE_CHARS] == EDT_MARK_CONT;
}

i32 lines_for(i32 len) { return len / kChars + 1; }

// Copies the block on lines first..last into out; its length.
i32 read_block(i32 first, i32 last, char* out) {
  i32 n = 0;
  for (i32 line = first; line <= last; ++line) {
    const i32 k = edt_line_len(line);
    std::memcpy(out + n, g_edt_buf[line], static_cast<size_t>(k));
    n += k;
  }
  return n;
}

// Replaces lines first .. first + old_lines - 1, which hold old_blocks whole
// blocks of which the first has block index `index`, by the n_out blocks of
// out laid out from first (the texts must not lie in the buffer). The lines
// behind move with their map entries, whose indexes change by the difference
// in blocks. False, with nothing changed, when the buffer lacks the lines.
bool put_blocks(i32 first, i32 old_lines, i32 old_blocks, u32 index, const Piece* out, i32 n_out) {
  i32 new_lines = 0;
  for (i32 i = 0; i < n_out; ++i) new_lines += lines_for(out[i].len);
  const i32 last = g_edt_last_line;
  const i32 delta = new_lines - old_lines;
  if (last + delta > EDT_LAST_LINE_MAX) return false;
  const i32 tail = first + old_lines;
  const i32 tail_lines = last - tail + 1;
  if (delta != 0 && tail_lines > 0) {
    std::memmove(g_edt_buf[tail + delta], g_edt_buf[tail], static_cast<size_t>(tail_lines) * EDT_LINE_BYTES);
    std::memmove(&g_edt_line_block[tail + delta], &g_edt_line_block[tail],
                 static_cast<size_t>(tail_lines) * sizeof(u32));
  }
  for (i32 line = last + delta + 1; line <= last; ++line) {
    std::memset(g_edt_buf[line], 0, EDT_LINE_BYTES);
    g_edt_line_block[line] = 0;
  }
  i32 line = first;
  for (i32 i = 0; i < n_out; ++i) {
    const u32 block = index + static_cast<u32>(i);
    i32 done = 0;
    for (;;) {
      char* t = g_edt_buf[line];
      std::memset(t, 0, EDT_LINE_BYTES);
      const i32 k = out[i].len - done < kChars ? out[i].len - done : kChars;
      std::memcpy(t, out[i].text + done, static_cast<size_t>(k));
      g_edt_line_block[line++] = block;
      done += k;
      if (k < kChars) {
        t[k] = EDT_MARK_END;
        break;
      }
      // A block of 40, 80, ... characters ends on a line holding only CR.
      t[kChars] = EDT_MARK_CONT;
    }
  }
  g_edt_last_line = last + delta;
  const i32 block_delta = n_out - old_blocks;
  if (block_delta != 0) {
    for (i32 l = first + new_lines; l <= g_edt_last_line; ++l)
      g_edt_line_block[l] = static_cast<u32>(static_cast<i32>(g_edt_line_block[l]) + block_delta);
    g_edt_block_count = static_cast<u32>(static_cast<i32>(g_edt_block_count) + block_delta);
  }
  return true;
}

// The cursor's block as an operation finds it at its start (another task may
// move the cursor meanwhile).
struct Cursor {
  i32 line;
  i32 col;
  i32 first;   // the block's lines
  i32 last;
  i32 len;     // its length; its text is in s_text
  i32 pos;     // the cursor's offset in it, at most len
  u32 index;   // its block index
};

bool take_cursor(Cursor* c) {
  const u32 line = g_edt_cursor_line;
  const u32 col = g_edt_cursor_col;
  if (!prg_level_below(5)) return false;
  if (edt_refuse_write()) return false;
  if (g_edt_last_line < 0 || g_edt_last_line > EDT_LAST_LINE_MAX) return false;
  if (line > static_cast<u32>(g_edt_last_line)) return false;
  c->line = static_cast<i32>(line);
  c->col = col < EDT_LINE_CHARS ? static_cast<i32>(col) : kChars - 1;
  c->first = edt::block_first(c->line);
  c->last = edt::block_last(c->line);
  c->len = read_block(c->first, c->last, s_text);
  const i32 pos = kChars * (c->line - c->first) + c->col;
  c->pos = pos < c->len ? pos : c->len;
  c->index = g_edt_line_block[c->first];
  return true;
}

void place_cursor(i32 first, i32 pos) {
  const i32 line = first + pos / kChars;
  g_edt_cursor_line = static_cast<u32>(line);
  g_edt_cursor_col = static_cast<u32>(pos % kChars);
  g_edt_disp_col = g_edt_cursor_col;
  g_edt_cursor_row = static_cast<u32>(line % 10);
}

void mark_changed() {
  g_edt_modified = 1;
  if (g_auto_running != 0) g_edt_program_changed = 1;
  // Debug builds check the whole buffer after every change (the empty
  // store's display-only lines are not laid out).
  assert(g_edt_file_loaded == 0 || edt_check_layout());
}

void check_length(i32 len) { g_input_error = len >= EDT_BLOCK_MAX ? EDT_MSG_BLOCK_LIMIT : 0; }

void check_cursor_block() { check_length(edt_block_len_at(static_cast<i32>(g_edt_cursor_line))); }

void raise_304() {
  g_alm_present = 1;
  g_alm_last_number = 304;
  alm_raise_prog(304, 0, 0, 0, ALM_CLEAR_RESET);
}

// Saves through edt_save_if_modified; the program is then open and current.
void save_now() {
  if (edt_save_if_modified() != 0) {
    g_prg_stale = 0;
    g_prg_loaded = 1;
  } else {
    raise_304();
  }
}

bool is_digit(i32 c) { return c >= '0' && c <= '9'; }
bool is_letter(i32 c) { return c >= 'A' && c <= 'Z'; }

// Characters typed as they are in word mode, and that replace only one character.
bool is_plain(i32 c) { return c == '#' || c == '/' || c == '-' || c == ' '; }

// Keys with a second character: in overwrite mode the cursor waits on them
// for the next press of the same key.
bool is_shared_key(i32 key) {
  switch (key) {
    case 'H': case 'R': case '/': case 'P': case 'L': case '-': case 'F': case 'I': case 'J': case 'K':
      return true;
    default:
      return false;
  }
}

// Overwrites the character at (line, col) when it is program text.
void replace_at(i32 line, i32 col, char ch) {
  if (line < 0 || col < 0 || col >= edt_line_len(line)) return;
  g_edt_buf[line][col] = ch;
}

// A shared key's alternate replaces the previous press: the character before
// the cursor (at column 0 the previous line's last) and, for a letter in word
// mode, the blank before it.
void replace_previous(const Cursor& c, char ch, bool with_blank) {
  i32 line = c.line;
  i32 col = c.col;
  if (col == 0) {
    if (line == 0) return;
    --line;
    col = edt_line_len(line);
  }
  replace_at(line, col - 1, ch);
  if (with_blank) replace_at(line, col - 2, ' ');
}

// Typing after a change: message 2 once the block is nearly full, else the
// position on the title row.
void after_typing(i32 len) {
  if (len >= kTypingLimit) {
    g_input_error = EDT_MSG_BLOCK_LIMIT;
    return;
  }
  edt_draw_cursor_pos();
  g_edt_no_auto_blank = 0;
}

// Overwrites at offset pos of the cursor's block (the cursor's own offset or
// the one after it); false when nothing changed.
bool overwrite(const Cursor& c, i32 pos, char ch) {
  const i32 last = g_edt_last_line;
  if (c.last == last && pos >= c.len) return false;
  i32 len = c.len;
  if (pos < c.len) {
    g_edt_buf[c.first + pos / kChars][pos % kChars] = ch;
  } else {
    // On the block end: the typed character takes its place and the next block joins.
    if (c.last >= last) return false;
    const i32 next_first = c.last + 1;
    const i32 next_last = edt::block_last(next_first);
    const i32 next_len = edt_block_len_at(next_first);
    if (c.len + 1 + next_len > EDT_BLOCK_MAX) {
      g_input_error = EDT_MSG_BLOCK_LIMIT;
      return false;
    }
    s_text[c.len] = ch;
    read_block(next_first, next_last, s_text + c.len + 1);
    len = c.len + 1 + next_len;
    const Piece joined{s_text, len};
    put_blocks(c.first, next_last - c.first + 1, 2, c.index, &joined, 1);
  }
  const bool wait = is_shared_key(g_last_key);
  place_cursor(c.first, wait ? pos : pos + 1);
  s_wait = OverwriteWait{wait, g_last_key, g_edt_cursor_line, g_edt_cursor_col};
  mark_changed();
  after_typing(len);
  return true;
}

// 'N', up to four digits and blanks, then more text.
bool starts_with_seq_and_more(const char* t, i32 len) {
  i32 i = 0;
  while (i < len && t[i] == ' ') ++i;
  if (i >= len || t[i] != 'N') return false;
  ++i;
  for (i32 d = 0; d < 4 && i < len && is_digit(t[i]); ++d) ++i;
  while (i < len && t[i] == ' ') ++i;
  return i < len;
}

// 'N', at least one digit and one blank, nothing else.
bool only_seq_and_blank(const char* t, i32 len) {
  if (len < 3 || t[0] != 'N' || t[len - 1] != ' ') return false;
  for (i32 i = 1; i < len - 1; ++i)
    if (!is_digit(t[i])) return false;
  return true;
}

// The end of a deleted range in the middle of the program: length check, a
// pause for the run task, which must start again from the cursor.
void after_range_delete(bool followed) {
  check_cursor_block();
  if (followed) {
    os_delay(2);
    if (g_auto_running != 0) g_edt_program_changed = 1;
  }
  save_now();
  edt_draw_cursor_pos();
  os_delay(2);
}

}  // namespace

// ---- shared helpers

namespace edt {

i32 block_first(i32 line) {
  while (line > 0 && continues(line - 1)) --line;
  return line;
}

i32 block_last(i32 line) {
  while (line < g_edt_last_line && continues(line)) ++line;
  return line;
}

i32 end_column(i32 line) {
  if (line < 0 || line > EDT_LAST_LINE_MAX) return 0;
  i32 n = edt_block_text_len(g_edt_buf[line]);
  if (n > kChars) n = kChars;
  const bool has_cr = n > 0 && g_edt_buf[line][n - 1] == EDT_MARK_END;
  if (!has_cr && n < kChars) ++n;
  return n > 0 ? n - 1 : 0;
}

namespace {

// One character on: past column 39 of a full line to the next line.
void step(Pos* p) {
  ++p->col;
  if (p->col >= kChars && continues(p->line) && p->line < g_edt_last_line) {
    ++p->line;
    p->col = 0;
  }
}

// The character at p; false at its line's text end or past the used lines.
bool text_char(Pos p, char* out) {
  if (p.line < 0 || p.line > g_edt_last_line || p.col >= edt_line_len(p.line)) return false;
  *out = g_edt_buf[p.line][p.col];
  return true;
}

// At the block's end: the CR of a line that does not continue.
bool at_block_end(Pos p) {
  return p.line >= 0 && p.line <= g_edt_last_line && !continues(p.line) && p.col == edt_line_len(p.line) &&
         g_edt_buf[p.line][p.col] == EDT_MARK_END;
}

}  // namespace

bool match_at(const char* text, i32 n, Pos at, Pos* after) {
  Pos p = at;
  char ch;
  for (i32 i = 0; i < n; ++i) {
    if (!text_char(p, &ch) || ch != text[i]) return false;
    step(&p);
  }
  *after = p;
  return true;
}

bool find_forward(const char* text, i32 n, Pos from, bool delimited, Pos* start, Pos* after) {
  if (n <= 0) return false;
  if (from.col >= kChars) {
    ++from.line;
    from.col = 0;
  }
  if (from.line < 1 || from.line > EDT_LAST_LINE_MAX) return false;
  for (i32 line = from.line; line <= g_edt_last_line; ++line) {
    const i32 len = edt_line_len(line);
    for (i32 col = line == from.line ? from.col : 0; col < len; ++col) {
      if (g_edt_buf[line][col] != text[0]) continue;
      Pos p;
      if (!match_at(text, n, Pos{line, col}, &p)) continue;
      char ch;
      if (delimited && !(at_block_end(p) || (text_char(p, &ch) && ch == ' '))) continue;
      *start = Pos{line, col};
      *after = p;
      return true;
    }
  }
  return false;
}

}  // namespace edt

// ---- typing

void edt_overwrite_wait_end() { s_wait.on = false; }

bool edt_insert_char(i32 ch) {
  Cursor c;
  if (ch < 32 || ch > 122 || !take_cursor(&c)) return false;
  const char chr = static_cast<char>(ch);
  const u32 mode = g_edt_state;

  if (g_key_alt_replace != 0 && g_key_changed == 0 && mode != 1) {
    replace_previous(c, chr, mode == 0 && !is_plain(ch));
    mark_changed();
    edt_draw_cursor_pos();
    if (c.len >= kTypingLimit) g_input_error = EDT_MSG_BLOCK_LIMIT;
    return true;
  }
  if (mode == 1) {
    const bool waiting = s_wait.on && s_wait.line == g_edt_cursor_line && s_wait.col == g_edt_cursor_col;
    const bool same_key = waiting && g_key_changed == 0 && g_last_key == s_wait.key;
    // A refused key leaves the wait as it stood.
    return overwrite(c, waiting && !same_key && c.pos < c.len ? c.pos + 1 : c.pos, chr);
  }
  if (c.len >= kTypingLimit) {
    g_input_error = EDT_MSG_BLOCK_LIMIT;
    return false;
  }

  char ins[3];
  i32 k = 0;
  if (mode == 2 || is_digit(ch) || ch == '.' || is_plain(ch)) {
    ins[k++] = chr;
  } else if (c.col == 0 && c.line == c.first) {
    ins[k++] = chr;
  } else if (c.col > 0 && c.pos == kChars * (c.line - c.first) + c.col && s_text[c.pos - 1] == '.') {
    ins[k++] = '0';
    ins[k++] = ' ';
    ins[k++] = chr;
  } else if (g_edt_no_auto_blank != 0 && c.col == 0 && c.line == g_edt_last_line && edt_line_len(c.line) == 0) {
    ins[k++] = chr;
  } else {
    ins[k++] = ' ';
    ins[k++] = chr;
  }
  // A block never passes the editor's limit, not even by the "0 " of a number.
  if (c.len + k > EDT_BLOCK_MAX) {
    g_input_error = EDT_MSG_BLOCK_LIMIT;
    return false;
  }
  std::memmove(s_text + c.pos + k, s_text + c.pos, static_cast<size_t>(c.len - c.pos));
  std::memcpy(s_text + c.pos, ins, static_cast<size_t>(k));
  const Piece block{s_text, c.len + k};
  if (!put_blocks(c.first, c.last - c.first + 1, 1, c.index, &block, 1)) {
    g_input_error = EDT_MSG_BUFFER_FULL;
    return false;
  }
  place_cursor(c.first, c.pos + k);
  mark_changed();
  after_typing(c.len + k);
  return true;
}

// ---- EOB

void edt_key_eob() {
  Cursor c;
  if (!take_cursor(&c)) return;
  g_edt_no_auto_blank = 1;
  if (c.line == 0) return;

  const bool numbered = g_auto_seq_switch != 0;
  const bool add_zero = c.col >= 1 && c.col <= 38 && c.pos == kChars * (c.line - c.first) + c.col &&
                        s_text[c.pos - 1] == '.';
  const i32 rest = c.len - c.pos;
  const bool blank = numbered && rest > 0 && s_text[c.pos] != ' ';
  const i32 seq_len = numbered ? static_cast<i32>(EDT_SEQ_TEXT_LEN) : 0;
  i32 head_len = c.pos + (add_zero ? 1 : 0);
  const i32 tail_len = seq_len + (blank ? 1 : 0) + rest;
  if ((add_zero && head_len > EDT_BLOCK_MAX) || (numbered && tail_len > EDT_BLOCK_MAX)) {
    g_input_error = EDT_MSG_BLOCK_LIMIT;
    return;
  }
  const i32 old_lines = c.last - c.first + 1;
  const bool fits = g_edt_last_line < EDT_LAST_LINE_MAX &&
                    g_edt_last_line + lines_for(head_len) + lines_for(tail_len) - old_lines <= EDT_LAST_LINE_MAX;
  if (fits) {
    Piece head{s_text, head_len};
    if (add_zero) {
      std::memcpy(s_head, s_text, static_cast<size_t>(c.pos));
      s_head[c.pos] = '0';
      head.text = s_head;
    }
    Piece tail{s_text + c.pos, rest};
    if (numbered) {
      // The neighbours' numbers are read before the block is split.
      edt_next_seq_no(s_tail, c.line);
      i32 n = seq_len;
      if (blank) s_tail[n++] = ' ';
      std::memcpy(s_tail + n, s_text + c.pos, static_cast<size_t>(rest));
      tail = Piece{s_tail, tail_len};
      const bool at_program_end = c.line == g_edt_last_line && c.pos == c.len;
      if (!at_program_end && only_seq_and_blank(head.text, head.len)) --head.len;
    }
    head_len = head.len;
    const Piece blocks[2] = {head, tail};
    put_blocks(c.first, old_lines, 1, c.index, blocks, 2);
    place_cursor(c.first + lines_for(head_len), numbered ? seq_len + (blank ? 1 : 0) : 0);
    mark_changed();
    check_length(head_len);
  } else {
    g_input_error = EDT_MSG_BUFFER_FULL;
  }
  edt_draw_cursor_pos();
  if (!(g_prg_loaded == 1 && g_prg_stale == 0)) save_now();
}

// ---- CAN and DELETE

void edt_key_can() {
  Cursor c;
  if (!take_cursor(&c)) return;
  if (c.line == 0) {
    edt_renumber_lines();
    check_cursor_block();
    return;
  }
  bool changed = false;
  if (c.pos > 0) {
    std::memmove(s_text + c.pos - 1, s_text + c.pos, static_cast<size_t>(c.len - c.pos));
    const Piece block{s_text, c.len - 1};
    put_blocks(c.first, c.last - c.first + 1, 1, c.index, &block, 1);
    place_cursor(c.first, c.pos - 1);
    changed = true;
  } else if (c.index > 1) {
    // At a block's start: the block joins the one before it.
    const i32 prev_first = edt::block_first(c.first - 1);
    const i32 prev_len = edt_block_len_at(prev_first);
    if (prev_len + c.len > EDT_BLOCK_MAX) {
      g_input_error = EDT_MSG_BLOCK_LIMIT;
      return;
    }
    std::memmove(s_text + prev_len, s_text, static_cast<size_t>(c.len));
    read_block(prev_first, c.first - 1, s_text);
    const Piece joined{s_text, prev_len + c.len};
    put_blocks(prev_first, c.last - prev_first + 1, 2, g_edt_line_block[prev_first], &joined, 1);
    place_cursor(prev_first, prev_len);
    changed = true;
  }
  edt_renumber_lines();
  check_cursor_block();
  if (changed) mark_changed();
  edt_draw_cursor_pos();
}

void edt_delete_at_cursor() {
  Cursor c;
  if (!take_cursor(&c)) return;
  bool changed = false;
  const i32 lines = c.last - c.first + 1;
  if (c.line >= 1 && c.line == c.first && c.col == 0 && c.index >= 1 && starts_with_seq_and_more(s_text, c.len)) {
    if (g_edt_block_count <= 1) {
      const Piece empty{s_text, 0};
      put_blocks(c.first, lines, 1, c.index, &empty, 1);
      place_cursor(c.first, 0);
    } else {
      put_blocks(c.first, lines, 1, c.index, nullptr, 0);
      // The cursor stays on the line, now the next block's; after the last
      // block it goes to the start of the one before.
      const i32 line = c.first <= g_edt_last_line ? c.first : edt::block_first(g_edt_last_line);
      place_cursor(line, 0);
    }
    changed = true;
  } else if (c.pos < c.len && c.col < edt_line_len(c.line)) {
    std::memmove(s_text + c.pos, s_text + c.pos + 1, static_cast<size_t>(c.len - c.pos - 1));
    const Piece block{s_text, c.len - 1};
    put_blocks(c.first, lines, 1, c.index, &block, 1);
    place_cursor(c.first, c.pos);
    changed = true;
  } else if (c.pos == c.len && c.last < g_edt_last_line) {
    // On the block end: the next block joins this one.
    const i32 next_first = c.last + 1;
    const i32 next_last = edt::block_last(next_first);
    const i32 next_len = edt_block_len_at(next_first);
    if (c.len + next_len > EDT_BLOCK_MAX) {
      g_input_error = EDT_MSG_BLOCK_LIMIT;
      return;
    }
    read_block(next_first, next_last, s_text + c.len);
    const Piece joined{s_text, c.len + next_len};
    put_blocks(c.first, next_last - c.first + 1, 2, c.index, &joined, 1);
    place_cursor(c.first, c.pos);
    changed = true;
  }
  edt_renumber_lines();
  check_cursor_block();
  if (changed) mark_changed();
  edt_draw_cursor_pos();
}

// ---- range deletions

i32 edt_find_seq_line(const char* text) {
  if (text == nullptr || text[0] != 'N') return 0;
  const i32 n = static_cast<i32>(strnlen(text, EDT_LINE_CHARS));
  if (n < 2) return 0;
  for (i32 i = 1; i < n; ++i)
    if (!is_digit(text[i])) return 0;
  const edt::Pos from{static_cast<i32>(g_edt_cursor_line), static_cast<i32>(g_edt_cursor_col) + 1};
  edt::Pos start, after;
  if (!edt::find_forward(text, n, from, false, &start, &after)) return 0;
  return start.line;
}

void edt_delete_to_seq_block(i32 line) {
  Cursor c;
  if (!take_cursor(&c)) return;
  if (line < 1 || line > g_edt_last_line) return;
  const i32 end = edt::block_last(line) + 1;
  if (end <= c.line) return;
  Piece cut{s_text, c.pos};
  bool followed = false;
  if (end <= g_edt_last_line) {
    // The cut block takes over the block behind the deleted range.
    const i32 next_len = edt_block_len_at(end);
    if (c.pos + next_len > EDT_BLOCK_MAX) {
      g_input_error = EDT_MSG_BLOCK_LIMIT;
      return;
    }
    const i32 next_last = edt::block_last(end);
    read_block(end, next_last, s_text + c.pos);
    cut.len = c.pos + next_len;
    const i32 blocks = static_cast<i32>(g_edt_line_block[end] - c.index) + 1;
    put_blocks(c.first, next_last - c.first + 1, blocks, c.index, &cut, 1);
    followed = true;
  } else {
    const i32 blocks = static_cast<i32>(g_edt_block_count - c.index) + 1;
    put_blocks(c.first, g_edt_last_line - c.first + 1, blocks, c.index, &cut, 1);
  }
  place_cursor(c.first, c.pos);
  mark_changed();
  after_range_delete(followed);
}

namespace {

// The end of the next occurrence of a delete target after the cursor.
bool word_end(const char* text, edt::Pos* end) {
  if (text == nullptr) return false;
  const i32 n = static_cast<i32>(strnlen(text, EDT_LINE_CHARS));
  if (n == 0) return false;
  const edt::Pos from{static_cast<i32>(g_edt_cursor_line), static_cast<i32>(g_edt_cursor_col) + 1};
  edt::Pos start, after;
  const char c0 = text[0];
  if (n == 1 && is_letter(c0)) {
    if (!edt::find_forward(text, 1, from, false, &start, &after)) return false;
    // The word runs to the next blank or the block's end.
    edt::Pos p = after;
    while (p.line <= g_edt_last_line && p.col < edt_line_len(p.line) && g_edt_buf[p.line][p.col] != ' ') {
      ++p.col;
      if (p.col >= kChars && continues(p.line) && p.line < g_edt_last_line) {
        ++p.line;
        p.col = 0;
      }
    }
    *end = p;
    return true;
  }
  const bool single = n == 1 && (is_digit(c0) || c0 == '-' || c0 == '.' || c0 == '/' || c0 == '#');
  if (!edt::find_forward(text, n, from, !single, &start, &after)) return false;
  *end = after;
  return true;
}

}  // namespace

i32 edt_find_word_end_line(const char* text) {
  edt::Pos end;
  return word_end(text, &end) ? end.line : -1;
}

i32 edt_find_word_end_col(const char* text) {
  edt::Pos end;
  return word_end(text, &end) ? end.col : 0;
}

void edt_delete_to_pos(i32 line, i32 col) {
  Cursor c;
  if (!take_cursor(&c)) return;
  if (line < c.line || line > g_edt_last_line || col < 0) return;
  if (line == c.line && col <= c.col) return;
  const i32 end_first = edt::block_first(line);
  const i32 end_last = edt::block_last(line);
  const i32 end_len = edt_block_len_at(line);
  i32 end_pos = kChars * (line - end_first) + col;
  if (end_pos > end_len) end_pos = end_len;
  if (end_first == c.first) {
    std::memmove(s_text + c.pos, s_text + end_pos, static_cast<size_t>(c.len - end_pos));
    const Piece block{s_text, c.len - (end_pos - c.pos)};
    put_blocks(c.first, c.last - c.first + 1, 1, c.index, &block, 1);
  } else {
    // The rest of the end block continues the cursor's block.
    const i32 joined = c.pos + end_len - end_pos;
    if (joined > EDT_BLOCK_MAX) {
      g_input_error = EDT_MSG_BLOCK_LIMIT;
      return;
    }
    read_block(end_first, end_last, s_text + c.pos);
    std::memmove(s_text + c.pos, s_text + c.pos + end_pos, static_cast<size_t>(end_len - end_pos));
    const Piece block{s_text, joined};
    const i32 blocks = static_cast<i32>(g_edt_line_block[end_first] - c.index) + 1;
    put_blocks(c.first, end_last - c.first + 1, blocks, c.index, &block, 1);
  }
  place_cursor(c.first, c.pos);
  mark_changed();
  after_range_delete(true);
}
