// Helpers of the shell's tests: pictures of widgets and the screen palette.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "controller/display/lcd.h"
#include "controller/display/lcd_palette.h"

// The widget as it paints itself, 32-bit RGB.
inline QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QRgb ScreenRgb(u8 index) {
  const LcdRgb c = lcd_palette_rgb(index);
  return qRgb(c.r, c.g, c.b);
}

// Runs the event loop until done() holds; false when ms pass first. Deadlines
// are generous: a loaded machine makes a test slower, not red.
bool WaitFor(const std::function<bool()>& done, int ms = 60000);

// The palette indices of the screen's pixels in img (its top left corner);
// empty when img is smaller than the screen or a pixel has a colour of none.
std::vector<u8> LcdIndices(const QImage& img);

// Collects the texts of message boxes while alive.
class MessageCatcher {
 public:
  MessageCatcher();
  ~MessageCatcher();
  static QStringList& Messages();
};
