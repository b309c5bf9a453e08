// Measures that compare two section outlines in tests.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/geom/geom.h"

// The greatest distance from a vertex of one outline to the other's edge.
inline double Apart(const CPolygon2D& a, const CPolygon2D& b) {
  auto one = [](const CPolygon2D& p, const CPolygon2D& q) {
    double worst = 0.0;
    const int m = q.GetVertexCount();
    for (int i = 0; i < p.GetVertexCount(); ++i) {
      double best = 1e300;
      for (int j = 0; j < m; ++j)
        best = std::min(best, DistanceToLineSection(p.GetVertex(i), q.GetVertex(j), q.GetVertex((j + 1) % m)));
      worst = std::max(worst, best);
    }
    return worst;
  };
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty() ? 0.0 : 1e300;
  return std::max(one(a, b), one(b, a));
}

// The area an outline encloses.
inline double Area(const CPolygon2D& p) {
  double a = 0.0;
  const int n = p.GetVertexCount();
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& s = p.GetVertex(i);
    const tagPoint2D& e = p.GetVertex((i + 1) % n);
    a += s.x * e.y - e.x * s.y;
  }
  return std::fabs(a / 2.0);
}
