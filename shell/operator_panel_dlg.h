// COperatorPanelDlg: the small panel with the emergency stop, the limit
// release and the handwheel (manual pulse generator). It writes the
// front-panel words (controller/runtime/front_panel.h) that the simulated
// machine and the firmware read, and its pictures follow those words, also
// when something else (a collision in the 3D scene) presses the emergency
// stop.
#pragma once

#include <QBasicTimer>
#include <QPixmap>
#include <QPoint>
#include <array>

#include "controller/runtime/front_panel.h"
#include "shell/panel_layout.h"
#include "shell/popup_dlg.h"

class COperatorPanelDlg : public CPopupDlg {
 public:
  static constexpr const char* UP_PICTURE = "MTP_up.bmp";
  static constexpr const char* DOWN_PICTURE = "MTP_down.bmp";
  // Frame n (1 to 10) is this folder followed by "%02d.bmp".
  static constexpr const char* HANDWHEEL_FOLDER = "pic/rl270e/handwheel/";
  // HitTest answers.
  enum { HIT_NONE = 0, HIT_ESTOP = 1, HIT_LIMIT_RELEASE = 2, HIT_WHEEL_MINUS = 3, HIT_WHEEL_PLUS = 4 };
  static constexpr int REPEAT_TIMER = 1;
  static constexpr int REPEAT_TIMER_MS = 1;
  static constexpr int STATE_TIMER = 2;
  static constexpr int STATE_TIMER_MS = 30;   // on the panels' shared timer (CPanelTimer)

  COperatorPanelDlg();
  ~COperatorPanelDlg() override;

  // Makes the panel, hidden, owned by parent, and initialises it. The result
  // of the creation: always true.
  bool Create(QWidget* parent);

  // What the point (client pixels) is on: HIT_*.
  int HitTest(const QPoint& point) const;
  // One detent: step +1 or -1.
  void StepWheel(int step);

  // A window timer's event (REPEAT_TIMER, STATE_TIMER).
  void OnTimer(int id);

  int Frame() const { return frame_; }
  bool IsEStopShownPressed() const { return estop_pressed_; }
  bool IsLimitReleaseShownPressed() const { return limit_pressed_; }
  bool IsRepeating() const { return repeating_; }
  int RepeatDirection() const { return repeat_dir_; }
  int RepeatPeriod() const { return repeat_period_ms_; }

  // Enter leaves the panel as it is.
  void accept() override {}

 protected:
  void OnInitDialog() override;
  CPopupDlg::HitTest OnNcHitTest(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Escape does not hide the panel either.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Integer distance (truncated) of the point from the wheel's centre.
  static int WheelDistance(const QPoint& point);
  static int RepeatPeriodAt(const QPoint& point);
  bool LoadPictures();

  QPixmap up_picture_;
  QPixmap down_picture_;
  std::array<QPixmap, HANDWHEEL_FRAMES> frames_;
  bool estop_pressed_ = false;     // shown pressed
  bool release_pending_ = false;   // the pressed stop comes up when the left button does
  bool limit_pressed_ = false;     // shown pressed
  bool limit_captured_ = false;    // held down with the left button
  bool repeating_ = false;         // the left button holds the wheel
  int frame_ = 0;
  int repeat_dir_ = 1;
  int repeat_period_ms_ = 20;
  qint64 next_step_ms_ = 0;        // monotonic milliseconds of the next repeated step
  QBasicTimer repeat_timer_;
};
