// Splitting section outlines into lines and arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/contour.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

CPolygon2D Outline(const std::vector<tagPoint2D>& pts) {
  CPolygon2D p;
  p.Create(pts.data(), static_cast<int>(pts.size()));
  return p;
}

tagPoint2D OnCircle(tagPoint2D centre, double radius, double degrees) {
  const double a = degrees * kPi / 180.0;
  return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

std::vector<ContourSegment> Segments(const std::vector<tagPoint2D>& pts, int max = -1) {
  CPolygon2D outline = Outline(pts);
  std::vector<ContourSegment> out(pts.size() + 4, ContourSegment{0, -1, -1, {0, 0}, 0});
  const int room = max < 0 ? static_cast<int>(pts.size()) : max;
  const int n = BuildContourSegments(&outline, out.data(), room);
  EXPECT_LE(n, room);
  // Nothing past the room handed over is touched.
  for (size_t i = static_cast<size_t>(room); i < out.size(); ++i) EXPECT_EQ(out[i].kind, 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Every edge of an outline of n vertices lies in exactly one record, and the
// records follow each other from vertex 0.
void ExpectEveryEdgeOnce(const std::vector<ContourSegment>& segs, int n) {
  std::vector<int> seen(static_cast<size_t>(n), 0);
  int expect_start = 0;
  for (const ContourSegment& s : segs) {
    ASSERT_TRUE(s.kind == SEG_LINE || s.kind == SEG_ARC);
    ASSERT_GE(s.start, 0);
    ASSERT_LT(s.start, n);
    ASSERT_GE(s.end, 0);
    ASSERT_LT(s.end, n);
    EXPECT_EQ(s.start, expect_start);
    int e = s.start;
    do {
      ++seen[static_cast<size_t>(e)];
      e = (e + 1) % n;
    } while (e != s.end);
    expect_start = s.end;
  }
  for (int e = 0; e < n; ++e) EXPECT_EQ(seen[static_cast<size_t>(e)], 1) << "edge " << e;
}

void ExpectLine(const ContourSegment& s, int start, int end) {
  EXPECT_EQ(s.kind, SEG_LINE);
  EXPECT_EQ(s.start, start);
  EXPECT_EQ(s.end, end);
}

void ExpectArc(const ContourSegment& s, int start, int end, tagPoint2D centre, double degrees, double tol,
               double angle_tol_deg) {
  EXPECT_EQ(s.kind, SEG_ARC);
  EXPECT_EQ(s.start, start);
  EXPECT_EQ(s.end, end);
  EXPECT_NEAR(s.centre.x, centre.x, tol);
  EXPECT_NEAR(s.centre.y, centre.y, tol);
  EXPECT_NEAR(std::fabs(s.angle) * 180.0 / kPi, degrees, angle_tol_deg);
}

// The whole section of a stepped shaft as the measurement window joins it:
// radius 68 over (-300, -100), radius 30 to the free end at 0, and between
// them a fillet of radius 5 in 16 edges; then the mirrored half.
std::vector<tagPoint2D> JoinedSteppedShaft() {
  std::vector<tagPoint2D> upper = {{-300, 68}, {-100, 68}};
  for (int k = 0; k <= 16; ++k) upper.push_back(OnCircle({-95, 35}, 5, 180.0 + 90.0 * k / 16));
  upper.push_back({0, 30});
  std::vector<tagPoint2D> all = upper;
  for (size_t i = upper.size(); i-- > 0;) all.push_back({upper[i].x, -upper[i].y});
  return all;
}

}  // namespace

TEST(Contour, SquareQuarterCircleAndTwoShortEdges) {
  // A square: four lines.
  {
    const auto segs = Segments({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_EQ(segs.size(), 4u);
    for (int i = 0; i < 4; ++i) ExpectLine(segs[static_cast<size_t>(i)], i, (i + 1) % 4);
  }
  // A quarter circle in ten edges of 0.5, closed by two radii.
  {
    const double r = 3.18637;
    std::vector<tagPoint2D> pts = {{0, 0}};
    for (int k = 0; k <= 10; ++k) pts.push_back(OnCircle({0, 0}, r, 9.0 * k));
    EXPECT_NEAR(_DistOf(pts[1], pts[2]), 0.5, 1e-5);
    const auto segs = Segments(pts);
    ASSERT_EQ(segs.size(), 3u);
    ExpectLine(segs[0], 0, 1);
    ExpectArc(segs[1], 1, 11, {0, 0}, 90.0, 1e-6, 1e-9);
    // Counter-clockwise about its centre: the library's positive sense.
    EXPECT_GT(segs[1].angle, 0.0);
    ExpectLine(segs[2], 11, 0);
  }
  // Two short edges on a circle between long edges: lines.
  {
    const std::vector<tagPoint2D> pts = {
        {0, 0}, {10, 0}, OnCircle({10, 10}, 10, 270 + 2.865), OnCircle({10, 10}, 10, 270 + 5.73), {10, 20}};
    EXPECT_LT(_DistOf(pts[1], pts[2]), 1.0);
    EXPECT_LT(_DistOf(pts[2], pts[3]), 1.0);
    const auto segs = Segments(pts);
    ASSERT_EQ(segs.size(), 5u);
    for (int i = 0; i < 5; ++i) ExpectLine(segs[static_cast<size_t>(i)], i, (i + 1) % 5);
  }
}

TEST(Contour, MergeAbsorbsArcsOfOneCircleOnly) {
  // Vertices 0-9 on a circle of radius 10 about (0, 0), 10-20 on a second
  // circle whose centre lies 1.0 away.
  auto points = [](double r2) {
    std::vector<tagPoint2D> pts;
    for (int k = 0; k < 10; ++k) pts.push_back(OnCircle({0, 0}, 10, 90.0 + 4.0 * k));
    for (int k = 0; k <= 10; ++k) pts.push_back(OnCircle({1, 0}, r2, 130.0 + 4.0 * k));
    return pts;
  };
  {
    const auto pts = points(11);
    ContourSegment prev{SEG_ARC, 0, 10, {0, 0}, 0};
    ContourSegment cur{SEG_ARC, 10, 20, {1, 0}, 0};
    ASSERT_EQ(MergeContourArcs(&prev, &cur, pts.data(), static_cast<int>(pts.size())), 1);
    EXPECT_EQ(prev.start, 0);
    EXPECT_EQ(prev.end, 20);
    // Refitted: the circle now runs through the start, middle and end vertex.
    const double r = _DistOf(prev.centre, pts[0]);
    EXPECT_NEAR(_DistOf(prev.centre, pts[10]), r, 1e-9);
    EXPECT_NEAR(_DistOf(prev.centre, pts[20]), r, 1e-9);
    EXPECT_GT(_DistOf(prev.centre, {0, 0}), 1e-3);
  }
  {
    const auto pts = points(12.5);
    ContourSegment prev{SEG_ARC, 0, 10, {0, 0}, 0};
    ContourSegment cur{SEG_ARC, 10, 20, {1, 0}, 0};
    EXPECT_EQ(MergeContourArcs(&prev, &cur, pts.data(), static_cast<int>(pts.size())), 0);
    EXPECT_EQ(prev.end, 10);
    EXPECT_EQ(prev.centre.x, 0.0);
  }
}

TEST(Contour, RoomForFewerRecordsCutsTheListOff) {
  const auto shaft = JoinedSteppedShaft();
  const auto all = Segments(shaft);
  ASSERT_EQ(all.size(), 10u);
  for (int max : {1, 2, 3, 9}) {
    const auto segs = Segments(shaft, max);
    ASSERT_EQ(segs.size(), static_cast<size_t>(max));
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].kind, all[i].kind);
      EXPECT_EQ(segs[i].start, all[i].start);
      EXPECT_EQ(segs[i].end, all[i].end);
    }
  }
}

// The walk goes on past the vertex after an arc's first two edges; an arc
// that opened at the last vertex would wrap through vertex 0 and list the
// outline a second time. It is not opened: the closing edge is a line.
TEST(Contour, AnOutlineWhoseLastVertexStartsAnArcListsEveryEdgeOnce) {
  const auto shaft = JoinedSteppedShaft();
  ASSERT_EQ(shaft.size(), 40u);
  std::vector<tagPoint2D> turned;
  for (size_t k = 0; k < shaft.size(); ++k) turned.push_back(shaft[(k + 2 + 1) % shaft.size()]);
  // Vertex 39 is the fillet's first vertex, (-100, 35).
  ASSERT_NEAR(turned[39].x, -100, 1e-9);
  ASSERT_NEAR(turned[39].y, 35, 1e-9);
  const auto segs = Segments(turned);
  ExpectEveryEdgeOnce(segs, 40);
  ASSERT_EQ(segs.size(), 11u);
  ExpectArc(segs[0], 0, 15, {-95, 35}, 90.0 - 90.0 / 16, 1e-6, 1e-6);
  ExpectLine(segs.back(), 39, 0);
  // Every edge once for every start vertex of the shaft as well.
  for (size_t s = 0; s < shaft.size(); ++s) {
    std::vector<tagPoint2D> rot;
    for (size_t k = 0; k < shaft.size(); ++k) rot.push_back(shaft[(k + s) % shaft.size()]);
    SCOPED_TRACE(s);
    ExpectEveryEdgeOnce(Segments(rot), 40);
  }
}

// Two arcs turning the same way that touch inside one edge: the main pass
// ends the first arc a vertex late, and the boundary moves back to the last
// vertex of the smaller circle.
TEST(Contour, AdjacentArcsShareTheVertexWhereTheSecondCircleFitsBetter) {
  std::vector<tagPoint2D> pts;
  for (int k = 0; k < 30; ++k) pts.push_back(OnCircle({0, 0}, 10, 181.5 + 3.0 * k));
  for (int m = 0; m < 60; ++m) pts.push_back(OnCircle({0, 10}, 20, 270.75 + 1.5 * m));
  pts.push_back({20, 30});
  pts.push_back({-10, 30});
  ASSERT_EQ(pts.size(), 92u);
  const auto segs = Segments(pts);
  ASSERT_EQ(segs.size(), 5u);
  ExpectEveryEdgeOnce(segs, 92);
  ExpectArc(segs[0], 0, 29, {0, 0}, 87.0, 1e-6, 1e-6);
  EXPECT_NEAR(_DistOf(segs[0].centre, pts[0]), 10.0, 1e-6);
  ExpectArc(segs[1], 29, 89, {0.00291, 9.99875}, 90.012, 1e-5, 0.001);
  EXPECT_NEAR(_DistOf(segs[1].centre, pts[29]), 19.99708, 1e-5);
  ExpectLine(segs[2], 89, 90);
  ExpectLine(segs[3], 90, 91);
  ExpectLine(segs[4], 91, 0);

  // Without the adjustment the main pass's boundary stands at vertex 30.
  ContourSegment a{SEG_ARC, 0, 30, {0, 0}, 0};
  ContourSegment b{SEG_ARC, 30, 89, {0, 10}, 0};
  FitContourArc(&a, pts.data(), 92);
  FitContourArc(&b, pts.data(), 92);
  AdjustArcBoundary(&a, &b, pts.data(), 92);
  EXPECT_EQ(a.end, 29);
  EXPECT_EQ(b.start, 29);
  // Arcs of fewer than five edges keep their boundary.
  ContourSegment c{SEG_ARC, 26, 30, {0, 0}, 0};
  ContourSegment d{SEG_ARC, 30, 89, {0, 10}, 0};
  AdjustArcBoundary(&c, &d, pts.data(), 92);
  EXPECT_EQ(c.end, 30);
  EXPECT_EQ(d.start, 30);
}

TEST(Contour, DegenerateOutlinesAndRecordsOutsideTheOutline) {
  CPolygon2D empty;
  ContourSegment out[4];
  EXPECT_EQ(BuildContourSegments(&empty, out, 4), 0);
  EXPECT_EQ(BuildContourSegments(nullptr, out, 4), 0);
  CPolygon2D square = Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(BuildContourSegments(&square, out, 0), 0);
  // One and two vertices.
  ExpectEveryEdgeOnce(Segments({{1, 1}}), 1);
  ExpectEveryEdgeOnce(Segments({{1, 1}, {1.5, 1}}), 2);
  // Short edges on a straight line have no circle: lines.
  std::vector<tagPoint2D> line;
  for (int k = 0; k < 10; ++k) line.push_back({0.5 * k, 0});
  line.push_back({2, 5});
  const auto segs = Segments(line);
  ExpectEveryEdgeOnce(segs, 11);
  for (const ContourSegment& s : segs) EXPECT_EQ(s.kind, SEG_LINE);
  // Indices outside the points are left alone.
  const tagPoint2D pts[3] = {{0, 0}, {1, 1}, {2, 0}};
  ContourSegment bad{SEG_ARC, 1, 7, {5, 5}, 0.25};
  FitContourArc(&bad, pts, 3);
  EXPECT_EQ(bad.centre.x, 5);
  EXPECT_EQ(bad.angle, 0.25);
  ContourSegment other{SEG_ARC, -1, 2, {0, 0}, 0};
  EXPECT_EQ(MergeContourArcs(&other, &bad, pts, 3), 0);
  AdjustArcBoundary(&bad, &other, pts, 3);
  EXPECT_EQ(bad.end, 7);
}
