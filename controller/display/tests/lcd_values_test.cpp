// Kept value texts and the cell drawing that skips unchanged rows: every
// step of a long random run of value texts, plain texts and fills must leave
// the screen as drawing everything afresh pixel by pixel (redraw-all) does.
// The places overlap, reach past the right and bottom edges, change font and
// colours, and outnumber the kept places.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"

namespace {

struct Op {
  int kind;   // 0 value text, 1 plain text (another one), 2 fill
  i32 x, y, x2, y2;
  std::string text;
  u8 font, fg, bg;
};

void apply(const Op& op) {
  switch (op.kind) {
    case 0: lcd_draw_value_text(op.x, op.y, op.text.c_str(), op.font, op.fg, op.bg); break;
    case 1: lcd_draw_text_color(op.x, op.y, op.text.c_str(), op.font, op.fg, op.bg); break;
    default: lcd_fill_rect(op.x, op.y, op.x2, op.y2, op.fg, LCD_ROP_SET); break;
  }
}

TEST(LcdValues, EveryStepEqualsDrawingAfresh) {
  lcd_init();
  std::mt19937 rng(76);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char kChars[] = "0123456789.- XZUWVNO%:";
  const u8 kFonts[] = {1, 1, 1, FONT_SIZE_BIG_DIGITS, FONT_SIZE_6X12, 81, FONT_SIZE_16X32};
  // A few hundred places on a coarse grid (so that texts return to them),
  // some near the edges, more than the kept places.
  std::vector<std::pair<i32, i32>> places;
  for (int i = 0; i < 300; ++i) places.emplace_back(8 * pick(60), 4 * pick(59));
  places.emplace_back(470, 0);
  places.emplace_back(0, 220);
  places.emplace_back(460, 210);

  // What each place shows: it changes now and then, as a value does.
  struct Shown {
    std::string text;
    u8 font, fg, bg;
  };
  auto random_shown = [&] {
    Shown v;
    const int length = 1 + pick(pick(5) == 0 ? 22 : 11);
    for (int i = 0; i < length; ++i) v.text += kChars[pick(sizeof kChars - 1)];
    v.font = kFonts[pick(sizeof kFonts)];
    v.fg = pick(3) == 0 ? 255 : 56;
    v.bg = pick(4) == 0 ? 7 : 0;
    return v;
  };
  std::vector<Shown> shown;
  for (size_t i = 0; i < places.size(); ++i) shown.push_back(random_shown());

  std::vector<u8> before(sizeof g_lcd_screen), fresh(sizeof g_lcd_screen);
  for (int step = 0; step < 6000; ++step) {
    Op op{};
    op.kind = pick(10) < 7 ? 0 : pick(2) + 1;
    // Texts mostly at a handful of places, so that they stand and change.
    const size_t place = static_cast<size_t>(pick(4) == 0 ? pick(static_cast<int>(places.size())) : pick(12));
    op.x = places[place].first;
    op.y = places[place].second;
    if (pick(5) == 0) shown[place] = random_shown();
    op.text = shown[place].text;
    op.font = shown[place].font;
    op.fg = shown[place].fg;
    op.bg = shown[place].bg;
    if (op.kind == 1) op.text = random_shown().text;  // drawn over the value
    if (op.kind == 2) {
      op.x2 = op.x + 1 + pick(120);
      op.y2 = op.y + 1 + pick(40);
    }
    std::memcpy(before.data(), g_lcd_screen, before.size());
    lcd_set_redraw_all(true);
    apply(op);
    lcd_set_redraw_all(false);
    std::memcpy(fresh.data(), g_lcd_screen, fresh.size());
    std::memcpy(g_lcd_screen, before.data(), before.size());
    apply(op);
    ASSERT_EQ(std::memcmp(g_lcd_screen, fresh.data(), fresh.size()), 0)
        << "step " << step << ": kind " << op.kind << " \"" << op.text << "\" at " << op.x << ", " << op.y
        << " font " << int{op.font};
  }
}

}  // namespace
