// The operator panel's pictures: MTP_up.bmp and MTP_down.bmp (the whole
// panel with its buttons up, and pressed) and the ten handwheel frames
// handwheel/01.bmp to 10.bmp, each turned 36 degrees further clockwise.
#include <QDir>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "tools/panelgen/panel_art.h"
#include "tools/panelgen/panelgen.h"

namespace panelgen {

namespace {

// Centres on the pixel the panel's hit tests measure from.
const QPointF kStop(ESTOP_CENTRE_X + 0.5, ESTOP_CENTRE_Y + 0.5);
const QPointF kWheel(HANDWHEEL_CENTRE_X + 0.5, HANDWHEEL_CENTRE_Y + 0.5);
constexpr double kWheelRadius = 47.0;   // the turning dial
constexpr double kPlateRadius = 31.0;   // the yellow plate behind the stop

// Text along a circle of radius r around c, upright: over the top (reading
// clockwise) or along the bottom (reading anticlockwise).
void draw_arc_text(QPainter& p, QPointF c, double r, bool top, const QString& text, const QFont& font,
                   const QColor& colour) {
  const QFontMetricsF fm(font);
  double total = 0.0;
  for (QChar ch : text) total += fm.horizontalAdvance(ch);
  const double to_deg = 180.0 / M_PI / r;
  double deg = -total * to_deg / 2.0;
  p.save();
  p.setFont(font);
  p.setPen(colour);
  for (QChar ch : text) {
    const double w = fm.horizontalAdvance(ch);
    const double mid = deg + w * to_deg / 2.0;
    p.save();
    p.translate(c);
    if (top) {
      p.rotate(mid);
      p.drawText(QPointF(-w / 2.0, -r + (fm.ascent() - fm.descent()) / 2.0), QString(ch));
    } else {
      p.rotate(-mid);
      p.drawText(QPointF(-w / 2.0, r + (fm.ascent() - fm.descent()) / 2.0), QString(ch));
    }
    p.restore();
    deg += w * to_deg;
  }
  p.restore();
}

void draw_stop(QPainter& p, bool pressed) {
  // Yellow plate with its ring text.
  QRadialGradient plate(kStop - QPointF(6, 8), kPlateRadius + 6);
  plate.setColorAt(0.0, QColor(0xff, 0xdc, 0x3a));
  plate.setColorAt(1.0, QColor(0xe0, 0xaa, 0x10));
  p.setPen(QPen(QColor(0x5a, 0x45, 0x05), 1.0));
  p.setBrush(plate);
  p.drawEllipse(kStop, kPlateRadius, kPlateRadius);
  draw_arc_text(p, kStop, kPlateRadius - 5.0, true, "EMERGENCY", latin_font(7, true, true), QColor(0x20, 0x18, 0x00));
  draw_arc_text(p, kStop, kPlateRadius - 5.0, false, "STOP", latin_font(7, true, true), QColor(0x20, 0x18, 0x00));

  // The mushroom: its shadow, the collar, the dome. Pressed, it sits lower
  // and flatter, and its shadow has gone.
  const double dome = pressed ? 17.5 : 19.5;
  const QPointF top = kStop + QPointF(0.0, pressed ? 1.0 : -1.0);
  if (!pressed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(kStop + QPointF(1.5, 3.0), dome + 1.0, dome + 1.0);
  }
  p.setPen(QPen(QColor(0x3a, 0x06, 0x06), 1.0));
  p.setBrush(QColor(0x8a, 0x12, 0x10));
  p.drawEllipse(top, dome + 1.5, dome + 1.5);
  QRadialGradient red(top - QPointF(dome * 0.35, dome * 0.45), dome * 1.3);
  red.setColorAt(0.0, pressed ? QColor(0xe0, 0x50, 0x44) : QColor(0xff, 0x8a, 0x78));
  red.setColorAt(0.35, pressed ? QColor(0xb8, 0x18, 0x14) : QColor(0xe0, 0x22, 0x1a));
  red.setColorAt(1.0, pressed ? QColor(0x6a, 0x08, 0x06) : QColor(0x8c, 0x0c, 0x08));
  p.setPen(Qt::NoPen);
  p.setBrush(red);
  p.drawEllipse(top, dome, dome);
  if (!pressed) {
    // The dome's gloss.
    QRadialGradient gloss(top - QPointF(5.5, 7.5), 7.0);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 150));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawEllipse(top - QPointF(5.5, 7.5), 7.0, 5.0);
  }
}

void draw_limit_release(QPainter& p, bool pressed) {
  const QRectF r(g_limit_release_rect.left, g_limit_release_rect.top, g_limit_release_rect.Width(),
                 g_limit_release_rect.Height());
  // The bezel lies outside the button's rectangle, the same in both pictures.
  p.setPen(QPen(QColor(0x10, 0x11, 0x13), 1.0));
  p.setBrush(QColor(0x22, 0x24, 0x28));
  p.drawRoundedRect(r.adjusted(-3.5, -3.5, 3.5, 3.5), 4.0, 4.0);
  p.setBrush(QColor(0x0e, 0x0f, 0x11));
  p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
  const double sink = pressed ? 1.5 : 0.0;
  const QRectF cap = r.adjusted(1.0, 1.0 + sink, -1.0, -1.0 - (pressed ? 0.0 : 1.5));
  QLinearGradient g(0, cap.top(), 0, cap.bottom());
  g.setColorAt(0.0, pressed ? QColor(0x2c, 0x7a, 0x3c) : QColor(0x52, 0xc0, 0x66));
  g.setColorAt(1.0, pressed ? QColor(0x1c, 0x58, 0x2a) : QColor(0x2a, 0x8a, 0x3e));
  p.setPen(QPen(pressed ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 90), 1.0));
  p.setBrush(g);
  p.drawRoundedRect(cap, 2.5, 2.5);
  draw_text_lines(p, cap, "O.T.", latin_font(8, true, true), pressed ? QColor(0xd0, 0xe8, 0xd4) : Qt::white);
}

QImage operator_panel(bool pressed) {
  QImage img(OPERATOR_PANEL_WIDTH, OPERATOR_PANEL_HEIGHT, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  draw_body(p, img.rect());

  draw_stop(p, pressed);
  draw_text_lines(p, QRectF(4, 74, 90, 12), QString::fromUtf8("急停"), cjk_font(10), kPrint);
  // The name the collision and travel-limit message tells the user to press.
  draw_text_lines(p, QRectF(4, 96, 90, 12), QString::fromUtf8("取消限位"), cjk_font(10), kPrint);
  draw_limit_release(p, pressed);

  // The handwheel's seat: a dark round recess, the fixed index mark at the
  // top, minus and plus at the sides, the name below.
  draw_recess(p, QRectF(kWheel.x() - 52.0, kWheel.y() - 52.0, 104.0, 104.0), 52.0);
  QPolygonF mark;
  mark << QPointF(kWheel.x(), kWheel.y() - kWheelRadius - 0.5) << QPointF(kWheel.x() - 3.5, kWheel.y() - 51.5)
       << QPointF(kWheel.x() + 3.5, kWheel.y() - 51.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf2, 0xf4, 0xf6));
  p.drawPolygon(mark);
  draw_text_lines(p, QRectF(kWheel.x() - 66.0, kWheel.y() - 8.0, 12.0, 16.0), QString::fromUtf8("−"),
                  latin_font(14), kPrint);
  draw_text_lines(p, QRectF(kWheel.x() + 54.0, kWheel.y() - 8.0, 12.0, 16.0), "+", latin_font(14), kPrint);
  draw_text_lines(p, QRectF(kWheel.x() - 50.0, 130.0, 100.0, 16.0), QString::fromUtf8("手摇脉冲发生器"),
                  cjk_font(10), kPrintDim);

  for (QPointF c : {QPointF(9, 9), QPointF(OPERATOR_PANEL_WIDTH - 10, 9), QPointF(9, OPERATOR_PANEL_HEIGHT - 10),
                    QPointF(OPERATOR_PANEL_WIDTH - 10, OPERATOR_PANEL_HEIGHT - 10)})
    draw_screw(p, c);
  p.end();
  return img;
}

// The dial turned by `degrees` clockwise, over the panel behind it; outside
// the dial the frame is magenta (transparent).
QImage handwheel_frame(const QImage& panel, double degrees) {
  const QPoint origin(g_handwheel_rect.left, g_handwheel_rect.top);
  QImage img = panel.copy(QRect(origin, QSize(HANDWHEEL_FRAME_WIDTH, HANDWHEEL_FRAME_HEIGHT)));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.translate(kWheel - QPointF(origin));

  // Shadow, then the black dial with its scale.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(QPointF(1.0, 2.0), kWheelRadius - 0.5, kWheelRadius - 0.5);
  QRadialGradient dial(QPointF(-12, -16), kWheelRadius * 1.6);
  dial.setColorAt(0.0, QColor(0x3a, 0x3d, 0x43));
  dial.setColorAt(1.0, QColor(0x0c, 0x0d, 0x0f));
  p.setPen(QPen(QColor(0x05, 0x05, 0x06), 1.0));
  p.setBrush(dial);
  p.drawEllipse(QPointF(0, 0), kWheelRadius - 0.5, kWheelRadius - 0.5);

  p.save();
  p.rotate(degrees);
  for (int i = 0; i < 100; ++i) {
    p.save();
    p.rotate(i * 3.6);
    const bool major = i % 10 == 0, half = i % 5 == 0;
    p.setPen(QPen(QColor(0xe8, 0xea, 0xee), major ? 1.4 : 0.8));
    p.drawLine(QPointF(0, -(kWheelRadius - 2.5)), QPointF(0, -(kWheelRadius - (major ? 8.0 : half ? 6.5 : 5.0))));
    p.restore();
  }
  const QFont digits = latin_font(7, true, true);
  const QFontMetricsF fm(digits);
  p.setFont(digits);
  p.setPen(QColor(0xe8, 0xea, 0xee));
  for (int i = 0; i < 10; ++i) {
    p.save();
    p.rotate(i * 36.0);
    const QString n = QString::number(i * 10);
    p.drawText(QPointF(-fm.horizontalAdvance(n) / 2.0, -(kWheelRadius - 9.0) + fm.ascent() - 0.5), n);
    p.restore();
  }

  // The silver hand wheel inside the scale, with its finger grip near the rim.
  QRadialGradient metal(QPointF(-9, -11), 40.0);
  metal.setColorAt(0.0, QColor(0xf0, 0xf2, 0xf5));
  metal.setColorAt(0.6, QColor(0xb2, 0xb7, 0xbf));
  metal.setColorAt(1.0, QColor(0x7a, 0x80, 0x89));
  p.setPen(QPen(QColor(0x50, 0x55, 0x5c), 1.0));
  p.setBrush(metal);
  p.drawEllipse(QPointF(0, 0), 29.0, 29.0);
  p.setPen(QPen(QColor(0x8c, 0x92, 0x9b), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(0, 0), 25.0, 25.0);
  const QPointF grip(0.0, -17.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 90));
  p.drawEllipse(grip + QPointF(1.2, 1.8), 7.0, 7.0);
  QRadialGradient knob(grip - QPointF(2.5, 2.5), 9.0);
  knob.setColorAt(0.0, QColor(0x5a, 0x5e, 0x66));
  knob.setColorAt(1.0, QColor(0x14, 0x15, 0x18));
  p.setPen(QPen(QColor(0x08, 0x08, 0x09), 0.8));
  p.setBrush(knob);
  p.drawEllipse(grip, 6.5, 6.5);
  p.restore();

  // The hub: a chromed cap that does not show the turn.
  QRadialGradient hub(QPointF(-2, -2), 7.0);
  hub.setColorAt(0.0, QColor(0xfa, 0xfb, 0xfc));
  hub.setColorAt(1.0, QColor(0x8e, 0x94, 0x9c));
  p.setPen(QPen(QColor(0x6a, 0x70, 0x78), 1.0));
  p.setBrush(hub);
  p.drawEllipse(QPointF(0, 0), 6.0, 6.0);
  p.end();

  const double cx = kWheel.x() - origin.x(), cy = kWheel.y() - origin.y();
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > kWheelRadius + 1.5) line[x] = qRgb(0xFF, 0x00, 0xFF);
    }
  }
  return img;
}

}  // namespace

void draw_operator_panel_pictures(const QString& dir) {
  const QImage up = operator_panel(false);
  save_bmp(dir + "/MTP_up.bmp", up);
  save_bmp(dir + "/MTP_down.bmp", operator_panel(true));
  const QString wheel_dir = dir + "/handwheel";
  if (!QDir().mkpath(wheel_dir)) die("cannot create " + wheel_dir);
  for (int n = 0; n < HANDWHEEL_FRAMES; ++n)
    save_bmp(wheel_dir + QString::asprintf("/%02d.bmp", n + 1), handwheel_frame(up, 36.0 * n));
}

}  // namespace panelgen
