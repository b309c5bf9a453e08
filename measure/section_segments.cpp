#include "measure/section_segments.h"

#include <cmath>

namespace {

constexpr double kOnAxis = 1e-7;
constexpr double kDegrees = 57.29577951471995;
// A vertex this close to another in x stands on the same radial face.
constexpr double kSameX = 1e-7;
// Edges shorter than this are merged before the section is shown.
constexpr double kShortEdge = 0.2;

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

// Puts the first axis edge (both ends on y = 0) from vertex n - 2 to vertex
// n - 1, so that the join and the segments count from the same vertex 0
// wherever the outline started. An outline without an axis edge stays.
void TurnAxisEdgeToEnd(CPolygon2D& outline) {
  const int n = outline.GetVertexCount();
  if (n < 3) return;
  for (int i = 0; i < n; ++i) {
    if (outline.GetVertex(i).y != 0.0 || outline.GetVertex((i + 1) % n).y != 0.0) continue;
    const int shift = (i + 2) % n;
    if (shift == 0) return;
    std::vector<tagPoint2D> pts(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) pts[static_cast<size_t>(k)] = outline.GetVertex((k + shift) % n);
    outline.Create(pts.data(), n);
    return;
  }
}

// The lower half of a joined outline listed with the mirror images of the
// upper half's records, so that both halves split alike. A result that does
// not cover the outline (an arc running across the axis at the join) keeps
// the plain records.
void MirrorJoinedSegments(const CPolygon2D& outline, int j1, int j2, std::vector<ContourSegment>& segs) {
  if (j1 < 0 || j2 < 0 || segs.empty()) return;
  const int n = outline.GetVertexCount();
  const std::vector<ContourSegment>& old = segs;
  std::vector<ContourSegment> out;
  out.reserve(static_cast<size_t>(n));
  size_t i = 0;
  while (i < old.size() && old[i].end <= j1) out.push_back(old[i++]);
  const size_t plain = out.size();
  if (i < old.size()) {
    const ContourSegment& s = old[i];
    const bool off_axis = Inside(s, n) && std::abs(outline.GetVertex(s.start).y) >= kOnAxis;
    if (s.start < j1 || off_axis) out.push_back(s);
  }
  if (out.empty()) return;
  const int e = out.back().end;
  if (e < 0 || e >= n) return;
  const int m = std::abs(outline.GetVertex(e).y) < kOnAxis ? 2 * e : 2 * e - 1;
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
  if (out.size() <= static_cast<size_t>(n) && CoversEveryEdgeOnce(out, n)) segs = std::move(out);
}

}  // namespace

void PrepareSectionOutlines(const CPolygon2D& section, SectionOutlines& out) {
  out.upper = section;
  out.upper.UniteShortBorder(kShortEdge);
  TurnAxisEdgeToEnd(out.upper);
  out.mirrored = out.upper;
  out.mirrored.SymmetryX(1);
  out.upper_box = out.upper.GetBox();
  out.mirrored_box = out.mirrored.GetBox();
  if (!JoinMirroredHalves(out.upper, out.mirrored, out.join_first, out.join_second)) {
    out.mirrored = out.upper;
    out.mirrored.SymmetryX(0);
  }
}

bool JoinMirroredHalves(CPolygon2D& upper, CPolygon2D& mirrored, int& first_out, int& second_out) {
  first_out = -1;
  second_out = -1;
  const int n = upper.GetVertexCount();
  if (n < 3 || mirrored.GetVertexCount() != n) return false;
  auto u = [&](int k) { return upper.GetVertex(((k % n) + n) % n); };
  auto m = [&](int k) { return mirrored.GetVertex(((k % n) + n) % n); };

  int i = -1;
  for (int k = 0; k < n && i < 0; ++k)
    if (u(k).y == 0.0 && u(k + 1).y == 0.0) i = k;
  if (i < 0) return false;
  // The same axis edge in the mirror image, run the other way.
  int j = -1;
  for (int k = 0; k < n && j < 0; ++k)
    if (m(k).y == 0.0 && m(k + 1).y == 0.0 && std::fabs(m(k).x - u(i + 1).x) < kSameX &&
        std::fabs(m(k + 1).x - u(i).x) < kSameX)
      j = k;
  if (j < 0) return false;

  std::vector<tagPoint2D> pts;
  pts.reserve(static_cast<size_t>(2 * n - 2));
  for (int k = 0; k < i; ++k) pts.push_back(u(k));
  int first;
  if (std::fabs(u(i).x - u(i - 1).x) >= kSameX) {
    first = i;
    for (int k = j + 1; k < n; ++k) pts.push_back(m(k));
  } else {
    // A radial face meets the axis: the upper and lower face become one edge.
    first = i - 1;
    for (int k = j + 2; k < n; ++k) pts.push_back(m(k));
  }
  for (int k = 0; k < j; ++k) pts.push_back(m(k));
  int second;
  if (std::fabs(m(j).x - m(j - 1).x) >= kSameX) {
    second = static_cast<int>(pts.size());
    for (int k = i + 1; k < n; ++k) pts.push_back(u(k));
  } else {
    second = static_cast<int>(pts.size()) - 1;
    for (int k = i + 2; k < n; ++k) pts.push_back(u(k));
  }
  const int count = static_cast<int>(pts.size());
  // A join whose indices fall outside the list cannot close: the halves
  // stay apart.
  if (count < 3 || count > 2 * n - 2 || first < 0 || first >= count || second < 0 || second >= count) return false;
  upper.Create(pts.data(), count);
  mirrored.FreeAllVertex();
  first_out = first;
  second_out = second;
  return true;
}

void ListSectionSegments(const SectionOutlines& s, std::vector<ContourSegment>& upper,
                         std::vector<ContourSegment>& mirrored) {
  upper.clear();
  mirrored.clear();
  const bool joined = !s.upper.IsEmpty() && s.mirrored.IsEmpty();
  const int n = s.upper.GetVertexCount();
  upper.resize(static_cast<size_t>(n));
  CPolygon2D outline = s.upper;
  const int count = n > 0 ? BuildContourSegments(&outline, upper.data(), n) : 0;
  upper.resize(static_cast<size_t>(count));
  if (joined) {
    MirrorJoinedSegments(s.upper, s.join_first, s.join_second, upper);
  } else {
    mirrored = upper;
    for (ContourSegment& m : mirrored)
      if (m.kind == SEG_ARC) m.centre.y = -m.centre.y;
  }
}

SegmentValues SegmentRowValues(const ContourSegment& s, const CPolygon2D& outline) {
  SegmentValues v;
  if ((s.kind != SEG_LINE && s.kind != SEG_ARC) || !Inside(s, outline.GetVertexCount())) return v;
  v.valid = true;
  v.kind = s.kind;
  v.start = outline.GetVertex(s.start);
  v.end = outline.GetVertex(s.end);
  if (s.kind == SEG_LINE) {
    v.length = std::hypot(v.start.x - v.end.x, v.start.y - v.end.y);
  } else {
    v.centre = s.centre;
    v.radius = std::hypot(v.start.x - s.centre.x, v.start.y - s.centre.y);
    v.angle = s.angle * kDegrees;
  }
  return v;
}

double SectionOriginOffsetX(const SectionOutlines& s) { return s.upper.IsEmpty() ? 0.0 : -s.upper.GetBox().x1; }
