// The OpenGL view: a window with an OpenGL surface whose scene is drawn on a
// render thread of its own. The GUI thread never draws and never makes the
// context current: it asks for frames (RequestRedraw) and passes sizes on.
//
// Life cycle:
// - Construct on the GUI thread, then call OnCreate() there: it creates the
//   platform window (which the first makeCurrent needs) and starts the
//   render thread. The thread creates the context (compatibility profile,
//   RGBA 8-8-8, depth 32 or else 24, double buffered), owns it and releases
//   it before it ends.
// - Any number of RequestRedraw calls from any thread before the render
//   thread wakes give one frame. Expose events ask for one too.
// - Stopping: the render thread is told to stop, finishes the frame in
//   progress, releases the context on its own thread and is joined. This
//   happens when the platform surface is about to be destroyed (a window
//   container deleting the view), and at the latest in the destructor.
//   A subclass that overrides RenderScene or InitGL must call
//   StopRenderThread() first thing in its own destructor, before its
//   members are gone.
//
// While the view exists the desktop's screen saver and monitor power-off are
// held off (from OnCreate to the destructor); a desktop without that service
// is left alone.
//
// Threaded OpenGL needs a Qt platform that supports it (Qt 6 on X11 with
// Mesa 17 or newer does); without it, or without a context, the view draws
// nothing and the GUI thread shows "ChoosePixelFormat to wnd failed".
#pragma once

#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/camera/view_camera.h"
#include "platform/ui/screen_saver.h"

class QOpenGLContext;

class CGLView : public QWindow {
 public:
  explicit CGLView(QWindow* parent = nullptr);
  ~CGLView() override;

  // Creates the platform window and starts the render thread. 0, or -1
  // when the window cannot be created. GUI thread.
  int OnCreate();
  // Asks for a frame; any thread.
  void RequestRedraw();
  // The window's new size in pixels; the render thread hands it to the
  // camera (each value at least 1) before its next projection.
  void OnSize(int cx, int cy);

  // Texture name base + i of the view textures.
  static unsigned GetTexture(int i);
  // Background colour 0x00BBGGRR.
  void SetBackgroundColor(uint32_t colorref) { m_background.store(colorref, std::memory_order_relaxed); }
  ViewCamera& GetCamera() { return m_camera; }

  // Frames drawn so far, and whether the render thread waits with no frame
  // asked for (tests).
  long GetFrameCount() const { return m_frames.load(); }
  bool IsRenderIdle() const;
  bool IsRenderThreadRunning() const { return m_thread.joinable(); }
  // Whether the render thread has a context (known once InitGL ran).
  bool HasContext() const { return m_has_context.load(); }

  // Asks the GUI thread whether contexts may live on other threads (asked
  // once, before the first render thread starts).
  static bool ThreadedGLSupported();

 protected:
  // Render thread. Creates the context and sets up GL; nonzero on success.
  virtual int InitGL();
  // Render thread, context current, after projection: draws the scene.
  virtual void RenderScene();
  void StopRenderThread();
  // Render thread: makes the view's context current (false without one) and
  // releases it again.
  bool MakeCurrent();
  void DoneCurrent();

  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

  void SetupGLState();
  void SetupLights();
  int LoadTextures();
  void ReleaseGL();

 private:
  static void RenderThread(CGLView* view);
  void StartRenderThread();
  void SetViewport();
  void ClearBackground();
  static void ShowMessage(const char* text);

  std::atomic<uint32_t> m_background{0};
  ViewCamera m_camera;

  // The redraw event: pending flag under the mutex.
  mutable std::mutex m_event_lock;
  std::condition_variable m_event;
  bool m_pending = false;
  bool m_stop = false;
  bool m_waiting = false;

  bool m_created = false;  // OnCreate ran (GUI thread)
  std::unique_ptr<ScreenSaverInhibit> m_screen_saver;  // GUI thread
  std::thread m_thread;
  QOpenGLContext* m_context = nullptr;  // render thread only
  std::atomic<bool> m_has_context{false};
  std::atomic<bool> m_exposed{false};
  std::atomic<long> m_frames{0};

  // Size from the GUI thread for the render thread.
  std::mutex m_size_lock;
  int m_width = 1;
  int m_height = 1;
  bool m_size_changed = true;
};
