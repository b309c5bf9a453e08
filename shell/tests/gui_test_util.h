// Helpers of the shell's tests: pictures of widgets and the screen palette.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include "controller/display/lcd_palette.h"

// The widget as it paints itself, 32-bit RGB.
inline QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QRgb ScreenRgb(u8 index) {
  const LcdRgb c = lcd_palette_rgb(index);
  return qRgb(c.r, c.g, c.b);
}

// Collects the texts of message boxes while alive.
class MessageCatcher {
 public:
  MessageCatcher();
  ~MessageCatcher();
  static QStringList& Messages();
};
