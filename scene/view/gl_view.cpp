/*
 * Runs an OpenGL window whose frames are drawn by a dedicated thread. A request sets a flag under
 * m_event_lock and wakes that thread, which clears the flag, makes its context current, hands a
 * new size to the camera, clears, projects, calls RenderScene and swaps. Sizes cross over
 * separately under m_size_lock. The platform window must exist before the thread starts, and the
 * thread must be joined before the surface goes.
 */
#include "scene/view/gl_view.h"

#include <GL/gl.h>

#include <QCoreApplication>
#include <QExposeEvent>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "platform/ui/ui_message.h"
#include "scene/gl_draw.h"

namespace {

constexpr char kNoContextText[] = "ChoosePixelFormat to wnd failed";
constexpr char kInhibitApplication[] = "Turnvex";
constexpr char kInhibitReason[] = "The lathe simulation is on screen";

QSurfaceFormat ViewFormat(int depth) {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  // The drawing uses glBegin, glLightfv and the matrix stack, which a core profile does not have.
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(0);
  f.setDepthBufferSize(depth);
  f.setStencilBufferSize(0);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

}  // namespace

CGLView::CGLView(QWindow* parent) : QWindow(parent) {
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(ViewFormat(32));
}

CGLView::~CGLView() { StopRenderThread(); }

bool CGLView::ThreadedGLSupported() {
  // The probe makes an offscreen surface, which only the GUI thread may.
  static const bool supported = QOpenGLContext::supportsThreadedOpenGL();
  return supported;
}

void CGLView::ShowMessage(const char* text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  // Never a box on the render thread, and never a wait for one.
  const QString message = QString::fromUtf8(text);
  QMetaObject::invokeMethod(app, [message] { UiMessageBox(message); }, Qt::QueuedConnection);
}

int CGLView::OnCreate() {
  if (handle() == nullptr) create();
  if (handle() == nullptr) return -1;
  if (!m_screen_saver)
    m_screen_saver = std::make_unique<ScreenSaverInhibit>(QString::fromLatin1(kInhibitApplication),
                                                          QString::fromLatin1(kInhibitReason));
  // A repeated call while the thread runs ends here, so it resets neither size nor camera.
  if (m_thread.joinable()) return 0;
  const qreal ratio = devicePixelRatio();
  // Qt sizes are device independent while glViewport takes real pixels: 320 x 240 at ratio 1.5
  // becomes 480 x 360.
  OnSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
  if (!ThreadedGLSupported()) {
    ShowMessage(kNoContextText);
    return 0;
  }
  // The initial view is set here, not on the render thread, so that the
  // owner's first fitted view cannot be reset by a thread starting late.
  m_camera.init();
  m_created = true;
  StartRenderThread();
  return 0;
}

void CGLView::StartRenderThread() {
  if (m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_event_lock);
    // Stopping leaves the flag set; a new thread would leave its loop at once if it were not
    // cleared first.
    m_stop = false;
  }
  m_thread = std::thread(&CGLView::RenderThread, this);
}

void CGLView::RequestRedraw() {
  {
    std::lock_guard<std::mutex> guard(m_event_lock);
    // The flag carries the request, not the notification: one made during a frame is found by the
    // wait predicate on the next pass.
    m_pending = true;
  }
  m_event.notify_one();
}

bool CGLView::IsRenderIdle() const {
  std::lock_guard<std::mutex> guard(m_event_lock);
  // m_waiting stays true until the woken thread has the lock again, so a pending request must be
  // ruled out too.
  return m_waiting && !m_pending;
}

void CGLView::OnSize(int cx, int cy) {
  std::lock_guard<std::mutex> guard(m_size_lock);
  m_width = std::max(cx, 1);
  m_height = std::max(cy, 1);
  // Asks for no frame; the size waits for the next one requested.
  m_size_changed = true;
}

void CGLView::StopRenderThread() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_event_lock);
    m_stop = true;
  }
  m_event.notify_one();
  // A thread cannot join itself, so a call from the render thread only sets the flag and leaves
  // the join to a later call.
  if (m_thread.get_id() == std::this_thread::get_id()) return;
  m_thread.join();
}

void CGLView::RenderThread(CGLView* view) {
  // The result is not needed: without a context the loop still waits, counts passes in m_frames
  // and can be stopped, and only the drawing is skipped.
  view->InitGL();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(view->m_event_lock);
      view->m_waiting = true;
      view->m_event.wait(lock, [view] { return view->m_pending || view->m_stop; });
      view->m_waiting = false;
      // Stop is tested before the request is taken, so a frame still pending at shutdown is
      // dropped.
      if (view->m_stop) break;
      view->m_pending = false;
    }
    QOpenGLContext* context = view->m_context;
    if (context != nullptr && context->makeCurrent(view)) {
      // Must come before projection(), which would otherwise use the previous screen size.
      view->SetViewport();
      view->ClearBackground();
      view->m_camera.projection();
      view->RenderScene();
      glFlush();
      if (view->m_exposed.load()) context->swapBuffers(view);
      context->doneCurrent();
    }
    view->m_frames.fetch_add(1);
  }
  view->ReleaseGL();
}

int CGLView::InitGL() {
  // Lets a second call start afresh instead of leaking the first context.
  ReleaseGL();
  auto* context = new QOpenGLContext;
  context->setFormat(ViewFormat(32));
  if (!context->create()) {
    context->setFormat(ViewFormat(24));
    if (!context->create()) {
      delete context;
      ShowMessage(kNoContextText);
      return 0;
    }
  }
  if (!context->makeCurrent(this)) {
    delete context;
    ShowMessage(kNoContextText);
    return 0;
  }
  // Set only after the context could be made current; the failure paths above leave it null, which
  // the frame loop tests.
  m_context = context;
  LoadTextures();
  SetupGLState();
  context->doneCurrent();
  m_has_context.store(true);
  return 1;
}

bool CGLView::MakeCurrent() { return m_context != nullptr && m_context->makeCurrent(this); }

void CGLView::DoneCurrent() {
  if (m_context != nullptr) m_context->doneCurrent();
}

void CGLView::ReleaseGL() {
  if (m_context == nullptr) return;
  if (QOpenGLContext::currentContext() == m_context) m_context->doneCurrent();
  delete m_context;
  m_context = nullptr;
  m_has_context.store(false);
}

void CGLView::SetViewport() {
  int w, h;
  bool changed;
  {
    std::lock_guard<std::mutex> guard(m_size_lock);
    // Both values are copied under one lock, so a frame never mixes the width of one resize with
    // the height of another.
    w = m_width;
    h = m_height;
    changed = m_size_changed;
    m_size_changed = false;
  }
  // The flag starts out true, so the first frame with a context sets the camera even without a
  // resize.
  if (changed) m_camera.set_screen(w, h);
  glViewport(0, 0, w, h);
}

void CGLView::ClearBackground() {
  const uint32_t c = m_background.load(std::memory_order_relaxed);
  // The factor is 1/255 and red is the low byte: 0x00FF8000 gives red 0, green 128/255 = 0.502 and
  // blue 1.
  glClearColor(static_cast<float>(c & 0xFF) * 0.003921569f, static_cast<float>((c >> 8) & 0xFF) * 0.003921569f,
               static_cast<float>((c >> 16) & 0xFF) * 0.003921569f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CGLView::SetupGLState() {
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glFrontFace(GL_CCW);
  static const GLfloat diffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
  static const GLfloat ambient[] = {0.25f, 0.25f, 0.25f, 1.0f};
  static const GLfloat specular[] = {0.3f, 0.3f, 0.3f, 1.0f};
  static const GLfloat specular1[] = {0.3f, 0.3f, 0.3f, 0.5f};
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2}) {
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_SPECULAR, light == GL_LIGHT1 ? specular1 : specular);
  }
  SetupLights();
  glEnable(GL_LIGHTING);
  // Rescales normals to unit length after the modelview transform, so scaling does not change the
  // brightness.
  glEnable(GL_NORMALIZE);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT2);
  glPointSize(3.0f);
}

void CGLView::SetupLights() {
  // The fourth component 0 makes each light directional: the vector points towards the light and
  // distance plays no part.
  static const GLfloat dir0[] = {0.4f, 0.0f, 1.0f, 0.0f};
  static const GLfloat dir1[] = {-0.1f, -1.0f, 1.0f, 0.0f};
  static const GLfloat dir2[] = {1.0f, 0.0f, -1.0f, 0.0f};
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // GL transforms a light position by the modelview matrix current at the call. With the identity
  // the directions are fixed relative to the viewer, and the lights stay put when the scene is
  // turned.
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, dir0);
  glLightfv(GL_LIGHT1, GL_POSITION, dir1);
  glLightfv(GL_LIGHT2, GL_POSITION, dir2);
  glPopMatrix();
}

int CGLView::LoadTextures() { return LoadViewTextures(); }

unsigned CGLView::GetTexture(int i) { return GetViewTexture(i); }

void CGLView::RenderScene() {
  double w = 0.0, h = 0.0;
  m_camera.get_view_rect(w, h);
  const double length = 0.2 * std::min(w, h);
  // With lighting on, the material and not glColor would decide the line colours.
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3ub(255, 0, 0);
  glVertex3d(0, 0, 0), glVertex3d(length, 0, 0);
  glColor3ub(0, 255, 0);
  glVertex3d(0, 0, 0), glVertex3d(0, length, 0);
  glColor3ub(0, 0, 255);
  glVertex3d(0, 0, 0), glVertex3d(0, 0, length);
  glEnd();
  glEnable(GL_LIGHTING);
}

void CGLView::exposeEvent(QExposeEvent*) {
  m_exposed.store(isExposed());
  if (isExposed()) RequestRedraw();
}

void CGLView::resizeEvent(QResizeEvent* event) {
  const qreal ratio = devicePixelRatio();
  OnSize(static_cast<int>(event->size().width() * ratio), static_cast<int>(event->size().height() * ratio));
}

bool CGLView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::PlatformSurface:
      // The thread must let go of the surface before it is destroyed; a
      // surface made again (the window moved to another parent) gets a new
      // thread with a new context.
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        StopRenderThread();
      else if (m_created && ThreadedGLSupported())
        StartRenderThread();
      break;
    case QEvent::UpdateRequest:
      RequestRedraw();
      return true;
    default:
      break;
  }
  return QWindow::event(event);
}
