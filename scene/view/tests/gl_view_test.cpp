// The OpenGL view on its render thread, under the test's X server (skipped
// without a display).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlatformSurfaceEvent>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/ui_message.h"
#include "scene/model_workpiece.h"
#include "scene/view/gl_view.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives CGLView subclasses from the GUI thread and checks what their render threads did.
// ProbeView overrides the view's hooks to store the thread, sizes and frame count in atomics,
// which the tests read once WaitFor() has seen a counter move; its gate can hold a frame while
// further requests arrive. WorkpieceView reads its pixels back instead, and Shoot() turns a
// workpiece into an image. In both, the subclass destructor stops the render thread first. The
// GlView fixture skips without a display, makes sure a QApplication exists and counts user
// messages through a hook.
bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// QApplication keeps references to argc and argv, so they are static and live as long as it does.
// It is not deleted, and later tests in the same process find it through instance().
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "gl_view_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Waits (handling events) until done() holds; false after 20 s.
bool WaitFor(const std::function<bool()>& done) {
  // The steady clock keeps the limit right when the system time is changed. done() is tested
  // before the limit, so a condition that already holds returns true without handling an event.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::atomic<int> g_messages{0};
// Kept outside the view, which the container deletes.
std::atomic<int> g_surface_events{0};
std::atomic<bool> g_joined_before_surface_gone{false};
QString g_last_message;  // GUI thread
void CountMessage(const QString& text, const QString&, UiIcon) {
  ++g_messages;
  g_last_message = text;
}

// Records what the render thread saw; frames can be held at a gate.
class ProbeView : public CGLView {
 public:
  // RenderScene() uses the gate and the counters of this class, which are gone by the time the
  // base destructor runs. The thread therefore has to stop here, while they still exist.
  ~ProbeView() override { StopRenderThread(); }

  std::atomic<bool> had_window{false};
  std::atomic<std::thread::id> render_thread{};
  std::atomic<int> screen_w{0}, screen_h{0}, viewport_w{0}, viewport_h{0};
  std::atomic<int> scenes{0};
  std::atomic<bool> in_scene{false};
  std::atomic<int> sleep_ms{0};

  // Frames that reach the gate wait there until Release(); in_scene is already true by then, which
  // tells a test that a frame has started.
  void HoldNextFrame() {
    std::lock_guard<std::mutex> g(m_gate_lock);
    m_hold = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(m_gate_lock);
      m_hold = false;
    }
    m_gate.notify_all();
  }

 protected:
  int InitGL() override {
    // Noted before the base class sets up OpenGL, so it shows whether the platform window was
    // there when the render thread began.
    had_window = handle() != nullptr;
    return CGLView::InitGL();
  }
  void RenderScene() override {
    in_scene = true;
    render_thread = std::this_thread::get_id();
    int w = 0, h = 0;
    GetCamera().get_screen(w, h);
    screen_w = w, screen_h = h;
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    viewport_w = vp[2], viewport_h = vp[3];
    {
      std::unique_lock<std::mutex> g(m_gate_lock);
      // The condition is checked under the lock, so a Release() that comes before the wait is not
      // lost, and an open gate lets the frame through at once.
      m_gate.wait(g, [this] { return !m_hold; });
    }
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms.load()));
    CGLView::RenderScene();
    // Counted after the sizes and the thread id are stored, so a test that has seen scenes >= 1
    // reads the values of a finished scene.
    ++scenes;
    in_scene = false;
  }
  bool event(QEvent* e) override {
    const bool about_to_go = e->type() == QEvent::PlatformSurface &&
                             static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                                 QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
    const bool r = CGLView::event(e);
    // Looked at after the base class has handled the event: the thread must have ended by then,
    // while handle() still shows the platform window. Qt sends this event before it destroys the
    // surface.
    if (about_to_go) {
      ++g_surface_events;
      g_joined_before_surface_gone = !IsRenderThreadRunning() && handle() != nullptr;
    }
    return r;
  }

 private:
  std::mutex m_gate_lock;
  std::condition_variable m_gate;
  bool m_hold = false;
};

class GlView : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps the test body from running, but TearDown() still runs; clearing a
    // hook that was not set does no harm there.
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    EnsureApplication();
    g_messages = 0;
    UiSetMessageHook(&CountMessage);
  }
  void TearDown() override { UiSetMessageHook(nullptr); }
};

}  // namespace

TEST_F(GlView, RendersOnItsOwnThreadAfterTheWindowExists) {
  ASSERT_TRUE(CGLView::ThreadedGLSupported());
  ProbeView view;
  view.resize(320, 200);
  ASSERT_EQ(view.OnCreate(), 0);
  EXPECT_NE(view.handle(), nullptr);
  // The window is not shown in this test, so the frame comes from this request and not from an
  // expose.
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return view.scenes >= 1; }));
  EXPECT_TRUE(view.had_window);
  EXPECT_TRUE(view.HasContext());
  EXPECT_NE(view.render_thread.load(), std::this_thread::get_id());
  EXPECT_EQ(view.screen_w, 320);
  EXPECT_EQ(view.screen_h, 200);
  EXPECT_EQ(g_messages, 0);
}

// Run by CTest a second time with QT_XCB_GL_INTEGRATION=none, where the
// platform offers no OpenGL at all.
TEST_F(GlView, WithoutThreadedOpenGLTheViewDrawsNothingAndSaysSo) {
  const char* integration = std::getenv("QT_XCB_GL_INTEGRATION");
  if (integration == nullptr || std::string(integration) != "none") GTEST_SKIP() << "OpenGL is available";
  EXPECT_FALSE(CGLView::ThreadedGLSupported());
  ProbeView view;
  view.resize(64, 64);
  view.OnCreate();
  EXPECT_FALSE(view.IsRenderThreadRunning());
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return g_messages >= 1; }));  // posted, shown later
  EXPECT_EQ(g_last_message, QString("ChoosePixelFormat to wnd failed"));
  EXPECT_EQ(view.scenes, 0);
}

TEST_F(GlView, RequestsDuringOneFrameGiveOneMoreFrame) {
  ProbeView view;
  view.resize(64, 64);
  ASSERT_EQ(view.OnCreate(), 0);
  // Waiting for idle first gives a known start of 0 frames, so the count below belongs to the
  // requests made here.
  ASSERT_TRUE(WaitFor([&] { return view.IsRenderIdle(); }));
  ASSERT_EQ(view.GetFrameCount(), 0);
  view.HoldNextFrame();
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return view.in_scene.load(); }));
  // These three arrive while the first frame is held at the gate. They merge into one pending
  // frame: 1 held + 1 more = 2, not 4.
  for (int i = 0; i < 3; ++i) view.RequestRedraw();
  view.Release();
  // Waiting for idle as well gives a surplus third frame the time to be drawn, so the exact
  // comparison below would catch it.
  ASSERT_TRUE(WaitFor([&] { return view.GetFrameCount() >= 2 && view.IsRenderIdle(); }));
  EXPECT_EQ(view.GetFrameCount(), 2);
  EXPECT_EQ(view.scenes, 2);
}

TEST_F(GlView, SizeOfZeroReachesTheCameraAsOneOnTheRenderThread) {
  ProbeView view;
  view.resize(100, 80);
  ASSERT_EQ(view.OnCreate(), 0);
  view.OnSize(0, 0);
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return view.scenes >= 1 && view.IsRenderIdle(); }));
  EXPECT_EQ(view.screen_w, 1);
  EXPECT_EQ(view.screen_h, 1);
  EXPECT_EQ(view.viewport_w, 1);
  EXPECT_EQ(view.viewport_h, 1);
  // Width and height are raised separately: 0 x 50 becomes 1 x 50.
  view.OnSize(0, 50);
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return view.scenes >= 2 && view.IsRenderIdle(); }));
  EXPECT_EQ(view.screen_w, 1);
  EXPECT_EQ(view.screen_h, 50);
}

TEST_F(GlView, DestroyingTheViewWhileFramesAreAskedForJoinsTheThread) {
  static std::atomic<int> scenes_after{0};
  for (int round = 0; round < 3; ++round) {
    auto* view = new ProbeView;
    view->resize(64, 64);
    ASSERT_EQ(view->OnCreate(), 0);
    // Frames of at least 2 ms make it likely that the delete below meets one in progress with
    // another request pending.
    view->sleep_ms = 2;
    for (int i = 0; i < 50; ++i) view->RequestRedraw();
    ASSERT_TRUE(WaitFor([&] { return view->in_scene.load(); }));
    for (int i = 0; i < 50; ++i) view->RequestRedraw();
    EXPECT_TRUE(view->IsRenderThreadRunning());
    delete view;  // joins; the sanitizer build sees no access afterwards
    ++scenes_after;
  }
  EXPECT_EQ(scenes_after, 3);
}

TEST_F(GlView, ASurfaceMadeAgainGetsANewRenderThread) {
  ProbeView view;
  view.resize(64, 64);
  ASSERT_EQ(view.OnCreate(), 0);
  view.RequestRedraw();
  ASSERT_TRUE(WaitFor([&] { return view.scenes >= 1; }));
  // Destroys the platform surface but keeps the view object. create() then has to bring the thread
  // back without another OnCreate().
  view.destroy();
  EXPECT_FALSE(view.IsRenderThreadRunning());
  view.create();
  EXPECT_TRUE(view.IsRenderThreadRunning());
  view.RequestRedraw();
  // The count carries over from the first surface: with one scene drawn there, reaching 2 takes a
  // scene on the new one.
  ASSERT_TRUE(WaitFor([&] { return view.scenes >= 2; }));
  EXPECT_TRUE(view.HasContext());
}

TEST_F(GlView, DeletingTheContainerJoinsBeforeTheSurfaceGoes) {
  // The views of earlier tests in the same process change these globals too, so they start afresh
  // here.
  g_surface_events = 0;
  g_joined_before_surface_gone = false;
  auto* top = new QWidget;
  top->resize(200, 150);
  auto* view = new ProbeView;
  // The container takes ownership of the view and is itself a child of top, so deleting top ends
  // all three.
  QWidget* container = QWidget::createWindowContainer(view, top);
  container->resize(200, 150);
  ASSERT_EQ(view->OnCreate(), 0);
  top->show();
  // Shown and exposed: the expose asks for the frames.
  ASSERT_TRUE(WaitFor([&] { return view->scenes >= 1; }));
  EXPECT_TRUE(view->IsRenderThreadRunning());
  delete top;  // the container destroys the view's surface, then deletes it
  // The event reaches ProbeView::event() only while the ProbeView part is alive. A surface
  // destroyed as late as the base destructor would leave the count at 0.
  EXPECT_EQ(g_surface_events, 1);
  EXPECT_TRUE(g_joined_before_surface_gone);
}

namespace {

// Draws one workpiece as the lathe view will (turned by 45 degrees about the
// spindle axis) and keeps the frame.
class WorkpieceView : public CGLView {
 public:
  explicit WorkpieceView(CModelWorkPiece* wp) : m_wp(wp) {}
  // Stops the thread before m_lock and m_frame go, since RenderScene() uses both.
  ~WorkpieceView() override { StopRenderThread(); }
  std::atomic<int> grabbed{0};
  QImage Frame() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_frame;
  }

 protected:
  void RenderScene() override {
    glRotatef(45.0f, 0, 0, 1);
    m_wp->Render();
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    QImage img(vp[2], vp[3], QImage::Format_RGBA8888);
    // RGBA takes 4 bytes a pixel, so rows are multiples of 4 in both OpenGL and QImage, and the
    // pixels fit without padding: 640 pixels are 2560 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    {
      std::lock_guard<std::mutex> g(m_lock);
      // OpenGL delivers the bottom row first and QImage starts at the top, hence the flip. RGB32
      // drops the alpha value, which then plays no part in saving or comparing.
      m_frame = img.mirrored().convertToFormat(QImage::Format_RGB32);
    }
    // Raised after the frame is stored, so whoever sees grabbed >= 1 gets a picture from Frame().
    ++grabbed;
  }

 private:
  CModelWorkPiece* m_wp;
  std::mutex m_lock;
  QImage m_frame;
};

// The workpiece must outlive the call, as the view keeps a pointer to it. The view is gone on
// return, but the QImage holds its own reference to the pixels. EXPECT is used because ASSERT
// needs a function returning void.
QImage Shoot(CModelWorkPiece& wp) {
  WorkpieceView view(&wp);
  view.resize(640, 360);
  EXPECT_EQ(view.OnCreate(), 0);
  view.show();
  view.GetCamera().zoom_all(-68, -68, -300, 68, 68, 0);
  view.RequestRedraw();
  EXPECT_TRUE(WaitFor([&] { return view.grabbed >= 1 && view.IsRenderIdle(); }));
  return view.Frame();
}

// Mean of the three channels, 0 to 255, rounded down: (30, 60, 100) gives 63.
int Brightness(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

}  // namespace

// Pictures of the blank and of a grooved section (written to
// $TVX_SCREENS_DIR when set, e.g. docs/screens).
TEST_F(GlView, ScreensOfTheBlankAndAGroovedSection) {
  TempDir tmp;
  const char* env = std::getenv("TVX_SCREENS_DIR");
  const std::string out = env != nullptr && env[0] != '\0' ? std::string(env) : tmp.path();

  CModelWorkPiece blank;
  const QImage a = Shoot(blank);
  ASSERT_EQ(a.width(), 640);
  EXPECT_TRUE(a.save(QString::fromStdString(out + "/workpiece_blank.png")));
  // The bar's near side faces the lights: lit, not culled away.
  EXPECT_GT(Brightness(a.pixel(320, 180)), 60);
  EXPECT_EQ(Brightness(a.pixel(5, 5)), 0);
  EXPECT_EQ(Brightness(a.pixel(320, 5)), 0);

  CModelWorkPiece grooved;
  // Two rectangles, 30 x 40 for the groove and 70 x 30 for the face; each has to be cut
  // successfully before the section is switched on.
  const tagPoint2D groove[] = {{-160, 80}, {-130, 80}, {-130, 40}, {-160, 40}};
  const tagPoint2D face[] = {{-60, 80}, {10, 80}, {10, 50}, {-60, 50}};
  CPolygon2D g, f;
  g.Create(groove, 4);
  f.Create(face, 4);
  ASSERT_EQ(grooved.Cut(g, -1, 0), 1);
  ASSERT_EQ(grooved.Cut(f, 0, -1), 1);
  grooved.SetShowSection(1);
  const QImage b = Shoot(grooved);
  EXPECT_TRUE(b.save(QString::fromStdString(out + "/workpiece_groove_section.png")));
  // Drawn, and different from the blank.
  EXPECT_GT(Brightness(b.pixel(320, 180)), 0);
  EXPECT_NE(a, b);
}
