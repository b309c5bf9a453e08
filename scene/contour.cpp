#include "scene/contour.h"

#include <algorithm>
#include <cmath>

namespace {

// An edge shorter than this may be a chord of a turned arc.
constexpr double kArcEdgeMax = 1.0;
// A vertex this close to the open arc's circle continues it.
constexpr double kArcRadiusTol = 0.01;
// Two arcs whose radii and centres differ by less than this share of the
// smaller radius are one circle.
constexpr double kMergeShare = 0.2;
// Arcs shorter than this many edges keep their common vertex.
constexpr int kAdjustMinEdges = 5;

bool InRange(int i, int n) { return i >= 0 && i < n; }

// The circle through a, b and c; false when there is none.
bool CircleThrough(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c, tagPoint2D* centre) {
  return GetChordCommonCenter(a, b, b, c, centre) != 0;
}

// Relative distance of q from the circle.
double FitError(const tagPoint2D& q, const tagPoint2D& centre, double radius) {
  return std::fabs(_DistOf(q, centre) / radius - 1.0);
}

int EdgeCount(const ContourSegment& s, int n) { return ((s.end - s.start) % n + n) % n; }

}  // namespace

void FitContourArc(ContourSegment* s, const tagPoint2D* pts, int n) {
  if (s == nullptr || pts == nullptr || n <= 0 || !InRange(s->start, n) || !InRange(s->end, n)) return;
  const int start = s->start;
  const int end = s->end;
  const int mid = start < end ? (start + end) / 2 : ((start + end + n) / 2) % n;
  tagPoint2D centre;
  // Three points on one line have no circle: the centre found so far stays.
  if (CircleThrough(pts[start], pts[mid], pts[end], &centre)) s->centre = centre;
  const int direction = GetPointDirection(pts[start], pts[mid], pts[end]);
  s->angle = GetArcAngle(pts[start], pts[end], s->centre, direction);
}

int MergeContourArcs(ContourSegment* previous, ContourSegment* current, const tagPoint2D* pts, int n) {
  if (previous == nullptr || current == nullptr || pts == nullptr || !InRange(previous->start, n) ||
      !InRange(current->start, n))
    return 0;
  const double r1 = _DistOf(pts[previous->start], previous->centre);
  const double r2 = _DistOf(pts[current->start], current->centre);
  const double rmin = std::min(r1, r2);
  if (!(rmin > 0.0)) return 0;
  if (std::fabs(r1 - r2) / rmin < kMergeShare && _DistOf(previous->centre, current->centre) < kMergeShare * rmin) {
    previous->end = current->end;
    FitContourArc(previous, pts, n);
    return 1;
  }
  return 0;
}

void AdjustArcBoundary(ContourSegment* a, ContourSegment* b, const tagPoint2D* pts, int n) {
  if (a == nullptr || b == nullptr || pts == nullptr || n <= 0) return;
  if (!InRange(a->start, n) || !InRange(a->end, n) || !InRange(b->start, n) || !InRange(b->end, n)) return;
  if (EdgeCount(*a, n) < kAdjustMinEdges || EdgeCount(*b, n) < kAdjustMinEdges) return;
  // Reference circles without the vertices next to the common one.
  const int i0 = (a->end - 2 + n) % n;
  const int s1 = (b->start + 3) % n;
  tagPoint2D ca, cb;
  if (!CircleThrough(pts[a->start], pts[(a->start + i0) / 2], pts[i0], &ca)) return;
  if (!CircleThrough(pts[s1], pts[(b->end + s1) / 2], pts[b->end], &cb)) return;
  const double ra = _DistOf(pts[a->start], ca);
  const double rb = _DistOf(pts[b->end], cb);
  if (!(ra > 0.0) || !(rb > 0.0)) return;
  for (int idx = i0; idx != s1; idx = (idx + 1) % n) {
    const tagPoint2D& q = pts[idx];
    if (FitError(q, cb, rb) <= FitError(q, ca, ra)) {
      const tagPoint2D& before = pts[(idx - 1 + n) % n];
      const tagPoint2D mid{(before.x + q.x) / 2.0, (before.y + q.y) / 2.0};
      if (FitError(mid, ca, ra) < FitError(mid, cb, rb)) a->end = b->start = idx;
      break;
    }
    a->end = b->start = idx;
  }
  FitContourArc(a, pts, n);
  FitContourArc(b, pts, n);
}

int BuildContourSegments(CPolygon2D* outline, ContourSegment* out, int maxSegments) {
  if (outline == nullptr || out == nullptr || maxSegments <= 0) return 0;
  const int n = outline->GetVertexCount();
  if (n <= 0) return 0;
  const tagPoint2D* p = outline->GetVertices();
  auto next = [n](int i) { return i + 1 < n ? i + 1 : 0; };
  int count = 0;
  auto emit_line = [&](int from) { out[count++] = ContourSegment{SEG_LINE, from, next(from), {0.0, 0.0}, 0.0}; };

  // The open arc: start vertex, centre and radius.
  bool open = false;
  int a = 0;
  tagPoint2D c{0.0, 0.0};
  double r = 0.0;
  // An arc opens on edges i and i + 1 when both are short and their three
  // vertices have a circle. None opens at the last vertex: its edges would
  // run past vertex 0 into the part already listed; the closing edge is
  // left to the tail.
  auto try_open = [&](int i, int j, int k) {
    tagPoint2D centre;
    if (i == n - 1 || !(_DistOf(p[i], p[j]) < kArcEdgeMax) || !(_DistOf(p[j], p[k]) < kArcEdgeMax) ||
        !CircleThrough(p[i], p[j], p[k], &centre))
      return false;
    open = true;
    a = i;
    c = centre;
    r = _DistOf(centre, p[i]);
    return true;
  };

  int i = 0;
  while (i < n && count < maxSegments) {
    const int j = next(i);
    const int k = next(j);
    const double d = _DistOf(p[i], p[j]);
    if (!open) {
      if (try_open(i, j, k)) {
        i = j + 1;
      } else {
        emit_line(i);
        ++i;
      }
      continue;
    }
    if (d < kArcEdgeMax && std::fabs(_DistOf(c, p[j]) - r) < kArcRadiusTol) {
      ++i;
      continue;
    }
    // The open arc ends at vertex i.
    if (i - a == 2) {
      // Two edges are not an arc.
      emit_line(a);
      if (count >= maxSegments) break;
      if (try_open(i - 1, i, j)) {
        ++i;
      } else {
        emit_line(i - 1);
        open = false;
      }
      continue;
    }
    ContourSegment arc{SEG_ARC, a, i, c, 0.0};
    FitContourArc(&arc, p, n);
    if (!(count > 0 && out[count - 1].kind == SEG_ARC && MergeContourArcs(&out[count - 1], &arc, p, n)))
      out[count++] = arc;
    if (count >= maxSegments) break;
    open = false;
    if (try_open(i, j, k)) {
      i = j + 1;
    } else {
      emit_line(i);
      ++i;
    }
  }

  // The tail: the edges from the last end up to the closing edge, also those
  // of an arc still open.
  if (count < maxSegments) {
    int v = count > 0 ? out[count - 1].end : 0;
    if (count == 0 || v != 0) {
      while (count < maxSegments) {
        emit_line(v);
        v = next(v);
        if (v == 0) break;
      }
    }
  }

  for (int s = 0; s + 1 < count; ++s)
    if (out[s].kind == SEG_ARC && out[s + 1].kind == SEG_ARC) AdjustArcBoundary(&out[s], &out[s + 1], p, n);
  return count;
}
