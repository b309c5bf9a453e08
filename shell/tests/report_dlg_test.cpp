// The report window: defaults, the size it takes from the text, replacement
// by a new report, hiding, and reports from other threads, also while the
// program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "shell/main_frame.h"
#include "shell/report_dlg.h"
#include "shell/tests/gui_test_util.h"

namespace {

QString lines(int n) {
  QStringList l;
  for (int i = 1; i <= n; ++i) l << QString("Line %1").arg(i);
  return l.join('\n');
}

// Pixels in rect of img that are not the colour at its top-left corner.
int ink(const QImage& img, const QRect& rect) {
  const QRgb bg = img.pixel(rect.topLeft());
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (img.pixel(x, y) != bg) ++n;
  return n;
}

// An owner at a known place, with its report window registered as the main
// window's.
class ReportDlgTest : public ::testing::Test {
 protected:
  ReportDlgTest() {
    owner_.setGeometry(200, 150, 800, 600);
    owner_.show();
    dlg_.Create(&owner_);
    SetMainReportWindow(&dlg_);
  }
  ~ReportDlgTest() override { SetMainReportWindow(nullptr); }

  QWidget owner_;
  CReportDlg dlg_;
};

}  // namespace

TEST_F(ReportDlgTest, StartsHiddenWithItsDefaults) {
  EXPECT_FALSE(dlg_.isVisible());
  EXPECT_EQ(dlg_.Text(), "Report information");
  EXPECT_EQ(dlg_.Caption(), "Turnvex");
  EXPECT_TRUE(dlg_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dlg_.OkButton().text(), "确定");
}

TEST_F(ReportDlgTest, AReportFromAWorkerThreadShowsWithTheTextsGeometry) {
  std::thread worker([] { ShowReport("Tool collides with the chuck!", "Collision"); });
  worker.join();  // the worker did not wait for the window
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_.isVisible(); }, 20000));
  EXPECT_EQ(dlg_.Text(), "Tool collides with the chuck!");
  EXPECT_EQ(dlg_.Caption(), "Collision");
  EXPECT_EQ(dlg_.windowTitle(), "Collision");
  // One line: the minimum height; always 361 wide, centred over the owner.
  // (As the X server reports it: under load its answers come late.)
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg_.size() == QSize(361, 100); }, 20000))
      << dlg_.width() << " x " << dlg_.height();
  auto off = [&] { return (dlg_.frameGeometry().center() - owner_.frameGeometry().center()).manhattanLength(); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return off() <= 2; }, 20000)) << off();  // halves of odd sizes
  // OK centred, 10 pixels above the bottom.
  const QRect ok = dlg_.OkButton().geometry();
  EXPECT_EQ(ok.left(), (361 - ok.width()) / 2);
  EXPECT_EQ(ok.bottom() + 1, 100 - 10);
  // The text is drawn in its box, right of the icon; the icon is drawn.
  const QImage img = Grab(dlg_);
  EXPECT_GT(ink(img, QRect(53, 10, 300, 20)), 20);
  EXPECT_GT(ink(img, QRect(11, 11, 32, 32)), 20);
  EXPECT_EQ(ink(img, QRect(53, 40, 300, 10)), 0);
}

TEST_F(ReportDlgTest, EachFurtherLineAddsOneLineHeight) {
  const int step = QFontMetrics(dlg_.font()).lineSpacing();
  dlg_.Show(lines(1));
  EXPECT_EQ(dlg_.height(), 100);
  dlg_.Show(lines(9));
  const int nine = dlg_.height();
  ASSERT_GT(nine, 100);
  dlg_.Show(lines(10));
  EXPECT_EQ(dlg_.height() - nine, step);
  EXPECT_EQ(dlg_.width(), 361);
  EXPECT_EQ(dlg_.OkButton().geometry().bottom() + 1, dlg_.height() - 10);
}

TEST_F(ReportDlgTest, ASecondReportReplacesTheFirst) {
  ShowReport("First", "One");
  ASSERT_TRUE(dlg_.isVisible());
  std::thread worker([] { ShowReport(lines(12).toUtf8().constData(), nullptr); });
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_.Text() != "First"; }, 20000));
  EXPECT_EQ(dlg_.Text(), lines(12));
  EXPECT_EQ(dlg_.Caption(), "Turnvex");  // a null caption is the application title
  EXPECT_TRUE(dlg_.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg_.height() > 100; }, 20000)) << dlg_.height();

  // Reports faster than the window shows them: the newest one stands.
  std::thread burst([] {
    for (int i = 0; i <= 500; ++i) ShowReport(QString("Burst %1").arg(i).toUtf8().constData());
  });
  burst.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_.Text() == "Burst 500"; }, 20000));
  QTest::qWait(20);
  EXPECT_EQ(dlg_.Text(), "Burst 500");
}

TEST_F(ReportDlgTest, OkAndClosingHideItUntilTheNextReport) {
  ShowReport("Travel limit");
  ASSERT_TRUE(dlg_.isVisible());
  QTest::mouseClick(&dlg_.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg_.isVisible());
  ShowReport("Travel limit again");
  EXPECT_TRUE(dlg_.isVisible());
  EXPECT_TRUE(dlg_.close());
  EXPECT_FALSE(dlg_.isVisible());
  ShowReport("And again");
  EXPECT_TRUE(dlg_.isVisible());
  EXPECT_EQ(dlg_.Text(), "And again");
}

TEST(ReportShutdown, QuittingWhileReportsArriveEndsCleanly) {
  // A worker keeps reporting while the main window closes and goes: no report
  // may reach a window that is gone, and neither side waits for the other.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  auto frame = std::make_unique<CMainFrame>();
  frame->show();
  std::thread worker([&] {
    for (int i = 0; !stop.load(); ++i) {
      ShowReport(QString("Collision %1").arg(i).toUtf8().constData(), "Turnvex");
      sent.fetch_add(1);
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ReportWindow().isVisible(); }, 20000));
  QTimer::singleShot(50, frame.get(), [&] { frame->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  const int before = sent.load();
  frame.reset();
  QTest::qWait(20);  // events queued for the window that went are dropped
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.load() > before + 10; }, 20000));
  stop = true;
  worker.join();
  ShowReport("Nobody listens");  // no main window: nothing happens
}
