/*
 * Lists the lines and arcs of a section's upper and mirrored outlines as table rows, and leads
 * from a row or a point back to its segment. SetPart copies the outlines out of the measuring
 * view, so that view needs its part first; the rows, the origin shift and the searches then work
 * on these copies. Segment indexes are kept local to their outline and are shifted into one common
 * numbering only when a segment is handed out.
 */
#include "measure/line_info_view.h"

#include <QHeaderView>
#include <cmath>

#include "measure/measure_view.h"
#include "measure/section_segments.h"

namespace {

bool Inside(const ContourSegment& s, int n) { return s.start >= 0 && s.start < n && s.end >= 0 && s.end < n; }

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
  // The clicked cell is ignored because the handler takes its row from the selection.
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnItemDblClk(); });
}

QString CLineInfoView::Point(const tagPoint2D& p) const {
  return QString::asprintf("(%0.3lf, %0.3lf)", p.x + m_offset_x, p.y + m_offset_y);
}

// The work piece itself is not read. A null view leaves an empty table, and a new part discards an
// origin set earlier through SetOrigin.
void CLineInfoView::SetPart(CModelWorkPiece*, CMeasureView* view) {
  setRowCount(0);
  m_upper_segments.clear();
  m_mirrored_segments.clear();
  m_upper.FreeAllVertex();
  m_mirrored.FreeAllVertex();
  m_join_first = m_join_second = -1;
  if (view == nullptr) return;
  SectionOutlines prepared;
  view->GetOutlines(prepared.upper, prepared.mirrored);
  view->GetJoinPoints(prepared.join_first, prepared.join_second);
  m_upper = prepared.upper;
  m_mirrored = prepared.mirrored;
  m_join_first = prepared.join_first;
  m_join_second = prepared.join_second;
  // The offsets must be in place before the rows are added, since Point applies them while the
  // cell texts are made.
  m_offset_x = SectionOriginOffsetX(prepared);
  m_offset_y = 0.0;
  ListSectionSegments(prepared, m_upper_segments, m_mirrored_segments);
  for (size_t i = 0; i < m_upper_segments.size(); ++i)
    AddSegmentRow(m_upper_segments[i], m_upper, false, static_cast<int>(i));
  for (size_t i = 0; i < m_mirrored_segments.size(); ++i)
    AddSegmentRow(m_mirrored_segments[i], m_mirrored, true, static_cast<int>(i));
}

void CLineInfoView::AddSegmentRow(const ContourSegment& s, const CPolygon2D& outline, bool mirrored, int index) {
  const int row = rowCount();
  insertRow(row);
  auto set = [&](int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Cell 0 carries the way back to the record: x tells the outline, y the index in its list.
    // After 12 upper rows, mirrored segment 3 is numbered 16 and stores (1, 3).
    if (column == 0) item->setData(Qt::UserRole, QPoint(mirrored ? 1 : 0, index));
    setItem(row, column, item);
  };
  set(0, QString::number(row + 1));
  // Every cell gets an item, even an empty one, so later item(row, c)->setText calls never meet a
  // null pointer. An invalid record keeps its numbered, otherwise blank row.
  for (int c = 1; c < 8; ++c) set(c, QString());
  const SegmentValues v = SegmentRowValues(s, outline);
  if (!v.valid) return;
  item(row, 1)->setText(QString::fromUtf8(v.kind == SEG_LINE ? "直线" : "圆弧"));
  item(row, 2)->setText(Point(v.start));
  item(row, 3)->setText(Point(v.end));
  if (v.kind == SEG_LINE) {
    item(row, 4)->setText(QString::asprintf("%0.3lf", v.length));
  } else {
    item(row, 5)->setText(QString::asprintf("%0.3lf", v.radius));
    item(row, 6)->setText(QString::asprintf("%0.3lf", v.angle));
    item(row, 7)->setText(Point(v.centre));
  }
}

// The returned pointer refers into the member lists and lasts only until the next SetPart. On
// failure outline is left untouched.
const ContourSegment* CLineInfoView::RowRecord(int row, const CPolygon2D** outline) const {
  const QTableWidgetItem* first = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
  if (first == nullptr) return nullptr;
  const QPoint ref = first->data(Qt::UserRole).toPoint();
  const std::vector<ContourSegment>& segs = ref.x() != 0 ? m_mirrored_segments : m_upper_segments;
  if (ref.y() < 0 || ref.y() >= static_cast<int>(segs.size())) return nullptr;
  if (outline != nullptr) *outline = ref.x() != 0 ? &m_mirrored : &m_upper;
  return &segs[static_cast<size_t>(ref.y())];
}

// Only coordinates are rewritten; length, radius and angle do not depend on the origin.
void CLineInfoView::UpdateRowCoordinates(int row) {
  const CPolygon2D* outline = nullptr;
  const ContourSegment* s = RowRecord(row, &outline);
  if (s == nullptr || (s->kind != SEG_LINE && s->kind != SEG_ARC) || !Inside(*s, outline->GetVertexCount())) return;
  item(row, 2)->setText(Point(outline->GetVertex(s->start)));
  item(row, 3)->setText(Point(outline->GetVertex(s->end)));
  if (s->kind == SEG_ARC) item(row, 7)->setText(Point(s->centre));
}

void CLineInfoView::SetOrigin(double x, double y) {
  // Negated so that the chosen origin reads as zero: with origin (-50, 20), the point (-30, 60) is
  // shown as (20, 40).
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
      // The strict comparison keeps the first of equally near edges, so the upper outline wins a
      // tie with the mirrored one.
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
    // Edge k runs from vertex k to the next, so the first segment ending beyond it is taken; this
    // relies on ascending ends. An end of 0 marks the segment closing the outline. With segments
    // 0-1, 1-9 and 9-0, edge 4 finds 1-9 and edge 9 finds 9-0.
    if (s.end > edge || s.end == 0) {
      result = s;
      if (mirrored) {
        // Mirrored vertices are numbered after the n upper ones in the result.
        result.start += n;
        result.end += n;
      }
      return result;
    }
  }
  // Without a match the all-zero record goes back, as it does for an upper outline of fewer than
  // two vertices.
  return result;
}

void CLineInfoView::OnItemDblClk() {
  const QList<QTableWidgetItem*> chosen = selectedItems();
  if (chosen.isEmpty() || m_view == nullptr) return;
  const CPolygon2D* outline = nullptr;
  const ContourSegment* s = RowRecord(chosen.first()->row(), &outline);
  if (s == nullptr) return;
  // Shifting a copy leaves the stored record with its local indexes, which the row updates still
  // need.
  ContourSegment copy = *s;
  if (outline == &m_mirrored) {
    copy.start += m_upper.GetVertexCount();
    copy.end += m_upper.GetVertexCount();
  }
  m_view->SelectSegment(copy);
}
