// The lathe view on a real X display: the motion thread between the machine
// ring and the model, the commands, the part files and the shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "measure/measure_frame.h"
#include "platform/archive/archive.h"
#include "platform/ui/strings.h"
#include "platform/ui/ui_message.h"
#include "scene/model_chuck.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "scene/view/child_view.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/temp_dir.h"

namespace {

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "child_view_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ShellString(IDS_APP_TITLE)));
}

bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lets the event loop (and the 40 ms timer) run for ms.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Box {
  QString text;
  QString caption;
  UiIcon icon;
};
std::vector<Box> g_boxes;
void CatchBox(const QString& text, const QString& caption, UiIcon icon) { g_boxes.push_back({text, caption, icon}); }

QString g_next_file;
int g_file_asks = 0;
QString AnswerFile(bool) {
  ++g_file_asks;
  return g_next_file;
}

void SetY(u32 byte, u32 bit, bool on) {
  const u8 mask = static_cast<u8>(1u << bit);
  const u8 v = g_plc_y_out[byte].load();
  g_plc_y_out[byte].store(on ? static_cast<u8>(v | mask) : static_cast<u8>(v & ~mask));
}

void SetSpindle(int rpm) {
  SetY(0, 5, rpm == 0);
  SetY(1, 2, rpm > 0);
  SetY(0, 4, rpm < 0);
  g_machine_io.spindle.SetDac(static_cast<u32>(std::abs(rpm)));
  g_machine_io.spindle.Update();
}

QString Text(int id) { return QString::fromUtf8(ShellString(id)); }

class ChildView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    EnsureApplication();
    BuildToolCatalogue();
    char buf[4096];
    old_dir_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    g_boxes.clear();
    g_file_asks = 0;
    UiSetMessageHook(&CatchBox);
    CChildView::SetFileNameHook(&AnswerFile);
  }
  void TearDown() override {
    UiSetMessageHook(nullptr);
    CChildView::SetFileNameHook(nullptr);
    SetSpindle(0);
    if (!old_dir_.empty()) (void)chdir(old_dir_.c_str());
  }
  // A shown view, created as the child frame creates it.
  void Make(CChildView& view) {
    view.resize(320, 240);
    ASSERT_EQ(view.OnCreate(), 0);
    view.show();
    ASSERT_TRUE(WaitFor([&] { return view.GetFrameCount() > 0; }));
  }

  TempDir dir_;
  std::string old_dir_;
};

}  // namespace

TEST_F(ChildView, RingSegmentsReachTheSlideInOrderAndAskForFrames) {
  CChildView view;
  Make(view);
  CModelWorkBench* bench = view.GetMachine().GetWorkBench();
  const double x0 = bench->GetSlideX();
  const long frames0 = view.GetFrameCount();
  MotionSegment s{};
  s.dx = -10;
  for (int i = 0; i < 1000; ++i) {
    while (g_machine_io.PushSegment(s) != CMachineIO::PUSH_OK) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The ring stays empty once the thread has drained it, and the moves ask
  // for a frame.
  ASSERT_TRUE(WaitFor([&] { return g_machine_io.GetRingCount() == 0 && std::abs(bench->GetSlideX() - (x0 - 10.0)) < 1e-6; }));
  EXPECT_TRUE(WaitFor([&] { return view.GetFrameCount() > frames0; })) << "no frame was drawn";
  EXPECT_EQ(g_machine_io.GetRingCount(), 0u);
  EXPECT_NEAR(bench->GetSlideX() - x0, -10.0, 1e-9);
  EXPECT_TRUE(g_boxes.empty());
}

// The motion thread sleeps on the ring and cuts what the moves queued by
// itself once they stop (within a frame), with no event loop running and
// nothing reading the section; closing the view then ends its wait.
TEST_F(ChildView, TheMotionThreadCutsTheQueuedMovesWhenTheyStop) {
  CChildView view;
  Make(view);
  // A frame asked for while the view was made (an expose, the timer) reads
  // the section and takes the changed flag for its chips: the view is idle
  // before the moves, and no event is taken after it.
  ASSERT_TRUE(WaitFor([&] { return view.IsRenderIdle(); }));
  const long frames = view.GetFrameCount();
  g_machine_io.turret.LoadPosition(1);
  CCutTool tools[5];
  tools[0].SetInsert(0, 0);
  tools[0].SetHolder(0, 0);
  tools[0].SetToolLength(100);
  tools[0].SetNoseRadius(0.8);
  view.GetMachine().GetWorkBench()->GetTurret().ReplaceTools(tools);
  SetSpindle(500);
  CModelWorkPiece* piece = view.GetMachine().GetWorkPiece();
  CModelWorkBench* bench = view.GetMachine().GetWorkBench();
  // Over the blank's end (tip at v 70), 3 mm down into it, 20 mm along Z.
  std::vector<MotionSegment> moves{{-130000, 0, 0, 1}, {0, 0, -160000, 1}, {3000, 0, 0, 2}};
  for (int i = 0; i < 40; ++i) moves.push_back({0, 0, -500, 2});
  for (const MotionSegment& m : moves)
    while (g_machine_io.PushSegment(m) != CMachineIO::PUSH_OK) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // No events: neither the timer nor a frame reads the section meanwhile.
  auto waitFor = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return std::abs(bench->GetSlideZ() - 270) < 1e-9; }));
  EXPECT_TRUE(waitFor([&] { return !piece->HasQueuedCuts(); })) << "the queue was never cut";
  CPolygon2D section;
  piece->GetOutline(section);
  EXPECT_GT(section.GetVertexCount(), 4);
  EXPECT_EQ(view.GetMachine().IsChanged(), 1u);
  EXPECT_TRUE(g_boxes.empty());
  view.OnDestroy();
  EXPECT_FALSE(view.IsMotionThreadRunning());
  EXPECT_EQ(view.GetFrameCount(), frames) << "a frame read the section";   // its render thread has ended
}

TEST_F(ChildView, FirmwarePulsesReachTheSlideThroughTheMotionThread) {
  FirmwareHarness h;
  h.start();
  h.tick(350);
  h.call([] {
    g_word_params[0] = g_word_params[1] = 10;
    g_word_params[2] = g_word_params[3] = 1;
    par_put_bit(16, 4, 1);
    par_put_bit(7, 0, 1);
    par_put_bit(7, 1, 1);
    sup_derive_axis_constants();
    g_mot_mode = MOT_MODE_COUNT + 1;  // past the generators' table: leaves the hand-written pulses alone
  });
  CChildView view;
  Make(view);
  CModelWorkBench* bench = view.GetMachine().GetWorkBench();
  Pump(50);
  const double z0 = bench->GetSlideZ();
  // At the machine's pace: the view drains each tick's segment before the
  // next tick, as it does between real 4 ms ticks.
  for (int i = 0; i < 100; ++i) {
    h.call([] { g_mot_axis_step[1].pulses = 10; });
    h.tick();
    ASSERT_TRUE(WaitFor([] { return g_machine_io.GetRingCount() == 0; }));
  }
  h.call([] { g_mot_axis_step[1].pulses = 0; });
  h.tick(5);
  ASSERT_TRUE(WaitFor([&] { return std::abs(std::abs(bench->GetSlideZ() - z0) - 1.0) < 1e-9; }))
      << bench->GetSlideZ() - z0 << " ring " << g_machine_io.GetRingCount() << " kind " << view.GetMachine().GetLastKind();
  Pump(50);
  EXPECT_NEAR(std::abs(bench->GetSlideZ() - z0), 1.0, 1e-9);
  view.OnDestroy();
  h.stop();
}

// The machine's slides make only what the model applies: pushed on past
// the +Z travel limit, the model's slide stops on the limit with one report
// (the refusals after it are the same stop) and the machine's slide stops
// with it; moving back is applied to both.
TEST_F(ChildView, TheMachineSlideStopsWhereTheModelsSlideStops) {
  std::atomic<int> reports{0};
  static std::atomic<int>* counter = &reports;
  SetSceneReportHook([](const char*, const char* caption) {
    if (std::string(caption) == "到达极限") counter->fetch_add(1);
  });
  CChildView view;
  Make(view);
  CModelWorkBench* bench = view.GetMachine().GetWorkBench();
  ASSERT_DOUBLE_EQ(bench->GetSlideZ(), 450.0) << "the constructed model";
  ASSERT_EQ(g_machine_io.GetZ(), 450000);
  auto push = [](i32 dz, int n) {
    const MotionSegment s{0, 0, dz, 1};
    for (int i = 0; i < n; ++i) {
      while (g_machine_io.PushSegment(s) != CMachineIO::PUSH_OK) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  // 250 mm reach the limit at Z 700; the 50 after it are refused.
  push(1000, 300);
  ASSERT_TRUE(WaitFor([&] {
    i64 dx = 0, dz = 0;
    g_machine_io.GetPending(dx, dz);
    return g_machine_io.GetRingCount() == 0 && dz == 0;
  }));
  Pump(50);
  EXPECT_EQ(reports.load(), 1);
  EXPECT_DOUBLE_EQ(bench->GetSlideZ(), 700.0);
  EXPECT_EQ(g_machine_io.GetZ(), 700000);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 1u);
  push(-1000, 10);
  ASSERT_TRUE(WaitFor([&] { return g_machine_io.GetRingCount() == 0 && bench->GetSlideZ() < 690.5; }));
  Pump(50);
  EXPECT_DOUBLE_EQ(bench->GetSlideZ(), 690.0);
  EXPECT_EQ(g_machine_io.GetZ(), 690000);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 0u);
  view.OnDestroy();
  SetSceneReportHook(nullptr);
}

TEST_F(ChildView, RefusedCommandsWhileTheSpindleTurnsAndDisabledWhileAProgramRuns) {
  CChildView view;
  Make(view);
  CModelWorkPiece* piece = view.GetMachine().GetWorkPiece();
  CPolygon2D section0;
  piece->GetOutline(section0);
  SetSpindle(500);
  ASSERT_NE(view.GetMachine().GetChuck()->GetSpeed(), 0);
  g_next_file = QString::fromStdString(dir_ / "x.mod");
  for (int id : {CChildView::ID_DEFINE_BLANK, CChildView::ID_REMOVE_WORKPIECE, CChildView::ID_SAVE_PART,
                 CChildView::ID_LOAD_PART}) {
    g_boxes.clear();
    EXPECT_TRUE(view.OnCommand(id));
    ASSERT_EQ(g_boxes.size(), 1u) << id;
    EXPECT_EQ(g_boxes[0].text, Text(IDS_SPINDLE_TURNING)) << id;
  }
  EXPECT_EQ(g_file_asks, 0);
  CPolygon2D section1;
  piece->GetOutline(section1);
  EXPECT_EQ(section1.GetVertexCount(), section0.GetVertexCount());
  // The tool dialog opens anyway (and is cancelled: nothing shown, nothing changed).
  g_boxes.clear();
  bool opened = false;
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, &opened] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    opened = true;
    static_cast<QDialog*>(modal)->reject();
  });
  poll->start();
  EXPECT_TRUE(view.OnCommand(CChildView::ID_SELECT_TOOL));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(g_boxes.empty());

  for (int id : {32777, 32778, 32779}) EXPECT_TRUE(view.IsCommandEnabled(id)) << id;
  fw_status_words()[1].store(3);
  for (int id : {32777, 32778, 32779}) EXPECT_FALSE(view.IsCommandEnabled(id)) << id;
  EXPECT_TRUE(view.IsCommandEnabled(32790));
  fw_status_words()[1].store(0);
  SetSpindle(0);
  // Stopped, the removal works.
  EXPECT_TRUE(view.OnCommand(CChildView::ID_REMOVE_WORKPIECE));
  piece->GetOutline(section1);
  EXPECT_EQ(section1.GetVertexCount(), 0);
}

TEST_F(ChildView, ViewCommandsSetAnglesAndFitTheRanges) {
  CChildView view;
  Make(view);
  struct Fit {
    int id;
    double z0, z1;
  };
  for (const Fit& f : {Fit{32781, -200, 700}, Fit{32785, -350, 0}, Fit{32786, -500, 800}}) {
    view.OnCommand(CChildView::ID_VIEW_TOP);
    view.GetCamera().zoom(3.0);
    view.OnCommand(f.id);
    EXPECT_EQ(view.GetAngleA(), 0.0f) << f.id;
    EXPECT_EQ(view.GetAngleB(), 45.0f) << f.id;
    // The same box fitted on a fresh camera of the same screen.
    ViewCamera expected;
    int w = 0, h = 0;
    view.GetCamera().get_screen(w, h);
    expected.init();
    expected.set_screen(w, h);
    expected.zoom_all(0, 0, f.z0, 0, 0, f.z1);
    double ew, eh, vw, vh;
    expected.get_view_rect(ew, eh);
    view.GetCamera().get_view_rect(vw, vh);
    EXPECT_DOUBLE_EQ(vh, eh) << f.id;
    EXPECT_DOUBLE_EQ(vw, ew) << f.id;
  }
  struct Angles {
    int id;
    float a, b;
  };
  for (const Angles& c : {Angles{32809, 0, 90}, Angles{32812, -90, 0}, Angles{32811, 0, 0}, Angles{32814, 180, 0}}) {
    EXPECT_TRUE(view.OnCommand(c.id));
    EXPECT_EQ(view.GetAngleA(), c.a) << c.id;
    EXPECT_EQ(view.GetAngleB(), c.b) << c.id;
  }
  EXPECT_FALSE(view.OnCommand(32771));
}

TEST_F(ChildView, WheelAndKeypadZoomMainKeyboardPlusAndMinusDoNothing) {
  CChildView view;
  Make(view);
  auto height = [&] {
    double w, h;
    view.GetCamera().get_view_rect(w, h);
    return h;
  };
  auto key = [&](int k, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QCoreApplication::sendEvent(&view, &e);
  };
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &e);
  };
  struct Step {
    std::function<void()> act;
    double factor;
    const char* what;
  };
  const std::vector<Step> steps = {
      {[&] { wheel(120); }, 0.9, "wheel forward"},
      {[&] { wheel(-120); }, 1.1, "wheel backward"},
      {[&] { wheel(0); }, 1.0, "wheel 0"},
      {[&] { key(Qt::Key_Plus, Qt::KeypadModifier); }, 0.9, "keypad +"},
      {[&] { key(Qt::Key_Minus, Qt::KeypadModifier); }, 1.1, "keypad -"},
      {[&] { key(Qt::Key_Plus, Qt::NoModifier); }, 1.0, "main +"},
      {[&] { key(Qt::Key_Minus, Qt::NoModifier); }, 1.0, "main -"},
  };
  for (const Step& s : steps) {
    const double before = height();
    s.act();
    EXPECT_NEAR(height() / before, s.factor, 1e-12) << s.what;
  }
}

TEST_F(ChildView, PartFilesSaveLoadAndTheirErrors) {
  CChildView view;
  Make(view);
  CModelWorkPiece* piece = view.GetMachine().GetWorkPiece();
  auto vertices = [&] {
    CPolygon2D s;
    piece->GetOutline(s);
    return s.GetVertexCount();
  };
  // A grooved part, saved.
  const tagPoint2D pts[] = {{-100, 100}, {-96, 100}, {-96, 20}, {-100, 20}};
  CPolygon2D groove;
  groove.Create(pts, 4);
  ASSERT_EQ(piece->Cut(groove, 0, 0), 1);
  const int grooved = vertices();
  const std::string part = dir_ / "part.mod";
  g_next_file = QString::fromStdString(part);
  view.OnCommand(CChildView::ID_SAVE_PART);
  EXPECT_TRUE(g_boxes.empty());
  // Loaded back over a fresh blank.
  piece->Reset();
  view.OnCommand(CChildView::ID_LOAD_PART);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(vertices(), grooved);

  // Another tag, a truncated file, too few vertices, a missing file: 108
  // with the stop icon; the part stays.
  const std::string bytes = read_file(part);
  std::string other = bytes;
  other[1] = 'X';
  write_file(dir_ / "other.mod", other);
  write_file(dir_ / "cut.mod", bytes.substr(0, bytes.size() / 2));
  std::string two = bytes;
  two[86] = 2;  // the vertex count's low byte: 2 vertices outline nothing
  write_file(dir_ / "two.mod", two);
  for (const char* name : {"other.mod", "cut.mod", "two.mod", "missing.mod"}) {
    g_boxes.clear();
    g_next_file = QString::fromStdString(dir_ / name);
    view.OnCommand(CChildView::ID_LOAD_PART);
    ASSERT_EQ(g_boxes.size(), 1u) << name;
    EXPECT_EQ(g_boxes[0].text, Text(IDS_LOAD_PART_FAILED)) << name;
    EXPECT_EQ(g_boxes[0].caption, QString("Turnvex")) << name;
    EXPECT_EQ(g_boxes[0].icon, UI_ICON_STOP) << name;
    EXPECT_EQ(vertices(), grooved) << name;
  }
  // A save that cannot be opened: 107 with the stop icon.
  g_boxes.clear();
  g_next_file = QString::fromStdString(dir_ / "no/such/folder/p.mod");
  view.OnCommand(CChildView::ID_SAVE_PART);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, Text(IDS_SAVE_PART_FAILED));
  EXPECT_EQ(g_boxes[0].caption, QString("Turnvex"));
  EXPECT_EQ(g_boxes[0].icon, UI_ICON_STOP);
  // Cancel does nothing.
  g_boxes.clear();
  g_next_file.clear();
  view.OnCommand(CChildView::ID_LOAD_PART);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(ChildView, APartTheToolsWouldHitShowsAMessageAndTheOldPartStays) {
  CChildView view;
  Make(view);
  CModelMac& mac = view.GetMachine();
  CModelWorkPiece* piece = mac.GetWorkPiece();
  // A blank reaching far out under the turret.
  CModelWorkPiece big;
  ASSERT_EQ(big.CreateBlank(900, 0, 0, 150), 1);
  const std::string path = dir_ / "big.mod";
  ASSERT_EQ(big.SaveToFile(path.c_str()), 1);
  ASSERT_NE(mac.TestToolCollision(&big), 0);
  CPolygon2D before;
  piece->GetOutline(before);
  g_next_file = QString::fromStdString(path);
  view.OnCommand(CChildView::ID_LOAD_PART);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, Text(IDS_PART_HITS_TOOL));
  CPolygon2D after;
  piece->GetOutline(after);
  EXPECT_EQ(after.GetVertexCount(), before.GetVertexCount());
}

TEST_F(ChildView, MeasureCommandShowsAndHidesTheMeasurementWindow) {
  CMeasureFrame frame;
  frame.Create(Text(IDS_MEASURE_TITLE), nullptr);
  g_measure_frame = &frame;
  CChildView view;
  Make(view);
  EXPECT_FALSE(view.IsCommandChecked(32792));
  view.OnCommand(32792);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.GetPart(), view.GetMachine().GetWorkPiece());
  EXPECT_TRUE(view.IsCommandChecked(32792));
  view.OnCommand(32792);
  EXPECT_FALSE(frame.isVisible());
  EXPECT_FALSE(view.IsCommandChecked(32792));
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("Turnvex - 测量剖面"));
  // The section toggle and its check mark.
  const bool shown = view.IsCommandChecked(32782);
  view.OnCommand(32782);
  EXPECT_NE(view.IsCommandChecked(32782), shown);
  g_measure_frame = nullptr;
}

TEST_F(ChildView, StartLoadsDataBinPlacesTheSlideAndDestroyingSavesAndJoins) {
  {
    CModelMac saved;
    saved.GetWorkBench()->SetSlide(-50.0, 321.0);
    ASSERT_EQ(saved.SaveToFile(CChildView::DATA_FILE), 1);
  }
  // What a save cut short by a crash left goes at the start; a user's file stays.
  const std::string left = dir_ / (".data.bin" + std::string(FS_TEMP_MARKER) + "Q1w2E3");
  write_file(left, "torn");
  write_file(dir_ / ".data.bin.keep", "user's");
  auto view = std::make_unique<CChildView>();
  Make(*view);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_EQ(read_file(dir_ / ".data.bin.keep"), "user's");
  EXPECT_DOUBLE_EQ(view->GetMachine().GetWorkBench()->GetSlideX(), -50.0);
  EXPECT_EQ(g_machine_io.GetX(), -50000);
  EXPECT_EQ(g_machine_io.GetZ(), 321000);
  EXPECT_TRUE(view->IsMotionThreadRunning());
  EXPECT_TRUE(view->IsRenderThreadRunning());
  // A moved slide is what the next start finds.
  MotionSegment s{};
  s.dz = 1000;
  ASSERT_EQ(g_machine_io.PushSegment(s), CMachineIO::PUSH_OK);
  ASSERT_TRUE(WaitFor([&] { return view->GetMachine().GetWorkBench()->GetSlideZ() == 322.0; }));
  view->OnDestroy();
  EXPECT_FALSE(view->IsMotionThreadRunning());
  EXPECT_FALSE(view->IsRenderThreadRunning());
  view.reset();
  const std::string data = read_file(dir_ / CChildView::DATA_FILE);
  ASSERT_GE(data.size(), 240u);
  EXPECT_EQ((data.size() - 240) % 16, 0u);
  CModelMac loaded;
  ASSERT_EQ(loaded.LoadFromFile(CChildView::DATA_FILE), 1);
  EXPECT_DOUBLE_EQ(loaded.GetWorkBench()->GetSlideZ(), 322.0);
}

TEST_F(ChildView, ACollisionReportDuringShutdownEndsCleanly) {
  std::atomic<int> reports{0};
  static std::atomic<int>* counter = &reports;
  SetSceneReportHook([](const char*, const char*) { counter->fetch_add(1); });
  auto view = std::make_unique<CChildView>();
  Make(*view);
  // Rapid moves into the chuck: refused with a report each, while the view goes.
  MotionSegment s{};
  s.dz = -100000;
  s.kind = 1;
  for (int i = 0; i < 40; ++i) g_machine_io.PushSegment(s);
  ASSERT_TRUE(WaitFor([&] { return reports.load() > 0 || g_machine_io.GetRingCount() == 0; }));
  view.reset();
  SetSceneReportHook(nullptr);
  SUCCEED();
}
