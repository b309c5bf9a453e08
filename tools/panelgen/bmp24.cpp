#include "tools/panelgen/bmp24.h"

#include <QFile>
#include <QSaveFile>
#include <cstdint>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

bool bmp24_write(const QString& path, const QImage& img) {
  const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
  const uint32_t w = static_cast<uint32_t>(rgb.width());
  const uint32_t h = static_cast<uint32_t>(rgb.height());
  const uint32_t row = (w * 3 + 3) / 4 * 4;
  const uint32_t bits = row * h;

  std::vector<uint8_t> out;
  out.reserve(54 + bits);
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + bits);  // file size
  put32(out, 0);          // reserved words
  put32(out, 54);         // offset of the bits
  put32(out, 40);         // information header size
  put32(out, w);
  put32(out, h);          // positive: bottom row first
  put16(out, 1);          // planes
  put16(out, 24);         // bits per pixel
  put32(out, 0);          // no compression
  put32(out, bits);
  put32(out, 2835);       // 72 dpi, in pixels per metre
  put32(out, 2835);
  put32(out, 0);          // colours used
  put32(out, 0);          // colours important
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* s = rgb.constScanLine(static_cast<int>(y));
    for (uint32_t x = 0; x < w; ++x) {
      out.push_back(s[3 * x + 2]);
      out.push_back(s[3 * x + 1]);
      out.push_back(s[3 * x]);
    }
    for (uint32_t p = w * 3; p < row; ++p) out.push_back(0);
  }

  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) !=
      static_cast<qint64>(out.size()))
    return false;
  return f.commit();
}
