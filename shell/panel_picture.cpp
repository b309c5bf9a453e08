/*
 * Turns BMP files into pixmaps with see-through areas, reports failed loads, and writes single
 * keys into the shared key matrix.
 */
#include "shell/panel_picture.h"

#include <QImage>

#include "platform/ui/ui_image.h"
#include "platform/ui/ui_message.h"

QPixmap LoadPanelPicture(const QString& path) {
  QImage img = UiLoadImage(path, "BMP");
  if (img.isNull()) return QPixmap();
  // Fixes the layout at 32 bits per pixel, which the QRgb cast of each scan line relies on.
  img = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // The mask ignores alpha, so an opaque 0xFFFF00FF matches too; 0 also clears the alpha.
      if ((line[x] & 0xFFFFFFu) == PANEL_TRANSPARENT_RGB) line[x] = 0;
    }
  }
  return QPixmap::fromImage(img);
}

void ReportMissingPicture(const QString& name, QWidget* parent) {
  UiMessageBox(QString("Load image file \"%1\" error!").arg(name), parent);
}

void SetKeyMatrixBit(KeyPos pos, bool down) {
  if (pos.row >= KBD_ROWS || pos.col >= KBD_COLS) return;
  const u8 mask = static_cast<u8>(1u << pos.col);
  // One bit at a time: the keyboard task reads whole rows while the panels
  // change single keys.
  if (down)
    g_key_matrix[pos.row].fetch_or(mask, std::memory_order_relaxed);
  else
    g_key_matrix[pos.row].fetch_and(static_cast<u8>(~mask), std::memory_order_relaxed);
}
