/*
 * Turns a pair of section points into dimension records: pixel positions decide where the lines
 * go, section coordinates supply the printed values. The two entry functions choose which
 * dimensions a pair gets, AddLegs places the right-angled ones, and MakeDimension lays out each
 * record through repeated OffsetSegment calls.
 */
#include "measure/dimension.h"

#include <cmath>

namespace {

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, so shifts to opposite sides stay equal.
int RoundAway(double v) { return static_cast<int>(v >= 0.0 ? v + 0.5 : v - 0.5); }

// The two legs through the corner, the axial one first.
void AddLegs(std::vector<DimensionRecord>& out, QPoint a, QPoint b, double dx, double dy) {
  // Callers have already handled equal pixel rows, which would divide by zero here. The corner
  // takes the larger y, the lower one on screen; a positive ratio puts it at the left, otherwise
  // at the right.
  const double s = static_cast<double>(a.x() - b.x()) / static_cast<double>(a.y() - b.y());
  if (s > 0.0) {
    const QPoint c(std::min(a.x(), b.x()), std::max(a.y(), b.y()));
    if (a.x() < b.x()) {
      out.push_back(MakeDimension(c, b, 0, dx));
      out.push_back(MakeDimension(c, a, 1, dy));
    } else {
      out.push_back(MakeDimension(c, a, 0, dx));
      out.push_back(MakeDimension(c, b, 1, dy));
    }
  } else {
    const QPoint c(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    if (a.x() > b.x()) {
      out.push_back(MakeDimension(c, b, 0, dx));
      out.push_back(MakeDimension(c, a, 0, dy));
    } else {
      out.push_back(MakeDimension(c, a, 0, dx));
      out.push_back(MakeDimension(c, b, 0, dy));
    }
  }
}

}  // namespace

void OffsetSegment(QPoint& p, QPoint& q, int d, int side) {
  const int sign = side == 0 ? 1 : -1;
  if (p.x() == q.x()) {
    p.rx() += sign * d;
    q.rx() += sign * d;
    return;
  }
  if (p.y() == q.y()) {
    p.ry() += sign * d;
    q.ry() += sign * d;
    return;
  }
  // (1, k) is perpendicular to p-q. From (0, 0) to (30, 40) with d 10, k is -0.75 and u 8, giving
  // y -6; side 0 needs y positive, so the shift becomes (-8, 6).
  const double k = -static_cast<double>(p.x() - q.x()) / static_cast<double>(p.y() - q.y());
  double u = d / std::sqrt(1.0 + k * k);
  if ((k * u > 0.0) != (side == 0)) u = -u;
  const QPoint shift(RoundAway(u), RoundAway(k * u));
  p += shift;
  q += shift;
}

DimensionRecord MakeDimension(QPoint p1, QPoint p2, int side, double value) {
  DimensionRecord r;
  r.p1 = p1;
  r.p2 = p2;
  r.side = side;
  r.text = QString::asprintf("%0.3lf", value);
  QPoint a = p1, b = p2;
  OffsetSegment(a, b, 5, side);
  r.ext1[0] = a;
  r.ext2[0] = b;
  // OffsetSegment moves its arguments in place, so each distance starts again from the measured
  // points.
  a = p1, b = p2;
  OffsetSegment(a, b, 20, side);
  r.ext1[1] = a;
  r.ext2[1] = b;
  r.d1 = p1;
  r.d2 = p2;
  OffsetSegment(r.d1, r.d2, 10, side);
  r.middle = QPoint((r.d1.x() + r.d2.x()) / 2, (r.d1.y() + r.d2.y()) / 2);
  const double length = std::hypot(p1.x() - p2.x(), p1.y() - p2.y());
  // The text's distance from the dimension line grows from 10 for a horizontal element to 20 for a
  // vertical one; (0, 0) to (30, 40) gives 18.
  const int n = length > 0.0 ? static_cast<int>(10.0 * (1.0 + std::abs(p1.y() - p2.y()) / length)) : 10;
  QPoint from = r.d1;
  r.anchor = r.middle;
  OffsetSegment(from, r.anchor, n, side);
  return r;
}

std::vector<DimensionRecord> MeasurementDimensions(QPoint pa, QPoint pb, const tagPoint2D& a, const tagPoint2D& b) {
  std::vector<DimensionRecord> out;
  const double dx = std::abs(a.x - b.x);
  const double dy = std::abs(a.y - b.y);
  const double distance = std::sqrt(dx * dx + dy * dy);
  if (pa == pb) return out;
  // Tested on pixels, so points drawn in one column get a single dimension even if their section x
  // differ slightly.
  if (pa.x() == pb.x() || pa.y() == pb.y()) {
    out.push_back(MakeDimension(pa, pb, 0, distance));
    return out;
  }
  out.push_back(MakeDimension(pa, pb, 1, distance));
  AddLegs(out, pa, pb, dx, dy);
  return out;
}

std::vector<DimensionRecord> ArcDimensions(QPoint pa, QPoint pb, const tagPoint2D& a, const tagPoint2D& b,
                                           const tagPoint2D& centre) {
  std::vector<DimensionRecord> out;
  const double dx = std::abs(a.x - b.x);
  const double dy = std::abs(a.y - b.y);
  const double chord = std::sqrt(dx * dx + dy * dy);
  if (pa == pb) return out;
  if (pa.x() == pb.x()) {
    // A centre at smaller x than a gives side 1, otherwise side 0.
    out.push_back(MakeDimension(pa, pb, centre.x < a.x ? 1 : 0, chord));
  } else if (pa.y() == pb.y()) {
    out.push_back(MakeDimension(pa, pb, centre.y < a.y ? 1 : 0, chord));
  } else {
    AddLegs(out, pa, pb, dx, dy);
  }
  return out;
}
