// CKeypadDlg: the controller's program keypad, 52 keys and nine lamps, in a
// small (380 x 300) and a big (540 x 300) layout. A key sets its bit of the key
// matrix while it is down; the keyboard task turns it into the key's code.
// The lamps show Y bits of the machine, checked every 30 ms.
#pragma once

#include <QBrush>
#include <QPen>
#include <QPixmap>

#include "shell/key_panel.h"

// Fills the table of key positions (the keyboard task's own g_keycode_pos) for
// the 52 keypad keys. A second call finds it filled and writes nothing.
void BuildKeyCodeTable();

class CKeypadDlg : public CKeyPanel {
 public:
  static constexpr const char* UP_PICTURE = "KBA_UP.bmp";
  static constexpr const char* DOWN_PICTURE = "KBA_Down.bmp";
  static constexpr const char* SMALL_BACKGROUND = "KBA_Bg.bmp";
  static constexpr const char* BIG_BACKGROUND = "KBA_Bg_Big.bmp";
  enum Layout { LAYOUT_SMALL = 0, LAYOUT_BIG = 1 };

  CKeypadDlg();

  // Makes the panel, hidden, owned by parent, and initialises it. The result
  // of the creation: always true.
  bool Create(QWidget* parent);

  // 0 small, 1 big; the top-left corner stays. Other values change nothing.
  void SetLayout(int layout);
  int GetLayout() const { return layout_; }

  // Sets (down) or clears the key's bit, found through its key code, by way
  // of the key feeder (key_feeder.h).
  void PressKey(int key, bool down) override;
  void OnTimer(int id) override;

  bool IsLampOn(int lamp) const { return lamp >= 0 && lamp < KEYPAD_LAMPS && lamp_on_[lamp]; }
  // The lamp's centre in the current layout.
  QPoint LampCentre(int lamp) const;
  const KeypadRects& KeyRects() const { return *rects_; }

 protected:
  void OnInitDialog() override;
  const PanelRect* Rects() const override { return rects_->data(); }
  int RectCount() const override { return KEYPAD_KEYS; }
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawLamp(QPainter& dc, int lamp) const;
  QRect LampBounds(int lamp) const;

  QBrush lamp_on_brush_{QColor(0, 255, 0)};
  QBrush lamp_highlight_brush_{QColor(100, 255, 100)};
  QPen lamp_highlight_pen_{QColor(230, 255, 230), 1};
  QBrush lamp_off_brush_{QColor(150, 150, 150)};
  QPixmap small_background_;
  QPixmap big_background_;
  const QPixmap* background_ = &small_background_;
  bool lamp_on_[KEYPAD_LAMPS] = {};
  int lamp_x_ = KEYPAD_SMALL_LAMP_X;   // centre of lamp 0
  int lamp_y_ = KEYPAD_SMALL_LAMP_Y;
  int lamp_radius_ = KEYPAD_LAMP_RADIUS;
  int lamp_pitch_ = KEYPAD_LAMP_PITCH;
  int layout_ = LAYOUT_SMALL;
  const KeypadRects* rects_ = &g_keypad_rects_small;
};
