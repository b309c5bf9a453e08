// Draws the front-panel pictures of the shell:
//
//   panelgen OUTDIR MACHINE_KEY_TABLE TPOS_BMP
//
// writes into OUTDIR crt.bmp, the controller screen's bezel (a moulded
// charcoal frame with the LCD opening recessed in it), the keypad's and the
// machine-key panel's key pictures and backgrounds (the machine keys'
// legends from the machine-key table), and the operator panel with its ten
// handwheel frames in OUTDIR/handwheel; and the turret cap's texture at
// TPOS_BMP (pic/tpos.bmp beside the executable). Every picture is an uncompressed
// 24-bit BMP with the 40-byte header. Text uses DejaVu Sans
// (fonts-dejavu-core) and, for Chinese, WenQuanYi Zen Hei (fonts-wqy-zenhei),
// loaded by file so that the pictures do not depend on the font
// configuration.
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

#include "shell/panel_layout.h"
#include "tools/keymap/keymap.h"
#include "tools/panelgen/bmp24.h"
#include "tools/panelgen/panel_art.h"
#include "tools/panelgen/panelgen.h"

namespace {

using panelgen::die;

QImage draw_bezel(const QString& bold, const QString& regular) {
  const int w = CRT_BEZEL_WIDTH, h = CRT_BEZEL_HEIGHT;
  const QRect lcd(CRT_LCD_X, CRT_LCD_Y, CRT_LCD_WIDTH, CRT_LCD_HEIGHT);
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  // Moulded body, lit from above.
  QLinearGradient body(0, 0, 0, h);
  body.setColorAt(0.0, QColor(0x5e, 0x64, 0x6d));
  body.setColorAt(0.5, QColor(0x4c, 0x51, 0x59));
  body.setColorAt(1.0, QColor(0x3c, 0x40, 0x47));
  p.fillRect(img.rect(), body);

  // Raised outer edge: light top and left, dark bottom and right.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0x98, 0x9e, 0xa8));
  p.drawLine(0, 0, w - 1, 0);
  p.drawLine(0, 0, 0, h - 1);
  p.setPen(QColor(0x76, 0x7c, 0x86));
  p.drawLine(1, 1, w - 2, 1);
  p.drawLine(1, 1, 1, h - 2);
  p.setPen(QColor(0x17, 0x19, 0x1d));
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.setPen(QColor(0x2b, 0x2e, 0x34));
  p.drawLine(1, h - 2, w - 2, h - 2);
  p.drawLine(w - 2, 1, w - 2, h - 2);
  p.setRenderHint(QPainter::Antialiasing);

  // The recess around the screen: a sunken, rounded well.
  const QRectF well = QRectF(lcd).adjusted(-11.5, -11.5, 11.5, 11.5);
  QPainterPath well_path;
  well_path.addRoundedRect(well, 7, 7);
  QLinearGradient well_fill(0, well.top(), 0, well.bottom());
  well_fill.setColorAt(0.0, QColor(0x23, 0x26, 0x2b));
  well_fill.setColorAt(1.0, QColor(0x2e, 0x32, 0x38));
  p.fillPath(well_path, well_fill);
  // Shadow on the upper and left walls, a thin highlight on the lower lip.
  p.save();
  p.setClipPath(well_path);
  p.setPen(QPen(QColor(0x0e, 0x10, 0x12, 200), 3.0));
  p.drawLine(QPointF(well.left(), well.top() + 1.0), QPointF(well.right(), well.top() + 1.0));
  p.drawLine(QPointF(well.left() + 1.0, well.top()), QPointF(well.left() + 1.0, well.bottom()));
  p.restore();
  QPainterPath lip;
  lip.addRoundedRect(well.adjusted(-1.0, -1.0, 1.0, 1.0), 8, 8);
  QLinearGradient lip_pen(0, well.top(), 0, well.bottom());
  lip_pen.setColorAt(0.0, QColor(0x22, 0x25, 0x2a));
  lip_pen.setColorAt(1.0, QColor(0x8d, 0x93, 0x9d));
  p.strokePath(lip, QPen(QBrush(lip_pen), 1.0));

  // Black glass rim and the opening itself.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(lcd.adjusted(-4, -4, 4, 4), QColor(0x0a, 0x0b, 0x0d));
  p.setPen(QColor(0x1c, 0x1f, 0x24));
  p.drawRect(lcd.adjusted(-4, -4, 3, 3));
  p.fillRect(lcd, Qt::black);
  p.setRenderHint(QPainter::Antialiasing);

  // Model name on the upper edge, the product line on the right.
  QFont name(bold);
  name.setPixelSize(13);
  name.setWeight(QFont::Bold);
  name.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  p.setFont(name);
  p.setPen(QColor(0x1f, 0x22, 0x27));
  p.drawText(QPointF(CRT_LCD_X + 1, 18), "RL270e");
  p.setPen(QColor(0xd8, 0xdc, 0xe2));
  p.drawText(QPointF(CRT_LCD_X, 17), "RL270e");
  QFont line(regular);
  line.setPixelSize(10);
  line.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  p.setFont(line);
  const QString product = "CNC LATHE CONTROLLER";
  const int tw = QFontMetrics(line).horizontalAdvance(product);
  p.setPen(QColor(0xaa, 0xb0, 0xb9));
  p.drawText(QPointF(CRT_LCD_X + CRT_LCD_WIDTH - tw, 17), product);

  for (QPointF c : {QPointF(11, 11), QPointF(w - 12, 11), QPointF(11, h - 12), QPointF(w - 12, h - 12)})
    panelgen::draw_screw(p, c);
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: panelgen OUTDIR MACHINE_KEY_TABLE TPOS_BMP\n");
    return 2;
  }
  // Pictures only: no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's notes about the session (no runtime folder in a build) are noise here.
  qputenv("QT_LOGGING_RULES", "default.warning=false");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  panelgen::load_fonts();
  const QString bold = panelgen::fonts().sans_bold;
  const QString regular = panelgen::fonts().sans;

  keymap::Table keys;
  std::vector<std::string> errors;
  if (!keymap::load(argv[2], &keys, &errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    die("the machine-key table is not usable");
  }

  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) die("cannot create " + dir);
  const QString crt = dir + "/crt.bmp";
  if (!bmp24_write(crt, draw_bezel(bold, regular))) die("cannot write " + crt);
  panelgen::draw_keypad_pictures(dir, keys);
  panelgen::draw_machine_key_pictures(dir, keys);
  panelgen::draw_operator_panel_pictures(dir);
  const QString tpos = QString::fromLocal8Bit(argv[3]);
  if (!QDir().mkpath(QFileInfo(tpos).path())) die("cannot create the folder of " + tpos);
  panelgen::draw_turret_texture(tpos);
  return 0;
}
