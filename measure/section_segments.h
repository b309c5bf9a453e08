// The measurement window's section and segment list without widgets: the
// section view's outlines (short edges merged, upper and mirrored halves
// joined where they meet on the axis) and the list's records and values, so
// that the headless runner lists a part exactly as the window does.
#pragma once

#include <vector>

#include "platform/geom/geom.h"
#include "scene/contour.h"

struct SectionOutlines {
  CPolygon2D upper;     // the joined outline, or the upper half
  CPolygon2D mirrored;  // empty when joined, else the mirrored half
  int join_first = -1;
  int join_second = -1;
  // Boxes of the upper and mirrored halves before the join.
  tagBox2D upper_box{};
  tagBox2D mirrored_box{};
};

// The section view's outlines of a workpiece's section.
void PrepareSectionOutlines(const CPolygon2D& section, SectionOutlines& out);

// Joins the upper half and its mirror image at their common axis edge into
// upper and empties mirrored; false (both kept) when they do not meet.
bool JoinMirroredHalves(CPolygon2D& upper, CPolygon2D& mirrored, int& first, int& second);

// The list's records: the joined outline's (its lower half split as the
// mirror of the upper one) or the upper half's and the mirrored half's.
void ListSectionSegments(const SectionOutlines& s, std::vector<ContourSegment>& upper,
                         std::vector<ContourSegment>& mirrored);

// One row's values in section coordinates (no origin applied); valid is
// false for a record of another kind or with ends outside the outline.
struct SegmentValues {
  bool valid = false;
  int kind = 0;
  tagPoint2D start{};
  tagPoint2D end{};
  tagPoint2D centre{};
  double length = 0.0;  // lines
  double radius = 0.0;  // arcs
  double angle = 0.0;   // arcs, degrees, signed
};
SegmentValues SegmentRowValues(const ContourSegment& s, const CPolygon2D& outline);

// The list's first origin offset in x: the part's right end.
double SectionOriginOffsetX(const SectionOutlines& s);
