/*
 * Shows the workpiece's section with rulers, grid, origin mark and dimensions, and turns mouse
 * input into picks, zoom and scrolling. SetPart derives the two outlines, the offsets and the
 * drawing size; Rebuild turns these, with the zoom, into cached pixel outlines that OnDraw paints.
 * Three coordinate systems are in play: section units, document pixels (zoomed, unscrolled) and
 * viewport pixels from the mouse. WorldToScreen leads from the first to the second, ScreenToWorld
 * from the third to the first. Picks are held as combined vertex indices, so they lose their
 * meaning when the outlines change.
 */
#include "measure/measure_view.h"

#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "measure/line_info_view.h"
#include "measure/section_segments.h"
#include "scene/model_workpiece.h"

namespace {

const QColor kBackground(200, 250, 250);
const QColor kHatch(0, 100, 255);
const QColor kGrid(180, 180, 180);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
constexpr double kPiApprox = 3.1415926535;
// Pixel values beyond this are clamped, so that a far-off vertex never
// overflows an integer.
constexpr double kPixelLimit = 1e9;
// The drawing's size in millimetres is kept below this, so that its size in
// pixels at zoom 100 stays an integer.
constexpr double kDrawingLimit = 1e6;

// Cuts toward zero, so 4.7 gives 4 and -4.7 gives -4. NaN gives 0, since std::clamp would not
// catch it and casting it to int is undefined.
int Truncate(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -kPixelLimit, kPixelLimit));
}

int RoundAway(double v) { return Truncate(v >= 0.0 ? v + 0.5 : v - 0.5); }

// GDI lines leave out their last pixel; Qt's draw it. Axis-parallel lines
// are shortened by one pixel so that ticks and the origin cross keep their
// lengths.
void Line(QPainter& dc, QPoint a, QPoint b) {
  if (a == b) return;
  if (a.y() == b.y())
    b.rx() += a.x() < b.x() ? -1 : 1;
  else if (a.x() == b.x())
    b.ry() += a.y() < b.y() ? -1 : 1;
  dc.drawLine(a, b);
}

// The ellipse inside the box (left, top) to (right, bottom), right and
// bottom excluded.
void Ellipse(QPainter& dc, int left, int top, int right, int bottom) {
  // A one pixel outline drawn by Qt covers one pixel more than the rectangle's width, hence the
  // extra -1: from x - 7 to x + 8 the circle covers 15 pixels centred on x.
  dc.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

QPen DottedPen(const QColor& colour) {
  QPen pen(colour, 1, Qt::CustomDashLine);
  pen.setDashPattern({1.0, 1.0});
  return pen;
}

}  // namespace

CMeasureView::CMeasureView(QWidget* parent) : QAbstractScrollArea(parent), m_font(MeasureFont()) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
  UpdateScrollSizes();
}

CMeasureView::~CMeasureView() = default;

QFont CMeasureView::MeasureFont() {
  // The size in pixels keeps pictures independent of the screen's dpi.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

void CMeasureView::SetPart(CModelWorkPiece* workpiece) {
  // Setting the zoom also updates the combo; the outlines are still the old ones here, and the
  // Rebuild at the end replaces what was built from them. The picks are vertex indices into the
  // old outlines and have to go with them.
  SetZoom(1);
  m_first_pick = -1;
  m_second_pick = -1;
  m_selected.kind = 0;

  CPolygon2D section;
  if (workpiece != nullptr) workpiece->GetOutline(section);
  SectionOutlines prepared;
  PrepareSectionOutlines(section, prepared);
  m_upper = prepared.upper;
  m_mirrored = prepared.mirrored;
  m_join_first = prepared.join_first;
  m_join_second = prepared.join_second;

  const tagBox2D mb = prepared.mirrored_box;
  // Puts the mirrored box about 5 units in from the rulers' corner. The offset is cut to a whole
  // number: x0 = -62.3 gives 67.3, then 67, and the left edge lands at 4.7.
  m_offset_x = Truncate(5.0 - mb.x0);
  m_offset_y = Truncate(5.0 - mb.y0);
  m_origin_x = mb.x1;
  m_origin_y = 0.0;
  const tagBox2D ub = prepared.upper_box;
  // A section 500.6 wide gets 525; one 100 wide gets the minimum of 400. The cap of kDrawingLimit
  // is applied before the cast.
  m_draw_width = Truncate(std::min(std::max(ub.x1 - ub.x0 + 25.0, 400.0), kDrawingLimit));
  m_draw_height = Truncate(std::min(std::max(ub.y1, 200.0), kDrawingLimit));
  Rebuild();
}

bool CMeasureView::JoinMirroredHalves() {
  return ::JoinMirroredHalves(m_upper, m_mirrored, m_join_first, m_join_second);
}

void CMeasureView::GetOutlines(CPolygon2D& upper, CPolygon2D& mirrored) const {
  upper = m_upper;
  mirrored = m_mirrored;
}

void CMeasureView::GetJoinPoints(int& first, int& second) const {
  first = m_join_first;
  second = m_join_second;
}

// The result is a document pixel, with the scroll position not yet taken off; the painter's
// translation in paintEvent does that. With offset 67 and zoom 2, x = -62.3 lands 9 pixels past
// kRulerOrigin (4.7 * 2 = 9.4, cut).
QPoint CMeasureView::WorldToScreen(double x, double y) const {
  return QPoint(Truncate((m_offset_x + x) * m_zoom + kRulerOrigin), Truncate((m_offset_y + y) * m_zoom + kRulerOrigin));
}

// Takes a viewport pixel, adds the scroll position and measures from the pixel of section point
// (0, 0). SetPart's whole offsets make that pixel exact, so no rounding error enters the division.
CPoint2D CMeasureView::ScreenToWorld(QPoint client) const {
  const QPoint p0 = WorldToScreen(0.0, 0.0);
  const QPoint scroll = GetScrollPosition();
  return CPoint2D(static_cast<double>(scroll.x() + client.x() - p0.x()) / m_zoom,
                  static_cast<double>(scroll.y() + client.y() - p0.y()) / m_zoom);
}

void CMeasureView::UpdateOriginPixel() {
  m_origin_px = RoundAway((m_offset_x + m_origin_x) * m_zoom + kRulerOrigin);
  m_origin_py = RoundAway((m_offset_y + m_origin_y) * m_zoom + kRulerOrigin);
}

// Pixels are stored in document coordinates, so scrolling needs no new build, but a change of
// zoom, offset or outline does. An empty outline leaves an empty region, which fills nothing.
void CMeasureView::BuildScreenOutlines() {
  ++m_screen_builds;
  auto build = [this](const CPolygon2D& outline, QPolygon& pixels, QPainterPath& region) {
    pixels.clear();
    region = QPainterPath();
    const int n = outline.GetVertexCount();
    if (n == 0) return;
    pixels.resize(n);
    for (int k = 0; k < n; ++k) pixels[k] = WorldToScreen(outline.GetVertex(k).x, outline.GetVertex(k).y);
    region.addPolygon(pixels);
    region.closeSubpath();
    // Where the outline runs round a spot twice in the same direction, the winding rule keeps it
    // filled; the default odd-even rule would leave a hole.
    region.setFillRule(Qt::WindingFill);
  };
  build(m_upper, m_upper_pixels, m_upper_region);
  build(m_mirrored, m_mirrored_pixels, m_mirrored_region);
}

QSize CMeasureView::GetTotalSize() const {
  return QSize(m_draw_width * m_zoom + 50, m_draw_height * m_zoom + 50);
}

QPoint CMeasureView::GetScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The scroll bars clamp to their ranges, so callers may pass negative or too large values.
void CMeasureView::SetScrollPosition(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

void CMeasureView::UpdateScrollSizes() {
  const QSize total = GetTotalSize();
  const QSize page = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setPageStep(std::max(1, page.width()));
  v->setPageStep(std::max(1, page.height()));
  h->setSingleStep(std::max(1, page.width() / 10));
  v->setSingleStep(std::max(1, page.height() / 10));
  // A drawing 450 pixels wide in a viewport of 300 scrolls from 0 to 150; one that fits gets the
  // range 0 to 0.
  h->setRange(0, std::max(0, total.width() - page.width()));
  v->setRange(0, std::max(0, total.height() - page.height()));
}

void CMeasureView::Rebuild() {
  UpdateOriginPixel();
  BuildScreenOutlines();
  UpdateScrollSizes();
  viewport()->update();
}

void CMeasureView::SetZoom(int z) {
  if (z <= 0 || z > kMaxZoom || z == m_zoom) return;
  m_zoom = z;
  Rebuild();
  UpdateZoomCombo();
}

void CMeasureView::UpdateZoomCombo() {
  if (m_zoom_combo == nullptr) return;
  const QSignalBlocker block(m_zoom_combo);
  const int index = m_zoom_combo->findData(m_zoom);
  if (index >= 0) {
    m_zoom_combo->setCurrentIndex(index);
  } else {
    // A zoom from the rubber band need not be in the list: 3 has no item in the frame's combo and
    // is shown as 300%.
    const QString text = QString::asprintf("%d%%", m_zoom * 100);
    if (m_zoom_combo->isEditable()) {
      m_zoom_combo->setEditText(text);
    } else {
      // A drop-down list shows its placeholder while nothing is selected.
      m_zoom_combo->setCurrentIndex(-1);
      m_zoom_combo->setPlaceholderText(text);
    }
  }
  m_zoom_combo->update();
}

void CMeasureView::OnZoomComboSelected(int value) {
  if (value > 0 && value <= kMaxZoom) {
    m_zoom = value;
    Rebuild();
  }
  setFocus();
}

// rect is in document pixels. The left and top tests come second, so they win when rect is larger
// than the viewport. Scrolled to 0 with 300 pixels of width, a right edge at 400 moves x to 100.
void CMeasureView::EnsureVisible(const QRect& rect) {
  const QPoint before = GetScrollPosition();
  const QSize client = viewport()->size();
  const int left = std::max(0, rect.x());
  const int top = std::max(0, rect.y());
  const int right = rect.x() + rect.width();
  const int bottom = rect.y() + rect.height();
  int x = before.x();
  int y = before.y();
  if (right > before.x() + client.width()) x = right - client.width();
  if (left < before.x()) x = left;
  if (bottom > before.y() + client.height()) y = bottom - client.height();
  if (top < before.y()) y = top;
  SetScrollPosition(x, y);
}

bool CMeasureView::HandlesCommand(int id) {
  switch (id) {
    case ID_PICK_POINT:
    case ID_PICK_LINE:
    case ID_PLACE_ORIGIN:
    case ID_SHOW_GRID:
    case ID_SHOW_ORIGIN:
    case ID_SHOW_CENTRE_LINE:
    case ID_ZOOM_1:
    case ID_ZOOM_2:
    case ID_ZOOM_4:
    case ID_ZOOM_8:
    case ID_ZOOM_10:
      return true;
    default:
      return false;
  }
}

namespace {

int ZoomOf(int id) {
  switch (id) {
    case CMeasureView::ID_ZOOM_1: return 1;
    case CMeasureView::ID_ZOOM_2: return 2;
    case CMeasureView::ID_ZOOM_4: return 4;
    case CMeasureView::ID_ZOOM_8: return 8;
    case CMeasureView::ID_ZOOM_10: return 10;
    default: return 0;
  }
}

}  // namespace

bool CMeasureView::OnCommand(int id) {
  auto set_mode = [this](int mode) {
    if (m_pick_mode == mode) return false;
    m_pick_mode = mode;
    viewport()->update();
    return true;
  };
  auto toggle = [this](int& flag) {
    flag = flag ? 0 : 1;
    viewport()->update();
  };
  switch (id) {
    case ID_PICK_POINT: set_mode(PICK_POINT); return true;
    case ID_PICK_LINE: set_mode(PICK_LINE); return true;
    case ID_PLACE_ORIGIN:
      // Only a real change of mode turns the origin on; choosing the command again leaves a hidden
      // origin hidden. The repaint queued by set_mode runs later and sees the new flag.
      if (set_mode(PICK_ORIGIN)) m_show_origin = 1;
      return true;
    case ID_SHOW_GRID: toggle(m_show_grid); return true;
    case ID_SHOW_ORIGIN: toggle(m_show_origin); return true;
    case ID_SHOW_CENTRE_LINE: toggle(m_show_centre); return true;
    default: break;
  }
  const int zoom = ZoomOf(id);
  if (zoom == 0) return false;
  SetZoom(zoom);
  return true;
}

bool CMeasureView::IsCommandChecked(int id) const {
  switch (id) {
    case ID_PICK_POINT: return m_pick_mode == PICK_POINT;
    case ID_PICK_LINE: return m_pick_mode == PICK_LINE;
    case ID_PLACE_ORIGIN: return m_pick_mode == PICK_ORIGIN;
    case ID_SHOW_GRID: return m_show_grid != 0;
    case ID_SHOW_ORIGIN: return m_show_origin != 0;
    case ID_SHOW_CENTRE_LINE: return m_show_centre != 0;
    default: break;
  }
  const int zoom = ZoomOf(id);
  return zoom != 0 && zoom == m_zoom;
}

// ---- painting ----

void CMeasureView::paintEvent(QPaintEvent*) {
  const QSize size = viewport()->size();
  if (size.isEmpty()) return;
  QImage image(size, QImage::Format_RGB32);
  image.fill(kBackground);
  {
    // This painter has to end before the image is drawn to the window, hence the inner block.
    QPainter dc(&image);
    const QPoint scroll = GetScrollPosition();
    dc.translate(-scroll.x(), -scroll.y());
    OnDraw(dc);
  }
  QPainter window(viewport());
  window.drawImage(0, 0, image);
}

// Later steps cover earlier ones: hatch, rulers and grid, centre line, outlines, picks, then the
// origin mark on top. Without an upper outline nothing is drawn, not even the rulers.
void CMeasureView::OnDraw(QPainter& dc) {
  if (m_upper.IsEmpty()) return;
  dc.setFont(m_font);
  dc.setBackgroundMode(Qt::TransparentMode);

  const QBrush hatch(kHatch, Qt::FDiagPattern);
  dc.fillPath(m_upper_region, hatch);
  dc.fillPath(m_mirrored_region, hatch);

  DrawRulers(dc);

  if (m_show_centre) {
    dc.setPen(DottedPen(kRed));
    const QPoint from = WorldToScreen(m_upper.GetBox().x0 - 50.0, 0.0);
    Line(dc, from, QPoint(from.x() + 500 * m_zoom, from.y()));
  }

  dc.setPen(QPen(Qt::black, 1));
  dc.setBrush(Qt::NoBrush);
  if (!m_upper_pixels.isEmpty()) dc.drawPolygon(m_upper_pixels);
  if (!m_mirrored_pixels.isEmpty()) dc.drawPolygon(m_mirrored_pixels);

  DrawPickOverlay(dc);
  if (m_show_origin) DrawOrigin(dc);
}

std::vector<CMeasureView::RulerTick> CMeasureView::RulerTicks(int zoom, int originPixel, int end) {
  std::vector<RulerTick> ticks;
  if (zoom <= 0) return ticks;
  // Keeps ticks about 20 pixels apart at low zoom: zoom 1 steps by 20 units and zoom 8 by 2 (16
  // pixels). From zoom 11 up the step is 1 and the spacing is the zoom itself.
  const int step = std::max(1, 20 / zoom);
  const int pixels = zoom * step;
  const int c = originPixel - kRulerOrigin;
  // Starting at the remainder makes the ticks line up with the origin. At zoom 1 with c = 67, pos
  // starts 7 past kRulerOrigin with value -60, then 27 with -40, 47 with -20 and 67 with 0.
  int pos = c % pixels + kRulerOrigin;
  int value = -(c / pixels) * step;
  for (; pos < end; pos += pixels, value += step) {
    // Ticks 32 pixels apart or closer are labelled every second one.
    const bool minor = pixels <= 32 && (value / step) % 2 != 0;
    ticks.push_back(RulerTick{pos, value, !minor});
  }
  return ticks;
}

void CMeasureView::DrawRulers(QPainter& dc) {
  // The ruler named X measures the section's y and uses m_origin_py; the one named Z measures its
  // x and uses m_origin_px.
  const QPen solid(kGrid, 1);
  const QPen dotted = DottedPen(kGrid);
  dc.setPen(solid);
  dc.setBrush(kGrid);
  const int o = kRulerOrigin;
  auto text_at = [&dc](int x, int y, const QString& text) {
    dc.drawText(QRect(x, y, 100, 40), Qt::AlignLeft | Qt::AlignTop, text);
  };

  // X ruler, down the left side.
  const int bottom = m_zoom * m_draw_height + 50;
  DrawArrow(dc, QPoint(o, o), QPoint(o, bottom), 40.0, 8.0);
  text_at(24, bottom - 6, QStringLiteral("X"));
  for (const RulerTick& t : RulerTicks(m_zoom, m_origin_py, bottom)) {
    if (!t.major) {
      Line(dc, QPoint(37, t.pos), QPoint(o, t.pos));
      continue;
    }
    Line(dc, QPoint(35, t.pos), QPoint(o, t.pos));
    dc.drawText(QRect(QPoint(-10, t.pos - 8), QPoint(32, t.pos + 9)), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(t.value));
    // Minor ticks have left the loop body by now, so grid lines belong to labelled ticks only. The
    // solid pen is put back for the next tick.
    if (m_show_grid) {
      dc.setPen(dotted);
      Line(dc, QPoint(o, t.pos), QPoint(m_zoom * m_draw_width + o, t.pos));
      dc.setPen(solid);
    }
  }

  // Z ruler, along the top.
  const int right = m_zoom * m_draw_width + 50;
  DrawArrow(dc, QPoint(o, o), QPoint(right, o), 40.0, 8.0);
  text_at(right + 6, 24, QStringLiteral("Z"));
  for (const RulerTick& t : RulerTicks(m_zoom, m_origin_px, right)) {
    if (!t.major) {
      Line(dc, QPoint(t.pos, 37), QPoint(t.pos, o));
      continue;
    }
    Line(dc, QPoint(t.pos, 35), QPoint(t.pos, o));
    dc.drawText(QRect(QPoint(t.pos - 20, 16), QPoint(t.pos + 19, 32)), Qt::AlignHCenter | Qt::AlignVCenter,
                QString::number(t.value));
    if (m_show_grid) {
      dc.setPen(dotted);
      Line(dc, QPoint(t.pos, o), QPoint(t.pos, m_zoom * m_draw_height + o));
      dc.setPen(solid);
    }
  }
}

void CMeasureView::DrawOrigin(QPainter& dc) {
  const int x = m_origin_px;
  const int y = m_origin_py;
  // Sizes are in pixels and do not follow the zoom: a white disc of 15, a yellow one of 11 and a
  // cross of 9, since Line drops the pixel at x + 5.
  dc.setPen(QPen(Qt::black, 1));
  dc.setBrush(Qt::white);
  Ellipse(dc, x - 7, y - 7, x + 8, y + 8);
  dc.setPen(QPen(kYellow, 1));
  dc.setBrush(kYellow);
  Ellipse(dc, x - 5, y - 5, x + 6, y + 6);
  dc.setPen(QPen(kRed, 1));
  Line(dc, QPoint(x - 4, y), QPoint(x + 5, y));
  Line(dc, QPoint(x, y - 4), QPoint(x, y + 5));
}

void CMeasureView::DrawArrow(QPainter& dc, QPoint tail, QPoint tip, double angle, double length) {
  dc.drawLine(tail, tip);
  const double half = angle / 2.0 * kPiApprox / 180.0;
  // angle is the head's full opening in degrees and length its depth along the shaft, so the
  // slanted side is longer: 40 and 8 give 8 / cos 20 = 8.5.
  double side = length / std::cos(half);
  const double d = std::hypot(static_cast<double>(tail.x() - tip.x()), static_cast<double>(tail.y() - tip.y()));
  // The head takes at most half the shaft. When hardly a pixel is left only the shaft stays, and
  // the return also avoids dividing by a zero d.
  side = std::min(side, d / 2.0);
  if (d < 1.0 || side < 1.0) return;
  const tagPoint2D t{static_cast<double>(tip.x()), static_cast<double>(tip.y())};
  const tagPoint2D base{t.x + (tail.x() - t.x) * side / d, t.y + (tail.y() - t.y) * side / d};
  const tagPoint2D a = RotatePt(base, t, half);
  const tagPoint2D b = RotatePt(base, t, -half);
  const QPoint head[3] = {tip, QPoint(Truncate(a.x + 0.5), Truncate(a.y + 0.5)),
                          QPoint(Truncate(b.x + 0.5), Truncate(b.y + 0.5))};
  dc.drawPolygon(head, 3);
}

// ---- events ----

void CMeasureView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollSizes();
}

void CMeasureView::scrollContentsBy(int, int) { viewport()->update(); }

void CMeasureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    m_band_start = m_band_end = event->position().toPoint();
    m_dragging = 1;
    m_band->setGeometry(QRect(m_band_start, QSize()));
    m_band->show();
    event->accept();
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void CMeasureView::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging) {
    m_band_end = event->position().toPoint();
    m_band->setGeometry(QRect(m_band_start, m_band_end).normalized());
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CMeasureView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && m_dragging) {
    EndRubberBand(event->position().toPoint());
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void CMeasureView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click of the pair has already gone through EndRubberBand with an empty band, which
  // changes nothing if the mouse did not move.
  if (event->button() == Qt::RightButton) {
    SetZoom(1);
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CMeasureView::EndRubberBand(QPoint end) {
  m_band->hide();
  m_band_end = end;
  m_dragging = 0;
  const int left = std::min(m_band_start.x(), m_band_end.x());
  const int right = std::max(m_band_start.x(), m_band_end.x());
  const int top = std::min(m_band_start.y(), m_band_end.y());
  const int bottom = std::max(m_band_start.y(), m_band_end.y());
  const int width = right - left;
  const int height = bottom - top;
  // A plain right click gives an empty band; leaving here also prevents a division by zero below.
  if (width == 0 || height == 0) return;
  // Both corners are converted before SetZoom, while ScreenToWorld still uses the zoom they were
  // drawn at.
  const CPoint2D a = ScreenToWorld(QPoint(left, top));
  const CPoint2D b = ScreenToWorld(QPoint(right, bottom));
  const QSize client = viewport()->size();
  // The smaller factor lets the whole band fit: a viewport of 600 by 400 and a band of 150 by 200
  // at zoom 2 give 8 and 4, so 4.
  const int zx = client.width() * m_zoom / width;
  const int zy = client.height() * m_zoom / height;
  int zoom = std::min(zx, zy);
  if (zoom <= 0) zoom = 0;
  zoom = std::min(zoom, kMaxZoom);
  SetZoom(zoom);
  const QPoint pa = WorldToScreen(a.x, a.y);
  const QPoint pb = WorldToScreen(b.x, b.y);
  // Read again because scroll bars that come or go with the new zoom can change the viewport's
  // size.
  const QSize now = viewport()->size();
  SetScrollPosition((pa.x() + pb.x()) / 2 - now.width() / 2, (pa.y() + pb.y()) / 2 - now.height() / 2);
  viewport()->update();
}

void CMeasureView::wheelEvent(QWheelEvent* event) {
  QScrollBar* v = verticalScrollBar();
  const int dy = event->angleDelta().y();
  if (dy > 0)
    v->setValue(v->value() - v->singleStep());
  else if (dy < 0)
    v->setValue(v->value() + v->singleStep());
  QAbstractScrollArea::wheelEvent(event);
}

// ---- measuring tools ----

bool CMeasureView::GetCombinedVertex(int index, tagPoint2D& p) const {
  // Combined indices count the upper vertices first: with 12 of them, 14 is vertex 2 of the
  // mirrored outline. The -1 of an empty pick returns false and leaves p alone.
  const int n = m_upper.GetVertexCount();
  if (index >= 0 && index < n) {
    p = m_upper.GetVertex(index);
    return true;
  }
  if (index >= n && index < n + m_mirrored.GetVertexCount()) {
    p = m_mirrored.GetVertex(index - n);
    return true;
  }
  return false;
}

void CMeasureView::SelectSegment(const ContourSegment& segment) {
  if (segment.kind == 0) {
    m_pick_mode = PICK_LINE;
    m_selected.kind = 0;
    viewport()->update();
    return;
  }
  if (segment.kind != SEG_LINE && segment.kind != SEG_ARC) return;
  tagPoint2D a, b;
  // A record that does not fit the current outlines changes neither mode nor selection.
  if (!GetCombinedVertex(segment.start, a) || !GetCombinedVertex(segment.end, b)) return;
  m_pick_mode = PICK_LINE;
  m_selected = segment;
  const QPoint pa = WorldToScreen(a.x, a.y);
  const QPoint pb = WorldToScreen(b.x, b.y);
  EnsureVisible(QRect(QPoint(std::min(pa.x(), pb.x()) - 50, std::min(pa.y(), pb.y()) - 30),
                      QPoint(std::max(pa.x(), pb.x()) + 50, std::max(pa.y(), pb.y()) + 30)));
  viewport()->update();
}

void CMeasureView::SetOriginAt(QPoint client) {
  const QPoint scroll = GetScrollPosition();
  m_origin_x = static_cast<double>(scroll.x() + client.x() - kRulerOrigin) / m_zoom - m_offset_x;
  m_origin_y = static_cast<double>(scroll.y() + client.y() - kRulerOrigin) / m_zoom - m_offset_y;
  // Outlines and scroll ranges do not depend on the origin, so no full Rebuild is needed.
  UpdateOriginPixel();
  m_show_origin = 1;
  viewport()->update();
  if (m_list != nullptr) m_list->SetOrigin(m_origin_x, m_origin_y);
}

int CMeasureView::FindNearestVertex(QPoint client) const {
  if (m_upper.IsEmpty()) return -1;
  const CPoint2D p = ScreenToWorld(client);
  int best = -1;
  double best_d = 0.0;
  const int n = m_upper.GetVertexCount();
  const int total = n + m_mirrored.GetVertexCount();
  for (int k = 0; k < total; ++k) {
    const tagPoint2D& v = k < n ? m_upper.GetVertex(k) : m_mirrored.GetVertex(k - n);
    const double d = std::hypot(v.x - p.x, v.y - p.y);
    // The strict comparison keeps the earlier vertex on a tie, so the upper outline wins over the
    // mirrored one. There is no distance limit: a click far from the outline still picks a vertex.
    if (best < 0 || d < best_d) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

void CMeasureView::OnLButtonDown(QPoint client) {
  switch (m_pick_mode) {
    case PICK_ORIGIN: SetOriginAt(client); break;
    case PICK_POINT: {
      const int k = FindNearestVertex(client);
      if (k < 0) break;
      // The second click completes a pair and the third starts a new one.
      if (m_first_pick >= 0 && m_second_pick < 0) {
        m_second_pick = k;
      } else {
        m_first_pick = k;
        m_second_pick = -1;
      }
      tagPoint2D v;
      GetCombinedVertex(k, v);
      const QPoint px = WorldToScreen(v.x, v.y);
      EnsureVisible(QRect(QPoint(px.x() - 8, px.y() - 8), QPoint(px.x() + 8, px.y() + 8)));
      viewport()->update();
      break;
    }
    case PICK_LINE:
      // The list holds the segment records, so it does the search; with nothing listed, kind 0
      // comes back and clears the selection.
      if (m_list != nullptr) {
        const CPoint2D p = ScreenToWorld(client);
        SelectSegment(m_list->FindSegmentAt(p));
      }
      break;
    default: break;
  }
}

void CMeasureView::DrawDimensions(QPainter& dc, const std::vector<DimensionRecord>& dims) {
  const QPen old_pen = dc.pen();
  const QBrush old_brush = dc.brush();
  for (const DimensionRecord& d : dims) {
    dc.setPen(QPen(kYellow, 2));
    dc.setBrush(kGrid);
    dc.drawLine(d.p1, d.p2);
    dc.setPen(QPen(Qt::black, 1));
    dc.drawLine(d.ext1[0], d.ext2[0]);
    dc.drawLine(d.ext1[1], d.ext2[1]);
    dc.drawLine(d.ext1[0], d.ext1[1]);
    dc.drawLine(d.ext2[0], d.ext2[1]);
    DrawArrow(dc, d.middle, d.d2, 40.0, 8.0);
    DrawArrow(dc, d.middle, d.d1, 40.0, 8.0);
    dc.drawText(QRect(QPoint(d.anchor.x() - 50, d.anchor.y() - 8), QPoint(d.anchor.x() + 49, d.anchor.y() + 7)),
                Qt::AlignCenter, d.text);
  }
  dc.setPen(old_pen);
  dc.setBrush(old_brush);
}

void CMeasureView::DrawMeasurement(QPainter& dc, const tagPoint2D& a, const tagPoint2D& b, bool pointMode) {
  const QPoint pa = WorldToScreen(a.x, a.y);
  const QPoint pb = WorldToScreen(b.x, b.y);
  DrawDimensions(dc, MeasurementDimensions(pa, pb, a, b));
  dc.setPen(QPen(kRed, 1));
  dc.setBrush(Qt::NoBrush);
  Ellipse(dc, pa.x() - 7, pa.y() - 7, pa.x() + 8, pa.y() + 8);
  // A square marks the second picked point and so tells it from the first; a line's two ends look
  // alike.
  if (pointMode) {
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(QRect(pb.x() - 7, pb.y() - 7, 14, 14));
  } else {
    Ellipse(dc, pb.x() - 7, pb.y() - 7, pb.x() + 8, pb.y() + 8);
  }
}

void CMeasureView::DrawArcMeasurement(QPainter& dc, const ContourSegment& segment) {
  const int n = m_upper.GetVertexCount();
  // The start index alone decides the half; both ends are then made local to that outline.
  const bool lower = segment.start >= n;
  const CPolygon2D& outline = lower ? m_mirrored : m_upper;
  const int base = lower ? n : 0;
  const int count = outline.GetVertexCount();
  const int s = segment.start - base;
  const int e = segment.end - base;
  // The walk below stops only when k reaches e, so an e outside the outline would keep it going
  // for ever.
  if (count == 0 || s < 0 || s >= count || e < 0 || e >= count) return;
  const tagPoint2D a = outline.GetVertex(s);
  const tagPoint2D b = outline.GetVertex(e);
  const QPoint pa = WorldToScreen(a.x, a.y);
  const QPoint pb = WorldToScreen(b.x, b.y);
  const QPen old_pen = dc.pen();
  dc.setPen(QPen(kYellow, 2));
  // Wraps past the last vertex: with 10 vertices, 8 to 1 draws 8-9, 9-0 and 0-1.
  for (int k = s; k != e; k = (k + 1) % count) {
    const tagPoint2D& p = outline.GetVertex(k);
    const tagPoint2D& q = outline.GetVertex((k + 1) % count);
    dc.drawLine(WorldToScreen(p.x, p.y), WorldToScreen(q.x, q.y));
  }
  dc.setPen(old_pen);
  DrawDimensions(dc, ArcDimensions(pa, pb, a, b, segment.centre));
  dc.setPen(QPen(kRed, 1));
  dc.setBrush(Qt::NoBrush);
  Ellipse(dc, pa.x() - 7, pa.y() - 7, pa.x() + 8, pa.y() + 8);
  Ellipse(dc, pb.x() - 7, pb.y() - 7, pb.x() + 8, pb.y() + 8);
}

void CMeasureView::DrawPickOverlay(QPainter& dc) {
  tagPoint2D a, b;
  // Only the active mode's picks are drawn; those of the other mode stay stored and show again
  // when it returns.
  if (m_pick_mode == PICK_POINT) {
    if (!GetCombinedVertex(m_first_pick, a)) return;
    if (GetCombinedVertex(m_second_pick, b)) {
      DrawMeasurement(dc, a, b, true);
    } else {
      const QPoint pa = WorldToScreen(a.x, a.y);
      dc.setPen(QPen(kRed, 1));
      dc.setBrush(Qt::NoBrush);
      Ellipse(dc, pa.x() - 7, pa.y() - 7, pa.x() + 8, pa.y() + 8);
    }
  } else if (m_pick_mode == PICK_LINE) {
    if (m_selected.kind == SEG_LINE) {
      if (GetCombinedVertex(m_selected.start, a) && GetCombinedVertex(m_selected.end, b)) DrawMeasurement(dc, a, b, false);
    } else if (m_selected.kind == SEG_ARC) {
      DrawArcMeasurement(dc, m_selected);
    }
  }
}
