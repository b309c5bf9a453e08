/*
 * Paints the parts that the panel pictures share onto QPainter targets. The program loads the
 * fonts once, after it creates the QGuiApplication, and the font makers then read that one shared
 * record. The drawing helpers work on a caller's painter and put its state back, so they can be
 * called one after another, later shapes covering earlier ones. The key cap instead gets an image
 * of its own and calls back into the caller's legend painter partway through. A font that cannot
 * be loaded or a picture that cannot be written ends the program.
 */
#include "tools/panelgen/panel_art.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>

#include "tools/panelgen/bmp24.h"

namespace panelgen {

namespace {

// Family names are empty until load_fonts runs, so fonts made earlier would not name the loaded
// files.
Fonts s_fonts;

QString family_of(const char* file, int face = 0) {
  const int id = QFontDatabase::addApplicationFont(file);
  // Qt returns -1 for a file it cannot load; die does not return, so the id is valid below.
  if (id < 0) die(QString("cannot load the font %1").arg(file));
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.size() <= face) die(QString("no face %1 in %2").arg(face).arg(file));
  return families[face];
}

const QColor kMagenta(0xFF, 0x00, 0xFF);

}  // namespace

// These three body colours are repeated as literals in draw_bezel, so a change here alone makes
// the bezel differ from the other panels.
const QColor kBodyTop(0x5e, 0x64, 0x6d);
const QColor kBodyMiddle(0x4c, 0x51, 0x59);
const QColor kBodyBottom(0x3c, 0x40, 0x47);
const QColor kWell(0x1b, 0x1d, 0x21);
const QColor kPrint(0xdc, 0xe0, 0xe6);
const QColor kPrintDim(0xa4, 0xaa, 0xb3);

void die(const QString& msg) {
  std::fprintf(stderr, "panelgen: %s\n", qPrintable(msg));
  std::exit(1);
}

void load_fonts() {
  s_fonts.sans = family_of("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  s_fonts.sans_bold = family_of("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  s_fonts.condensed_bold = family_of("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf");
  s_fonts.cjk = family_of("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
}

const Fonts& fonts() { return s_fonts; }

QFont latin_font(double pixels, bool bold, bool condensed) {
  // Condensed wins over bold: with bold false and condensed true the family is still the condensed
  // bold one, only without the Bold weight request.
  QFont f(condensed ? s_fonts.condensed_bold : (bold ? s_fonts.sans_bold : s_fonts.sans));
  // The cast drops the fraction, so 11.9 gives 11; a size below 1 becomes 0, which Qt refuses.
  f.setPixelSize(static_cast<int>(pixels));
  if (bold) f.setWeight(QFont::Bold);
  if (condensed) f.setStretch(QFont::Condensed);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QFont cjk_font(double pixels) {
  QFont f(s_fonts.cjk);
  f.setPixelSize(static_cast<int>(pixels));
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void draw_body(QPainter& p, const QRect& area) {
  const int w = area.width(), h = area.height();
  QLinearGradient body(0, area.top(), 0, area.bottom());
  body.setColorAt(0.0, kBodyTop);
  body.setColorAt(0.5, kBodyMiddle);
  body.setColorAt(1.0, kBodyBottom);
  p.fillRect(area, body);
  p.save();
  // With antialiasing on, a one-pixel line at whole coordinates would smear over two rows or
  // columns.
  p.setRenderHint(QPainter::Antialiasing, false);
  const int l = area.left(), t = area.top(), r = l + w - 1, b = t + h - 1;
  p.setPen(QColor(0x98, 0x9e, 0xa8));
  p.drawLine(l, t, r, t);
  p.drawLine(l, t, l, b);
  p.setPen(QColor(0x76, 0x7c, 0x86));
  p.drawLine(l + 1, t + 1, r - 1, t + 1);
  p.drawLine(l + 1, t + 1, l + 1, b - 1);
  // The dark edges come after the light ones, so they own the shared top-right and bottom-left
  // corner pixels.
  p.setPen(QColor(0x17, 0x19, 0x1d));
  p.drawLine(l, b, r, b);
  p.drawLine(r, t, r, b);
  p.setPen(QColor(0x2b, 0x2e, 0x34));
  p.drawLine(l + 1, b - 1, r - 1, b - 1);
  p.drawLine(r - 1, t + 1, r - 1, b - 1);
  p.restore();
}

void draw_screw(QPainter& p, QPointF c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x20, 0x25));
  p.drawEllipse(c, 5.2, 5.2);
  // The gradient's centre sits up and to the left of the screw's, which puts the highlight on the
  // side the light comes from.
  QRadialGradient g(c - QPointF(1.5, 1.5), 5.0);
  g.setColorAt(0.0, QColor(0xb4, 0xb9, 0xc1));
  g.setColorAt(1.0, QColor(0x5a, 0x5f, 0x67));
  p.setBrush(g);
  p.drawEllipse(c, 4.0, 4.0);
  p.setPen(QPen(QColor(0x2a, 0x2d, 0x32), 1.2));
  p.drawLine(c + QPointF(-2.6, 1.4), c + QPointF(2.6, -1.4));
  p.restore();
}

void draw_recess(QPainter& p, const QRectF& area, double radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(area, radius, radius);
  QLinearGradient fill(0, area.top(), 0, area.bottom());
  fill.setColorAt(0.0, QColor(0x3a, 0x3e, 0x45));
  fill.setColorAt(1.0, QColor(0x43, 0x47, 0x4f));
  p.fillPath(path, fill);
  // Shadow under the upper and left walls, light on the lower lip.
  p.setClipPath(path);
  p.setPen(QPen(QColor(0x16, 0x18, 0x1b, 170), 2.0));
  p.drawLine(QPointF(area.left(), area.top() + 1.0), QPointF(area.right(), area.top() + 1.0));
  p.drawLine(QPointF(area.left() + 1.0, area.top()), QPointF(area.left() + 1.0, area.bottom()));
  // The lip's stroke covers the band from 0 to 1 pixel outside the area, so the clip would hide it
  // completely.
  p.setClipping(false);
  QPainterPath lip;
  lip.addRoundedRect(area.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
  QLinearGradient lip_pen(0, area.top(), 0, area.bottom());
  lip_pen.setColorAt(0.0, QColor(0x24, 0x27, 0x2c));
  lip_pen.setColorAt(1.0, QColor(0x86, 0x8c, 0x96));
  p.strokePath(lip, QPen(QBrush(lip_pen), 1.0));
  p.restore();
}

void draw_key_well(QPainter& p, const PanelRect& key) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The well reaches 2.5 pixels past the key on each side: a 36 x 30 key gets a 41 x 35 well.
  const QRectF r(key.left - 2.5, key.top - 2.5, key.Width() + 5.0, key.Height() + 5.0);
  p.setPen(QPen(QColor(0x8a, 0x90, 0x99, 150), 1.0));
  p.setBrush(Qt::NoBrush);
  // Drawn first and 0.8 lower, so that the well covers its upper edge and leaves a light line
  // below.
  p.drawRoundedRect(r.adjusted(0, 0.8, 0, 0.8), 5.5, 5.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kWell);
  p.drawRoundedRect(r, 5.5, 5.5);
  p.restore();
}

void fill_key_rect(QPainter& p, const PanelRect& key) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // A neighbour's light line reaches 3.8 pixels below its own key (2.5 + 0.8 + half the pen), so
  // this opaque fill also erases what crossed into the rectangle.
  p.fillRect(QRect(key.left, key.top, key.Width(), key.Height()), kWell);
  p.restore();
}

void draw_lamp_socket(QPainter& p, QPointF c, double r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient rim(c.x(), c.y() - r - 2, c.x(), c.y() + r + 2);
  rim.setColorAt(0.0, QColor(0x2a, 0x2d, 0x32));
  rim.setColorAt(1.0, QColor(0xa8, 0xae, 0xb6));
  p.setPen(Qt::NoPen);
  p.setBrush(rim);
  p.drawEllipse(c, r + 2.0, r + 2.0);
  p.setBrush(QColor(0x14, 0x15, 0x18));
  p.drawEllipse(c, r + 0.8, r + 0.8);
  p.restore();
}

void draw_text_lines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                     double line_gap) {
  const QStringList lines = text.split('\n');
  const QFontMetricsF fm(font);
  const double line_h = fm.height() + line_gap;
  const double total = line_h * lines.size() - line_gap;
  // Baseline of the first line. With height 14, ascent 11, gap 2 and two lines, total is 30; a box
  // centred at y = 50 gives baselines 46 and 62. Nothing is clipped or wrapped, so long text runs
  // past the box.
  double y = box.center().y() - total / 2.0 + fm.ascent();
  p.save();
  p.setFont(font);
  p.setPen(colour);
  for (const QString& line : lines) {
    const double w = fm.horizontalAdvance(line);
    // Only the drawn position is rounded; y keeps its fraction, so rounding errors do not add up
    // over the lines.
    p.drawText(QPointF(std::round(box.center().x() - w / 2.0), std::round(y)), line);
    y += line_h;
  }
  p.restore();
}

QImage key_cap(const CapColours& colours, bool down, bool with_lamp, const LegendPainter& legend) {
  const int w = PANEL_KEY_WIDTH, h = PANEL_KEY_HEIGHT;
  QImage img(w, h, QImage::Format_RGB32);
  // The smoothed cap edges blend into this colour, the same one fill_key_rect puts behind the cap.
  img.fill(kWell);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // The cap's skirt (the sides seen from the front), then its face. A
  // pressed cap sinks: the skirt shrinks and the face moves down.
  const double sink = down ? 1.5 : 0.0;
  // The bottom stays at h - 0.5 in both states; only the top moves, from 0.5 to 2.0.
  const QRectF skirt(0.5, 0.5 + sink, w - 1.0, h - 1.0 - sink);
  QPainterPath skirt_path;
  skirt_path.addRoundedRect(skirt, 4.5, 4.5);
  p.fillPath(skirt_path, colours.face_bottom.darker(down ? 175 : 160));
  // For a height of 30 the face spans y 1.5 to 26 when up and 3 to 28 when down, so the visible
  // skirt below it shrinks from 3.5 to 1.5 pixels.
  const QRectF face(2.0, 1.5 + sink, w - 4.0, h - (down ? 4.5 : 5.5) - sink + (down ? 1.0 : 0.0));
  QPainterPath face_path;
  face_path.addRoundedRect(face, 3.5, 3.5);
  QLinearGradient g(0, face.top(), 0, face.bottom());
  g.setColorAt(0.0, down ? colours.face_top.darker(125) : colours.face_top);
  g.setColorAt(1.0, down ? colours.face_bottom.darker(118) : colours.face_bottom);
  p.fillPath(face_path, g);
  // Light catches the face's upper edge; the pressed cap lies in the well's
  // shadow.
  p.strokePath(face_path, QPen(down ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 70), 1.0));
  p.setPen(QPen(down ? QColor(0, 0, 0, 80) : QColor(255, 255, 255, 110), down ? 1.5 : 1.0));
  p.drawLine(QPointF(face.left() + 3.0, face.top() + (down ? 1.0 : 0.5)),
             QPointF(face.right() - 3.0, face.top() + (down ? 1.0 : 0.5)));
  if (with_lamp) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x24, 0x28));
    // The centre ignores sink, so the socket keeps its place in both pictures and one lamp
    // position fits both.
    p.drawEllipse(QPointF(MACHINE_LAMP_OFFSET + 0.0, MACHINE_LAMP_OFFSET + 0.0), 4.6, 4.6);
  }
  p.save();
  p.setClipPath(face_path);
  // Must hold a callable, as an empty std::function throws here. The clip keeps the legend on the
  // face, and the save and restore drop its painter changes.
  legend(p, face);
  p.restore();
  p.end();

  // Outside the rounded skirt the panel shows through: magenta, decided by
  // coverage so that no half-pink pixel is left.
  QImage mask(w, h, QImage::Format_Alpha8);
  mask.fill(0);
  QPainter m(&mask);
  m.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  // Uses the unpressed outline for both states, so their transparent corners match; the strip
  // above a sunk cap stays well-coloured.
  outer.addRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 4.5, 4.5);
  m.fillPath(outer, Qt::black);
  m.end();
  for (int y = 0; y < h; ++y) {
    const uchar* a = mask.constScanLine(y);
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The outline runs through the middle of the border pixels, giving them about 127 of 255; a
      // limit of 110 keeps those straight edges and cuts only the emptier corner pixels.
      if (a[x] < 110) line[x] = kMagenta.rgb();
    }
  }
  return img;
}

void draw_arrow(QPainter& p, QPointF c, int dx, int dy, double size, const QColor& colour) {
  const QPointF d(dx, dy);
  // The direction turned a quarter, used to spread the base. Size 10 pointing right from (50, 50)
  // gives the tip (56, 50) and base corners (46, 55.5) and (46, 44.5).
  const QPointF n(-dy, dx);
  QPolygonF tri;
  tri << c + d * size * 0.6 << c - d * size * 0.4 + n * size * 0.55 << c - d * size * 0.4 - n * size * 0.55;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(tri);
  p.restore();
}

void save_bmp(const QString& path, const QImage& img) {
  if (!bmp24_write(path, img)) die("cannot write " + path);
}

}  // namespace panelgen
