// The key tables: every keypad code at its matrix position and back, the
// machine-panel positions, chords and names.
#include "controller/display/key_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The keypad keys by code, as the keyboard's documentation lists them.
struct ByCode {
  // The code is also the index into g_keycode_pos. Letters and digits use their ASCII values, so
  // 88 at row 15, column 0 is X.
  u32 code;
  u8 row, col;
} const kByCode[] = {
    {10, 3, 4},   {24, 14, 6},  {25, 6, 7},   {26, 13, 5},  {27, 14, 3},  {45, 3, 3},   {46, 5, 5},
    {47, 7, 3},   {48, 4, 4},   {49, 2, 5},   {50, 4, 3},   {51, 5, 4},   {52, 1, 2},   {53, 2, 1},
    {54, 3, 0},   {55, 1, 1},   {56, 2, 0},   {57, 2, 2},   {70, 14, 5},  {71, 0, 0},   {72, 13, 4},
    {73, 15, 3},  {74, 0, 4},   {75, 1, 5},   {76, 1, 4},   {77, 15, 4},  {78, 15, 1},  {79, 14, 2},
    {80, 0, 2},   {82, 0, 3},   {83, 0, 5},   {84, 2, 3},   {85, 0, 1},   {87, 1, 0},   {88, 15, 0},
    {90, 15, 2},  {128, 14, 0}, {129, 13, 3}, {130, 14, 4}, {131, 15, 5}, {132, 1, 3},  {133, 2, 4},
    {134, 3, 5},  {135, 5, 3},  {141, 3, 1},  {142, 3, 2},  {143, 6, 5},  {144, 4, 5},  {145, 6, 3},
    {146, 7, 4},  {148, 14, 1}, {149, 12, 4},
};

TEST(KeyTables, EveryKeypadCodeSitsAtItsPositionAndBack) {
  kbd_init_key_table();
  // The list must be complete before the rest means anything, since the codes missing from it are
  // later required to have no position.
  ASSERT_EQ(std::size(kByCode), KBD_KEYPAD_KEYS);
  std::set<u32> coded;
  for (const ByCode& k : kByCode) {
    EXPECT_EQ(g_keycode_pos[k.code].row, k.row) << k.code;
    EXPECT_EQ(g_keycode_pos[k.code].col, k.col) << k.code;
    // The reverse lookup must agree, or a scanned matrix cell would report a different key from
    // the one whose position was looked up.
    EXPECT_EQ(g_matrix_keycode[k.row][k.col], k.code) << k.code;
    coded.insert(k.code);
  }
  // The remaining codes up to 255 must point at the "no key" cell, so that looking up an unknown
  // code never lands on a real key.
  for (u32 code = 0; code < 256; ++code) {
    if (coded.count(code) != 0) continue;
    EXPECT_EQ(g_keycode_pos[code].row, KBD_NO_ROW) << code;
    EXPECT_EQ(g_keycode_pos[code].col, KBD_NO_COL) << code;
  }
  // The "no key" cell exists and holds no key.
  EXPECT_EQ(g_matrix_keycode[KBD_NO_ROW][KBD_NO_COL], KBD_NO_KEY);
  u32 cells = 0;
  // The bounds are inclusive because the matrix has one row and one column more than the keyboard
  // scans. The total then shows that no cell outside the list holds a key.
  for (u32 r = 0; r <= KBD_ROWS; ++r)
    for (u32 c = 0; c <= KBD_COLS; ++c) cells += g_matrix_keycode[r][c] != KBD_NO_KEY;
  EXPECT_EQ(cells, KBD_KEYPAD_KEYS);
}

TEST(KeyTables, AgainFindsTheTableBuiltAndKeepsIt) {
  kbd_init_key_table();
  // Code 200 belongs to no key. A second init has to repair the entry and not return early because
  // the table was built before.
  g_keycode_pos[200] = KeyPos{3, 3};   // a stray entry is put right
  kbd_init_key_table();
  EXPECT_EQ(g_keycode_pos[200].row, KBD_NO_ROW);
  EXPECT_EQ(g_keycode_pos[KEY_POS].row, 13);
  EXPECT_EQ(g_keycode_pos[KEY_POS].col, 3);
}

TEST(KeyTables, MachineKeysUseTheOtherFortyOnePositions) {
  std::set<std::pair<u8, u8>> keypad, machine;
  // Sets drop duplicates, so if two keys shared a position the size checks below would come out
  // too small.
  for (const KeypadKey& k : g_keypad_keys) keypad.insert({k.pos.row, k.pos.col});
  for (const KeyPos& p : g_machine_key_matrix_pos) {
    EXPECT_LT(p.row, KBD_ROWS);
    EXPECT_LT(p.col, KBD_COLS);
    // A position in both groups would make one contact act as a keypad key and a machine key at
    // once.
    EXPECT_EQ(keypad.count({p.row, p.col}), 0u) << int(p.row) << "," << int(p.col);
    machine.insert({p.row, p.col});
  }
  EXPECT_EQ(keypad.size(), KBD_KEYPAD_KEYS);
  EXPECT_EQ(machine.size(), KBD_MACHINE_KEYS);
  // Spot checks against the X image: key 0 is X20.0, key 14 X21.6, key 40 X25.0.
  EXPECT_EQ(g_machine_key_matrix_pos[0].row, 12);
  EXPECT_EQ(g_machine_key_matrix_pos[0].col, 1);
  // Key n maps to byte 20 + n / 8, bit n % 8. For 14 that is byte 21, bit 6.
  EXPECT_EQ(g_machine_key_matrix_pos[14].row, 14);
  EXPECT_EQ(g_machine_key_matrix_pos[14].col, 7);
  EXPECT_EQ(g_machine_key_matrix_pos[40].row, 7);
  EXPECT_EQ(g_machine_key_matrix_pos[40].col, 5);
}

// The lookup ignores the order of its two arguments. Which key went down first matters only to the
// keyboard task, not to this table.
TEST(KeyTables, ChordsInEitherOrder) {
  EXPECT_EQ(kbd_chord_of('X', KEY_CAN), static_cast<u32>(KEY_X_CAN));
  EXPECT_EQ(kbd_chord_of(KEY_CAN, 'X'), static_cast<u32>(KEY_X_CAN));
  EXPECT_EQ(kbd_chord_of('P', KEY_INPUT), static_cast<u32>(KEY_INPUT_P));
  EXPECT_EQ(kbd_chord_of(KEY_CAN, 'G'), static_cast<u32>(KEY_G_CAN));
  // 0 means no chord. P pairs with INPUT but not with CAN, so each pair has to be listed on its
  // own.
  EXPECT_EQ(kbd_chord_of('X', 'Z'), 0u);
  EXPECT_EQ(kbd_chord_of('P', KEY_CAN), 0u);
}

// Names match without regard to case and with or without the KEY_ prefix, and a printable key is
// named by its own character.
TEST(KeyTables, NamesFindTheirKeys) {
  EXPECT_EQ(kbd_keypad_key_by_name("RESET")->code, static_cast<u32>(KEY_RESET));
  EXPECT_EQ(kbd_keypad_key_by_name("key_page_down")->code, static_cast<u32>(KEY_PAGE_DOWN));
  EXPECT_EQ(kbd_keypad_key_by_name("x")->code, static_cast<u32>('X'));
  EXPECT_EQ(kbd_keypad_key_by_name(".")->code, static_cast<u32>('.'));
  // The prefix alone names nothing, and "RESETX" fails because the whole name has to match, not
  // just its start.
  EXPECT_EQ(kbd_keypad_key_by_name("KEY_"), nullptr);
  EXPECT_EQ(kbd_keypad_key_by_name("Q"), nullptr);
  EXPECT_EQ(kbd_keypad_key_by_name("RESETX"), nullptr);
  EXPECT_EQ(kbd_keypad_key_by_name(""), nullptr);
  EXPECT_EQ(kbd_keypad_key_by_name(nullptr), nullptr);
}

}  // namespace
