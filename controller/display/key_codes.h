// Key codes of the controller's keypad and the one assignment of keys to the
// key matrix. The keyboard task turns matrix bits back into codes with it;
// the shell's keypad and machine-key panels set matrix bits with it. This
// header needs nothing of the firmware beyond its integer types, so the shell
// includes it as it stands.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

// Letters, digits, '-', '.' and '/' send their ASCII codes.
enum : u32 {
  KEY_EOB = 10,
  KEY_UP = 24,
  KEY_DOWN = 25,
  KEY_RIGHT = 26,
  KEY_LEFT = 27,
  KEY_RESET = 128,
  KEY_POS = 129,
  KEY_PROG = 130,
  KEY_OFFSET = 131,
  KEY_ALARM = 132,
  KEY_SETTING = 133,
  KEY_PARAM = 134,
  KEY_DIAG = 135,
  KEY_INPUT = 141,
  KEY_PLC_PULSE = 142,
  KEY_INSERT = 143,
  KEY_ALTER = 144,
  KEY_DELETE = 145,
  KEY_CAN = 146,
  KEY_PAGE_UP = 148,
  KEY_PAGE_DOWN = 149,
  // Two keys down together, in either order.
  KEY_X_CAN = 152,
  KEY_Z_CAN = 153,
  KEY_H_CAN = 154,
  KEY_T_CAN = 155,
  KEY_N_CAN = 156,
  KEY_INPUT_CAN = 157,
  KEY_RESET_CAN = 158,
  KEY_INPUT_P = 159,
  KEY_G_CAN = 161,
};

// The matrix: 16 rows of 8 columns. Row 16 and column 8 stand for "no key".
constexpr u32 KBD_ROWS = 16;
constexpr u32 KBD_COLS = 8;
constexpr u8 KBD_NO_ROW = 16;
constexpr u8 KBD_NO_COL = 8;
constexpr u32 KBD_NO_KEY = 255;  // a g_matrix_keycode cell without a keypad key

struct KeyPos {
  u8 row;  // matrix row 0-15, 16 for none
  u8 col;  // matrix column (bit) 0-7, 8 for none
};

struct KeypadKey {
  u32 code;          // key code
  KeyPos pos;        // matrix position
  const char* name;  // the key's name: its character, or the code's name without "KEY_"
};

// The 52 keypad keys in the keypad's key order (the key index is also the
// cell of the key in the panel pictures).
constexpr u32 KBD_KEYPAD_KEYS = 52;
inline constexpr KeypadKey g_keypad_keys[KBD_KEYPAD_KEYS] = {
    {KEY_RESET, {14, 0}, "RESET"},  {'O', {14, 2}, "O"},
    {'N', {15, 1}, "N"},            {'G', {0, 0}, "G"},
    {'P', {0, 2}, "P"},             {'7', {1, 1}, "7"},
    {'8', {2, 0}, "8"},             {'9', {2, 2}, "9"},
    {KEY_INPUT, {3, 1}, "INPUT"},   {KEY_PAGE_UP, {14, 1}, "PAGE_UP"},
    {'X', {15, 0}, "X"},            {'Z', {15, 2}, "Z"},
    {'U', {0, 1}, "U"},             {'W', {1, 0}, "W"},
    {'4', {1, 2}, "4"},             {'5', {2, 1}, "5"},
    {'6', {3, 0}, "6"},             {KEY_PLC_PULSE, {3, 2}, "PLC_PULSE"},
    {KEY_PAGE_DOWN, {12, 4}, "PAGE_DOWN"}, {'H', {13, 4}, "H"},
    {'F', {14, 5}, "F"},            {'R', {0, 3}, "R"},
    {'L', {1, 4}, "L"},             {'1', {2, 5}, "1"},
    {'2', {4, 3}, "2"},             {'3', {5, 4}, "3"},
    {KEY_INSERT, {6, 5}, "INSERT"}, {KEY_UP, {14, 6}, "UP"},
    {KEY_RIGHT, {13, 5}, "RIGHT"},  {'I', {15, 3}, "I"},
    {'J', {0, 4}, "J"},             {'K', {1, 5}, "K"},
    {'-', {3, 3}, "-"},             {'0', {4, 4}, "0"},
    {'.', {5, 5}, "."},             {'/', {7, 3}, "/"},
    {KEY_DOWN, {6, 7}, "DOWN"},     {KEY_LEFT, {14, 3}, "LEFT"},
    {'M', {15, 4}, "M"},            {'S', {0, 5}, "S"},
    {'T', {2, 3}, "T"},             {KEY_EOB, {3, 4}, "EOB"},
    {KEY_ALTER, {4, 5}, "ALTER"},   {KEY_DELETE, {6, 3}, "DELETE"},
    {KEY_CAN, {7, 4}, "CAN"},       {KEY_POS, {13, 3}, "POS"},
    {KEY_PROG, {14, 4}, "PROG"},    {KEY_OFFSET, {15, 5}, "OFFSET"},
    {KEY_ALARM, {1, 3}, "ALARM"},   {KEY_SETTING, {2, 4}, "SETTING"},
    {KEY_PARAM, {3, 5}, "PARAM"},   {KEY_DIAG, {5, 3}, "DIAG"},
};

// The 41 machine-panel keys in the panel's key order. Machine key i reaches
// the ladder as X(20 + i / 8).(i % 8): keys 0-39 fill X20-X24, key 40 is X25.0.
constexpr u32 KBD_MACHINE_KEYS = 41;
inline constexpr KeyPos g_machine_key_matrix_pos[KBD_MACHINE_KEYS] = {
    {12, 1}, {13, 0}, {13, 2}, {12, 0}, {12, 2}, {13, 1}, {13, 6}, {6, 0},
    {7, 1},  {4, 0},  {5, 2},  {7, 0},  {6, 2},  {12, 3}, {14, 7}, {6, 1},
    {7, 2},  {13, 7}, {5, 0},  {15, 7}, {4, 1},  {1, 7},  {2, 7},  {3, 7},
    {4, 2},  {5, 7},  {5, 1},  {0, 7},  {15, 6}, {4, 7},  {3, 6},  {7, 7},
    {4, 6},  {0, 6},  {1, 6},  {2, 6},  {5, 6},  {6, 6},  {7, 6},  {6, 4},
    {7, 5},
};
constexpr u32 KBD_MACHINE_X_FIRST = 20;  // X byte of machine key 0

struct KeyChord {
  u32 code;  // the chord's key code
  u32 a;     // its two keys, either order
  u32 b;
};
constexpr u32 KBD_CHORDS = 9;
inline constexpr KeyChord g_key_chords[KBD_CHORDS] = {
    {KEY_X_CAN, 'X', KEY_CAN},           {KEY_Z_CAN, 'Z', KEY_CAN},
    {KEY_H_CAN, 'H', KEY_CAN},           {KEY_T_CAN, 'T', KEY_CAN},
    {KEY_N_CAN, 'N', KEY_CAN},           {KEY_INPUT_CAN, KEY_INPUT, KEY_CAN},
    {KEY_RESET_CAN, KEY_RESET, KEY_CAN}, {KEY_INPUT_P, KEY_INPUT, 'P'},
    {KEY_G_CAN, 'G', KEY_CAN},
};

// Byte r is matrix row r, bit c column c, set while the key at (r, c) is
// down. Written by the shell's panels one bit at a time, read by the
// keyboard task every tick.
extern std::atomic<u8> g_key_matrix[KBD_ROWS];

// What the keyboard task tells the panels, rewritten at the end of each of
// its passes: the passes made so far (0 before the first), and 1 while a
// key event waits for the display task. The event slot holds one key, so a
// panel that takes clicks faster than the display takes keys waits on these.
extern std::atomic<u32> g_kbd_passes;
extern std::atomic<u32> g_kbd_event_waiting;

// Matrix position of each key code; codes without a key have {16, 8}.
extern KeyPos g_keycode_pos[256];
// Keypad key code of each matrix cell, KBD_NO_KEY where none sits.
extern u32 g_matrix_keycode[KBD_ROWS + 1][KBD_COLS + 1];

// Fills both tables from g_keypad_keys. Entries are written only where they
// change, so a second call (the shell builds the table too) writes nothing
// and never shows a half-built table to the other thread.
void kbd_init_key_table();

// The keypad key of a name (case-insensitive, an optional "KEY_" prefix), or
// null.
const KeypadKey* kbd_keypad_key_by_name(const char* name);
// The keypad key of a code, or null.
const KeypadKey* kbd_keypad_key_by_code(u32 code);
// The chord that two codes make, in either order; 0 when none.
u32 kbd_chord_of(u32 a, u32 b);
