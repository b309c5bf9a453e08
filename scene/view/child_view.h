// CChildView: the 3D lathe in the main window's child frame. It holds the
// machine model, loads "data.bin" when created and saves it when destroyed,
// and bridges the controller to the model: a motion thread sleeps on the
// simulated machine's ring, drains it when the firmware pushes and applies
// every segment to the model, and once a frame (40 ms) cuts what the moves
// queued. A 40 ms timer animates turret and chuck and asks for frames. The scene commands
// of the menu and tool bar and the mouse and key camera control live here.
//
// Threads: the GUI thread (events, commands, timer, load and save), the
// render thread of CGLView (drawing) and the motion thread (ApplyMove, which
// may report through the scene's report hook). Destroying the view stops and
// joins the motion thread first, then the render thread.
#pragma once

#include <QString>
#include <atomic>
#include <thread>

#include "scene/model_mac.h"
#include "scene/view/gl_view.h"

class QWidget;

class CChildView : public CGLView {
 public:
  // Command ids of the view.
  enum Command {
    ID_SELECT_TOOL = 32777,
    ID_DEFINE_BLANK = 32778,
    ID_REMOVE_WORKPIECE = 32779,
    ID_VIEW_TRAVEL_RANGE = 32781,
    ID_TOGGLE_SECTION = 32782,
    ID_VIEW_SPINDLE = 32785,
    ID_VIEW_WHOLE_MACHINE = 32786,
    ID_SAVE_PART = 32790,
    ID_LOAD_PART = 32791,
    ID_MEASURE_SECTION = 32792,
    ID_VIEW_TOP = 32809,
    ID_VIEW_FRONT = 32811,
    ID_VIEW_RIGHT = 32812,
    ID_VIEW_BACK = 32814,
  };
  static constexpr int TIMER_MS = 40;
  static constexpr const char* DATA_FILE = "data.bin";

  CChildView();
  ~CChildView() override;

  // Right after construction, on the GUI thread: creates the platform window
  // and starts the render thread (which creates the machine's parts), loads
  // "data.bin", gives the simulated machine the slide position, starts the
  // timer and the motion thread. -1 when the window cannot be created.
  int OnCreate();
  // Stops and joins the motion thread, applies what is left in the ring,
  // saves "data.bin", stops the render thread. Runs once; the destructor
  // calls it too. The controller should be stopped first, so that the saved
  // slides hold every move it counted.
  void OnDestroy();

  // Runs a command; false for an id the view does not handle.
  bool OnCommand(int id);
  // Whether a command of the view is enabled and checked (menus, tool bar).
  bool IsCommandEnabled(int id) const;
  bool IsCommandChecked(int id) const;
  static bool HandlesCommand(int id);

  // One step of the 40 ms timer (public for tests).
  void OnTimer();

  CModelMac& GetMachine() { return m_machine; }
  float GetAngleA() const { return m_angle_a.load(std::memory_order_relaxed); }
  float GetAngleB() const { return m_angle_b.load(std::memory_order_relaxed); }
  bool IsMotionThreadRunning() const { return m_motion.joinable(); }
  // Owner of the view's message boxes and dialogs.
  void SetDialogParent(QWidget* parent) { m_dialog_parent = parent; }

  // Tests answer the part-file dialogs here: the hook gets whether a name to
  // save is asked for and returns the path, empty for cancel. Null restores
  // the dialogs.
  using FileNameHook = QString (*)(bool save);
  static void SetFileNameHook(FileNameHook hook);

 protected:
  int InitGL() override;
  void RenderScene() override;

  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  static void MotionThread(CChildView* view);
  // Shows string 105 and answers true while the spindle turns.
  bool RefusedWhileTurning();
  void SetAngles(float a, float b);
  void FitView(double z0, double z1);
  void OnSelectTool();
  void OnDefineBlank();
  void OnRemoveWorkpiece();
  void OnSavePart();
  void OnLoadPart();
  void OnMeasureSection();
  QString AskFileName(bool save);
  void Message(int id, bool stop);

  uint32_t m_rotating = 0;
  uint32_t m_panning = 0;
  std::thread m_motion;
  std::atomic<bool> m_motion_stop{false};
  std::atomic<float> m_angle_a{0.0f};
  std::atomic<float> m_angle_b{45.0f};
  CModelMac m_machine;
  std::atomic<uint32_t> m_move_applied{0};

  int m_timer_id = 0;
  bool m_destroyed = false;
  QWidget* m_dialog_parent = nullptr;
  // Timer state.
  unsigned m_timer_count = 0;
  uint32_t m_last_changed = 0;
  // Last mouse position (taken from the first move).
  bool m_have_last = false;
  int m_last_x = 0;
  int m_last_y = 0;
};
