// CCrtDlg: the controller screen, the bezel picture with the live LCD in its
// opening. Its life is the controller's: initialising it starts the firmware,
// destroying it stops the firmware and writes the NVRAM image.
#pragma once

#include <QPixmap>

#include "shell/lcd_wnd.h"
#include "shell/popup_dlg.h"

class CCrtDlg : public CPopupDlg {
 public:
  static constexpr const char* BEZEL_PICTURE = "pic/rl270e/crt.bmp";  // relative to the current folder
  static constexpr int LCD_ID = 100;
  static constexpr int POLL_MS = 30;  // on the panels' shared timer (CPanelTimer)

  CCrtDlg();
  ~CCrtDlg() override;

  CLcdWnd& Lcd() { return lcd_; }
  bool HasBezel() const { return !bezel_.isNull(); }
  // Stops the controller it started (fw_stop, which writes the NVRAM image);
  // once only, also when the destruction comes later.
  void StopController();

  // OK (Enter) does nothing.
  void accept() override {}

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  HitTest OnNcHitTest(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  // Escape does not hide the controller screen either.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Every POLL_MS: the LCD's refresh follows whether the firmware runs.
  void Poll();

  QPixmap bezel_;
  CLcdWnd lcd_;
  bool fw_started_ = false;
};
