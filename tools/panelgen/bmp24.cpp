#include "tools/panelgen/bmp24.h"

#include <QSaveFile>

bool bmp24_write(const QString& path, const QImage& img) {
  // Qt writes an image without alpha as a 24-bit BMP with the 40-byte
  // header, bottom row first; the resolution field is the image's own, so
  // it is set to 72 dpi for every machine alike.
  QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  rgb.setDotsPerMeterX(2835);
  rgb.setDotsPerMeterY(2835);
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (!rgb.save(&f, "BMP")) return false;
  return f.commit();
}
