// Screen buffer and drawing primitives.
#include <gtest/gtest.h>

#include <functional>

#include "controller/display/lcd.h"
#include "controller/display/tests/screen_util.h"

namespace {

// One drawing call and its expected result. When empty is true the screen must stay all 0 and the
// coordinates are not looked at; otherwise they are inclusive corners.
struct RectCase {
  const char* name;
  std::function<void()> draw;
  bool empty;
  i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // the pixels expected in colour 9
};

// A fill needs an extent above 0 in both directions, so y1 = y2 or x1 = x2 draws nothing, while a
// straight line with equal coordinates does draw. A width grows down or to the right from the
// line; with the centred flag, width 3 at row 100 covers 99 to 101.
TEST(LcdPrimitives, FillsAndStraightLinesCoverExactlyTheirPixels) {
  const RectCase cases[] = {
      {"fill one row high", [] { lcd_fill_rect(10, 10, 20, 10, 9, LCD_ROP_SET); }, true},
      {"fill two rows", [] { lcd_fill_rect(10, 10, 20, 11, 9, LCD_ROP_SET); }, false, 10, 10, 20, 11},
      {"fill one column wide", [] { lcd_fill_rect(10, 10, 10, 20, 9, LCD_ROP_SET); }, true},
      {"fill inverted extent", [] { lcd_fill_rect(20, 20, 10, 10, 9, LCD_ROP_SET); }, true},
      {"fill beyond every edge", [] { lcd_fill_rect(-5, -5, 1000, 1000, 9, LCD_ROP_SET); }, false, 0, 0, 479, 233},
      {"fill off the screen", [] { lcd_fill_rect(480, 0, 600, 100, 9, LCD_ROP_SET); }, true},
      {"fill unaligned words", [] { lcd_fill_rect(3, 7, 470, 9, 9, LCD_ROP_SET); }, false, 3, 7, 470, 9},
      {"fill record", [] { LcdRect r{1, 2, 6, 3}; lcd_fill_lcdrect(&r, 9, LCD_ROP_SET); }, false, 1, 2, 6, 3},
      {"line limited to one column", [] { lcd_draw_line(-5, 10, 0, 50, 9, 1, LCD_ROP_SET); }, false, 0, 10, 0, 50},
      {"centred thick line", [] { lcd_draw_line(0, 100, 479, 100, 9, 3, LCD_ROP_SET | LCD_LINE_CENTRED); },
       false, 0, 99, 479, 101},
      {"thick line grows down", [] { lcd_draw_line(0, 100, 479, 100, 9, 3, LCD_ROP_SET); }, false, 0, 100, 479, 102},
      {"thick line cut at the bottom", [] { lcd_draw_line(5, 230, 50, 230, 9, 10, LCD_ROP_SET); }, false, 5, 230, 50, 233},
      {"thick vertical cut at the right", [] { lcd_draw_line(478, 5, 478, 9, 9, 4, LCD_ROP_SET); }, false, 478, 5, 479, 9},
      {"centred vertical", [] { lcd_draw_line(100, 5, 100, 9, 9, 5, LCD_ROP_SET | LCD_LINE_CENTRED); }, false, 98, 5, 102, 9},
      {"centred line too close to the top", [] { lcd_draw_line(0, 1, 50, 1, 9, 5, LCD_ROP_SET | LCD_LINE_CENTRED); }, true},
      {"width 0", [] { lcd_draw_line(0, 0, 50, 0, 9, 0, LCD_ROP_SET); }, true},
      {"unknown raster code", [] { lcd_draw_line(0, 0, 50, 0, 9, 1, 96); }, true},
      {"unknown code in a fill", [] { lcd_fill_rect(0, 0, 50, 50, 9, 17); }, true},
      {"clear screen", [] { lcd_fill_screen(9); lcd_clear_screen(); }, true},
      {"fill screen", [] { lcd_fill_screen(9); }, false, 0, 0, 479, 233},
  };
  for (const auto& c : cases) {
    // Each case starts from a blank screen, so a pixel left by the case before cannot count for or
    // against this one.
    lcd_clear_screen();
    c.draw();
    if (c.empty)
      EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0) << c.name;
    else
      EXPECT_TRUE(only_rect(c.x0, c.y0, c.x1, c.y1, 9)) << c.name;
  }
}

// The walk rounds the minor coordinate down. The pixel loops check each expected point and the
// counts then rule out extra ones. The first count compares with an all-zero screen, so the buffer
// must be blank when the test starts.
TEST(LcdPrimitives, SlopedLinesFollowTheErrorSumWalk) {
  // Mainly horizontal: point k at (k, floor(3k / 9)), the last one (9, 3).
  lcd_draw_line(0, 0, 9, 3, 9, 1, LCD_ROP_SET);
  // The minor step comes late: k = 2 gives 6 / 9 = 0 and k = 3 gives 1, so the row changes at
  // columns 3, 6 and 9.
  for (i32 k = 0; k <= 9; ++k) EXPECT_EQ(px(k, k * 3 / 9), 9) << k;
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 10);

  // Mainly vertical, drawn from its first end point (x steps toward x2).
  lcd_clear_screen();
  lcd_draw_line(20, 40, 17, 30, 9, 1, LCD_ROP_SET);
  // Here y is the major axis and falls by 1 a step, while x falls by 3 over 10 steps: k = 3 is
  // still x = 20, k = 4 is (19, 36), and k = 10 is the end point (17, 30).
  for (i32 k = 0; k <= 10; ++k) EXPECT_EQ(px(20 - k * 3 / 10, 40 - k), 9) << k;
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 11);

  // A thick line whose base row lies above the screen draws nothing there,
  // even where its lower rows would be visible.
  lcd_clear_screen();
  lcd_draw_line(10, -2, 30, 5, 9, 3, LCD_ROP_SET);
  // At x = 10 the base row is -2, so width 3 would cover rows -2 to 0. Row 0 must stay blank
  // because the whole column is dropped with its base.
  EXPECT_EQ(px(10, 0), 0);
  const i32 k = 20;  // the last point: base (30, 5)
  EXPECT_EQ(px(10 + k, 5), 9);
  EXPECT_EQ(px(10 + k, 7), 9);

  // Centred: the thickness straddles the line.
  lcd_clear_screen();
  lcd_draw_line(0, 50, 20, 55, 9, 3, LCD_ROP_SET | LCD_LINE_CENTRED);
  // Width 3 around base row 50 covers rows 49 to 51, so row 52 is the first one below the line.
  EXPECT_EQ(px(0, 49), 9);
  EXPECT_EQ(px(0, 51), 9);
  EXPECT_EQ(px(0, 52), 0);

  // End points far off the screen: only the visible part is walked.
  lcd_clear_screen();
  // The slope is 200 / 2000000, so the clipped start must keep the error sum of the full line: at
  // x = 0, k = 1000000 and the row is 100. Restarting the walk at the screen edge from the end
  // point's row would give row 0.
  lcd_draw_line(-1000000, 0, 1000000, 200, 9, 1, LCD_ROP_SET);
  for (i32 x : {0, 240, 479}) {
    const i64 k = x + 1000000LL;
    EXPECT_EQ(px(x, static_cast<i32>(k * 200 / 2000000)), 9) << x;
  }
}

// A Set drawing on a blank screen gives the mask of touched pixels. Each operation is then checked
// against that mask, byte by byte, with lcd_rop_apply as the model. The shapes must not overlap:
// Invert and XOR would act twice on a shared pixel, while the model applies them once.
TEST(LcdPrimitives, EveryRasterOperationDrawsTheSamePositions) {
  // Thick sloped lines, a frame, an unaligned fill and a vertical line, apart
  // from each other.
  auto shapes = [](u8 c, u32 rop) {
    lcd_draw_line(3, 230, 40, 20, c, 4, rop | LCD_LINE_CENTRED);
    lcd_draw_line(210, 200, 470, 180, c, 4, rop);
    lcd_draw_frame(50, 60, 200, 150, c, 3, rop);
    lcd_fill_rect(301, 101, 478, 130, c, rop);
    lcd_draw_line(400, 10, 400, 90, c, 2, rop);
  };
  lcd_clear_screen();
  shapes(1, LCD_ROP_SET);
  // The mask is taken from colour 1 on zeros, so nonzero means drawn. Changing that colour to 0
  // would empty the mask.
  const Screen mask = snapshot();

  for (u32 rop : {LCD_ROP_SET, LCD_ROP_AND, LCD_ROP_OR, LCD_ROP_INVERT, LCD_ROP_XOR, LCD_ROP_SET_INVERTED}) {
    // The background is refilled for each operation, so that the result of one does not become the
    // input of the next.
    fill_pattern(rop + 7);
    const Screen before = snapshot();
    shapes(0x3C, rop);
    int wrong = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      // A masked pixel gets the operation once on its old byte; one outside the mask must keep
      // that byte. Mismatches are counted so that a broken operation gives one failure line
      // instead of one for each pixel.
      const u8 want = mask[i] ? lcd_rop_apply(rop, before[i], 0x3C) : before[i];
      wrong += g_lcd_screen[i] != want;
    }
    EXPECT_EQ(wrong, 0) << "rop " << rop;
  }
}

// Since b ^ 0x5A ^ 0x5A = b, the screen returns only if both drawings touch the same pixels
// equally often. A pixel hit twice within one drawing also comes back, so this test cannot notice
// that; the XOR frame and circle tests do.
TEST(LcdPrimitives, XorTwiceLeavesTheScreenByteIdentical) {
  fill_pattern();
  const Screen before = snapshot();
  const std::function<void()> shapes[] = {
      [] { lcd_draw_line(-20, 7, 500, 190, 0x5A, 3, LCD_ROP_XOR); },
      [] { lcd_draw_line(17, 3, 60, 230, 0x5A, 6, LCD_ROP_XOR | LCD_LINE_CENTRED); },
      [] { lcd_draw_line(0, 120, 479, 120, 0x5A, 9, LCD_ROP_XOR); },
      [] { lcd_draw_frame(10, 10, 300, 200, 0x5A, 4, LCD_ROP_XOR); },
      [] { lcd_draw_frame(100, 100, 104, 103, 0x5A, 3, LCD_ROP_XOR); },  // overlapping edges
      [] { lcd_fill_rect(-9, 5, 477, 100, 0x5A, LCD_ROP_XOR); },
      [] { lcd_draw_circle(240, 117, 100, 5, LCD_ROP_XOR, 0x5A); },
      [] { static const u8 bits[] = {0xA5, 0x3C}; lcd_blit_bitmap(bits, 30, 30, 4, 4, LCD_ROP_XOR, 0x11, 0x22); },
  };
  // The pattern is not refilled between shapes, because each pair has to restore it. A shape that
  // fails therefore makes the later ones fail too.
  for (const auto& draw : shapes) {
    draw();
    draw();
    EXPECT_EQ(changed(before), 0);
  }
}

TEST(LcdPrimitives, FramesDrawFourEdgesInsideTheRectangle) {
  // XOR on a blank screen shows double drawing: a corner shared by two edges and drawn by both
  // would go 0, 9, 0 and lower the count.
  lcd_draw_frame(10, 10, 50, 40, 9, 3, LCD_ROP_XOR);
  // Inclusive bounds make the frame 41 by 31 pixels. Three pixels off each side leave a hole of 35
  // by 25, so 1271 - 875 = 396 pixels are drawn.
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 41 * 31 - 35 * 25);
  for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {10, 40}, {50, 40}, {12, 12}, {48, 38}}) EXPECT_EQ(px(x, y), 9);
  EXPECT_EQ(px(13, 13), 0);
  EXPECT_EQ(px(9, 10), 0);
  EXPECT_EQ(px(51, 40), 0);
}

TEST(LcdPrimitives, CirclesAreDrawnOnlyWhenWhollyOnTheScreen) {
  const Screen blank(LCD_WIDTH * LCD_HEIGHT, 0);
  // A refused circle draws nothing at all, not even its visible part. The cases are one pixel past
  // the left edge, a width equal to the radius, radius 0, the set-inverted operation, which
  // circles do not take, and one row past the bottom (the last row is 233).
  lcd_draw_circle(19, 100, 20, 1, LCD_ROP_SET, 9);   // cx - r = -1
  lcd_draw_circle(100, 100, 20, 20, LCD_ROP_SET, 9);  // width >= r
  lcd_draw_circle(100, 100, 0, 0, LCD_ROP_SET, 9);
  lcd_draw_circle(100, 100, 20, 1, LCD_ROP_SET_INVERTED, 9);
  lcd_draw_circle(100, 214, 20, 1, LCD_ROP_SET, 9);   // cy + r = 234
  EXPECT_EQ(changed(blank), 0);

  lcd_draw_circle(100, 100, 20, 1, LCD_ROP_SET, 9);
  for (auto [x, y] : {std::pair{100, 80}, {100, 120}, {80, 100}, {120, 100}}) EXPECT_EQ(px(x, y), 9);
  // The centre stays blank: width 1 draws an outline, not a disc.
  EXPECT_EQ(px(100, 100), 0);
  // 45 degrees: a = floor(sqrt(2) * 20 / 2) = 14, v = floor(sqrt(400 - 196)) = 14.
  EXPECT_EQ(px(114, 114), 9);

  // XOR: the four axis points are drawn once, not cancelled by their twins.
  lcd_clear_screen();
  lcd_draw_circle(100, 100, 20, 1, LCD_ROP_XOR, 9);
  for (auto [x, y] : {std::pair{100, 80}, {100, 120}, {80, 100}, {120, 100}}) EXPECT_EQ(px(x, y), 9);

  // A ring of width 3: radii 20, 19, 18.
  lcd_clear_screen();
  lcd_draw_circle_white(100, 100, 20, 3, LCD_ROP_SET);
  // The white variant takes no colour and draws 255. On the vertical axis the radii 20, 19 and 18
  // land on rows 80, 81 and 82; row 83 would need radius 17.
  for (i32 y : {80, 81, 82}) EXPECT_EQ(px(100, y), 255);
  EXPECT_EQ(px(100, 83), 0);
}

TEST(LcdPrimitives, BitmapsAreContinuousBitStringsAndMustFit) {
  // 3 x 2: rows 101 and 110 -> bits 101110.. = 0xB8.
  static const u8 tiny[] = {0xB8};
  // Set bits take the first colour and clear bits the second. Row 1 starts at the fourth bit of
  // the same byte, with no padding between rows, so pixel (12, 11) is bit 5, which is clear and
  // gives 9.
  lcd_blit_bitmap(tiny, 10, 10, 3, 2, LCD_ROP_SET, 7, 9);
  EXPECT_EQ(px(10, 10), 7);
  EXPECT_EQ(px(11, 10), 9);
  EXPECT_EQ(px(12, 10), 7);
  EXPECT_EQ(px(10, 11), 7);
  EXPECT_EQ(px(11, 11), 7);
  EXPECT_EQ(px(12, 11), 9);
  // All 6 pixels count as changed because clear bits are painted too, in a colour other than 0.
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 6);

  static const u8 eight[] = {0xFF, 0xFF};
  lcd_clear_screen();
  // The fit test is stricter than the screen: 472 + 8 = 480 is refused although columns 472 to 479
  // exist, while 471 + 8 = 479 is accepted below. Rows behave alike, with 232 + 2 = 234 refused.
  lcd_draw_bitmap(eight, 472, 0, 8, 2, LCD_ROP_SET);   // would end on the last column
  lcd_draw_bitmap(eight, 0, 232, 8, 2, LCD_ROP_SET);   // would end on the last row
  lcd_draw_bitmap(eight, 0, 0, 8, 2, 99);
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);
  lcd_draw_bitmap(eight, 471, 0, 8, 2, LCD_ROP_SET);
  EXPECT_TRUE(only_rect(471, 0, 478, 1, 255));

  // A negative position is clipped at the edge, never written outside.
  lcd_clear_screen();
  // Two columns and one row are cut off, leaving column 2 of row 1. That is bit 1 * 3 + 2 = 5, so
  // clipping must still advance through the bits it does not draw.
  lcd_blit_bitmap(tiny, -2, -1, 3, 2, LCD_ROP_SET, 7, 9);
  EXPECT_EQ(px(0, 0), 9);   // column 2 of row 1
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 1);
}

TEST(LcdPrimitives, PixelAndWordCallsStayOnTheScreen) {
  // Word calls count x in groups of four pixels, so word 1 starts at pixel 4. The low byte goes to
  // the leftmost pixel.
  lcd_put_word(1, 0, 0x04030201);
  EXPECT_EQ(px(4, 0), 1);
  EXPECT_EQ(px(7, 0), 4);
  lcd_xor_word(1, 0, 0x01010101);
  EXPECT_EQ(px(4, 0), 0);
  EXPECT_EQ(px(5, 0), 3);
  // Inverting ignores the value passed: pixel 4 is 0 here and becomes 255. The put-inverted call
  // below stores the complement of its value instead, whatever was there before.
  lcd_invert_word(1, 0, 0);
  EXPECT_EQ(px(4, 0), 255);
  lcd_put_word_inverted(1, 0, 0);
  EXPECT_EQ(px(6, 0), 255);
  // All four pixels are 255 here, so the AND leaves 0x0F in each, and the OR with the top byte
  // turns only pixel 7 into 0x1F.
  lcd_and_word(1, 0, 0x0F0F0F0F);
  lcd_or_word(1, 0, 0x10000000);
  EXPECT_EQ(px(7, 0), 0x1F);

  lcd_clear_screen();
  const Screen blank = snapshot();
  // Word 120 would begin at pixel 480, which in the row-after-row buffer is the start of row 1.
  // The column needs its own check, since the write would still fall inside the buffer.
  lcd_put_word(120, 0, ~0u);
  lcd_put_word(-1, 0, ~0u);
  lcd_put_word(0, 234, ~0u);
  lcd_put_pixel(480, 0, 1);
  lcd_put_pixel(0, -1, 1);
  lcd_xor_pixel(0, 234, 1);
  EXPECT_EQ(changed(blank), 0);

  lcd_put_pixel(479, 233, 0xF0);
  // The steps build on each other: 0xF0 & 0x3C = 0x30, then | 0x01 = 0x31, then the complement
  // 0xCE.
  lcd_and_pixel(479, 233, 0x3C);
  EXPECT_EQ(px(479, 233), 0x30);
  lcd_or_pixel(479, 233, 0x01);
  lcd_invert_pixel(479, 233, 0);
  EXPECT_EQ(px(479, 233), static_cast<u8>(~0x31));
  lcd_put_pixel_inverted(479, 233, 0x0F);
  EXPECT_EQ(px(479, 233), 0xF0);
  EXPECT_EQ(g_lcd_screen_ptr, g_lcd_screen);
}

TEST(LcdPrimitives, RectangleRecordsHaveInclusiveBounds) {
  LcdRect r;
  lcd_rect_set(&r, 10, 20, 12, 25);
  // Width and height are plain differences, so 10 to 12 gives 2 although three columns are inside
  // the bounds. Code that needs a pixel count has to add 1.
  EXPECT_EQ(lcd_rect_width(&r), 2);
  EXPECT_EQ(lcd_rect_height(&r), 5);
  EXPECT_TRUE(lcd_rect_contains(&r, 12, 25));
  EXPECT_FALSE(lcd_rect_contains(&r, 13, 25));
  EXPECT_TRUE(lcd_rect_contains_point(&r, LcdPoint{10, 20}));
  // Inflating moves every side outward: (10, 20, 12, 25) becomes (9, 18, 13, 27). The offset by
  // (5, -5) then gives (14, 13, 18, 22).
  lcd_rect_inflate(&r, 1, 2);
  lcd_rect_offset(&r, 5, -5);
  LcdRect c;
  lcd_rect_copy(&c, &r);
  EXPECT_EQ(c.left, 14);
  EXPECT_EQ(c.top, 13);
  EXPECT_EQ(c.right, 18);
  EXPECT_EQ(c.bottom, 22);
  lcd_rect_init(&c, 1, 2, 3, 4);
  EXPECT_EQ(c.bottom, 4);
}

}  // namespace
