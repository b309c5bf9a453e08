// Pixel geometry of the tool dialog's pictures, shared by the dialog and the
// picture generator so that the pictures fit the places the dialog copies
// them to. Rectangles are left, top, right, bottom with the right and bottom
// edges exclusive.
#pragma once

#include <QRect>
#include <cstdint>

inline constexpr int kStripPositions = 5;  // four turret stations and the tailstock

// Where an item lies without a tool (also its source in s4up / s4dn) and
// with one (the frame and the tool's cell).
inline constexpr QRect StripRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }
inline constexpr QRect kStripFree[kStripPositions] = {
    StripRect(110, 26, 158, 72), StripRect(67, 121, 112, 168), StripRect(181, 173, 228, 220),
    StripRect(208, 62, 256, 108), StripRect(31, 186, 78, 232)};
inline constexpr QRect kStripTool[kStripPositions] = {
    StripRect(95, 5, 163, 73), StripRect(44, 107, 112, 175), StripRect(180, 172, 248, 240),
    StripRect(210, 44, 278, 112), StripRect(10, 180, 78, 248)};

// The frame picture: normal and selected frame, each 68 x 68.
inline constexpr QRect kFrameNormal = StripRect(0, 0, 68, 68);
inline constexpr QRect kFrameSelected = StripRect(69, 0, 137, 68);

// "tool.bmp": 64 x 64 cells at a pitch of 65.
inline constexpr int kCellSize = 64;
inline constexpr int kCellPitch = 65;
struct ToolCell {
  uint8_t insertKind;
  uint8_t holderKind;
  int column;
  int row;
};
inline constexpr ToolCell kToolCells[] = {
    {0, 0, 5, 0}, {0, 1, 6, 0}, {0, 2, 1, 0}, {0, 3, 4, 0}, {0, 4, 0, 0}, {0, 5, 2, 0}, {0, 6, 3, 0},
    {1, 0, 2, 1}, {1, 1, 3, 1}, {1, 4, 0, 1}, {1, 5, 1, 1},
    {3, 0, 0, 3}, {3, 1, 1, 3}, {3, 2, 5, 2}, {3, 3, 6, 2}, {3, 4, 3, 2}, {3, 5, 4, 2},
    {8, 4, 6, 4}, {8, 5, 5, 4}, {8, 6, 2, 0},
    {5, 0xFF, 0, 4},
    {6, 7, 2, 4}, {6, 8, 1, 4},
    {7, 7, 4, 4}, {7, 8, 3, 4}};

// The kinds of the insert-kind buttons 1000-1006, in button order.
inline constexpr uint8_t kKindButtonKinds[7] = {0, 1, 3, 8, 6, 7, 5};

// Picture sizes the generator draws.
inline constexpr int kButtonSize = 43;
inline constexpr int kInsertPictureSize = 100;
inline constexpr int kToolPictureSize = 100;
inline constexpr int kStageWidth = 280;
inline constexpr int kStageHeight = 250;
inline constexpr int kStageBackWidth = 280;
inline constexpr int kStageBackHeight = 250;
inline constexpr int kFrameWidth = 138;
inline constexpr int kFrameHeight = 69;
inline constexpr int kToolCellsWidth = 454;
inline constexpr int kToolCellsHeight = 324;
inline constexpr int kBlankWidth = 238;
inline constexpr int kBlankHeight = 176;
