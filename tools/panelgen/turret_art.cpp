// The turret cap's texture tpos.bmp: the station numbers 1-4 in black on
// white, one a quarter turn from the next. The view leaves 2D texturing on
// with this picture bound, so every untextured surface is modulated by the
// texel under the last texture coordinate: a corner before the cap is drawn,
// a point near the centre after it (where the cap's disc ends). Those places
// stay white, so the picture only shows on the cap.
//
// Placement: the cap's disc maps picture right to the direction station 1's
// tool points, up to station 2's, left to station 3's, down to station 4's
// (the tools are drawn a quarter turn apart about the turret's axis).
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "tools/panelgen/bmp24.h"
#include "tools/panelgen/panel_art.h"
#include "tools/panelgen/panelgen.h"

namespace {

constexpr int kSize = 128;
constexpr int kHalf = kSize / 2;
constexpr int kMarkRadius = 40;      // centre of each number from the picture's centre
constexpr int kMarkBox = 24;         // each number's square
constexpr int kClearDisc = kHalf / 4;  // central disc kept white
constexpr int kClearCorner = 12;     // corner squares kept white

QRect mark_box(int station) {
  static const int dir[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};  // right, up, left, down
  const int cx = kHalf + dir[station - 1][0] * kMarkRadius;
  const int cy = kHalf + dir[station - 1][1] * kMarkRadius;
  return QRect(cx - kMarkBox / 2, cy - kMarkBox / 2, kMarkBox, kMarkBox);
}

bool is_white(QRgb c) { return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255; }

// The picture is what the scene relies on: white corners and centre, and
// each number inside its own box.
void check(const QImage& img) {
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool corner = (x < kClearCorner || x >= kSize - kClearCorner) &&
                          (y < kClearCorner || y >= kSize - kClearCorner);
      const double r = std::hypot(x + 0.5 - kHalf, y + 0.5 - kHalf);
      bool in_mark = false;
      for (int s = 1; s <= 4; ++s) in_mark = in_mark || mark_box(s).contains(x, y);
      if ((corner || r <= kClearDisc || !in_mark) && !is_white(img.pixel(x, y)))
        panelgen::die(QString("tpos.bmp: a mark at %1,%2 lies outside the station boxes").arg(x).arg(y));
    }
  for (int s = 1; s <= 4; ++s) {
    int dark = 0;
    const QRect box = mark_box(s);
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (qGray(img.pixel(x, y)) < 96) ++dark;
    if (dark < 20) panelgen::die(QString("tpos.bmp: station %1 has no mark").arg(s));
  }
}

}  // namespace

void panelgen::draw_turret_texture(const QString& path) {
  QImage img(kSize, kSize, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f(fonts().sans_bold);
  f.setPixelSize(22);
  f.setWeight(QFont::Bold);
  p.setFont(f);
  p.setPen(Qt::black);
  for (int s = 1; s <= 4; ++s) p.drawText(mark_box(s), Qt::AlignCenter, QString::number(s));
  p.end();
  check(img);
  if (!bmp24_write(path, img)) die("cannot write " + path);
}
