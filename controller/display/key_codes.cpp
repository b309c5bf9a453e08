// The key tables: the matrix position of every key code and back.
#include "controller/display/key_codes.h"

#include <cctype>

// Builds two lookup tables from g_keypad_keys, key code to matrix position and back, and answers
// name, code and chord queries by linear search. kbd_init_key_table must run before the keyboard
// task scans, because the zero-initialised g_keycode_pos would place every code at {0, 0}. The
// searches read the constant lists directly and work without it.
std::atomic<u8> g_key_matrix[KBD_ROWS];
std::atomic<u32> g_kbd_passes;
std::atomic<u32> g_kbd_event_waiting;
KeyPos g_keycode_pos[256];
u32 g_matrix_keycode[KBD_ROWS + 1][KBD_COLS + 1];

void kbd_init_key_table() {
  for (u32 code = 0; code < 256; ++code) {
    // Row 16 lies past the end of g_key_matrix, so this position must not be used to index the
    // matrix.
    KeyPos want = {KBD_NO_ROW, KBD_NO_COL};
    if (const KeypadKey* k = kbd_keypad_key_by_code(code)) want = k->pos;
    KeyPos& entry = g_keycode_pos[code];
    if (entry.row != want.row || entry.col != want.col) entry = want;
  }
  for (u32 row = 0; row <= KBD_ROWS; ++row) {
    for (u32 col = 0; col <= KBD_COLS; ++col) {
      u32 want = KBD_NO_KEY;
      for (const KeypadKey& k : g_keypad_keys) {
        if (k.pos.row == row && k.pos.col == col) want = k.code;
      }
      if (g_matrix_keycode[row][col] != want) g_matrix_keycode[row][col] = want;
    }
  }
}

const KeypadKey* kbd_keypad_key_by_code(u32 code) {
  for (const KeypadKey& k : g_keypad_keys) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

const KeypadKey* kbd_keypad_key_by_name(const char* name) {
  if (name == nullptr) return nullptr;
  auto same = [](const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
      if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == 0 && *b == 0;
  };
  const char* bare = name;
  // The tests stop at the first mismatch, so a short name is not read past its terminator. "KEY_X"
  // becomes "X".
  if (std::toupper(static_cast<unsigned char>(name[0])) == 'K' &&
      std::toupper(static_cast<unsigned char>(name[1])) == 'E' &&
      std::toupper(static_cast<unsigned char>(name[2])) == 'Y' && name[3] == '_' && name[4] != 0) {
    bare = name + 4;
  }
  for (const KeypadKey& k : g_keypad_keys) {
    if (same(k.name, bare)) return &k;
  }
  return nullptr;
}

u32 kbd_chord_of(u32 a, u32 b) {
  for (const KeyChord& c : g_key_chords) {
    if ((c.a == a && c.b == b) || (c.a == b && c.b == a)) return c.code;
  }
  return 0;
}
