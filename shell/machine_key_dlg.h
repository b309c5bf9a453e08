// CMachineKeyDlg: the machine operation panel, 41 keys (most with a lamp) and
// the toggle that shows or hides the operator panel, in a horizontal
// (920 x 160) and a vertical (170 x 600) layout. A key sets its bit of the key
// matrix while it is down; the keyboard task hands it to the ladder as an X
// input. The lamps show Y bits of the machine, checked every 30 ms.
#pragma once

#include <QBrush>
#include <QPen>
#include <QPixmap>
#include <QPointer>

#include "shell/key_panel.h"

class COperatorPanelDlg;

class CMachineKeyDlg : public CKeyPanel {
 public:
  static constexpr const char* UP_PICTURE = "KBB_UP.bmp";
  static constexpr const char* DOWN_PICTURE = "KBB_Down.bmp";
  static constexpr const char* HORZ_BACKGROUND = "KBB_Bg.bmp";
  static constexpr const char* VERT_BACKGROUND = "KBB_VERT_Bg.bmp";
  enum Layout { LAYOUT_HORIZONTAL = 0, LAYOUT_VERTICAL = 1 };
  // Lamp states.
  static constexpr unsigned char LAMP_OFF = 0;
  static constexpr unsigned char LAMP_ON = 1;
  static constexpr unsigned char LAMP_NONE = 2;

  CMachineKeyDlg();

  // Makes the panel, hidden, owned by parent, and initialises it. The result
  // of the creation: always true.
  bool Create(QWidget* parent);

  // 0 horizontal, 1 vertical; the top-left corner stays. Other values change
  // nothing.
  void SetLayout(int layout);
  int GetLayout() const { return layout_; }

  // Links the operator panel that the toggle shows and hides; the toggle
  // follows the panel's visibility.
  void SetOperatorPanel(COperatorPanelDlg* panel);
  bool IsPanelShown() const { return panel_shown_; }

  // Sets (down) or clears the key's bit at its matrix position, by way of
  // the key feeder (key_feeder.h).
  void PressKey(int key, bool down) override;
  void OnTimer(int id) override;

  unsigned char LampState(int key) const { return key >= 0 && key < MACHINE_KEYS ? lamp_state_[key] : LAMP_NONE; }
  // The lamp's centre in the current layout.
  QPoint LampCentre(int key) const;
  const MachineRects& KeyRects() const { return *rects_; }

 protected:
  void OnInitDialog() override;
  const PanelRect* Rects() const override { return rects_->data(); }
  int RectCount() const override { return MACHINE_KEY_RECTS; }
  void OnOtherElement(int index) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawLamp(QPainter& dc, int key) const;
  QRect LampBounds(int key) const;

  QBrush lamp_on_brush_{QColor(0, 255, 0)};
  QBrush lamp_highlight_brush_{QColor(230, 255, 200)};
  QBrush lamp_off_brush_{QColor(180, 180, 180)};
  QPen lamp_on_pen_{Qt::black, 1};
  QPen lamp_highlight_pen_{QColor(230, 255, 150), 1};
  QPen lamp_off_pen_{QColor(150, 150, 150), 1};
  QPixmap horz_background_;
  QPixmap vert_background_;
  unsigned char lamp_state_[MACHINE_KEYS];
  QPointer<COperatorPanelDlg> operator_panel_;
  bool panel_shown_ = false;
  int layout_ = LAYOUT_HORIZONTAL;
  const MachineRects* rects_ = &g_machine_key_rects_horz;
};
