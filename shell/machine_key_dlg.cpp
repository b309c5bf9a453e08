/*
 * Shows the machine keys with their lamps, and a toggle for the operator panel. The base class
 * sends key presses to PressKey, which posts the key's matrix position to the feeder, and sends a
 * press on the toggle to OnOtherElement. OnTimer brings lamp_state_ and panel_shown_ in line with
 * the output bits and the operator panel's real visibility, and repaints only what differs.
 */
#include "shell/machine_key_dlg.h"

#include <QPaintEvent>
#include <QPainter>

#include "machine/machine_io.h"
#include "shell/key_feeder.h"
#include "shell/operator_panel_dlg.h"
#include "shell/panel_picture.h"

namespace {
constexpr int kTemplateWidth = 920;   // dialog units
constexpr int kTemplateHeight = 160;
}  // namespace

CMachineKeyDlg::CMachineKeyDlg() : CKeyPanel(MACHINE_KEYS) {
  atlas_columns_ = MACHINE_ATLAS_COLUMNS;
  // LAMP_NONE is settled here for good: OnTimer and DrawLamp skip such keys. The other lamps start
  // as off until the first tick reads their bits.
  for (int key = 0; key < MACHINE_KEYS; ++key)
    lamp_state_[key] = g_machine_key_lamp_bits[key].byte == PANEL_NO_LAMP ? LAMP_NONE : LAMP_OFF;
}

bool CMachineKeyDlg::Create(QWidget* parent) {
  return CPopupDlg::Create(QRect(QPoint(0, 0), DialogUnitsToPixels(kTemplateWidth, kTemplateHeight)), parent);
}

void CMachineKeyDlg::OnInitDialog() {
  if (!LoadKeyPictures(UP_PICTURE, DOWN_PICTURE)) return;
  horz_background_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + HORZ_BACKGROUND);
  if (horz_background_.isNull()) {
    ReportMissingPicture(HORZ_BACKGROUND, parentWidget());
    return;
  }
  vert_background_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + VERT_BACKGROUND);
  if (vert_background_.isNull()) {
    ReportMissingPicture(VERT_BACKGROUND, parentWidget());
    return;
  }
  // The size must be right before CentreOverOwner, which works from the current width and height.
  if (layout_ == LAYOUT_HORIZONTAL)
    ResizeKeepingCorner(MACHINE_HORZ_WIDTH, MACHINE_HORZ_HEIGHT);
  else
    ResizeKeepingCorner(MACHINE_VERT_WIDTH, MACHINE_VERT_HEIGHT);
  CentreOverOwner();
  StartLampTimer();
}

void CMachineKeyDlg::SetLayout(int layout) {
  if (layout == layout_) return;
  if (layout == LAYOUT_HORIZONTAL) {
    rects_ = &g_machine_key_rects_horz;
    ResizeKeepingCorner(MACHINE_HORZ_WIDTH, MACHINE_HORZ_HEIGHT);
  } else if (layout == LAYOUT_VERTICAL) {
    rects_ = &g_machine_key_rects_vert;
    ResizeKeepingCorner(MACHINE_VERT_WIDTH, MACHINE_VERT_HEIGHT);
  } else {
    return;
  }
  // paintEvent picks the background by layout_ while hit testing goes by rects_, so the two have
  // to change together.
  layout_ = layout;
  update();
}

void CMachineKeyDlg::SetOperatorPanel(COperatorPanelDlg* panel) {
  // Held in a QPointer, which turns null when the panel is destroyed; the tests for null therefore
  // also cover a panel that has gone.
  operator_panel_ = panel;
  panel_shown_ = operator_panel_ != nullptr && operator_panel_->isVisible();
  RedrawElement(MACHINE_KEY_TOGGLE);
}

void CMachineKeyDlg::PressKey(int key, bool down) {
  if (key < 0 || key >= MACHINE_KEYS) return;
  CKeyFeeder::Instance().Post(g_machine_key_matrix_pos[key], down, true);
}

void CMachineKeyDlg::OnOtherElement(int index) {
  if (index != MACHINE_KEY_TOGGLE || operator_panel_ == nullptr) return;
  // The flag changes along with the panel, so the next timer tick finds both equal and has nothing
  // to correct.
  panel_shown_ = !panel_shown_;
  operator_panel_->setVisible(panel_shown_);
  RedrawElement(MACHINE_KEY_TOGGLE);
}

QPoint CMachineKeyDlg::LampCentre(int key) const {
  const PanelRect& r = (*rects_)[key];
  return QPoint(r.left + MACHINE_LAMP_OFFSET, r.top + MACHINE_LAMP_OFFSET);
}

QRect CMachineKeyDlg::LampBounds(int key) const {
  const QPoint c = LampCentre(key);
  constexpr int r = MACHINE_LAMP_RADIUS;
  // The margin takes in the one-pixel outline. With a radius of 4 the outline reaches 4 pixels
  // from the centre and the bounds reach 5.
  return QRect(c.x() - r - 1, c.y() - r - 1, 2 * r + 3, 2 * r + 3);
}

void CMachineKeyDlg::OnTimer(int id) {
  if (id != LAMP_TIMER) return;
  for (int key = 0; key < MACHINE_KEYS; ++key) {
    if (lamp_state_[key] == LAMP_NONE) continue;
    const bool lit = TestOutputBit(g_machine_key_lamp_bits[key].byte, g_machine_key_lamp_bits[key].bit) != 0;
    const unsigned char state = lit ? LAMP_ON : LAMP_OFF;
    if (state == lamp_state_[key]) continue;
    lamp_state_[key] = state;
    update(LampBounds(key));
  }
  // The operator panel may have been shown or hidden by other means.
  const bool visible = operator_panel_ != nullptr && operator_panel_->isVisible();
  if (panel_shown_ != visible) {
    panel_shown_ = visible;
    RedrawElement(MACHINE_KEY_TOGGLE);
  }
}

void CMachineKeyDlg::DrawLamp(QPainter& dc, int key) const {
  if (lamp_state_[key] == LAMP_NONE) return;
  const QPoint c = LampCentre(key);
  constexpr int r = MACHINE_LAMP_RADIUS;
  if (lamp_state_[key] == LAMP_ON) {
    dc.setPen(lamp_on_pen_);
    dc.setBrush(lamp_on_brush_);
    dc.drawEllipse(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r));
    dc.setPen(lamp_highlight_pen_);
    dc.setBrush(lamp_highlight_brush_);
    dc.drawEllipse(QRect(c.x() - 1, c.y() - 1, 2, 2));
  } else {
    dc.setPen(lamp_off_pen_);
    dc.setBrush(lamp_off_brush_);
    dc.drawEllipse(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r));
  }
}

void CMachineKeyDlg::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  const QPixmap& background = layout_ == LAYOUT_HORIZONTAL ? horz_background_ : vert_background_;
  if (!background.isNull())
    dc.drawPixmap(0, 0, background);
  else
    dc.fillRect(rect(), palette().window());
  for (int key = 0; key < MACHINE_KEYS; ++key) {
    // The cell goes first, so that the lamp lies on top of the key's picture.
    DrawKeyCell(dc, key, (*rects_)[key], IsKeyDown(key));
    DrawLamp(dc, key);
  }
  // The toggle is drawn down while the operator panel is shown, not while the mouse button is held
  // on it.
  DrawKeyCell(dc, MACHINE_KEY_TOGGLE, (*rects_)[MACHINE_KEY_TOGGLE], panel_shown_);
}
