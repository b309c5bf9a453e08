/*
 * Turns mouse presses on a table of rectangles into key-down and key-up calls for the derived
 * panels. HitTest finds the element under the pointer; the mouse handlers record it in pressed_ or
 * latched_, call the derived PressKey and queue a repaint of that element, which shows what
 * IsKeyDown reports. A derived panel loads its pictures first, then sizes and centres itself, and
 * last starts the lamp timer, whose ticks reach its OnTimer.
 */
#include "shell/key_panel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "shell/panel_picture.h"
#include "shell/panel_timer.h"

CKeyPanel::CKeyPanel(int key_count) : key_count_(key_count), latched_(static_cast<size_t>(key_count), false) {
  // Every paint covers the window with the background picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int CKeyPanel::HitTest(const QPoint& point) const {
  const PanelRect* rects = Rects();
  for (int i = 0; i < RectCount(); ++i) {
    if (rects[i].Contains(point.x(), point.y())) return i;
  }
  return -1;
}

bool CKeyPanel::LoadKeyPictures(const char* up_name, const char* down_name) {
  up_keys_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + up_name);
  if (up_keys_.isNull()) {
    ReportMissingPicture(up_name, parentWidget());
    return false;
  }
  down_keys_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + down_name);
  if (down_keys_.isNull()) {
    ReportMissingPicture(down_name, parentWidget());
    return false;
  }
  return true;
}

void CKeyPanel::DrawKeyCell(QPainter& dc, int cell, const PanelRect& at, bool down) const {
  const QPixmap& atlas = down ? down_keys_ : up_keys_;
  if (atlas.isNull()) return;
  // Cells run row by row through the picture. With 10 columns, cell 23 is column 3, row 2, so with
  // 36 x 30 cells its source starts at (108, 60). atlas_columns_ must not be 0.
  const QRect source((cell % atlas_columns_) * PANEL_KEY_WIDTH, (cell / atlas_columns_) * PANEL_KEY_HEIGHT,
                     PANEL_KEY_WIDTH, PANEL_KEY_HEIGHT);
  dc.drawPixmap(QPoint(at.left, at.top), atlas, source);
}

void CKeyPanel::RedrawElement(int index) {
  if (index < 0 || index >= RectCount()) return;
  update(ToQRect(Rects()[index]));
}

void CKeyPanel::ResizeKeepingCorner(int width, int height) {
  const QPoint corner = pos();
  setFixedSize(width, height);
  move(corner);
}

void CKeyPanel::CentreOverOwner() {
  QRect area;
  if (const QWidget* owner = parentWidget(); owner != nullptr) {
    area = owner->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  // Uses the current size, so the window has to be resized before it is centred. An owner of 1000
  // x 800 at (0, 0) has its centre at (499, 399), which puts a 380 x 300 panel at (309, 249).
  move(area.center() - QPoint(width() / 2, height() / 2));
}

// The callback joined in StartLampTimer holds this, so it must not outlive the panel.
CKeyPanel::~CKeyPanel() { CPanelTimer::Leave(this); }

void CKeyPanel::StartLampTimer() {
  static_assert(LAMP_TIMER_MS == CPanelTimer::PERIOD_MS);
  CPanelTimer::Join(this, [this] { OnTimer(LAMP_TIMER); });
}

CPopupDlg::HitTest CKeyPanel::OnNcHitTest(const QPoint& pos) const {
  return HitTest(pos) < 0 ? HT_CAPTION : HT_CLIENT;
}

void CKeyPanel::mousePressEvent(QMouseEvent* event) {
  const int hit = HitTest(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    if (hit < 0) {
      CPopupDlg::mousePressEvent(event);  // drags the window
      return;
    }
    pressed_ = hit;
    if (hit < key_count_) {
      PressKey(hit, true);
      RedrawElement(hit);
      // Qt keeps the mouse for this window until the button goes up.
    } else {
      OnOtherElement(hit);
    }
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton && hit >= 0 && hit < key_count_) {
    latched_[hit] = true;
    PressKey(hit, true);
    RedrawElement(hit);
    event->accept();
    return;
  }
  CPopupDlg::mousePressEvent(event);
}

void CKeyPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (pressed_ >= 0 && pressed_ < key_count_) {
      const int key = pressed_;
      // Cleared so that IsKeyDown gives "up" when the queued repaint runs. For a chord, a right
      // press on key 5 and a left press on key 9, the left release posts 9 up and then 5 up.
      pressed_ = -1;
      PressKey(key, false);
      RedrawElement(key);
      ReleaseLatches();
      event->accept();
      return;
    }
    CPopupDlg::mouseReleaseEvent(event);  // ends a drag
    return;
  }
  if (event->button() == Qt::RightButton) {
    // The right button is not captured: a release outside the window is not
    // this window's.
    const QPoint at = event->position().toPoint();
    // A right release over an element keeps the latches; otherwise the click that latches a key
    // would free it again at once.
    if (rect().contains(at) && HitTest(at) < 0) ReleaseLatches();
    event->accept();
    return;
  }
  CPopupDlg::mouseReleaseEvent(event);
}

void CKeyPanel::ReleaseLatches() {
  for (int key = 0; key < key_count_; ++key) {
    if (!latched_[key]) continue;
    latched_[key] = false;
    PressKey(key, false);
    RedrawElement(key);
  }
}

void CKeyPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  CPopupDlg::keyPressEvent(event);
}
