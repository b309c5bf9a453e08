// The LCD window: the frame buffer shown pixel-exact through the palette while
// the refresh is on, black while it is off.
#include <gtest/gtest.h>

#include <QTest>

#include "controller/display/lcd.h"
#include "shell/lcd_wnd.h"
#include "shell/tests/gui_test_util.h"

namespace {

u8 pattern(int x, int y) { return static_cast<u8>(x * 7 + y * 13 + (x >> 4)); }

void fill_pattern() {
  for (int y = 0; y < LCD_HEIGHT; ++y)
    for (int x = 0; x < LCD_WIDTH; ++x) g_lcd_screen[y * LCD_WIDTH + x] = pattern(x, y);
  // Corners that show orientation: the last column and row must be visible.
  g_lcd_screen[0] = 0xE0;
  g_lcd_screen[LCD_WIDTH - 1] = 0x1C;
  g_lcd_screen[(LCD_HEIGHT - 1) * LCD_WIDTH] = 0x03;
  g_lcd_screen[LCD_HEIGHT * LCD_WIDTH - 1] = 0xFF;
}

// Number of pixels of img (at offset) that differ from the screen buffer.
int mismatches(const QImage& img, int ox = 0, int oy = 0) {
  int bad = 0;
  for (int y = 0; y < LCD_HEIGHT; ++y)
    for (int x = 0; x < LCD_WIDTH; ++x)
      if (img.pixel(ox + x, oy + y) != ScreenRgb(g_lcd_screen[y * LCD_WIDTH + x])) ++bad;
  return bad;
}

bool all_black(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != qRgb(0, 0, 0)) return false;
  return true;
}

}  // namespace

TEST(LcdWnd, ShowsTheFrameBufferPixelExactWithRowZeroAtTheTop) {
  fill_pattern();
  CLcdWnd lcd;
  lcd.Create(CLcdWnd::STYLE_CHILD | CLcdWnd::STYLE_VISIBLE | CLcdWnd::STYLE_DISABLED, 0, 0, nullptr, 100);
  EXPECT_EQ(lcd.size(), QSize(480, 234));
  EXPECT_EQ(lcd.objectName(), "lcd");
  EXPECT_EQ(lcd.GetDlgCtrlID(), 100);
  EXPECT_FALSE(lcd.isEnabled());

  lcd.StartRefresh();
  const QImage img = Grab(lcd);
  ASSERT_EQ(img.size(), QSize(480, 234));
  EXPECT_EQ(mismatches(img), 0);
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(479, 0), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(0, 233), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(479, 233), qRgb(255, 255, 255));
}

TEST(LcdWnd, IsBlackWhileTheRefreshIsOff) {
  fill_pattern();
  CLcdWnd lcd;
  lcd.Create(CLcdWnd::STYLE_CHILD | CLcdWnd::STYLE_VISIBLE, 0, 0, nullptr, 100);
  EXPECT_FALSE(lcd.IsRefreshOn());
  EXPECT_TRUE(all_black(Grab(lcd)));
  lcd.StartRefresh();
  EXPECT_EQ(mismatches(Grab(lcd)), 0);
  lcd.StopRefresh();
  EXPECT_FALSE(lcd.IsRefreshOn());
  EXPECT_TRUE(all_black(Grab(lcd)));
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};
}  // namespace

TEST(LcdWnd, RepaintsOnItsOwnWhileTheRefreshIsOn) {
  // What reaches the screen, not what a fresh paint would show: the window's
  // timer must repaint after the buffer changed.
  std::memset(g_lcd_screen, 0, sizeof g_lcd_screen);
  CLcdWnd lcd;
  lcd.Create(CLcdWnd::STYLE_VISIBLE, 0, 0, nullptr, 100);
  PaintCounter counter;
  lcd.installEventFilter(&counter);
  lcd.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lcd, 20000));
  lcd.StartRefresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000)) << "the black frame is painted first";
  fill_pattern();
  auto on_screen = [&lcd] {
    return lcd.screen()->grabWindow(lcd.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return mismatches(on_screen()) == 0; }, 20000));
}

TEST(LcdWnd, AnUnchangedFrameIsNotRepainted) {
  fill_pattern();
  CLcdWnd lcd;
  lcd.Create(CLcdWnd::STYLE_VISIBLE, 0, 0, nullptr, 100);
  PaintCounter counter;
  lcd.installEventFilter(&counter);
  lcd.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lcd, 20000));
  lcd.StartRefresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000)) << "the first frame is painted";
  // The window system's own paints (the expose) come when the server gets to
  // them: settled once three refresh periods pass without one.
  int settled = -1;
  for (int i = 0; i < 100 && settled != counter.paints; ++i) {
    settled = counter.paints;
    QTest::qWait(3 * CLcdWnd::REFRESH_MS);
  }
  ASSERT_EQ(counter.paints, settled) << "the paints never settled";
  QTest::qWait(10 * CLcdWnd::REFRESH_MS);
  EXPECT_EQ(counter.paints, settled) << "ten refresh periods of the same frame";
  g_lcd_screen[LCD_WIDTH * LCD_HEIGHT / 2] ^= 0xFF;  // one pixel changes
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > settled; }, 20000));
  EXPECT_EQ(mismatches(Grab(lcd)), 0);
}
