// The operator panel: hit tests, the handwheel's steps, frames and repeat
// timing, the emergency stop and the limit release with the words they
// write, pictures that follow the words, and the missing-picture messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QWheelEvent>
#include <filesystem>

#include "shell/operator_panel_dlg.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

class OperatorPanelTest : public ::testing::Test {
 protected:
  OperatorPanelTest() {
    SetEStopState(0);
    SetLimitReleaseState(0);
    g_handwheel_counts.store(0);
  }
};

QImage picture_part(const char* name, const PanelRect& r) {
  return QImage(QString(PANEL_PICTURE_FOLDER) + name).convertToFormat(QImage::Format_RGB32).copy(ToQRect(r));
}

QImage shown(QWidget& w, const PanelRect& r) { return Grab(w).copy(ToQRect(r)); }

}  // namespace

TEST_F(OperatorPanelTest, HitTestsFollowTheRoundStopTheReleaseButtonAndTheWheelHalves) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  struct Case {
    int x, y, hit;
  };
  const int cx = HANDWHEEL_CENTRE_X, cy = HANDWHEEL_CENTRE_Y;
  const Case cases[] = {
      {49, 41, 1},           // the stop's centre
      {49 + 31, 41, 1},      // 31 from it
      {49 - 32, 41, 0},      // 32: outside the round button
      {17, 8, 0},            // the square's corner: no hit, and nothing behind it
      {81, 73, 0},
      {34, 109, 2},          // the release button, its right and bottom edges excluded
      {64, 130, 2},
      {65, 120, 0},
      {50, 131, 0},
      {cx + 60, cy, 0},      // 60 from the wheel's centre is outside
      {cx + 59, cy, 4},      // 59 inside, right half
      {cx - 59, cy, 3},      // left half
      {cx, cy - 59, 4},      // the centre column counts as the right half
      {cx - 1, cy, 3},
      {cx, cy + 60, 0},
      {cx + 42, cy - 42, 4}, // 59.39: inside
      {cx + 43, cy - 42, 0}, // 60.1: outside
      {120, 25, 0},          // the wheel rectangle's corner lies outside the circle
  };
  for (const Case& c : cases) EXPECT_EQ(dlg.HitTest(QPoint(c.x, c.y)), c.hit) << c.x << "," << c.y;
}

TEST_F(OperatorPanelTest, StartsHiddenAtItsSizeAndReleasesTheStop) {
  SetEStopState(1);
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.size(), QSize(250, 150));
  EXPECT_EQ(GetEStopState(), 0u);
  EXPECT_EQ(dlg.Frame(), 0);
}

TEST_F(OperatorPanelTest, TenStepsChangeTheCountBy400AndShowTheSameFrame) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QImage start = shown(dlg, g_handwheel_rect);
  // Frame 0 is the first picture, over the panel.
  const QImage expected = compose(QImage(QString(PANEL_PICTURE_FOLDER) + "MTP_up.bmp"), "handwheel/01.bmp",
                                  QRect(0, 0, 99, 103), QPoint(120, 25));
  EXPECT_EQ(start, expected.copy(ToQRect(g_handwheel_rect)));
  dlg.StepWheel(1);
  EXPECT_EQ(g_handwheel_counts.load(), 40);
  EXPECT_EQ(dlg.Frame(), 1);
  EXPECT_NE(shown(dlg, g_handwheel_rect), start);
  for (int i = 0; i < 9; ++i) dlg.StepWheel(1);
  EXPECT_EQ(g_handwheel_counts.load(), 400);
  EXPECT_EQ(dlg.Frame(), 0);
  EXPECT_EQ(shown(dlg, g_handwheel_rect), start);
  // The other way: frame 9 after one step back, 0 after ten.
  dlg.StepWheel(-1);
  EXPECT_EQ(dlg.Frame(), 9);
  for (int i = 0; i < 9; ++i) dlg.StepWheel(-1);
  EXPECT_EQ(g_handwheel_counts.load(), 0);
  EXPECT_EQ(shown(dlg, g_handwheel_rect), start);
}

TEST_F(OperatorPanelTest, RightClicksAndTheMouseWheelStepOnceEachDoubleClicksTwice) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QPoint right(HANDWHEEL_CENTRE_X + 30, HANDWHEEL_CENTRE_Y);
  const QPoint left(HANDWHEEL_CENTRE_X - 30, HANDWHEEL_CENTRE_Y);
  mouse_press(dlg, Qt::RightButton, right);
  mouse_release(dlg, Qt::RightButton, right);
  EXPECT_EQ(g_handwheel_counts.load(), 40);
  mouse_press(dlg, Qt::RightButton, left);
  mouse_release(dlg, Qt::RightButton, left);
  EXPECT_EQ(g_handwheel_counts.load(), 0);
  QTest::mouseDClick(dlg.windowHandle(), Qt::RightButton, {}, right);
  EXPECT_EQ(g_handwheel_counts.load(), 80);

  // The wheel rolled towards the user (negative delta) is plus.
  auto roll = [&](QPoint at, int delta) {
    QWheelEvent e(at, dlg.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&dlg, &e);
  };
  roll(left, -120);
  EXPECT_EQ(g_handwheel_counts.load(), 120);
  roll(right, 120);
  EXPECT_EQ(g_handwheel_counts.load(), 80);
  roll(QPoint(60, 20), -120);   // off the wheel
  EXPECT_EQ(g_handwheel_counts.load(), 80);
}

TEST_F(OperatorPanelTest, HoldingTheWheelRepeatsFasterTowardsTheRimAndStopsAtTheRelease) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QPoint rim(HANDWHEEL_CENTRE_X + 59, HANDWHEEL_CENTRE_Y);
  mouse_press(dlg, Qt::LeftButton, rim);
  EXPECT_TRUE(dlg.IsRepeating());
  EXPECT_EQ(dlg.RepeatPeriod(), 21);
  EXPECT_EQ(dlg.RepeatDirection(), 1);
  EXPECT_EQ(g_handwheel_counts.load(), 0);   // no step at once
  // Moving while held: the period and the side follow the pointer.
  mouse_move(dlg, QPoint(HANDWHEEL_CENTRE_X - 1, HANDWHEEL_CENTRE_Y));
  EXPECT_EQ(dlg.RepeatPeriod(), 79);
  EXPECT_EQ(dlg.RepeatDirection(), -1);
  mouse_move(dlg, QPoint(HANDWHEEL_CENTRE_X, HANDWHEEL_CENTRE_Y));
  EXPECT_EQ(dlg.RepeatPeriod(), 80);
  EXPECT_EQ(dlg.RepeatDirection(), -1);   // plus only right of the centre
  mouse_move(dlg, QPoint(HANDWHEEL_CENTRE_X + 70, HANDWHEEL_CENTRE_Y));
  EXPECT_EQ(dlg.RepeatPeriod(), 20);
  EXPECT_EQ(dlg.RepeatDirection(), 1);
  // The repeat timer steps in the held direction.
  ASSERT_TRUE(QTest::qWaitFor([] { return g_handwheel_counts.load() >= 80; }, 20000));
  mouse_release(dlg, Qt::LeftButton, QPoint(HANDWHEEL_CENTRE_X + 70, HANDWHEEL_CENTRE_Y));
  EXPECT_FALSE(dlg.IsRepeating());
  const i32 after = g_handwheel_counts.load();
  EXPECT_EQ(after % 40, 0);
  QTest::qWait(100);
  dlg.OnTimer(COperatorPanelDlg::REPEAT_TIMER);
  EXPECT_EQ(g_handwheel_counts.load(), after);
  // Near the centre the first step comes later than at the rim.
  mouse_press(dlg, Qt::LeftButton, QPoint(HANDWHEEL_CENTRE_X - 2, HANDWHEEL_CENTRE_Y));
  EXPECT_EQ(dlg.RepeatPeriod(), 78);
  EXPECT_EQ(dlg.RepeatDirection(), -1);
  mouse_release(dlg, Qt::LeftButton, QPoint(HANDWHEEL_CENTRE_X - 2, HANDWHEEL_CENTRE_Y));
}

TEST_F(OperatorPanelTest, TheStopLatchesOnTheFirstClickAndReleasesAtTheSecondClicksButtonUp) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QImage up = picture_part("MTP_up.bmp", g_estop_rect);
  const QImage down = picture_part("MTP_down.bmp", g_estop_rect);
  EXPECT_EQ(shown(dlg, g_estop_rect), up);
  const QPoint stop(ESTOP_CENTRE_X, ESTOP_CENTRE_Y);
  mouse_press(dlg, Qt::LeftButton, stop);
  EXPECT_EQ(GetEStopState(), 1u);
  EXPECT_EQ(shown(dlg, g_estop_rect), down);
  mouse_release(dlg, Qt::LeftButton, stop);
  EXPECT_EQ(GetEStopState(), 1u);
  EXPECT_TRUE(dlg.IsEStopShownPressed());
  mouse_press(dlg, Qt::LeftButton, stop);
  EXPECT_EQ(GetEStopState(), 1u);   // not yet
  mouse_release(dlg, Qt::LeftButton, QPoint(200, 140));   // the button comes up anywhere
  EXPECT_EQ(GetEStopState(), 0u);
  EXPECT_EQ(shown(dlg, g_estop_rect), up);
  // The stop's square corner drags the panel instead.
  const QPoint before = dlg.pos();
  mouse_press(dlg, Qt::LeftButton, QPoint(18, 9));
  mouse_move(dlg, QPoint(28, 19));
  mouse_release(dlg, Qt::LeftButton, QPoint(18, 9));   // the window moved with the pointer
  EXPECT_EQ(GetEStopState(), 0u);
  EXPECT_EQ(dlg.pos(), before + QPoint(10, 10));
}

TEST_F(OperatorPanelTest, AStopPressedFromOutsideShowsAtTheNextTickAndOneClickReleasesIt) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QImage up = picture_part("MTP_up.bmp", g_estop_rect);
  const QImage down = picture_part("MTP_down.bmp", g_estop_rect);
  SetEStopState(1);   // a collision in the 3D scene
  EXPECT_EQ(shown(dlg, g_estop_rect), up);
  dlg.OnTimer(COperatorPanelDlg::STATE_TIMER);
  EXPECT_TRUE(dlg.IsEStopShownPressed());
  EXPECT_EQ(shown(dlg, g_estop_rect), down);
  const QPoint stop(ESTOP_CENTRE_X, ESTOP_CENTRE_Y);
  mouse_press(dlg, Qt::LeftButton, stop);
  mouse_release(dlg, Qt::LeftButton, stop);
  EXPECT_EQ(GetEStopState(), 0u);
  EXPECT_EQ(shown(dlg, g_estop_rect), up);
  // The panel's own timer shows it too.
  SetEStopState(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.IsEStopShownPressed(); }, 20000));
  SetEStopState(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsEStopShownPressed(); }, 20000));
}

TEST_F(OperatorPanelTest, TheLimitReleaseHoldsWhileHeldOrLatchesFromTheRightButton) {
  COperatorPanelDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QImage up = picture_part("MTP_up.bmp", g_limit_release_rect);
  const QImage down = picture_part("MTP_down.bmp", g_limit_release_rect);
  const QPoint button = centre_of(g_limit_release_rect);
  mouse_press(dlg, Qt::LeftButton, button);
  EXPECT_EQ(GetLimitReleaseState(), 1u);
  EXPECT_EQ(shown(dlg, g_limit_release_rect), down);
  mouse_release(dlg, Qt::LeftButton, QPoint(5, 145));
  EXPECT_EQ(GetLimitReleaseState(), 0u);
  EXPECT_EQ(shown(dlg, g_limit_release_rect), up);

  // Latched by the right button, through any number of right clicks...
  mouse_press(dlg, Qt::RightButton, button);
  mouse_release(dlg, Qt::RightButton, button);
  mouse_press(dlg, Qt::RightButton, button);
  mouse_release(dlg, Qt::RightButton, button);
  EXPECT_EQ(GetLimitReleaseState(), 1u);
  EXPECT_EQ(shown(dlg, g_limit_release_rect), down);
  dlg.OnTimer(COperatorPanelDlg::STATE_TIMER);
  EXPECT_TRUE(dlg.IsLimitReleaseShownPressed());
  // ...until a left click on it comes up.
  mouse_press(dlg, Qt::LeftButton, button);
  EXPECT_EQ(GetLimitReleaseState(), 1u);
  mouse_release(dlg, Qt::LeftButton, button);
  EXPECT_EQ(GetLimitReleaseState(), 0u);
  EXPECT_EQ(shown(dlg, g_limit_release_rect), up);

  // Set from outside, the picture follows at the next tick.
  SetLimitReleaseState(1);
  dlg.OnTimer(COperatorPanelDlg::STATE_TIMER);
  EXPECT_EQ(shown(dlg, g_limit_release_rect), down);
}

TEST_F(OperatorPanelTest, AMissingPictureIsNamedAndTheRestIsSkipped) {
  struct Case {
    const char* missing;
    const char* message;
  };
  const Case cases[] = {
      {"MTP_up.bmp", "Load image file \"MTP_up.bmp\" error!"},
      {"MTP_down.bmp", "Load image file \"MTP_down.bmp\" error!"},
      {"handwheel/04.bmp", "Load image file \"pic/rl270e/handwheel/04.bmp\" error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir folder;
    std::vector<std::string> pictures = {"MTP_up.bmp", "MTP_down.bmp"};
    for (int n = 1; n <= 10; ++n) pictures.push_back(QString::asprintf("handwheel/%02d.bmp", n).toStdString());
    stage_pictures_except(folder.path(), pictures, c.missing);
    SetEStopState(1);
    MessageCatcher messages;
    COperatorPanelDlg dlg;
    create_in_folder(dlg, folder.path());
    EXPECT_EQ(MessageCatcher::Messages(), QStringList{c.message});
    EXPECT_EQ(dlg.size(), DialogUnitsToPixels(250, 150));
    EXPECT_EQ(GetEStopState(), 1u);   // not released: the set-up ended first
    SetEStopState(0);
    ASSERT_TRUE(show_panel(dlg));
    // Still answers clicks.
    dlg.StepWheel(1);
    mouse_press(dlg, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
    EXPECT_EQ(GetEStopState(), 1u);
    mouse_release(dlg, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
  }
}
