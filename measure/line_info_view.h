// CLineInfoView: the segment list under the section view. One row per line
// or arc of the section outline with its ends and centre relative to the
// measuring origin, line length, arc radius and swept angle. For a section
// drawn as two halves the upper half's rows come first, then the mirrored
// half's.
#pragma once

#include <QTableWidget>
#include <vector>

#include "platform/geom/geom.h"
#include "scene/contour.h"

class CMeasureView;
class CModelWorkPiece;

class CLineInfoView : public QTableWidget {
 public:
  explicit CLineInfoView(QWidget* parent = nullptr);

  // Rebuilds every row from the view's outlines (the view has taken the
  // part already).
  void SetPart(CModelWorkPiece* workpiece, CMeasureView* view);
  // The measuring origin in section coordinates; coordinates only change.
  void SetOrigin(double x, double y);
  // The record of the element whose edge lies nearest to point; a mirrored
  // record carries combined indices. Kind 0 when nothing is listed.
  ContourSegment FindSegmentAt(const tagPoint2D& point) const;
  // The view that double clicks select in (the frame's section view).
  void SetMeasureView(CMeasureView* view) { m_view = view; }
  // The selected row handed to the view as a line pick.
  void OnItemDblClk();

  int GetUpperSegmentCount() const { return static_cast<int>(m_upper_segments.size()); }
  int GetMirroredSegmentCount() const { return static_cast<int>(m_mirrored_segments.size()); }
  const std::vector<ContourSegment>& GetUpperSegments() const { return m_upper_segments; }
  const std::vector<ContourSegment>& GetMirroredSegments() const { return m_mirrored_segments; }

 private:
  void AddSegmentRow(const ContourSegment& s, const CPolygon2D& outline, bool mirrored, int index);
  void UpdateRowCoordinates(int row);
  QString Point(const tagPoint2D& p) const;
  // The record and outline of a row; null record for none.
  const ContourSegment* RowRecord(int row, const CPolygon2D** outline) const;

  CPolygon2D m_upper;
  CPolygon2D m_mirrored;
  std::vector<ContourSegment> m_upper_segments;
  std::vector<ContourSegment> m_mirrored_segments;
  double m_offset_x = 0.0;
  double m_offset_y = 0.0;
  int m_join_first = -1;
  int m_join_second = -1;
  CMeasureView* m_view = nullptr;
};
