#include "measure/line_info_view.h"

#include <QHeaderView>
#include <cmath>

#include "measure/measure_view.h"

namespace {

constexpr double kOnAxis = 1e-7;
constexpr double kDegrees = 57.29577951471995;

bool Inside(const ContourSegment& s, int n) { return s.start >= 0 && s.start < n && s.end >= 0 && s.end < n; }

// Every index inside the outline and every edge in exactly one record.
bool CoversEveryEdgeOnce(const std::vector<ContourSegment>& segs, int n) {
  std::vector<int> seen(static_cast<size_t>(n), 0);
  for (const ContourSegment& s : segs) {
    if (!Inside(s, n) || s.start == s.end) return false;
    for (int e = s.start; e != s.end; e = (e + 1) % n)
      if (++seen[static_cast<size_t>(e)] > 1) return false;
  }
  for (int count : seen)
    if (count != 1) return false;
  return true;
}

}  // namespace

CLineInfoView::CLineInfoView(QWidget* parent) : QTableWidget(parent) {
  static const char* const headers[8] = {"序号", "类型", "起点坐标", "终点坐标", "直线长度", "圆弧半径", "圆弧角度", "圆弧中心"};
  static const int widths[8] = {50, 50, 150, 150, 80, 80, 80, 150};
  setColumnCount(8);
  for (int c = 0; c < 8; ++c) {
    auto* item = new QTableWidgetItem(QString::fromUtf8(headers[c]));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(c, item);
    setColumnWidth(c, widths[c]);
  }
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->hide();
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnItemDblClk(); });
}

QString CLineInfoView::Point(const tagPoint2D& p) const {
  return QString::asprintf("(%0.3lf, %0.3lf)", p.x + m_offset_x, p.y + m_offset_y);
}

void CLineInfoView::SetPart(CModelWorkPiece*, CMeasureView* view) {
  setRowCount(0);
  m_upper_segments.clear();
  m_mirrored_segments.clear();
  m_upper.FreeAllVertex();
  m_mirrored.FreeAllVertex();
  m_join_first = m_join_second = -1;
  if (view == nullptr) return;
  view->GetOutlines(m_upper, m_mirrored);
  view->GetJoinPoints(m_join_first, m_join_second);
  const bool joined = !m_upper.IsEmpty() && m_mirrored.IsEmpty();
  m_offset_x = m_upper.IsEmpty() ? 0.0 : -m_upper.GetBox().x1;
  m_offset_y = 0.0;

  const int n = m_upper.GetVertexCount();
  m_upper_segments.resize(static_cast<size_t>(n));
  const int count = n > 0 ? BuildContourSegments(&m_upper, m_upper_segments.data(), n) : 0;
  m_upper_segments.resize(static_cast<size_t>(count));
  if (joined) MirrorJoinedSegments();
  for (size_t i = 0; i < m_upper_segments.size(); ++i)
    AddSegmentRow(m_upper_segments[i], m_upper, false, static_cast<int>(i));
  if (!joined) {
    m_mirrored_segments = m_upper_segments;
    for (ContourSegment& s : m_mirrored_segments)
      if (s.kind == SEG_ARC) s.centre.y = -s.centre.y;
    for (size_t i = 0; i < m_mirrored_segments.size(); ++i)
      AddSegmentRow(m_mirrored_segments[i], m_mirrored, true, static_cast<int>(i));
  }
}

// The lower half of a joined outline listed with the mirror images of the
// upper half's records, so that both halves split alike. A result that does
// not cover the outline (an arc running across the axis at the join) keeps
// the plain records.
void CLineInfoView::MirrorJoinedSegments() {
  const int j1 = m_join_first;
  if (j1 < 0 || m_join_second < 0 || m_upper_segments.empty() || !m_mirrored_segments.empty()) return;
  const int n = m_upper.GetVertexCount();
  const std::vector<ContourSegment>& old = m_upper_segments;
  std::vector<ContourSegment> out;
  out.reserve(static_cast<size_t>(n));
  size_t i = 0;
  while (i < old.size() && old[i].end <= j1) out.push_back(old[i++]);
  const size_t plain = out.size();
  if (i < old.size()) {
    const ContourSegment& s = old[i];
    const bool off_axis = Inside(s, n) && std::abs(m_upper.GetVertex(s.start).y) >= kOnAxis;
    if (s.start < j1 || off_axis) out.push_back(s);
  }
  if (out.empty()) return;
  const int e = out.back().end;
  if (e < 0 || e >= n) return;
  const int m = std::abs(m_upper.GetVertex(e).y) < kOnAxis ? 2 * e : 2 * e - 1;
  for (size_t k = plain; k-- > 0;) {
    ContourSegment s = out[k];
    const int start = m - s.end;
    s.end = m - s.start;
    s.start = start;
    if (s.kind == SEG_ARC) s.centre.y = -s.centre.y;
    out.push_back(s);
  }
  const int e2 = out.back().end;
  size_t from = 0;
  while (from < old.size() && old[from].start < e2) ++from;
  for (; from < old.size(); ++from) out.push_back(old[from]);
  if (out.size() <= static_cast<size_t>(n) && CoversEveryEdgeOnce(out, n)) m_upper_segments = std::move(out);
}

void CLineInfoView::AddSegmentRow(const ContourSegment& s, const CPolygon2D& outline, bool mirrored, int index) {
  const int row = rowCount();
  insertRow(row);
  auto set = [&](int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (column == 0) item->setData(Qt::UserRole, QPoint(mirrored ? 1 : 0, index));
    setItem(row, column, item);
  };
  set(0, QString::number(row + 1));
  for (int c = 1; c < 8; ++c) set(c, QString());
  if ((s.kind != SEG_LINE && s.kind != SEG_ARC) || !Inside(s, outline.GetVertexCount())) return;
  const tagPoint2D a = outline.GetVertex(s.start);
  const tagPoint2D b = outline.GetVertex(s.end);
  item(row, 1)->setText(QString::fromUtf8(s.kind == SEG_LINE ? "直线" : "圆弧"));
  item(row, 2)->setText(Point(a));
  item(row, 3)->setText(Point(b));
  if (s.kind == SEG_LINE) {
    item(row, 4)->setText(QString::asprintf("%0.3lf", std::hypot(a.x - b.x, a.y - b.y)));
  } else {
    item(row, 5)->setText(QString::asprintf("%0.3lf", std::hypot(a.x - s.centre.x, a.y - s.centre.y)));
    item(row, 6)->setText(QString::asprintf("%0.3lf", s.angle * kDegrees));
    item(row, 7)->setText(Point(s.centre));
  }
}

const ContourSegment* CLineInfoView::RowRecord(int row, const CPolygon2D** outline) const {
  const QTableWidgetItem* first = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
  if (first == nullptr) return nullptr;
  const QPoint ref = first->data(Qt::UserRole).toPoint();
  const std::vector<ContourSegment>& segs = ref.x() != 0 ? m_mirrored_segments : m_upper_segments;
  if (ref.y() < 0 || ref.y() >= static_cast<int>(segs.size())) return nullptr;
  if (outline != nullptr) *outline = ref.x() != 0 ? &m_mirrored : &m_upper;
  return &segs[static_cast<size_t>(ref.y())];
}

void CLineInfoView::UpdateRowCoordinates(int row) {
  const CPolygon2D* outline = nullptr;
  const ContourSegment* s = RowRecord(row, &outline);
  if (s == nullptr || (s->kind != SEG_LINE && s->kind != SEG_ARC) || !Inside(*s, outline->GetVertexCount())) return;
  item(row, 2)->setText(Point(outline->GetVertex(s->start)));
  item(row, 3)->setText(Point(outline->GetVertex(s->end)));
  if (s->kind == SEG_ARC) item(row, 7)->setText(Point(s->centre));
}

void CLineInfoView::SetOrigin(double x, double y) {
  m_offset_x = -x;
  m_offset_y = -y;
  for (int row = 0; row < rowCount(); ++row) UpdateRowCoordinates(row);
}

ContourSegment CLineInfoView::FindSegmentAt(const tagPoint2D& point) const {
  ContourSegment result{0, 0, 0, {0.0, 0.0}, 0.0};
  const int n = m_upper.GetVertexCount();
  if (n < 2) return result;
  double best = 0.0;
  int edge = -1;
  bool mirrored = false;
  auto scan = [&](const CPolygon2D& outline, bool lower) {
    const int count = outline.GetVertexCount();
    for (int k = 0; k < count; ++k) {
      const double d = DistanceToLineSection(point, outline.GetVertex(k), outline.GetVertex((k + 1) % count));
      if (edge < 0 || d < best) {
        best = d;
        edge = k;
        mirrored = lower;
      }
    }
  };
  scan(m_upper, false);
  if (!m_mirrored.IsEmpty()) scan(m_mirrored, true);
  const std::vector<ContourSegment>& segs = mirrored ? m_mirrored_segments : m_upper_segments;
  for (const ContourSegment& s : segs) {
    if (s.end > edge || s.end == 0) {
      result = s;
      if (mirrored) {
        result.start += n;
        result.end += n;
      }
      return result;
    }
  }
  return result;
}

void CLineInfoView::OnItemDblClk() {
  const QList<QTableWidgetItem*> chosen = selectedItems();
  if (chosen.isEmpty() || m_view == nullptr) return;
  const CPolygon2D* outline = nullptr;
  const ContourSegment* s = RowRecord(chosen.first()->row(), &outline);
  if (s == nullptr) return;
  ContourSegment copy = *s;
  if (outline == &m_mirrored) {
    copy.start += m_upper.GetVertexCount();
    copy.end += m_upper.GetVertexCount();
  }
  m_view->SelectSegment(copy);
}
