/*
 * Shows the program keypad and posts its key changes to the key feeder. The constructor makes sure
 * that the key code table is filled, since PressKey looks up each key's matrix position there.
 * SetLayout swaps picture, rectangles, lamp origin and size together, because painting and hit
 * testing read the same rects_. OnTimer compares the output bits with lamp_on_ and repaints just
 * the lamps that changed.
 */
#include "shell/keypad_dlg.h"

#include <QPaintEvent>
#include <QPainter>

#include "machine/machine_io.h"
#include "shell/key_feeder.h"
#include "shell/panel_picture.h"

namespace {
constexpr int kTemplateWidth = 380;   // dialog units
constexpr int kTemplateHeight = 300;
}  // namespace

void BuildKeyCodeTable() {
  // The first code with a key tells whether the table is filled already.
  if (g_keycode_pos[KEY_POS].row == 13 && g_keycode_pos[KEY_POS].col == 3) return;
  kbd_init_key_table();
}

CKeypadDlg::CKeypadDlg() : CKeyPanel(KEYPAD_KEYS) {
  BuildKeyCodeTable();
  atlas_columns_ = KEYPAD_ATLAS_COLUMNS;
}

bool CKeypadDlg::Create(QWidget* parent) {
  return CPopupDlg::Create(QRect(QPoint(0, 0), DialogUnitsToPixels(kTemplateWidth, kTemplateHeight)), parent);
}

// A missing picture ends the set-up at that point, so the sizing, the centring and the lamp timer
// are skipped too.
void CKeypadDlg::OnInitDialog() {
  if (!LoadKeyPictures(UP_PICTURE, DOWN_PICTURE)) return;
  small_background_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + SMALL_BACKGROUND);
  if (small_background_.isNull()) {
    ReportMissingPicture(SMALL_BACKGROUND, parentWidget());
    return;
  }
  big_background_ = LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + BIG_BACKGROUND);
  if (big_background_.isNull()) {
    ReportMissingPicture(BIG_BACKGROUND, parentWidget());
    return;
  }
  background_ = &small_background_;
  ResizeKeepingCorner(KEYPAD_SMALL_WIDTH, KEYPAD_SMALL_HEIGHT);
  CentreOverOwner();
  StartLampTimer();
}

void CKeypadDlg::SetLayout(int layout) {
  if (layout == layout_) return;
  if (layout == LAYOUT_SMALL) {
    background_ = &small_background_;
    rects_ = &g_keypad_rects_small;
    lamp_x_ = KEYPAD_SMALL_LAMP_X;
    lamp_y_ = KEYPAD_SMALL_LAMP_Y;
    ResizeKeepingCorner(KEYPAD_SMALL_WIDTH, KEYPAD_SMALL_HEIGHT);
  } else if (layout == LAYOUT_BIG) {
    background_ = &big_background_;
    rects_ = &g_keypad_rects_big;
    lamp_x_ = KEYPAD_BIG_LAMP_X;
    lamp_y_ = KEYPAD_BIG_LAMP_Y;
    ResizeKeepingCorner(KEYPAD_BIG_WIDTH, KEYPAD_BIG_HEIGHT);
  } else {
    return;
  }
  layout_ = layout;
  update();
}

void CKeypadDlg::PressKey(int key, bool down) {
  if (key < 0 || key >= KEYPAD_KEYS) return;
  // The mask limits the table index to 0 to 255; a negative code would give its low byte.
  CKeyFeeder::Instance().Post(g_keycode_pos[g_keypad_key_codes[key] & 0xFF], down, false);
}

QPoint CKeypadDlg::LampCentre(int lamp) const { return QPoint(lamp_x_ + lamp_pitch_ * lamp, lamp_y_); }

QRect CKeypadDlg::LampBounds(int lamp) const {
  const QPoint c = LampCentre(lamp);
  // One pixel more than the ellipse on each side, so that the outline is repainted too. With
  // radius 5 and centre (100, 50) the outline spans x 95 to 105 and the bounds span 94 to 106.
  return QRect(c.x() - lamp_radius_ - 1, c.y() - lamp_radius_ - 1, 2 * lamp_radius_ + 3, 2 * lamp_radius_ + 3);
}

void CKeypadDlg::OnTimer(int id) {
  if (id != LAMP_TIMER) return;
  for (int lamp = 0; lamp < KEYPAD_LAMPS; ++lamp) {
    const bool lit = TestOutputBit(g_keypad_lamp_bits[lamp].byte, g_keypad_lamp_bits[lamp].bit) != 0;
    if (lit == lamp_on_[lamp]) continue;
    lamp_on_[lamp] = lit;
    update(LampBounds(lamp));
  }
}

void CKeypadDlg::DrawLamp(QPainter& dc, int lamp) const {
  const QPoint c = LampCentre(lamp);
  const int r = lamp_radius_;
  dc.setPen(QPen(Qt::black, 1));
  dc.setBrush(lamp_on_[lamp] ? lamp_on_brush_ : lamp_off_brush_);
  dc.drawEllipse(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r));
  if (!lamp_on_[lamp]) return;
  const int h = r / 2;
  dc.setPen(lamp_highlight_pen_);
  dc.setBrush(lamp_highlight_brush_);
  dc.drawEllipse(QRect(c.x() - h, c.y() - h, 2 * h, 2 * h));
}

void CKeypadDlg::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  // The fill replaces an absent picture because Qt erases nothing itself under
  // WA_OpaquePaintEvent.
  if (!background_->isNull())
    dc.drawPixmap(0, 0, *background_);
  else
    dc.fillRect(rect(), palette().window());
  for (int lamp = 0; lamp < KEYPAD_LAMPS; ++lamp) DrawLamp(dc, lamp);
  for (int key = 0; key < KEYPAD_KEYS; ++key) DrawKeyCell(dc, key, (*rects_)[key], IsKeyDown(key));
}
