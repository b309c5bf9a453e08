// The tool dialog's pictures under pic/cuttool/ and the blank dialog's two
// drawings, drawn at build time. The tools are drawn from the scene's own
// outlines (CCutTool over the built-in catalogue), so every picture shows the
// tool the dialog installs.
//
//   toolpicgen CUTTOOL_DIR BLANK_DIR
//
// CUTTOOL_DIR receives the kind buttons e{k}.bmp / e{k}d.bmp, the holder
// buttons {k}{h}.bmp / {k}{h}d.bmp (43 x 43), the insert pictures c{k}.bmp,
// the tool pictures tool/{k}{h}.bmp and the strip pictures under stage/;
// BLANK_DIR the blank drawings 142.bmp and 144.bmp (238 x 176).
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "scene/cut_tool.h"
#include "scene/tool_catalogue.h"
#include "tools/panelgen/bmp24.h"
#include "scene/view/tool_dialog_layout.h"

namespace {

[[noreturn]] void die(const QString& msg) {
  std::fprintf(stderr, "toolpicgen: %s\n", msg.toLocal8Bit().constData());
  std::exit(1);
}

void save(const QString& path, const QImage& img) {
  if (!QDir().mkpath(QFileInfo(path).path())) die("cannot create the folder of " + path);
  if (!bmp24_write(path, img)) die("cannot write " + path);
}

const QColor kInsert(224, 176, 64);
const QColor kInsertEdge(120, 80, 10);
const QColor kHolder(150, 156, 168);
const QColor kHolderEdge(60, 64, 72);
const QColor kFace(236, 236, 236);
const QColor kFaceOn(196, 216, 244);

// The tool of an (insert kind, holder kind) pair built from the first
// catalogue records; holder kind 255 for the drill.
CCutTool MakeTool(int insertKind, int holderKind) {
  CCutTool tool;
  tool.SetInsert(static_cast<uint8_t>(insertKind), 0);
  tool.SetHolder(static_cast<uint8_t>(holderKind), holderKind == kToolKindNone ? -1 : 0);
  tool.SetToolLength(60.0);
  tool.SetNoseRadius(0.4);
  tool.BuildOutline();
  if (tool.GetCuttingOutline().IsEmpty())
    die(QString("the catalogue builds no outline for insert kind %1, holder kind %2").arg(insertKind).arg(holderKind));
  return tool;
}

QPolygonF ToPolygon(const CPolygon2D& outline) {
  QPolygonF poly;
  for (int i = 0; i < outline.GetVertexCount(); ++i) poly << QPointF(outline.GetVertex(i).x, outline.GetVertex(i).y);
  return poly;
}

// Draws the outlines fitted into box (aspect kept, y upward): the holder
// unless insertOnly, then the insert over it.
void DrawTool(QPainter& p, const QRectF& box, const CCutTool& tool, bool insertOnly) {
  const CPolygon2D& fit = insertOnly ? tool.GetCuttingOutline() : tool.GetWholeOutline().IsEmpty()
                                                                     ? tool.GetCuttingOutline()
                                                                     : tool.GetWholeOutline();
  const tagBox2D b = fit.GetBox();
  const double w = std::max(b.x1 - b.x0, 1e-3);
  const double h = std::max(b.y1 - b.y0, 1e-3);
  const double scale = std::min(box.width() / w, box.height() / h);
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.scale(scale, -scale);
  t.translate(-(b.x0 + b.x1) / 2, -(b.y0 + b.y1) / 2);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (!insertOnly && !tool.GetHolderOutline().IsEmpty()) {
    p.setPen(QPen(kHolderEdge, 1.0));
    p.setBrush(kHolder);
    p.drawPolygon(t.map(ToPolygon(tool.GetHolderOutline())));
  }
  p.setPen(QPen(kInsertEdge, 1.0));
  p.setBrush(kInsert);
  p.drawPolygon(t.map(ToPolygon(tool.GetCuttingOutline())));
  p.restore();
}

// A 43 x 43 image button: raised face when off, pressed and tinted when on.
QImage Button(const CCutTool& tool, bool insertOnly, bool on) {
  QImage img(kButtonSize, kButtonSize, QImage::Format_RGB32);
  img.fill(on ? kFaceOn : kFace);
  QPainter p(&img);
  const QColor light = on ? QColor(120, 130, 150) : QColor(255, 255, 255);
  const QColor dark = on ? QColor(255, 255, 255) : QColor(120, 120, 120);
  p.setPen(light);
  p.drawLine(0, 0, kButtonSize - 1, 0);
  p.drawLine(0, 0, 0, kButtonSize - 1);
  p.setPen(dark);
  p.drawLine(kButtonSize - 1, 0, kButtonSize - 1, kButtonSize - 1);
  p.drawLine(0, kButtonSize - 1, kButtonSize - 1, kButtonSize - 1);
  if (on) {
    p.setPen(QPen(QColor(40, 90, 200), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, kButtonSize - 4, kButtonSize - 4));
  }
  const double shift = on ? 1.0 : 0.0;
  DrawTool(p, QRectF(6 + shift, 6 + shift, kButtonSize - 12, kButtonSize - 12), tool, insertOnly);
  return img;
}

QImage Picture(int size, const CCutTool& tool, bool insertOnly) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(QColor(160, 160, 160));
  p.drawRect(0, 0, size - 1, size - 1);
  DrawTool(p, QRectF(8, 8, size - 16, size - 16), tool, insertOnly);
  return img;
}

// The turret square about its centre with a station slot in the middle of
// each face, and the tailstock with its quill at the lower left.
void DrawStage(QPainter& p, bool withSlots, bool selected) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPointF c(0, 0);
  QPointF mid[4];
  for (int i = 0; i < 4; ++i) {
    mid[i] = QRectF(kStripFree[i]).center();
    c += mid[i] / 4.0;
  }
  // Faces in turn: 0 top, 3 right, 2 bottom, 1 left; a corner is centre +
  // (face a - centre) + (face b - centre).
  const int order[4] = {0, 3, 2, 1};
  QPolygonF body;
  for (int i = 0; i < 4; ++i) {
    const QPointF a = mid[order[i]] - c;
    const QPointF b = mid[order[(i + 1) % 4]] - c;
    body << c + (a + b) * 1.02;
  }
  // The tailstock: body and quill pointing up to the right, towards the spindle.
  const QPointF tail = QRectF(kStripFree[4]).center();
  p.setPen(QPen(QColor(70, 74, 84), 1.5));
  p.setBrush(QColor(170, 176, 186));
  p.drawRoundedRect(QRectF(tail.x() - 26, tail.y() - 18, 52, 36), 6, 6);
  p.setBrush(QColor(140, 146, 158));
  p.drawPolygon(body);
  p.setBrush(QColor(110, 116, 128));
  p.drawEllipse(c, 22, 22);
  p.setBrush(QColor(200, 204, 212));
  p.drawEllipse(c, 7, 7);
  if (!withSlots) return;
  QFont f("DejaVu Sans");
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  for (int i = 0; i < kStripPositions; ++i) {
    const QRectF r = QRectF(kStripFree[i]).adjusted(1, 1, -1, -1);
    p.setPen(QPen(selected ? QColor(200, 90, 0) : QColor(60, 64, 72), 2));
    p.setBrush(selected ? QColor(255, 190, 90) : QColor(226, 228, 232));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(selected ? QColor(90, 30, 0) : QColor(40, 44, 52));
    p.drawText(r, Qt::AlignCenter, i < 4 ? QString::number(i + 1) : QString("T"));
  }
}

QImage StageImage(int w, int h, bool withSlots, bool selected) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(216, 222, 230));
  QPainter p(&img);
  DrawStage(p, withSlots, selected);
  return img;
}

// Normal frame at (0, 0), selected frame at (69, 0), each 68 x 68.
QImage FrameImage() {
  QImage img(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
  img.fill(QColor(216, 222, 230));
  QPainter p(&img);
  for (int n = 0; n < 2; ++n) {
    const QRect r(n * 69, 0, 68, 68);
    p.fillRect(r, n == 0 ? QColor(120, 124, 132) : QColor(230, 110, 0));
    p.fillRect(r.adjusted(1, 1, -1, -1), n == 0 ? QColor(250, 250, 250) : QColor(255, 170, 60));
  }
  return img;
}

QImage ToolCells() {
  QImage img(kToolCellsWidth, kToolCellsHeight, QImage::Format_RGB32);
  img.fill(QColor(200, 200, 200));
  QPainter p(&img);
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 5; ++r) p.fillRect(c * kCellPitch, r * kCellPitch, kCellSize, kCellSize, Qt::white);
  for (const ToolCell& cell : kToolCells) {
    // Cell (2, 0) serves two pairs; the first in the table is drawn.
    bool drawn = false;
    for (const ToolCell& other : kToolCells) {
      if (&other == &cell) break;
      drawn = drawn || (other.column == cell.column && other.row == cell.row);
    }
    if (drawn) continue;
    const CCutTool tool = MakeTool(cell.insertKind, cell.holderKind);
    DrawTool(p, QRectF(cell.column * kCellPitch + 4, cell.row * kCellPitch + 4, kCellSize - 8, kCellSize - 8), tool,
             false);
  }
  return img;
}

// ---- Blank drawings -------------------------------------------------------

void Arrow(QPainter& p, QPointF tip, QPointF from) {
  const QPointF d = tip - from;
  const double len = std::hypot(d.x(), d.y());
  if (len < 1e-6) return;
  const QPointF u = d / len;
  const QPointF n(-u.y(), u.x());
  QPolygonF head;
  head << tip << tip - u * 7 + n * 3 << tip - u * 7 - n * 3;
  p.setBrush(p.pen().color());
  p.drawPolygon(head);
}

// A dimension line from a to b with arrows at both ends.
void Dimension(QPainter& p, QPointF a, QPointF b) {
  p.drawLine(a, b);
  Arrow(p, a, b);
  Arrow(p, b, a);
}

QImage BlankBase() {
  QImage img(kBlankWidth, kBlankHeight, QImage::Format_RGB32);
  img.fill(QColor(240, 240, 240));
  return img;
}

const QColor kMaterial(176, 186, 200);
const QColor kLine(40, 44, 52);
const QColor kDim(20, 60, 170);

void CentreLine(QPainter& p, double x0, double x1, double y) {
  QPen pen(QColor(180, 40, 40), 1, Qt::DashDotLine);
  p.setPen(pen);
  p.drawLine(QPointF(x0, y), QPointF(x1, y));
}

// Solid bar: length above it (edit at the top), diameter at its right end.
QImage SolidBlank() {
  QImage img = BlankBase();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF bar(20, 74, 138, 88);
  p.setPen(QPen(kLine, 1.5));
  p.setBrush(kMaterial);
  p.drawRect(bar);
  CentreLine(p, 12, 166, bar.center().y());
  p.setPen(QPen(kDim, 1));
  // Length: extension lines up to the dimension line under the edit.
  p.drawLine(QPointF(bar.left(), bar.top() - 2), QPointF(bar.left(), 56));
  p.drawLine(QPointF(bar.right(), bar.top() - 2), QPointF(bar.right(), 56));
  Dimension(p, QPointF(bar.left(), 62), QPointF(bar.right(), 62));
  // Diameter: right of the bar, the edit beside it.
  p.drawLine(QPointF(bar.right() + 2, bar.top()), QPointF(bar.right() + 12, bar.top()));
  p.drawLine(QPointF(bar.right() + 2, bar.bottom()), QPointF(bar.right() + 12, bar.bottom()));
  Dimension(p, QPointF(bar.right() + 8, bar.top()), QPointF(bar.right() + 8, bar.bottom()));
  QFont f("DejaVu Sans");
  f.setPixelSize(12);
  f.setItalic(true);
  p.setFont(f);
  p.setPen(kDim);
  p.drawText(QPointF(44, 52), "L");
  p.drawText(QPointF(bar.right() + 12, 90), QString::fromUtf8("Ø"));
  return img;
}

// Tube with the bore from the tailstock end (right): length above, outer
// diameter at the left, bore diameter at the right, bore depth below.
QImage HollowBlank() {
  QImage img = BlankBase();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF bar(76, 58, 124, 84);
  const double cy = bar.center().y();
  const QRectF bore(bar.right() - 58, cy - 14, 58, 28);
  p.setPen(QPen(kLine, 1.5));
  p.setBrush(kMaterial);
  p.drawRect(bar);
  // The section: hatching of the cut material, the bore left white.
  p.save();
  p.setClipRect(bar);
  p.setPen(QPen(QColor(110, 120, 136), 1));
  for (double x = bar.left() - bar.height(); x < bar.right(); x += 8)
    p.drawLine(QPointF(x, bar.bottom()), QPointF(x + bar.height(), bar.top()));
  p.restore();
  p.setPen(QPen(kLine, 1.5));
  p.setBrush(QColor(250, 250, 250));
  p.drawRect(bore);
  CentreLine(p, bar.left() - 8, bar.right() + 8, cy);
  p.setPen(QPen(kDim, 1));
  // Length above the bar.
  p.drawLine(QPointF(bar.left(), bar.top() - 2), QPointF(bar.left(), 48));
  p.drawLine(QPointF(bar.right(), bar.top() - 2), QPointF(bar.right(), 48));
  Dimension(p, QPointF(bar.left(), 53), QPointF(bar.right(), 53));
  // Outer diameter left of the bar.
  p.drawLine(QPointF(bar.left() - 2, bar.top()), QPointF(bar.left() - 12, bar.top()));
  p.drawLine(QPointF(bar.left() - 2, bar.bottom()), QPointF(bar.left() - 12, bar.bottom()));
  Dimension(p, QPointF(bar.left() - 7, bar.top()), QPointF(bar.left() - 7, bar.bottom()));
  // Bore diameter right of the bar.
  p.drawLine(QPointF(bar.right() + 2, bore.top()), QPointF(bar.right() + 14, bore.top()));
  p.drawLine(QPointF(bar.right() + 2, bore.bottom()), QPointF(bar.right() + 14, bore.bottom()));
  Dimension(p, QPointF(bar.right() + 9, bore.top()), QPointF(bar.right() + 9, bore.bottom()));
  // Bore depth below the bar.
  p.drawLine(QPointF(bore.left(), bore.bottom() + 2), QPointF(bore.left(), bar.bottom() + 10));
  p.drawLine(QPointF(bore.right(), bar.bottom() + 2), QPointF(bore.right(), bar.bottom() + 10));
  Dimension(p, QPointF(bore.left(), bar.bottom() + 6), QPointF(bore.right(), bar.bottom() + 6));
  QFont f("DejaVu Sans");
  f.setPixelSize(12);
  f.setItalic(true);
  p.setFont(f);
  p.setPen(kDim);
  p.drawText(QPointF(62, 40), "L");
  p.drawText(QPointF(48, 112), "D");
  p.drawText(QPointF(214, 108), "d");
  p.drawText(QPointF(86, 165), "h");
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: toolpicgen CUTTOOL_DIR BLANK_DIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "default.warning=false");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  BuildToolCatalogue();
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString blanks = QString::fromLocal8Bit(argv[2]);

  for (int k : kKindButtonKinds) {
    // The kind buttons show the insert alone (the drill as it stands).
    const CCutTool tool = MakeTool(k, k == 5 ? kToolKindNone : g_allowed_holders[k][0]);
    save(dir + QString("/e%1.bmp").arg(k), Button(tool, k != 5, false));
    save(dir + QString("/e%1d.bmp").arg(k), Button(tool, k != 5, true));
    save(dir + QString("/c%1.bmp").arg(k), Picture(kInsertPictureSize, tool, k != 5));
    for (int i = 0; i < kToolKinds && g_allowed_holders[k][i] != kToolKindNone; ++i) {
      const int h = g_allowed_holders[k][i];
      const CCutTool pair = MakeTool(k, h);
      save(dir + QString("/%1%2.bmp").arg(k).arg(h), Button(pair, false, false));
      save(dir + QString("/%1%2d.bmp").arg(k).arg(h), Button(pair, false, true));
      save(dir + QString("/tool/%1%2.bmp").arg(k).arg(h), Picture(kToolPictureSize, pair, false));
    }
  }
  save(dir + "/stage/s4bk.bmp", StageImage(kStageBackWidth, kStageBackHeight, false, false));
  save(dir + "/stage/s4up.bmp", StageImage(kStageWidth, kStageHeight, true, false));
  save(dir + "/stage/s4dn.bmp", StageImage(kStageWidth, kStageHeight, true, true));
  save(dir + "/stage/btnbk.bmp", FrameImage());
  save(dir + "/stage/tool.bmp", ToolCells());
  save(blanks + "/142.bmp", SolidBlank());
  save(blanks + "/144.bmp", HollowBlank());
  return 0;
}
