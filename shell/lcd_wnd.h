// CLcdWnd: the controller's LCD inside the bezel. While the refresh is on it
// looks at the firmware's frame buffer g_lcd_screen every 30 ms (on the
// panels' shared timer) and repaints through the RGB 3-3-2 palette when the
// frame has changed since it was last shown; while it is off it shows its
// background colour.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/dib.h"

class CLcdWnd : public QWidget {
 public:
  // Window styles of Create.
  enum : uint32_t {
    STYLE_CHILD = 0x1,
    STYLE_VISIBLE = 0x2,
    STYLE_DISABLED = 0x4,  // takes no input: presses go to the window below
  };
  static constexpr int WIDTH = 480;
  static constexpr int HEIGHT = 234;
  static constexpr int REFRESH_MS = 30;   // CPanelTimer::PERIOD_MS

  CLcdWnd();
  ~CLcdWnd() override;

  // A child of parent named "lcd" at (x, y), 480 x 234. Always true.
  bool Create(uint32_t style, int x, int y, QWidget* parent, int id);
  int GetDlgCtrlID() const { return id_; }

  void StartRefresh();
  void StopRefresh();
  bool IsRefreshOn() const { return refresh_on_ != 0; }

  const CDib& FrameBitmap() const { return *frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_ = Qt::black;   // shown while the refresh is off
  uint32_t refresh_on_ = 0;         // 1 while the 30 ms repaint runs
  std::unique_ptr<CDib> frame_;     // 480 x 234, 8 bits per pixel
  std::vector<uint8_t> shown_;      // the frame as last painted

  // Every REFRESH_MS while the refresh is on.
  void Refresh();
  int id_ = 0;
};
