// Fixed geometry of the front-panel pictures, in pixels. The shell's windows
// hit-test and draw by these tables and tools/panelgen draws the pictures from
// the same tables, so a key's legend and its hot spot always agree. Nothing
// here needs Qt.
#pragma once

#include <array>

#include "controller/display/key_codes.h"
#include "controller/runtime/fw_types.h"

// Controller screen: the bezel picture and the LCD opening in it.
constexpr int CRT_BEZEL_WIDTH = 540;
constexpr int CRT_BEZEL_HEIGHT = 300;
constexpr int CRT_LCD_X = 31;
constexpr int CRT_LCD_Y = 35;
constexpr int CRT_LCD_WIDTH = 480;
constexpr int CRT_LCD_HEIGHT = 234;

// A panel element. Right and bottom are exclusive: the element holds
// left <= x < right and top <= y < bottom.
struct PanelRect {
  int left;
  int top;
  int right;   // exclusive
  int bottom;  // exclusive
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// A bit of the machine's Y output image; byte PANEL_NO_LAMP for a key without
// a lamp.
struct PanelLampBit {
  u8 byte;
  u8 bit;
};
constexpr u8 PANEL_NO_LAMP = 0xFF;

// The first rectangle of table that holds (x, y), -1 for none.
template <std::size_t N>
constexpr int panel_hit_test(const std::array<PanelRect, N>& table, int x, int y) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].Contains(x, y)) return static_cast<int>(i);
  }
  return -1;
}

// ---- Keys: every key picture is 36 x 30.
constexpr int PANEL_KEY_WIDTH = 36;
constexpr int PANEL_KEY_HEIGHT = 30;

// ---- Keypad: 52 keys on a grid of 9 columns, 9 lamps above them.
constexpr int KEYPAD_KEYS = static_cast<int>(KBD_KEYPAD_KEYS);
constexpr int KEYPAD_LAMPS = 9;
constexpr int KEYPAD_SMALL_WIDTH = 380;
constexpr int KEYPAD_SMALL_HEIGHT = 300;
constexpr int KEYPAD_BIG_WIDTH = 540;
constexpr int KEYPAD_BIG_HEIGHT = 300;
constexpr int KEYPAD_GRID_COLUMNS = 9;
// Key pictures: key i's cell at ((i mod 9) * 36, (i div 9) * 30).
constexpr int KEYPAD_ATLAS_COLUMNS = 9;
constexpr int KEYPAD_ATLAS_WIDTH = 324;
constexpr int KEYPAD_ATLAS_HEIGHT = 180;
// Lamps: centre (first x + pitch * i, y), radius 5.
constexpr int KEYPAD_LAMP_RADIUS = 5;
constexpr int KEYPAD_LAMP_PITCH = 35;
constexpr int KEYPAD_SMALL_LAMP_X = 45;
constexpr int KEYPAD_SMALL_LAMP_Y = 39;
constexpr int KEYPAD_BIG_LAMP_X = 124;
constexpr int KEYPAD_BIG_LAMP_Y = 37;

struct KeypadGridCell {
  u8 row;
  u8 column;
};
// Where each key sits on the grid, in key order. Row 5 holds the seven page
// group keys in columns 1-7.
inline constexpr KeypadGridCell g_keypad_grid[KEYPAD_KEYS] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8},  //
    {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},  //
    {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8},  //
    {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8},  //
    {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8},  //
    {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7},
};

// The key code of each key, in key order.
inline constexpr std::array<u32, KEYPAD_KEYS> g_keypad_key_codes = [] {
  std::array<u32, KEYPAD_KEYS> c{};
  for (int i = 0; i < KEYPAD_KEYS; ++i) c[i] = g_keypad_keys[i].code;
  return c;
}();

using KeypadRects = std::array<PanelRect, KEYPAD_KEYS>;
constexpr KeypadRects keypad_rects(int first_left, int pitch) {
  KeypadRects t{};
  for (int i = 0; i < KEYPAD_KEYS; ++i) {
    const int left = first_left + pitch * g_keypad_grid[i].column;
    const int top = 60 + 38 * g_keypad_grid[i].row;
    t[i] = {left, top, left + PANEL_KEY_WIDTH, top + PANEL_KEY_HEIGHT};
  }
  return t;
}
inline constexpr KeypadRects g_keypad_rects_small = keypad_rects(16, 39);
inline constexpr KeypadRects g_keypad_rects_big = keypad_rects(76, 43);

// Lamp i shows this Y bit.
inline constexpr PanelLampBit g_keypad_lamp_bits[KEYPAD_LAMPS] = {
    {4, 7}, {4, 6}, {4, 5}, {6, 1}, {6, 7}, {6, 6}, {6, 5}, {6, 4}, {6, 3},
};

// ---- Machine-key panel: 41 keys, then the operator-panel toggle (index 41).
constexpr int MACHINE_KEYS = static_cast<int>(KBD_MACHINE_KEYS);
constexpr int MACHINE_KEY_TOGGLE = 41;
constexpr int MACHINE_KEY_RECTS = 42;
constexpr int MACHINE_HORZ_WIDTH = 920;
constexpr int MACHINE_HORZ_HEIGHT = 160;
constexpr int MACHINE_VERT_WIDTH = 170;
constexpr int MACHINE_VERT_HEIGHT = 600;
// Key pictures: key i's cell (41 the toggle) at ((i mod 6) * 36, (i div 6) * 30).
constexpr int MACHINE_ATLAS_COLUMNS = 6;
constexpr int MACHINE_ATLAS_WIDTH = 216;
constexpr int MACHINE_ATLAS_HEIGHT = 210;
// A key's lamp: centred 4 pixels right of and below the key's top-left.
constexpr int MACHINE_LAMP_OFFSET = 4;
constexpr int MACHINE_LAMP_RADIUS = 3;

struct PanelPoint {
  int x;
  int y;
};
using MachineRects = std::array<PanelRect, MACHINE_KEY_RECTS>;
constexpr MachineRects machine_rects(const PanelPoint (&corner)[MACHINE_KEY_RECTS]) {
  MachineRects t{};
  for (int i = 0; i < MACHINE_KEY_RECTS; ++i)
    t[i] = {corner[i].x, corner[i].y, corner[i].x + PANEL_KEY_WIDTH, corner[i].y + PANEL_KEY_HEIGHT};
  return t;
}
inline constexpr PanelPoint kMachineCornersHorz[MACHINE_KEY_RECTS] = {
    {30, 25},  {78, 25},  {126, 25}, {174, 25}, {222, 25}, {270, 25},   // 0-5
    {30, 67},  {78, 67},  {126, 67}, {174, 67}, {222, 67}, {270, 67},   // 6-11
    {30, 109}, {78, 109}, {126, 109}, {174, 109}, {222, 109}, {270, 109},  // 12-17
    {358, 25}, {406, 25}, {454, 25}, {358, 67}, {406, 67}, {454, 67},   // 18-23
    {358, 109}, {406, 109}, {454, 109},                                 // 24-26
    {542, 109}, {590, 25}, {542, 67}, {590, 67}, {542, 25}, {590, 109},  // 27-32
    {678, 25}, {726, 25}, {774, 25}, {678, 109}, {726, 109}, {774, 109},  // 33-38
    {862, 109}, {862, 25}, {862, 67},                                   // 39, 40, toggle
};
inline constexpr PanelPoint kMachineCornersVert[MACHINE_KEY_RECTS] = {
    {25, 18},  {67, 18},  {109, 18}, {25, 53},  {67, 53},  {109, 53},   // 0-5
    {25, 88},  {67, 88},  {109, 88}, {25, 123}, {67, 123}, {109, 123},  // 6-11
    {25, 158}, {67, 158}, {109, 158}, {25, 193}, {67, 193}, {109, 193},  // 12-17
    {25, 243}, {67, 243}, {109, 243}, {25, 278}, {67, 278}, {109, 278},  // 18-23
    {25, 313}, {67, 313}, {109, 313},                                   // 24-26
    {25, 553}, {67, 483}, {25, 518}, {67, 518}, {25, 483}, {67, 553},   // 27-32
    {25, 363}, {67, 363}, {109, 363}, {25, 433}, {67, 433}, {109, 433},  // 33-38
    {109, 553}, {109, 483}, {109, 518},                                 // 39, 40, toggle
};
inline constexpr MachineRects g_machine_key_rects_horz = machine_rects(kMachineCornersHorz);
inline constexpr MachineRects g_machine_key_rects_vert = machine_rects(kMachineCornersVert);

// The Y bit of each machine key's lamp; keys 18-21 and 23-26 have none.
inline constexpr PanelLampBit g_machine_key_lamp_bits[MACHINE_KEYS] = {
    {5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {5, 2},                      // 0-5
    {6, 7}, {6, 6}, {6, 5}, {6, 4}, {6, 3}, {6, 2},                      // 6-11
    {7, 7}, {7, 6}, {7, 5}, {7, 4}, {7, 3}, {7, 2},                      // 12-17
    {PANEL_NO_LAMP, 0}, {PANEL_NO_LAMP, 0}, {PANEL_NO_LAMP, 0},          // 18-20
    {PANEL_NO_LAMP, 0}, {6, 1}, {PANEL_NO_LAMP, 0},                      // 21-23
    {PANEL_NO_LAMP, 0}, {PANEL_NO_LAMP, 0}, {PANEL_NO_LAMP, 0},          // 24-26
    {5, 1}, {5, 0}, {6, 0}, {8, 7}, {7, 1}, {7, 0},                      // 27-32
    {8, 6}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1},                      // 33-38
    {9, 0}, {8, 0},                                                      // 39, 40
};

// ---- Operator panel: emergency stop, limit release and the handwheel.
constexpr int OPERATOR_PANEL_WIDTH = 250;
constexpr int OPERATOR_PANEL_HEIGHT = 150;
inline constexpr PanelRect g_estop_rect = {17, 8, 82, 74};
inline constexpr PanelRect g_limit_release_rect = {34, 109, 65, 131};
inline constexpr PanelRect g_handwheel_rect = {120, 25, 219, 128};
// The emergency stop is round: centre (left + 32, top + 33), radius half its
// width.
constexpr int ESTOP_CENTRE_X = g_estop_rect.left + 32;
constexpr int ESTOP_CENTRE_Y = g_estop_rect.top + 33;
constexpr int ESTOP_RADIUS = g_estop_rect.Width() / 2;
// The wheel: centre (left + 49, top + 51) of its rectangle, hit within 60.
constexpr int HANDWHEEL_CENTRE_X = g_handwheel_rect.left + 49;
constexpr int HANDWHEEL_CENTRE_Y = g_handwheel_rect.top + 51;
constexpr int HANDWHEEL_RADIUS = 60;
constexpr int HANDWHEEL_FRAMES = 10;
constexpr int HANDWHEEL_FRAME_WIDTH = 99;
constexpr int HANDWHEEL_FRAME_HEIGHT = 103;
constexpr int HANDWHEEL_COUNTS_PER_STEP = 40;

// Transparent in key and panel pictures.
constexpr u32 PANEL_TRANSPARENT_RGB = 0xFF00FF;
