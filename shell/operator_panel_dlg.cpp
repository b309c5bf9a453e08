/*
 * Draws the operator panel from bitmaps and turns mouse input into emergency stop and limit
 * release states and handwheel counts. Presses are classified by HitTest, and the handlers write
 * the shared front-panel state at once, along with the flags that paintEvent draws from. A shared
 * periodic timer reads the two button states back, so a change made elsewhere also shows. A second
 * timer runs while the left button holds the wheel and makes the repeated steps. The pictures must
 * load before the panel takes its final size and joins the shared timer.
 */
#include "shell/operator_panel_dlg.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWheelEvent>
#include <cmath>

#include "shell/panel_picture.h"
#include "shell/panel_timer.h"

namespace {

constexpr int kTemplateWidth = 250;   // dialog units
constexpr int kTemplateHeight = 150;

// The host's millisecond tick count.
qint64 tick_count_ms() { return QDeadlineTimer::current().deadline(); }

}  // namespace

// The callback given to the shared timer holds this pointer, so it has to be withdrawn before the
// object goes.
COperatorPanelDlg::~COperatorPanelDlg() { CPanelTimer::Leave(this); }

COperatorPanelDlg::COperatorPanelDlg() {
  // The up picture covers the window on every paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button make the panel active over the wheel, so that it
  // gets the mouse wheel.
  setMouseTracking(true);
}

// The size in dialog units lasts only until OnInitDialog has the pictures and fixes the window to
// its pixel size.
bool COperatorPanelDlg::Create(QWidget* parent) {
  return CPopupDlg::Create(QRect(QPoint(0, 0), DialogUnitsToPixels(kTemplateWidth, kTemplateHeight)), parent);
}

// Stops at the first picture that fails, so the user gets one report; those loaded before it stay
// in their members.
bool COperatorPanelDlg::LoadPictures() {
  up_picture_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + UP_PICTURE);
  if (up_picture_.isNull()) {
    ReportMissingPicture(UP_PICTURE, parentWidget());
    return false;
  }
  down_picture_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + DOWN_PICTURE);
  if (down_picture_.isNull()) {
    ReportMissingPicture(DOWN_PICTURE, parentWidget());
    return false;
  }
  for (int n = 0; n < HANDWHEEL_FRAMES; ++n) {
    // File numbers start at 1 and have two digits: index 0 loads 01.bmp, index 9 loads 10.bmp.
    const QString path = QString::asprintf("%s%02d.bmp", HANDWHEEL_FOLDER, n + 1);
    frames_[n] = LoadPanelPicture(path);
    if (frames_[n].isNull()) {
      ReportMissingPicture(path, parentWidget());
      return false;
    }
  }
  return true;
}

// Without the pictures the panel keeps its first size, never joins the shared timer and leaves the
// emergency stop state untouched.
void COperatorPanelDlg::OnInitDialog() {
  if (!LoadPictures()) return;
  const QPoint corner = pos();
  setFixedSize(OPERATOR_PANEL_WIDTH, OPERATOR_PANEL_HEIGHT);
  move(corner);
  QRect area;
  if (const QWidget* owner = parentWidget(); owner != nullptr)
    area = owner->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
    area = screen->availableGeometry();
  // Centred on the owner, or on the primary screen when there is none; with neither, the window
  // stays at its corner.
  if (!area.isEmpty()) move(area.center() - QPoint(width() / 2, height() / 2));
  // The panel starts with the stop released, matching the initial estop_pressed_.
  SetEStopState(0);
  // The shared timer sets the real period; this breaks the build if the panel's own constant
  // drifts from it.
  static_assert(STATE_TIMER_MS == CPanelTimer::PERIOD_MS);
  CPanelTimer::Join(this, [this] { OnTimer(STATE_TIMER); });
}

int COperatorPanelDlg::WheelDistance(const QPoint& point) {
  const double dx = point.x() - HANDWHEEL_CENTRE_X;
  const double dy = point.y() - HANDWHEEL_CENTRE_Y;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

// The further out the wheel is held, the faster it turns: 80 ms per step at the centre, 50 ms at
// distance 30. From the radius outwards, which a drag can reach, the period is 20 ms.
int COperatorPanelDlg::RepeatPeriodAt(const QPoint& point) {
  const int d = WheelDistance(point);
  return d < HANDWHEEL_RADIUS ? 80 - d : 20;
}

// The stop is round, so a point in a corner of its rectangle falls through to the tests below. The
// wheel is split at its centre line: left is minus, the centre column and right are plus.
int COperatorPanelDlg::HitTest(const QPoint& point) const {
  const int x = point.x(), y = point.y();
  if (g_estop_rect.Contains(x, y)) {
    const double dx = x - ESTOP_CENTRE_X, dy = y - ESTOP_CENTRE_Y;
    if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) < ESTOP_RADIUS) return HIT_ESTOP;
  }
  if (g_limit_release_rect.Contains(x, y)) return HIT_LIMIT_RELEASE;
  if (WheelDistance(point) >= HANDWHEEL_RADIUS) return HIT_NONE;
  return x < HANDWHEEL_CENTRE_X ? HIT_WHEEL_MINUS : HIT_WHEEL_PLUS;
}

void COperatorPanelDlg::StepWheel(int step) {
  // The second modulo keeps the index in range for negative steps, as % keeps the sign in C++:
  // from frame 0, step -1 gives -1, then 9 of 10 frames.
  frame_ = ((frame_ + step) % HANDWHEEL_FRAMES + HANDWHEEL_FRAMES) % HANDWHEEL_FRAMES;
  // The frame wraps but the count runs on. The atomic add keeps a change made by another thread at
  // the same moment from being lost.
  g_handwheel_counts.fetch_add(HANDWHEEL_COUNTS_PER_STEP * step, std::memory_order_relaxed);
  update(ToQRect(g_handwheel_rect));
}

// Whatever is not a control acts as the title bar, so the panel can be dragged by its background.
CPopupDlg::HitTest COperatorPanelDlg::OnNcHitTest(const QPoint& pos) const {
  return HitTest(pos) == HIT_NONE ? HT_CAPTION : HT_CLIENT;
}

void COperatorPanelDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at);
  if (event->button() == Qt::LeftButton) {
    switch (hit) {
      case HIT_ESTOP:
        // The stop latches: the first press sets it, and a second press only arms the release that
        // mouseReleaseEvent carries out.
        if (!estop_pressed_) {
          estop_pressed_ = true;
          SetEStopState(1);
          update(ToQRect(g_estop_rect));
        } else {
          // Released when the button comes up.
          release_pending_ = true;
        }
        break;
      case HIT_LIMIT_RELEASE:
        // A release latched by the right button is pressed but not captured, so it passes this
        // test; the left press captures it and letting go then clears it.
        if (!(limit_pressed_ && limit_captured_)) {
          limit_pressed_ = true;
          SetLimitReleaseState(1);
          update(ToQRect(g_limit_release_rect));
          limit_captured_ = true;
        }
        break;
      case HIT_WHEEL_MINUS:
      case HIT_WHEEL_PLUS:
        // Held: the repeat timer makes the steps, none at once.
        repeat_period_ms_ = RepeatPeriodAt(at);
        // The first step comes one full period after the press, so a shorter click turns nothing.
        next_step_ms_ = tick_count_ms() + repeat_period_ms_;
        repeating_ = true;
        repeat_dir_ = hit == HIT_WHEEL_PLUS ? 1 : -1;
        // The 1 ms timer runs only while the wheel is held, so that an idle
        // panel does not wake the program a thousand times a second.
        repeat_timer_.start(REPEAT_TIMER_MS, Qt::PreciseTimer, this);
        break;
      default:
        CPopupDlg::mousePressEvent(event);  // drags the window
        return;
    }
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    if (hit == HIT_WHEEL_MINUS) {
      StepWheel(-1);
    } else if (hit == HIT_WHEEL_PLUS) {
      StepWheel(1);
    } else if (hit == HIT_LIMIT_RELEASE && !limit_pressed_) {
      // Latched until a left click on it comes up.
      limit_pressed_ = true;
      SetLimitReleaseState(1);
      update(ToQRect(g_limit_release_rect));
    }
    event->accept();
    return;
  }
  CPopupDlg::mousePressEvent(event);
}

void COperatorPanelDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    CPopupDlg::mouseReleaseEvent(event);
    return;
  }
  // Where the button comes up does not matter: the flags set by the press decide what ends, and
  // only the first match is handled.
  if (release_pending_ && estop_pressed_) {
    release_pending_ = false;
    estop_pressed_ = false;
    SetEStopState(0);
    update(ToQRect(g_estop_rect));
  } else if (limit_pressed_ && limit_captured_) {
    limit_pressed_ = false;
    limit_captured_ = false;
    SetLimitReleaseState(0);
    update(ToQRect(g_limit_release_rect));
  } else if (repeating_) {
    repeating_ = false;
    repeat_timer_.stop();
  } else {
    CPopupDlg::mouseReleaseEvent(event);  // ends a drag
    return;
  }
  event->accept();
}

// Qt delivers the second press of a quick pair here instead of to mousePressEvent, so other
// buttons are passed on; otherwise a fast second click on the stop would be lost.
void COperatorPanelDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The second click of a double click is one more step.
    const int hit = HitTest(event->position().toPoint());
    if (hit == HIT_WHEEL_MINUS) StepWheel(-1);
    if (hit == HIT_WHEEL_PLUS) StepWheel(1);
    event->accept();
    return;
  }
  mousePressEvent(event);
}

void COperatorPanelDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at);
  if ((hit == HIT_WHEEL_MINUS || hit == HIT_WHEEL_PLUS) && !isActiveWindow()) activateWindow();
  // While held, speed and direction follow the pointer. The step already scheduled keeps its time;
  // the new period counts from the one after.
  if (repeating_) {
    repeat_period_ms_ = RepeatPeriodAt(at);
    repeat_dir_ = at.x() > HANDWHEEL_CENTRE_X ? 1 : -1;
  }
  CPopupDlg::mouseMoveEvent(event);
}

void COperatorPanelDlg::wheelEvent(QWheelEvent* event) {
  // The vertical wheel only; one step per event.
  const int delta = event->angleDelta().y();
  const int hit = HitTest(event->position().toPoint());
  // The size of the delta is ignored: -120 and -240 both give one step of +1.
  if (delta != 0 && (hit == HIT_WHEEL_MINUS || hit == HIT_WHEEL_PLUS)) StepWheel(delta < 0 ? 1 : -1);
  event->accept();
}

void COperatorPanelDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  CPopupDlg::keyPressEvent(event);
}

void COperatorPanelDlg::OnTimer(int id) {
  if (id == REPEAT_TIMER) {
    if (!repeating_) return;
    const qint64 now = tick_count_ms();
    if (now >= next_step_ms_) {
      StepWheel(repeat_dir_);
      // Counted from now, not from the missed due time, so a late tick makes one step and no burst
      // to catch up.
      next_step_ms_ = now + repeat_period_ms_;
    }
    return;
  }
  if (id != STATE_TIMER) return;
  // From here the shared state leads: only the shown flags are changed, nothing is written back,
  // and a repaint is asked for only on a difference.
  const bool limit = GetLimitReleaseState() != 0;
  if (limit != limit_pressed_) {
    limit_pressed_ = limit;
    update(ToQRect(g_limit_release_rect));
  }
  const bool estop = GetEStopState() != 0;
  if (estop != estop_pressed_) {
    estop_pressed_ = estop;
    update(ToQRect(g_estop_rect));
  }
}

void COperatorPanelDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == repeat_timer_.timerId()) {
    OnTimer(REPEAT_TIMER);
  } else {
    CPopupDlg::timerEvent(event);
  }
}

void COperatorPanelDlg::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  // The window is marked opaque, so Qt does not clear it first; without a picture the background
  // must be filled here.
  if (up_picture_.isNull()) {
    dc.fillRect(rect(), palette().window());
    return;
  }
  dc.drawPixmap(0, 0, up_picture_);
  dc.drawPixmap(QPoint(g_handwheel_rect.left, g_handwheel_rect.top), frames_[frame_]);
  // A button's picture is the same rectangle of the down picture.
  if (estop_pressed_) {
    const QRect r = ToQRect(g_estop_rect);
    dc.drawPixmap(r.topLeft(), down_picture_, r);
  }
  if (limit_pressed_) {
    const QRect r = ToQRect(g_limit_release_rect);
    dc.drawPixmap(r.topLeft(), down_picture_, r);
  }
}
