// The road a machinist takes in the simulator, in one process as the program
// runs it: the main window with the demo machine state, the shipped ladder
// and the first-start image; reference return, AUTO, the program picked on
// the program page and cycle start, all by mouse clicks on the front panels
// (through the key matrix); the 3D view's motion thread cuts the blank. The
// firmware runs on manual ticks, ten at a time (the view's 40 ms timer), each
// batch drained by the view before the next, so the run is the headless one.
// Pictures of the screen are checked: the LCD shows the end position, and
// the 3D view shows material gone where the program cut and kept elsewhere;
// the measurement window lists the R5 blend and selects it on a double click.
// With TVX_SCREENS_DIR set, the tour's pictures are written there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTableWidgetItem>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_palette.h"
#include "controller/display/mmi_pages.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "machine/machine_io.h"
#include "measure/line_info_view.h"
#include "measure/measure_frame.h"
#include "measure/measure_view.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "scene/view/child_view.h"
#include "scene/view/measure_window.h"
#include "shell/main_frame.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/screen_text.h"
#include "tests/support/stage.h"

namespace {

namespace fs = std::filesystem;

// Machine keys of the shipped panel.
constexpr int kAutoKey = 1;
constexpr int kRefKey = 6;
constexpr int kZPlusKey = 23;
constexpr int kXPlusKey = 25;
constexpr int kCycleStartKey = 40;

// The blank's end face in the section (u), where the demo's program zero is.
constexpr double kFace = -180.0;

std::vector<u32> active_alarms() {
  std::vector<u32> out;
  for (AlarmNode* sentinel : {g_alm_cnc_list, g_alm_plc_list}) {
    if (sentinel == nullptr) continue;
    for (AlarmNode* n = sentinel->next; n != nullptr && n != sentinel; n = n->next) out.push_back(n->record.number);
  }
  return out;
}

// The section's outer radius at u (-1 where no edge crosses u).
double radius_at(const CPolygon2D& s, double u) {
  double best = -1;
  const int n = s.GetVertexCount();
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& a = s.GetVertex(i);
    const tagPoint2D& b = s.GetVertex((i + 1) % n);
    if ((a.x - u) * (b.x - u) > 0 || a.x == b.x) continue;
    best = std::max(best, a.y + (b.y - a.y) * (u - a.x) / (b.x - a.x));
  }
  return best;
}

// A picture of the screen's pixels under rect (global coordinates).
QImage ScreenGrab(const QRect& rect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The run has ended: no cycle start or block in progress, no FIN awaited,
// no motion.
bool run_ended() {
  return g_auto_running == 0 && g_cycle_started == 0 && g_block_done != 0 && g_mst_fin_wait == 0 &&
         g_mot_mode == MOT_MODE_IDLE;
}

int channel_distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class TurningRoad : public ::testing::Test {
 protected:
  TurningRoad() {
    BuildToolCatalogue();
    const std::string base = h_.base().path();
    stage_shipped_ladder(base);
    stage_first_start_image(base);
    fs::create_directories(fs::path(base) / "nflash/rl270e/user");
    fs::copy_file(fs::path(TVX_SAMPLE_PROGRAMS) / "O0001.CNC", fs::path(base) / "nflash/rl270e/user/O0001.CNC");
    fs::copy_file(TVX_DEMO_STATE, fs::path(base) / CChildView::DATA_FILE);
    fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "pic", fs::path(base) / "pic");
    if (fs::exists(fs::path(TVX_BIN_DIR) / "model"))
      fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "model", fs::path(base) / "model");
    EXPECT_EQ(chdir(base.c_str()), 0);
    clear_matrix();
  }
  ~TurningRoad() override {
    clear_matrix();
    (void)chdir(TVX_BIN_DIR);
  }

  // All segments pushed so far are applied to the model: the ring is empty
  // and the model's slide stands where the machine's does.
  bool Drained() const {
    const CModelWorkBench* bench = view_->GetMachine().GetWorkBench();
    return g_machine_io.GetRingCount() == 0 &&
           std::fabs(bench->GetSlideX() - g_machine_io.GetX() * 0.001) < 1e-6 &&
           std::fabs(bench->GetSlideZ() - g_machine_io.GetZ() * 0.001) < 1e-6;
  }
  // n ticks in steps of ten, each followed by the view's timer step and a
  // wait until the view has applied every segment.
  void Run(u32 n) {
    for (u32 done = 0; done < n && !::testing::Test::HasFatalFailure(); done += 10) {
      h_.tick(std::min<u32>(10, n - done));
      view_->OnTimer();
      QCoreApplication::processEvents();
      ASSERT_TRUE(WaitFor([this] { return Drained(); })) << "the view did not take the machine's moves";
    }
  }
  // Runs until pred holds, at most limit ticks; false when it never did.
  bool RunUntil(const std::function<bool()>& pred, u32 limit) {
    for (u32 t = 0; t < limit; t += 10) {
      if (pred()) return true;
      Run(10);
      if (::testing::Test::HasFatalFailure()) return false;
    }
    return pred();
  }

  void PressMachine(int key, bool down) {
    CMachineKeyDlg& keys = frame_->MachineKeys();
    const QPoint at = centre_of(keys.KeyRects()[key]);
    if (down)
      mouse_press(keys, Qt::LeftButton, at);
    else
      mouse_release(keys, Qt::LeftButton, at);
  }
  void ClickMachine(int key) {
    PressMachine(key, true);
    Run(10);
    PressMachine(key, false);
    Run(50);
  }
  void ClickKeypad(u32 code) {
    CKeypadDlg& pad = frame_->Keypad();
    int key = -1;
    for (int i = 0; i < KEYPAD_KEYS; ++i)
      if (g_keypad_key_codes[i] == code) key = i;
    ASSERT_GE(key, 0) << code;
    const QPoint at = centre_of(pad.KeyRects()[key]);
    mouse_press(pad, Qt::LeftButton, at);
    Run(10);
    mouse_release(pad, Qt::LeftButton, at);
    Run(50);
  }
  void Type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) ClickKeypad(static_cast<u8>(*c));
  }
  // Holds a machine key until pred holds (at most limit ticks).
  bool HoldMachineUntil(int key, const std::function<bool()>& pred, u32 limit) {
    PressMachine(key, true);
    const bool ok = RunUntil(pred, limit);
    PressMachine(key, false);
    Run(30);
    return ok;
  }

  // The LCD's pixels on the screen.
  QImage LcdOnScreen() const {
    CLcdWnd& lcd = frame_->ControllerScreen().Lcd();
    return ScreenGrab(QRect(lcd.mapToGlobal(QPoint(0, 0)), QSize(LCD_WIDTH, LCD_HEIGHT)));
  }
  // The screen shows the controller's frame buffer as it stands.
  bool LcdShown() const {
    const std::vector<u8> shown = LcdIndices(LcdOnScreen());
    return !shown.empty() && std::equal(shown.begin(), shown.end(), g_lcd_screen);
  }
  // The screen's pixels under rect once the view has drawn a frame after
  // everything so far and the LCD shows the current frame buffer.
  QImage ScreenAfterFrame(const QRect& rect) {
    const long frames = view_->GetFrameCount();
    view_->RequestRedraw();
    EXPECT_TRUE(WaitFor([&] { return view_->GetFrameCount() > frames && view_->IsRenderIdle(); }));
    EXPECT_TRUE(WaitFor([&] { return LcdShown(); }));
    // The server shows the frame once it has taken the render thread's
    // drawing: two equal grabs in a row.
    QImage last, now;
    WaitFor([&] {
      last = now;
      now = ScreenGrab(rect);
      return !last.isNull() && now == last;
    }, 20000);
    return now;
  }
  QRect ViewRect() const {
    const QPoint at = view_->mapToGlobal(QPoint(0, 0));
    return QRect(at, view_->size());
  }
  // The view's pixel of a point of the part's outline seen from the top
  // (section u, radius v, on the side s = +1 or -1).
  QPoint TopViewPixel(double u, double v, int s) const {
    int w = 0, h = 0;
    double vw = 0, vh = 0;
    view_->GetCamera().get_screen(w, h);
    view_->GetCamera().get_view_rect(vw, vh);
    // The spindle view's target is the middle of u -350..0 on the axis.
    const double tz = -175.0;
    return QPoint(static_cast<int>(std::lround(w / 2.0 + (u - tz) * w / vw)),
                  static_cast<int>(std::lround(h / 2.0 - s * v * h / vh)));
  }
  static void Save(const QImage& img, const char* name) {
    const char* dir = std::getenv("TVX_SCREENS_DIR");
    if (dir == nullptr || dir[0] == '\0') return;
    EXPECT_TRUE(img.save(QString::fromUtf8(dir) + "/" + name)) << name;
  }
  QImage ScreenOf(const QWidget& w) {
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return ScreenAfterFrame(QRect(at, w.size()));
  }

  FirmwareHarness h_;   // manual ticks, the base folder; the main window starts the firmware
  CMainFrame* frame_ = nullptr;
  CChildView* view_ = nullptr;
};

}  // namespace

TEST_F(TurningRoad, ThePanelsRunTheDemoAndTheScreenShowsTheCutShaftAndTheEndPosition) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs X";
  CMainFrame frame;
  frame_ = &frame;
  frame.StartUp();
  view_ = frame.View();
  ASSERT_NE(view_, nullptr);
  frame.ShowStart();
  ASSERT_TRUE(WaitFor([&] { return frame.LastLayout() != -1; }));
  ASSERT_TRUE(WaitFor([&] { return view_->HasContext() && view_->GetFrameCount() > 0; }));
  Run(1000);

  // Reference return: REF mode, then +X and +Z held until each axis has its
  // reference point.
  ClickMachine(kRefKey);
  ASSERT_EQ(g_op_mode, MODE_REF_RETURN);
  EXPECT_TRUE(HoldMachineUntil(kXPlusKey, [] { return g_axis_referenced[0] != 0; }, 4000));
  EXPECT_TRUE(HoldMachineUntil(kZPlusKey, [] { return g_axis_referenced[1] != 0; }, 6000));
  ASSERT_FALSE(HasFatalFailure());
  // The keypad's lamps "X at reference point" and "Z at reference point".
  EXPECT_TRUE(WaitFor([&] { return frame.Keypad().IsLampOn(1) && frame.Keypad().IsLampOn(2); }));

  // AUTO, the program page, O0001 typed and searched with the cursor key.
  ClickMachine(kAutoKey);
  ASSERT_EQ(g_op_mode, MODE_AUTO);
  ClickKeypad(KEY_PROG);
  Type("O0001");
  ClickKeypad(KEY_DOWN);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_STREQ(g_cur_prog_name, "O0001");
  EXPECT_EQ(g_cur_page, PAGE_PROGRAM);
  Save(ScreenOf(frame.ControllerScreen()), "tour_program_page.png");

  // The absolute position page, the part seen from the top before the cut.
  ClickKeypad(KEY_POS);
  for (int i = 0; i < 4 && g_cur_page != PAGE_POS_ABS; ++i) ClickKeypad(KEY_PAGE_DOWN);
  ASSERT_EQ(g_cur_page, PAGE_POS_ABS);
  frame.OnCommand(CChildView::ID_VIEW_SPINDLE);
  frame.OnCommand(CChildView::ID_VIEW_TOP);
  const QImage before = ScreenAfterFrame(ViewRect());
  frame.OnCommand(CChildView::ID_VIEW_SPINDLE);

  ClickMachine(kCycleStartKey);
  EXPECT_EQ(g_auto_running, 1u);
  // The roughing done (line 13 starts the finish's compensation), then the
  // finish in the R5 blend (line 9): the position page with the cut in progress.
  EXPECT_TRUE(RunUntil([] { return g_exec_line >= 13; }, 40000));
  EXPECT_TRUE(RunUntil([] { return g_exec_line == 9; }, 20000));
  Save(ScreenOf(frame.ControllerScreen()), "tour_position_run.png");
  EXPECT_TRUE(RunUntil(run_ended, 40000));
  ASSERT_FALSE(HasFatalFailure());
  // A second for the display's loops to show the ended run.
  Run(250);

  EXPECT_EQ(active_alarms(), std::vector<u32>{});
  EXPECT_EQ(g_parts_count, 1u);
  // The machine's and the model's slides agree (no move refused).
  EXPECT_TRUE(Drained());
  EXPECT_FALSE(frame.ReportWindow().isVisible()) << frame.ReportWindow().Text().toStdString();

  // The part in the view's model: Ø30, the blend, Ø40, the blank's Ø50.
  CPolygon2D s;
  view_->GetMachine().GetWorkPiece()->GetOutline(s);
  for (double z = -0.5; z > -14.5; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 15.0, 0.005) << "Z" << z;
  for (double z = -20.5; z > -48.7; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 20.0, 0.005) << "Z" << z;
  for (double z = -52.0; z > -79.5; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 0.005) << "Z" << z;

  // The LCD on the screen shows the program's last point in the big digits.
  ASSERT_TRUE(WaitFor([&] { return LcdShown(); }));
  const std::vector<u8> lcd = LcdIndices(LcdOnScreen());
  ASSERT_FALSE(lcd.empty());
  EXPECT_EQ(screen_text_big_read(lcd.data(), 48, 82, 10), "   100.000");
  EXPECT_EQ(screen_text_big_read(lcd.data(), 48, 131, 10), "    50.000");

  Save(ScreenOf(*frame.ChildFrame()), "tour_cut_part.png");
  Save(ScreenAfterFrame(QGuiApplication::primaryScreen()->geometry()), "tour_main_window.png");

  // The measurement window on the cut shaft (工件 > 剖面测量): its list has
  // the R5 blend, and a double click on that row selects the blend in the
  // section, drawn in yellow.
  frame.OnCommand(CChildView::ID_MEASURE_SECTION);
  auto* measure = dynamic_cast<CMeasureFrame*>(g_measure_frame);
  ASSERT_NE(measure, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(measure, 20000));
  CLineInfoView& list = *measure->GetLineInfoView();
  int blend = -1;
  for (int r = 0; r < list.rowCount() && blend < 0; ++r) {
    const QTableWidgetItem* radius = list.item(r, 5);
    if (radius != nullptr && !radius->text().isEmpty() && std::fabs(radius->text().toDouble() - 5.0) <= 0.02) blend = r;
  }
  ASSERT_GE(blend, 0) << "no row of R 5.00 in the list";
  // Zoomed to 400 % in the zoom box first, so that the blend shows large.
  CMeasureView& section = *measure->GetMeasureView();
  QComboBox& zoom = *measure->GetZoomCombo();
  zoom.setCurrentIndex(zoom.findData(4));
  emit zoom.activated(zoom.currentIndex());
  EXPECT_EQ(section.GetZoom(), 4);
  list.scrollToItem(list.item(blend, 0));
  const QPoint cell = list.viewport()->mapTo(measure, list.visualItemRect(list.item(blend, 0)).center());
  QTest::mouseDClick(measure->windowHandle(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(section.GetPickMode(), CMeasureView::PICK_LINE);
  EXPECT_EQ(section.GetSelectedSegment().kind, SEG_ARC);
  const QImage measured = measure->grab().toImage();
  const QImage drawn = section.grab().toImage();
  int yellow = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) yellow += drawn.pixelColor(x, y) == QColor(255, 255, 0) ? 1 : 0;
  EXPECT_GT(yellow, 5) << "the blend drawn in yellow";
  Save(measured, "tour_measure_blend.png");
  measure->hide();

  // From the top, with the slide clear of the part: where the program cut,
  // the view shows something else than before; where it kept the blank, the
  // same surface.
  frame.OnCommand(CChildView::ID_VIEW_TOP);
  const QImage after = ScreenAfterFrame(ViewRect());
  ASSERT_EQ(after.size(), before.size());
  struct Spot {
    double z, v;
    bool cut;
  };
  const Spot spots[] = {{-7.0, 17.5, true}, {-35.0, 22.5, true}, {-65.0, 22.5, false}, {-65.0, 12.0, false}};
  for (const Spot& p : spots) {
    for (int side : {1, -1}) {
      const QPoint px = TopViewPixel(kFace + p.z, p.v, side);
      SCOPED_TRACE(testing::Message() << "Z" << p.z << " radius " << p.v << " side " << side << " at " << px.x()
                                      << "," << px.y());
      ASSERT_TRUE(before.rect().contains(px));
      const int d = channel_distance(before.pixel(px), after.pixel(px));
      if (p.cut)
        EXPECT_GT(d, 24);
      else
        EXPECT_LE(d, 8);
    }
  }
  Save(after, "tour_cut_part_top.png");
}
