// The debug console: rows, wrap-around and what is drawn on its surface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/runtime/console.h"

namespace {

std::string row_text(u32 row) {
  std::string s;
  for (u32 c = 0; c < CON_COLS && g_con_text[row][c] != 0; ++c) s += static_cast<char>(g_con_text[row][c]);
  return s;
}

// The character drawn in a cell of the surface, found by matching its glyph
// rows against the font; -1 when no glyph matches.
int drawn_char(u32 line, u32 col) {
  u8 rows[CON_GLYPH_H];
  for (u32 g = 0; g < CON_GLYPH_H; ++g) {
    u32 word = g_con_surface[line * CON_GLYPH_H + g][col / 4];
    rows[g] = static_cast<u8>(word >> (24 - 8 * (col % 4)));
  }
  for (int c = 32; c < 127; ++c) {
    bool same = true;
    for (u32 g = 0; g < CON_GLYPH_H && same; ++g) same = g_con_font[c][g] == rows[g];
    if (same) return c;
  }
  return -1;
}

std::string drawn_text(u32 line, u32 n) {
  std::string s;
  for (u32 col = 0; col < n; ++col) s += static_cast<char>(drawn_char(line, col));
  return s;
}

TEST(ConsoleFont, ControlCodesBlankPrintableAsciiInked) {
  for (int c = 0; c < 128; ++c) {
    u32 ink = 0;
    for (u32 g = 0; g < CON_GLYPH_H; ++g) ink += g_con_font[c][g];
    if (c > 32 && c < 127) {
      EXPECT_GT(ink, 0u) << c;
    } else {
      EXPECT_EQ(ink, 0u) << c;
    }
  }
  // Distinct shapes for look-alike characters.
  EXPECT_NE(0, std::memcmp(g_con_font[u8{'0'}], g_con_font[u8{'O'}], CON_GLYPH_H));
  EXPECT_NE(0, std::memcmp(g_con_font[u8{'l'}], g_con_font[u8{'1'}], CON_GLYPH_H));
}

TEST(Console, LongLineKeepsItsFirst40Characters) {
  const std::string line = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi";  // 45
  con_printf("%s\n", line.c_str());
  EXPECT_EQ(row_text(0), line.substr(0, 40));
  EXPECT_EQ(g_con_row, 1u);
  EXPECT_EQ(g_con_wrapped, 0);
  EXPECT_EQ(drawn_text(0, 40), line.substr(0, 40));
}

TEST(Console, PiecesOfOneLineJoinAndLineFeedClearsTheRest) {
  con_printf("Failed to Create ");
  con_printf("List %d\n", 3);
  EXPECT_EQ(row_text(0), "Failed to Create List 3");
  con_printf("abcdef\n");
  con_clear();
  EXPECT_EQ(g_con_row, 0u);
  EXPECT_EQ(row_text(0), "");
  // Row 0 held longer text before: the line feed clears what follows.
  con_printf("0123456789\n");
  g_con_row = 0;
  con_printf("ab\n");
  EXPECT_EQ(row_text(0), "ab");
}

TEST(Console, AfterWrappingDrawingStartsAtTheRowAfterTheCurrentOne) {
  for (int i = 0; i < 25; ++i) con_printf("L%02d\n", i);
  EXPECT_EQ(g_con_row, 5u);
  EXPECT_EQ(g_con_wrapped, 1);
  // Row 5 still holds line 5 until new characters overwrite it.
  EXPECT_EQ(row_text(5), "L05");
  EXPECT_EQ(row_text(4), "L24");
  // Drawn from row (5 + 1) % 20: the oldest line first, the current row last.
  EXPECT_EQ(drawn_text(0, 3), "L06");
  EXPECT_EQ(drawn_text(13, 3), "L19");
  EXPECT_EQ(drawn_text(14, 3), "L20");
  EXPECT_EQ(drawn_text(18, 3), "L24");
  EXPECT_EQ(drawn_text(19, 3), "L05");
}

TEST(Console, HighCodesDrawBlankAndFreezeStopsDrawing) {
  con_printf("A\xC1Z\n");
  EXPECT_EQ(g_con_text[0][1], 0xC1);
  EXPECT_EQ(drawn_char(0, 0), 'A');
  EXPECT_EQ(drawn_char(0, 1), ' ');
  EXPECT_EQ(drawn_char(0, 2), 'Z');

  con_freeze();
  con_printf("B\n");
  EXPECT_EQ(row_text(1), "B");
  EXPECT_EQ(drawn_char(1, 0), ' ');  // the text changed, the surface did not
  con_render(0);
  EXPECT_EQ(drawn_char(1, 0), 'B');
}

TEST(Console, PortImageBits) {
  con_port_bit8(1);
  EXPECT_EQ(g_con_port_image, 0x100u);
  con_port_bit15(1);
  EXPECT_EQ(g_con_port_image, 0x8100u);
  con_port_bit8(0);
  EXPECT_EQ(g_con_port_image, 0x8000u);
  con_port_bit15(0);
  EXPECT_EQ(g_con_port_image, 0u);
}

}  // namespace
