// The main window: menus, tool bar and status bar, the child frame with the
// 3D view, the start-up order and the window layouts over the real client
// area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/nvram.h"
#include "controller/runtime/port.h"
#include "measure/measure_frame.h"
#include "platform/ui/strings.h"
#include "platform/ui/ui_message.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/tool_catalogue.h"
#include "scene/view/child_view.h"
#include "shell/main_frame.h"
#include "shell/tests/gui_test_util.h"
#include "shell/window_layout.h"
#include "shell/x_indicators.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The trace hook is a plain function and cannot carry a list of its own, so the lines are
// collected in a global. It keeps its content between tests; clear it before use.
std::vector<std::string> g_trace;
void Trace(const char* text) { g_trace.emplace_back(text); }

// The firmware on manual ticks in a base folder of its own, which is also the
// current folder ("data.bin"), with the pictures of the build beside it.
class MainFrameTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so base_ already names a folder. The base folder
  // is set before any test creates a CMainFrame, so the start-up finds its files there.
  MainFrameTest() {
    BuildToolCatalogue();
    port_set_mode(PORT_MODE_MANUAL);
    port_set_watchdog_ms(10000);
    fs_set_base_folder(base_.path().c_str());
    fs::create_directories(fs::path(base_.path()) / NV_FOLDER);
    // Links instead of copies: the pictures are found under the base folder while the build's own
    // folder stays the one source.
    fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "pic", fs::path(base_.path()) / "pic");
    // The model folder is optional; a build without it still runs these tests.
    if (fs::exists(fs::path(TVX_BIN_DIR) / "model"))
      fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "model", fs::path(base_.path()) / "model");
    // "data.bin" is opened by a relative name, so the current folder decides which file is read
    // and written.
    EXPECT_EQ(chdir(base_.path().c_str()), 0);
  }
  // A test that stops at a failed ASSERT may leave the hook set, so it is taken out here again.
  // The measure frame pointer is cleared so that it does not carry over into the next test. The
  // change of folder comes before base_ is destroyed, since members go after this body, and the
  // process does not stay in the temporary folder.
  ~MainFrameTest() override {
    UiSetTraceHook(nullptr);
    g_measure_frame = nullptr;
    (void)chdir(TVX_BIN_DIR);
  }

  static bool OnX() { return QGuiApplication::platformName() == "xcb"; }

  MessageCatcher messages_;
  TempDir base_;
};

// What one menu entry must show. An empty prompt means that neither the status tip nor the tool
// tip is checked.
struct MenuItem {
  int id;
  const char* text;
  const char* prompt;
  const char* tip;
};

}  // namespace

TEST_F(MainFrameTest, MenusToolBarAndTitles) {
  CMainFrame frame;
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("TVX数控模拟软件(RL270e)"));
  const MenuItem items[] = {
      {32790, "保存零件(&S)", "保存工件", "保存零件"},
      {32791, "载入零件(&L)", "载入零件", "载入零件"},
      {57665, "退出(&X)", "", ""},
      {32777, "选择刀具...", "选择刀具", "选择刀具"},
      {32779, "拆除工件(&U)", "", ""},
      {32778, "定义毛坯(&S)...", "设置毛坯", "设置毛坯"},
      {32792, "剖面测量(&M)", "剖面测量", "剖面测量"},
      {32771, "横向键盘布局(&H)", "横向键盘布局", "横向键盘布局"},
      {32772, "竖向键盘布局(&V)", "竖向键盘布局", "竖向键盘布局"},
      {32787, "水平视图布局(&R)", "水平视图布局", "水平视图布局"},
      {32773, "最大视图布局(&M)", "最大视图布局", "最大视图布局"},
      {59392, "工具栏(&T)", "", ""},
      {59393, "状态栏(&S)", "", ""},
      {32786, "机床整体", "机床整体", "机床整体"},
      {32781, "行程极限", "行程极限", "行程极限"},
      {32785, "主轴部分", "主轴部分", "主轴部分"},
      {32809, "俯视", "从上方观看", "俯视"},
      {32812, "右视", "从右方观看", "右视"},
      {32811, "前视", "从前方观看", "前视"},
      {32788, "数控系统(&C)", "显示或隐藏数控系统", "显示或隐藏数控系统"},
      {32782, "零件剖面(&P)", "显示/不显示零件剖面", "显示/不显示零件剖面"},
      {57664, "关于 TVX数控模拟软件(&A)...", "", ""},
  };
  // Every item sits in the menu bar with its text, prompt and tip.
  std::vector<QAction*> in_menus;
  // Collects the entries depth first and in menu order, opening submenus and dropping separators.
  // The result is compared with items by index, so a new menu entry needs its row at the same
  // place in the table. It is a std::function because the lambda calls itself.
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->menu() != nullptr) walk(a->menu());
      else if (!a->isSeparator()) in_menus.push_back(a);
    }
  };
  QStringList popups;
  for (QAction* a : frame.menuBar()->actions()) {
    popups << a->text();
    walk(a->menu());
  }
  EXPECT_EQ(popups, QStringList({"文件(&F)", "机床(&M)", "工件(&P)", "窗口(&W)", "查看(&V)", "帮助(&H)"}));
  // Must be an ASSERT: the loop below indexes in_menus by the positions of items and would run
  // past its end if entries were missing.
  ASSERT_EQ(in_menus.size(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    const MenuItem& m = items[i];
    QAction* a = in_menus[i];
    EXPECT_EQ(a->data().toInt(), m.id) << m.text;
    EXPECT_EQ(a->text(), QString::fromUtf8(m.text)) << m.id;
    if (m.prompt[0] != '\0') {
      EXPECT_EQ(a->statusTip(), QString::fromUtf8(m.prompt)) << m.id;
      EXPECT_EQ(a->toolTip(), QString::fromUtf8(m.tip)) << m.id;
    }
  }
  // The tool bar: 15 buttons with 18 x 18 pictures, separators between groups.
  const std::vector<int> bar = {32771, 32772, 32787, 32773, 0,     32809, 32812, 32811, 0,     32786,
                                32781, 32785, 0,     32782, 32788, 0,     32777, 32778, 0,     32792};
  QToolBar* tb = frame.ToolBar();
  EXPECT_EQ(tb->windowTitle(), QString("Standard"));
  ASSERT_EQ(tb->actions().size(), static_cast<qsizetype>(bar.size()));
  int buttons = 0;
  // A 0 in bar stands for a separator: 20 entries less 5 separators leave the 15 buttons counted
  // here.
  for (size_t i = 0; i < bar.size(); ++i) {
    QAction* a = tb->actions()[static_cast<int>(i)];
    if (bar[i] == 0) {
      EXPECT_TRUE(a->isSeparator()) << i;
      continue;
    }
    ++buttons;
    EXPECT_EQ(a->data().toInt(), bar[i]);
    EXPECT_FALSE(a->icon().isNull()) << bar[i];
    // QIcon does not enlarge a picture beyond its own size, so a picture smaller than 18 x 18
    // would show up here as a smaller pixmap.
    EXPECT_EQ(a->icon().pixmap(18, 18).size(), QSize(18, 18));
  }
  EXPECT_EQ(buttons, 15);
  EXPECT_EQ(tb->iconSize(), QSize(18, 18));
  // Ctrl+N is there and does nothing.
  ASSERT_NE(frame.Action(57600), nullptr);
  EXPECT_EQ(frame.Action(57600)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  frame.OnCommand(57600);
  // The idle text is still in place after the command.
  EXPECT_EQ(frame.IdleLabel()->text(), QString::fromUtf8("就绪"));
}

TEST_F(MainFrameTest, StartUpLoadsDataBinAndPlacesTheSlideBeforeTheControllerStarts) {
  {
    // The inner block ends the life of this model before the main window is built, so the slide
    // position can reach the frame through the file alone.
    CModelMac saved;
    saved.GetWorkBench()->SetSlide(-40.0, 333.0);
    ASSERT_EQ(saved.SaveToFile("data.bin"), 1);
  }
  g_trace.clear();
  // Set before the frame is constructed, so that a step traced by the constructor would be
  // recorded as well.
  UiSetTraceHook(&Trace);
  CMainFrame frame;
  frame.StartUp();
  UiSetTraceHook(nullptr);
  // Order and number both count. The slide position comes out of the file, so loading is first,
  // and it must be in place before fw_start lets the controller run. An extra trace line also
  // fails the comparison.
  const std::vector<std::string> expected = {"load data.bin", "slide -40 333", "fw_start"};
  EXPECT_EQ(g_trace, expected);
  // The measure frame exists after the start-up but stays hidden; the ASSERT guards the uses of
  // the pointer below.
  ASSERT_NE(g_measure_frame, nullptr);
  EXPECT_FALSE(g_measure_frame->isVisible());
  EXPECT_EQ(g_measure_frame->windowTitle(), QString::fromUtf8("Turnvex - 测量剖面"));
  ASSERT_NE(frame.ChildFrame(), nullptr);
  EXPECT_EQ(frame.ChildFrame()->windowTitle(), QString::fromUtf8("三维仿真"));
  EXPECT_FALSE(frame.ChildFrame()->windowFlags() & Qt::WindowCloseButtonHint);
  // The operator panel starts hidden and is linked to the machine keys.
  EXPECT_FALSE(frame.OperatorPanel().isVisible());
}

TEST_F(MainFrameTest, LayoutsOverTheClientAreaAndTheControllerToggle) {
  CMainFrame frame;
  frame.StartUp();
  frame.ShowStart();
  const int screen_width = QGuiApplication::primaryScreen()->geometry().width();
  // The start layout depends on the screen's width and is applied some time after the window is
  // shown, hence the wait instead of a direct comparison.
  EXPECT_TRUE(WaitFor([&] { return frame.LastLayout() == StartLayout(screen_width); })) << frame.LastLayout();

  // Works out the expected positions from the client area and the window sizes of this moment.
  // Call it after the layout command, because a layout can change the sizes it reads: the keypad
  // is 380 wide in one and 540 in another.
  auto plan = [&](int layout) {
    const EdgeRect a = EdgeRect::FromQRect(frame.ClientRect());
    return PlanLayout(layout, a, frame.Keypad().size(), frame.MachineKeys().size(),
                      frame.ControllerScreen().size(), frame.OperatorPanel().size());
  };
  // Compares the real windows with the plan for one of the layouts that keep the keypad, machine
  // keys and screen visible. Layout 3 hides them and is tested separately below.
  auto check = [&](int layout) {
    // Under load the window may still settle after the first layout: the
    // start layout follows the client area, so wait until it has.
    WaitFor([&] {
      // The plan is made anew at each poll, since the client area may still change while waiting.
      // If the time runs out the result is ignored here and the checks below report which window
      // is off.
      const LayoutPlan q = plan(layout);
      const QSize least = frame.ChildFrame()->minimumSizeHint();
      const bool fits = q.child.width() >= least.width() && q.child.height() >= least.height();
      return frame.Keypad().pos() == q.keypad && (!fits || frame.ChildFrame()->geometry() == q.child);
    }, 3000);
    const LayoutPlan p = plan(layout);
    EXPECT_EQ(frame.Keypad().pos(), p.keypad) << layout;
    EXPECT_EQ(frame.MachineKeys().pos(), p.machine) << layout;
    EXPECT_EQ(frame.ControllerScreen().pos(), p.crt) << layout;
    EXPECT_EQ(frame.OperatorPanel().pos(), p.op) << layout;
    // A screen too narrow for the layout leaves the child at its least size.
    if (p.child.width() >= frame.ChildFrame()->minimumSizeHint().width() &&
        p.child.height() >= frame.ChildFrame()->minimumSizeHint().height()) {
      EXPECT_EQ(frame.ChildFrame()->geometry(), p.child) << layout;
    }
    EXPECT_TRUE(frame.Keypad().isVisible());
    EXPECT_TRUE(frame.MachineKeys().isVisible());
    EXPECT_TRUE(frame.ControllerScreen().isVisible());
    // Layout 2 moves the tool bar to the left edge, which also changes the client area the plan is
    // made from; the other layouts have it on top.
    EXPECT_EQ(frame.toolBarArea(frame.ToolBar()), layout == 2 ? Qt::LeftToolBarArea : Qt::TopToolBarArea);
  };
  check(frame.LastLayout());
  for (int id : {32771, 32772, 32787}) {
    frame.OnCommand(id);
    check(frame.LastLayout());
  }
  // The last command of the loop was 32787, so this is the keypad's size in that layout. 32772
  // then widens it to 540 and turns the machine keys to their vertical size.
  EXPECT_EQ(frame.Keypad().size(), QSize(380, 300));
  frame.OnCommand(32772);
  EXPECT_EQ(frame.Keypad().size(), QSize(540, 300));
  EXPECT_EQ(frame.MachineKeys().size(), QSize(170, 600));

  // 32788 hides the four and shows them again, with its check mark.
  frame.UpdateActions();
  EXPECT_TRUE(frame.Action(32788)->isChecked());
  frame.OnCommand(32788);
  EXPECT_FALSE(frame.ControllerScreen().isVisible());
  EXPECT_FALSE(frame.Keypad().isVisible());
  EXPECT_FALSE(frame.OperatorPanel().isVisible());
  // No UpdateActions in between: the command itself has to bring the check mark up to date.
  EXPECT_FALSE(frame.Action(32788)->isChecked());
  // A layout shows three again; the operator panel stays hidden.
  frame.OnCommand(32771);
  EXPECT_TRUE(frame.ControllerScreen().isVisible());
  EXPECT_TRUE(frame.Keypad().isVisible());
  EXPECT_TRUE(frame.MachineKeys().isVisible());
  EXPECT_FALSE(frame.OperatorPanel().isVisible());
  // The first call hides the three windows the layout showed, the second shows all four, so the
  // operator panel returns only by this way.
  frame.OnCommand(32788);
  frame.OnCommand(32788);
  EXPECT_TRUE(frame.OperatorPanel().isVisible());
  // Layout 3 hides all four and maximises the child.
  frame.OnCommand(32773);
  EXPECT_FALSE(frame.ControllerScreen().isVisible());
  EXPECT_FALSE(frame.Keypad().isVisible());
  EXPECT_FALSE(frame.MachineKeys().isVisible());
  EXPECT_FALSE(frame.OperatorPanel().isVisible());
  EXPECT_TRUE(frame.ChildFrame()->isMaximized());
  // Closing the child does nothing.
  EXPECT_FALSE(frame.ChildFrame()->close());
  EXPECT_TRUE(frame.ChildFrame()->isVisible());
  // The refused close must also leave the child in the MDI area, as its one window.
  EXPECT_EQ(frame.MdiArea()->subWindowList().size(), 1);
  // While a program runs the machine commands are disabled.
  fw_status_words()[1].store(1);
  frame.UpdateActions();
  for (int id : {32777, 32778, 32779}) EXPECT_FALSE(frame.Action(id)->isEnabled()) << id;
  fw_status_words()[1].store(0);
  frame.UpdateActions();
  for (int id : {32777, 32778, 32779}) EXPECT_TRUE(frame.Action(id)->isEnabled()) << id;
  // The view's commands reach it through the actions.
  frame.Action(32811)->trigger();  // front
  // The two commands set different angles, 0 and 45, so the second check cannot pass on what the
  // first command left behind.
  EXPECT_EQ(frame.View()->GetAngleB(), 0.0f);
  frame.Action(32781)->trigger();
  EXPECT_EQ(frame.View()->GetAngleB(), 45.0f);
}

TEST_F(MainFrameTest, CapsLockIndicatorFollowsTheKeyboardExtension) {
  // The lock is switched through Xlib, which needs a real X display; on other platforms the test
  // is skipped.
  if (!QApplication::instance() || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs X";
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  void* display = x11->display();
  // The lock state belongs to the X server and not to this program, so it may be on from before;
  // the test starts from a known state.
  XLockCapsLock(display, false);
  CMainFrame frame;
  frame.show();
  ASSERT_TRUE(WaitFor([&] { return frame.Indicator(0)->text().isEmpty(); }));
  // An ASSERT, because without the lock set the wait below could only run out.
  ASSERT_TRUE(XLockCapsLock(display, true));
  EXPECT_TRUE(WaitFor([&] { return frame.Indicator(0)->text() == QString::fromUtf8("大写"); }));
  // The test does not set Num Lock, so both states are accepted; any other text is wrong.
  EXPECT_TRUE(frame.Indicator(1)->text().isEmpty() || frame.Indicator(1)->text() == QString::fromUtf8("数字"));
  // Checks the way back to an empty indicator and leaves the server's lock off for whatever runs
  // next.
  XLockCapsLock(display, false);
  EXPECT_TRUE(WaitFor([&] { return frame.Indicator(0)->text().isEmpty(); }));
}
