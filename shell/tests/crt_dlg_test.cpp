// The controller screen: the bezel around the live LCD, the firmware's life
// tied to the window's, dragging, and the NVRAM image written at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>
#include <cstring>
#include <filesystem>

#include "controller/display/lcd.h"
#include "controller/firmware/fw.h"
#include "controller/firmware/nvram_blocks.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/port.h"
#include "shell/crt_dlg.h"
#include "shell/panel_layout.h"
#include "shell/panel_timer.h"
#include "shell/tests/gui_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// The firmware on manual ticks in a base folder of its own: nothing runs
// unless a test ticks, so the screen buffer holds what the test wrote.
class CrtDlgTest : public ::testing::Test {
 protected:
  CrtDlgTest() {
    port_set_mode(PORT_MODE_MANUAL);
    port_set_watchdog_ms(10000);
    fs_set_base_folder(base_.path().c_str());
    std::filesystem::create_directories(NvramFile().parent_path());
  }

  std::filesystem::path NvramFile() const { return std::filesystem::path(base_.path()) / NV_FOLDER / NV_FILE_NAME; }

  TempDir base_;
};

const NvBlockInfo* block_named(const char* name) {
  for (u32 n = 1; n <= NV_BLOCK_COUNT; ++n) {
    const NvBlockInfo* b = nv_block(n);
    if (b != nullptr && std::strcmp(b->name, name) == 0) return b;
  }
  return nullptr;
}

void fill_pattern() {
  for (int i = 0; i < LCD_WIDTH * LCD_HEIGHT; ++i) g_lcd_screen[i] = static_cast<u8>(i * 31 + i / 480);
}

bool lcd_matches(const QImage& img, int ox, int oy) {
  for (int y = 0; y < LCD_HEIGHT; ++y)
    for (int x = 0; x < LCD_WIDTH; ++x)
      if (img.pixel(ox + x, oy + y) != ScreenRgb(g_lcd_screen[y * LCD_WIDTH + x])) return false;
  return true;
}

bool lcd_black(const QImage& img, int ox, int oy) {
  for (int y = 0; y < LCD_HEIGHT; ++y)
    for (int x = 0; x < LCD_WIDTH; ++x)
      if (img.pixel(ox + x, oy + y) != qRgb(0, 0, 0)) return false;
  return true;
}

// The bezel picture everywhere outside the LCD.
bool bezel_matches(const QImage& img) {
  const QImage bezel = QImage(CCrtDlg::BEZEL_PICTURE).convertToFormat(QImage::Format_RGB32);
  if (bezel.size() != img.size()) return false;
  const QRect lcd(CRT_LCD_X, CRT_LCD_Y, CRT_LCD_WIDTH, CRT_LCD_HEIGHT);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!lcd.contains(x, y) && img.pixel(x, y) != bezel.pixel(x, y)) return false;
  return true;
}

}  // namespace

TEST_F(CrtDlgTest, StartsTheFirmwareWhileHiddenAndShowsItsScreenInTheBezel) {
  auto dlg = std::make_unique<CCrtDlg>();
  ASSERT_TRUE(dlg->Create(QRect(), nullptr));
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(fw_is_running(), 1u);
  ASSERT_TRUE(dlg->HasBezel());
  EXPECT_EQ(dlg->size(), QSize(CRT_BEZEL_WIDTH, CRT_BEZEL_HEIGHT));
  EXPECT_EQ(dlg->pos(), QPoint(0, 0));
  CLcdWnd& lcd = dlg->Lcd();
  EXPECT_EQ(lcd.parentWidget(), dlg.get());
  EXPECT_EQ(lcd.geometry(), QRect(31, 35, 480, 234));
  EXPECT_EQ(lcd.GetDlgCtrlID(), 100);
  EXPECT_FALSE(lcd.isEnabled());

  // Black until the poll sees the firmware running.
  fill_pattern();
  EXPECT_FALSE(lcd.IsRefreshOn());
  QImage img = Grab(*dlg);
  EXPECT_TRUE(bezel_matches(img));
  EXPECT_TRUE(lcd_black(img, CRT_LCD_X, CRT_LCD_Y));

  ASSERT_TRUE(QTest::qWaitFor([&] { return lcd.IsRefreshOn(); }, 20000));
  img = Grab(*dlg);
  EXPECT_TRUE(bezel_matches(img));
  EXPECT_TRUE(lcd_matches(img, CRT_LCD_X, CRT_LCD_Y));

  // The firmware stops: the LCD goes black, the bezel stays.
  fw_stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lcd.IsRefreshOn(); }, 20000));
  img = Grab(*dlg);
  EXPECT_TRUE(bezel_matches(img));
  EXPECT_TRUE(lcd_black(img, CRT_LCD_X, CRT_LCD_Y));
  // Its watch on the firmware runs on the panels' shared timer.
  EXPECT_TRUE(CPanelTimer::HasJoined(dlg.get()));
  dlg.reset();  // the firmware is already stopped: nothing more happens
  EXPECT_FALSE(CPanelTimer::IsRunning());
}

TEST_F(CrtDlgTest, DestroyingItWritesTheNvramImageItRestoredAtStart) {
  // An image whose tool-life block carries a mark the firmware keeps.
  const NvBlockInfo* life = block_named("g_tool_life");
  ASSERT_NE(life, nullptr);
  std::string image(NV_IMAGE_BYTES, '\0');
  nv_encode(reinterpret_cast<u8*>(image.data()));
  image[life->offset + 5] = 0x5A;
  write_file(NvramFile().string(), image);

  auto dlg = std::make_unique<CCrtDlg>();
  dlg->Create(QRect(), nullptr);
  // Loaded at start; the file goes so that only the save can bring it back.
  std::filesystem::remove(NvramFile());
  dlg.reset();
  EXPECT_EQ(fw_is_running(), 0u);
  const std::string saved = read_file(NvramFile().string());
  ASSERT_EQ(saved.size(), 58549u);
  EXPECT_EQ(static_cast<u8>(saved[life->offset + 5]), 0x5A);
}

TEST_F(CrtDlgTest, APressAnywhereDragsTheWindow) {
  CCrtDlg dlg;
  dlg.Create(QRect(), nullptr);
  dlg.move(100, 80);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 20000));
  QWindow* win = dlg.windowHandle();
  // On the LCD (which takes no input) and on the bezel's edge.
  const QPoint starts[] = {QPoint(250, 150), QPoint(3, 290)};
  for (QPoint start : starts) {
    SCOPED_TRACE(start.x());
    const QPoint before = dlg.pos();
    QTest::mousePress(win, Qt::LeftButton, {}, start);
    QTest::mouseMove(win, start + QPoint(40, 25));
    QTest::mouseRelease(win, Qt::LeftButton, {}, start);
    EXPECT_EQ(dlg.pos(), before + QPoint(40, 25));
  }
}

TEST_F(CrtDlgTest, EnterAndEscapeLeaveItShown) {
  CCrtDlg dlg;
  dlg.Create(QRect(), nullptr);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 20000));
  QTest::keyClick(&dlg, Qt::Key_Return);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(CrtDlgTest, WithoutItsPictureItSaysSoAndStillShowsTheLcd) {
  TempDir empty;
  const QString old = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(empty.path()));
  MessageCatcher messages;
  CCrtDlg dlg;
  dlg.Create(QRect(), nullptr);
  QDir::setCurrent(old);
  EXPECT_EQ(MessageCatcher::Messages(), QStringList{"Load image file \"crt.bmp\" error!"});
  EXPECT_FALSE(dlg.HasBezel());
  EXPECT_EQ(dlg.size(), QSize(CRT_BEZEL_WIDTH, CRT_BEZEL_HEIGHT));
  fill_pattern();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Lcd().IsRefreshOn(); }, 20000));
  EXPECT_TRUE(lcd_matches(Grab(dlg), CRT_LCD_X, CRT_LCD_Y));
}
