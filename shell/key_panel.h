// CKeyPanel: what the keypad and the machine-key panel share. A panel of keys
// drawn from two key pictures (up and down, one 36 x 30 cell per key), whose
// mouse rules press keys into the key matrix:
//   - left press on a key: that key is down until the left button goes up,
//     wherever that happens; then every right-latched key comes up too;
//   - right press on a key: the key latches down (for two-key chords);
//   - right release off every element: all latches come up;
//   - left press off every element: the window is dragged.
#pragma once

#include <QPixmap>
#include <vector>

#include "shell/panel_layout.h"
#include "shell/popup_dlg.h"

class CKeyPanel : public CPopupDlg {
 public:
  static constexpr int LAMP_TIMER = 1;
  static constexpr int LAMP_TIMER_MS = 30;   // on the panels' shared timer (CPanelTimer)

  ~CKeyPanel() override;

  // The key held with the left button, -1 for none.
  int PressedKey() const { return pressed_; }
  bool IsLatched(int key) const { return key >= 0 && key < key_count_ && latched_[key]; }
  // The first element of the current layout that holds the point (client
  // pixels), -1 for none.
  int HitTest(const QPoint& point) const;

  // Sets (down) or clears the key's bit in the key matrix, in order with the
  // other changes and when the firmware can take it (key_feeder.h).
  virtual void PressKey(int key, bool down) = 0;

  // A window timer's event; LAMP_TIMER refreshes the lamps.
  virtual void OnTimer(int id) = 0;

  // Enter leaves the panel as it is.
  void accept() override {}

 protected:
  // key_count keys; the element table may hold more (the machine-key
  // panel's toggle).
  explicit CKeyPanel(int key_count);

  // The element rectangles of the current layout.
  virtual const PanelRect* Rects() const = 0;
  virtual int RectCount() const = 0;
  // A left press on an element that is not a key.
  virtual void OnOtherElement(int /*index*/) {}

  // Loads the up and down key pictures; false (after the message) when one
  // is missing.
  bool LoadKeyPictures(const char* up_name, const char* down_name);
  // Cell `cell` of the up or down picture at the element's top-left.
  void DrawKeyCell(QPainter& dc, int cell, const PanelRect& at, bool down) const;
  bool IsKeyDown(int key) const { return key == pressed_ || IsLatched(key); }
  void RedrawElement(int index);
  // The window takes the size, keeping its top-left corner.
  void ResizeKeepingCorner(int width, int height);
  // Centres the window over its owner (over the screen without one).
  void CentreOverOwner();
  // The lamps follow the Y bits from now on, every LAMP_TIMER_MS.
  void StartLampTimer();

  CPopupDlg::HitTest OnNcHitTest(const QPoint& pos) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Escape does not hide the panel either.
  void keyPressEvent(QKeyEvent* event) override;

  int pressed_ = -1;
  QPixmap up_keys_;
  QPixmap down_keys_;
  int atlas_columns_ = 1;

 private:
  void ReleaseLatches();

  int key_count_;
  std::vector<bool> latched_;
};
