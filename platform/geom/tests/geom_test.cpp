// The outline operations with values worked out by hand, and the rules the
// header states (orientation, start vertex, bounds).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/geom/geom.h"

namespace {

// Vertices go in as listed, with the sense and the start vertex of the list. The result of Create
// is not looked at here, so a test that relies on the outline has to check it itself.
CPolygon2D Poly(std::initializer_list<tagPoint2D> pts) {
  std::vector<tagPoint2D> v(pts);
  CPolygon2D p;
  p.Create(v.data(), static_cast<int>(v.size()));
  return p;
}

// Needs u0 < u1 and v0 < v1: swapping one pair turns the outline counter-clockwise. The list
// starts at the least u and greatest v, so an uncut rectangle already meets ExpectNormalised.
CPolygon2D Rect(double u0, double v0, double u1, double v1) {
  return Poly({{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}});  // clockwise
}

// Positive for counter-clockwise outlines.
double SignedArea(const CPolygon2D& p) {
  double a = 0.0;
  const int n = p.GetVertexCount();
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& s = p.GetVertex(i);
    const tagPoint2D& e = p.GetVertex((i + 1) % n);
    // Shoelace sum, with the last vertex joined back to the first. Rect(0, 0, 1, 1) gives -1 - 1 +
    // 0 + 0 = -2, halved to -1. An empty outline skips the loop, so the modulo by zero is never
    // reached, and yields 0.
    a += s.x * e.y - e.x * s.y;
  }
  return a / 2.0;
}

void ExpectBox(const CPolygon2D& p, double x0, double y0, double x1, double y1) {
  const tagBox2D& b = p.GetBox();
  EXPECT_NEAR(b.x0, x0, 1e-9);
  EXPECT_NEAR(b.y0, y0, 1e-9);
  EXPECT_NEAR(b.x1, x1, 1e-9);
  EXPECT_NEAR(b.y1, y1, 1e-9);
}

// Every computed result runs clockwise and starts at the least u, greatest v.
void ExpectNormalised(const CPolygon2D& p) {
  // Stops this helper before GetVertex(0) is read from an empty outline. A fatal assertion leaves
  // only the helper; the calling test runs on.
  ASSERT_GT(p.GetVertexCount(), 2);
  EXPECT_LT(SignedArea(p), 0.0);
  const tagPoint2D& s = p.GetVertex(0);
  for (int i = 1; i < p.GetVertexCount(); ++i) {
    const tagPoint2D& q = p.GetVertex(i);
    // Equal u is allowed only at the same or a lower v, which settles the start when a vertical
    // edge lies at the least u.
    EXPECT_TRUE(q.x > s.x || (q.x == s.x && q.y <= s.y)) << "vertex " << i;
  }
}

// Flips the sense and leaves the shape alone; the former last vertex becomes the start.
CPolygon2D Reversed(const CPolygon2D& p) {
  std::vector<tagPoint2D> v(p.GetVertices(), p.GetVertices() + p.GetVertexCount());
  std::vector<tagPoint2D> r(v.rbegin(), v.rend());
  CPolygon2D q;
  q.Create(r.data(), static_cast<int>(r.size()));
  return q;
}

}  // namespace

// The strip overhangs the square on three sides, so only its lower edge at v 8 cuts. 10 x 8 = 80
// remains, and four vertices means no spare point is left on the sides.
TEST(Geom, SubtractStripLeavesLowerPart) {
  CPolygon2D sq = Rect(0, 0, 10, 10);
  ASSERT_TRUE(sq.SubtractPolygon(Rect(-1, 8, 11, 12)));
  EXPECT_NEAR(std::fabs(SignedArea(sq)), 80.0, 1e-6);
  ExpectBox(sq, 0, 0, 10, 8);
  ExpectNormalised(sq);
  EXPECT_EQ(sq.GetVertexCount(), 4);
}

// A convex outline gains |du| times its height plus |dv| times its width: the unit square by (3,
// 4) covers 1 + 3 + 4 = 8. The L has area 36 and gains 0.1 x (2 + 8 + 8 + 2) = 2 along its upper
// and right-hand edges.
TEST(Geom, MoveTrackTable) {
  struct Case {
    const char* name;
    CPolygon2D poly;
    double du, dv;
    double area;
    tagBox2D box;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"unit square by (10, 0)", Rect(0, 0, 1, 1), 10, 0, 11.0, {0, 0, 11, 1}},
      {"unit square by (3, 4)", Rect(0, 0, 1, 1), 3, 4, 8.0, {0, 0, 4, 5}},
      {"10 x 10 by (0.01, 0)", Rect(0, 0, 10, 10), 0.01, 0, 100.1, {0, 0, 10.01, 10}},
      {"L by (0.1, 0.1)", Poly({{0, 10}, {2, 10}, {2, 2}, {10, 2}, {10, 0}, {0, 0}}), 0.1, 0.1, 38.0,
       {0, 0, 10.1, 10.1}},
      {"counter-clockwise square by (10, 0)", Reversed(Rect(0, 0, 1, 1)), 10, 0, 11.0, {0, 0, 11, 1}},
  };
  (void)nan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPolygon2D p = c.poly;
    ASSERT_TRUE(p.MoveTrack(c.du, c.dv));
    EXPECT_NEAR(std::fabs(SignedArea(p)), c.area, 1e-6);
    ExpectBox(p, c.box.x0, c.box.y0, c.box.x1, c.box.y1);
    // Holds for the counter-clockwise square too: a sweep that moves comes out clockwise whatever
    // sense went in.
    ExpectNormalised(p);
  }
}

TEST(Geom, MoveTrackOfLHasNoHole) {
  // The quads alone (a Minkowski sum with the move) would leave the L's
  // inside uncovered; start and end outlines fill it.
  CPolygon2D l = Poly({{0, 10}, {2, 10}, {2, 2}, {10, 2}, {10, 0}, {0, 0}});
  ASSERT_TRUE(l.MoveTrack(0.1, 0.1));
  EXPECT_NEAR(-SignedArea(l), 38.0, 1e-6);
  // The six corners become eight because the sweep adds a slanted edge at (0, 10) to (0.1, 10.1)
  // and another at (10, 0) to (10.1, 0.1).
  EXPECT_EQ(l.GetVertexCount(), 8);
}

// A move this small succeeds but does nothing. The outline is counter-clockwise on purpose: had it
// been recomputed, it would come back clockwise with another start vertex, and the exact
// comparisons would fail.
TEST(Geom, MoveTrackBelowOneUnitLeavesOutline) {
  CPolygon2D p = Reversed(Rect(0, 0, 10, 10));
  const CPolygon2D before = p;
  ASSERT_TRUE(p.MoveTrack(2e-7, 0));
  ASSERT_EQ(p.GetVertexCount(), before.GetVertexCount());
  for (int i = 0; i < p.GetVertexCount(); ++i) {
    EXPECT_EQ(p.GetVertex(i).x, before.GetVertex(i).x);
    EXPECT_EQ(p.GetVertex(i).y, before.GetVertex(i).y);
  }
  ASSERT_TRUE(p.MoveTrack(-2e-7, 0));
  EXPECT_EQ(p.GetVertexCount(), 4);
}

TEST(Geom, ArcRecordsCloseACircle) {
  // Each record holds the start of an arc that ends at the next record, the last one closing to
  // the first. The minor arc runs a quarter turn from (0, 8) to (8, 0), the major arc the other
  // three quarters, both about the origin.
  tagPolygonVertex2D rec[2] = {};
  rec[0].kind = VERTEX_MINOR_ARC;
  rec[0].x = 0;
  rec[0].y = 8;
  rec[0].radius = 8;
  rec[1].kind = VERTEX_MAJOR_ARC;
  rec[1].x = 8;
  rec[1].y = 0;
  rec[1].radius = 8;
  CPolygon2D c;
  ASSERT_TRUE(c.Create(rec, 2, 1, 50));
  const double area = -SignedArea(c);  // clockwise arcs
  // The vertices lie on the circle, so the chords cut some area off: about 0.26 % with 50 of them,
  // within the 0.5 % allowed.
  EXPECT_NEAR(area, 64 * M_PI, 64 * M_PI * 0.005);
  EXPECT_NEAR(c.GetBox().x0, -8, 0.1);
  EXPECT_NEAR(c.GetBox().y0, -8, 0.1);
  // Exact, because (8, 0) and (0, 8) are record points and stay vertices. The least u and v fall
  // between computed points and may miss -8 slightly, hence the 0.1 above.
  EXPECT_EQ(c.GetBox().x1, 8);
  EXPECT_EQ(c.GetBox().y1, 8);
  for (int i = 0; i < c.GetVertexCount(); ++i)
    EXPECT_NEAR(std::hypot(c.GetVertex(i).x, c.GetVertex(i).y), 8.0, 1e-9);
  // A quarter of 50 is 12.5 and three quarters are 37.5, so the total depends on how each arc is
  // rounded; both 50 and 51 are accepted.
  EXPECT_GE(c.GetVertexCount(), 50);
  EXPECT_LE(c.GetVertexCount(), 51);
}

TEST(Geom, ArcRecordCornerOfGroovingInsert) {
  // Square-nose grooving insert, width 3, corner radius 0.4: the corners
  // bulge outwards and the outline stays clockwise.
  tagPolygonVertex2D r[6] = {};
  // Columns are u, v and kind. The two records of kind 1 start the corner arcs, (3, 0.4) to (2.6,
  // 0) and (0.4, 0) to (0, 0.4); the radius set on the others belongs to straight edges.
  const double pts[6][3] = {{0, 20, 0}, {3, 20, 0}, {3, 0.4, 1}, {2.6, 0, 0}, {0.4, 0, 1}, {0, 0.4, 0}};
  for (int i = 0; i < 6; ++i) {
    r[i].x = pts[i][0];
    r[i].y = pts[i][1];
    r[i].kind = static_cast<unsigned char>(pts[i][2]);
    r[i].radius = 0.4;
  }
  CPolygon2D p;
  ASSERT_TRUE(p.Create(r, 6, 1, 50));
  EXPECT_LT(SignedArea(p), 0.0);
  ExpectBox(p, 0, 0, 3, 20);
  const double corners = 2.0 * (0.16 - M_PI * 0.04);  // each corner loses r^2 - pi r^2 / 4
  // Expects about 59.931. Corners bulging inwards would lose 0.126 each instead of 0.034, far
  // outside the tolerance, which only leaves room for the chords.
  EXPECT_NEAR(-SignedArea(p), 60.0 - corners, 0.002);
}

// The cut leaves u 0..30 and u 32..100. The piece at the least u stays although the other is
// larger (680 against 300), so the choice goes by position, not by area.
TEST(Geom, PartingCutKeepsThePieceInTheChuck) {
  CPolygon2D bar = Rect(0, 0, 100, 10);
  ASSERT_TRUE(bar.SubtractPolygon(Rect(30, -1, 32, 11)));
  ExpectBox(bar, 0, 0, 30, 10);
  EXPECT_NEAR(-SignedArea(bar), 300.0, 1e-6);
}

// Touching is no overlap, but a sliver 0.001 wide already is. An empty outline overlaps nothing,
// whichever side of the call it is on.
TEST(Geom, OverlapNeedsPositiveArea) {
  const CPolygon2D a = Rect(0, 0, 10, 10);
  EXPECT_FALSE(a.IsIntersect(Rect(10, 0, 20, 10)));       // shared edge
  EXPECT_FALSE(a.IsIntersect(Rect(10, 10, 20, 20)));      // shared corner
  EXPECT_TRUE(a.IsIntersect(Rect(9.999, 0, 20, 10)));     // 0.001 mm
  EXPECT_TRUE(a.IsIntersect(Rect(2, 2, 3, 3)));           // inside
  EXPECT_FALSE(a.IsIntersect(CPolygon2D()));              // empty
  EXPECT_FALSE(CPolygon2D().IsIntersect(a));
}

// The same square in both senses must give the same answers, and the vertices are compared
// exactly, so neither the order nor the start may depend on the input's sense.
TEST(Geom, BothSensesGiveEqualResults) {
  const CPolygon2D turret_ccw = Poly({{80, -80}, {80, 80}, {-80, 80}, {-80, -80}});
  const CPolygon2D turret_cw = Reversed(turret_ccw);
  ASSERT_GT(SignedArea(turret_ccw), 0.0);
  const CPolygon2D blank = Rect(-300, 0, 0, 68);
  const CPolygon2D near = Rect(-100, 50, 0, 70);
  EXPECT_EQ(turret_ccw.IsIntersect(Rect(70, 0, 90, 10)), turret_cw.IsIntersect(Rect(70, 0, 90, 10)));
  EXPECT_TRUE(turret_ccw.IsIntersect(Rect(70, 0, 90, 10)));
  EXPECT_TRUE(Rect(70, 0, 90, 10).IsIntersect(turret_ccw));

  CPolygon2D a = Rect(0, 0, 100, 100), b = a;
  ASSERT_TRUE(a.SubtractPolygon(turret_ccw));
  ASSERT_TRUE(b.SubtractPolygon(turret_cw));
  ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
  for (int i = 0; i < a.GetVertexCount(); ++i) {
    EXPECT_EQ(a.GetVertex(i).x, b.GetVertex(i).x);
    EXPECT_EQ(a.GetVertex(i).y, b.GetVertex(i).y);
  }
  // The turret covers 0..80 of the square in both directions, 6400 of its 10000.
  EXPECT_NEAR(-SignedArea(a), 10000 - 6400, 1e-6);

  CPolygon2D s1 = turret_ccw, s2 = turret_cw;
  ASSERT_TRUE(s1.MoveTrack(5, -3));
  ASSERT_TRUE(s2.MoveTrack(5, -3));
  ASSERT_EQ(s1.GetVertexCount(), s2.GetVertexCount());
  for (int i = 0; i < s1.GetVertexCount(); ++i) {
    EXPECT_EQ(s1.GetVertex(i).x, s2.GetVertex(i).x);
    EXPECT_EQ(s1.GetVertex(i).y, s2.GetVertex(i).y);
  }
  // 25600 for the square itself, 800 for the 5 along u and 480 for the 3 along v: 26880.
  EXPECT_NEAR(-SignedArea(s1), 160 * 160 + 5 * 160 + 3 * 160, 1e-6);
  (void)blank;
  (void)near;
}

TEST(Geom, BowTieActsAsItsTwoTriangles) {
  // Crossing at (5, 5): the triangles (0,0)-(0,10)-(5,5) and
  // (10,0)-(10,10)-(5,5), with notches at the top and the bottom.
  const CPolygon2D bow = Poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
  // This probe lies wholly in the bottom notch, which spans u 2..8 at v 2. It would hit if the
  // outline were taken as its convex hull or its box.
  EXPECT_FALSE(bow.IsIntersect(Rect(4.5, 0, 5.5, 2)));
  EXPECT_TRUE(bow.IsIntersect(Rect(4, 4, 6, 6)));
  EXPECT_TRUE(bow.IsIntersect(Rect(0, 4.5, 1, 5.5)));
  CPolygon2D sq = Rect(0, 0, 10, 8);
  ASSERT_TRUE(sq.SubtractPolygon(bow));
  // The bottom notch (area 25, from u 0) is kept, the top one (9, from u 2) not.
  ExpectBox(sq, 0, 0, 10, 5);
  // The two triangles run in opposite senses and their signed areas cancel to 0, so the area is
  // measured on what the cut leaves, not on the bow itself.
  EXPECT_NEAR(-SignedArea(sq), 25.0, 1e-6);
  CPolygon2D swept = bow;
  ASSERT_TRUE(swept.MoveTrack(0.001, 0));
  // Each triangle is 10 high and gains 0.001 x 10 = 0.01. The move also widens the crossing point
  // into a narrow neck, so both triangles come back as one outline; one alone would give about 25.
  EXPECT_NEAR(-SignedArea(swept), 50.0 + 0.02, 1e-4);
}

TEST(Geom, GroovedBlankStartsAtChuckTopCorner) {
  CPolygon2D blank = Poly({{-300, 68}, {0, 68}, {0, 0}, {-300, 0}});
  ASSERT_TRUE(blank.SubtractPolygon(Rect(-100, 60, -90, 80)));
  // Four corners of the blank plus four of the groove. The clip reaches up to v 80, so its top
  // corners do not appear in the result.
  ASSERT_EQ(blank.GetVertexCount(), 8);
  EXPECT_EQ(blank.GetVertex(0).x, -300);
  EXPECT_EQ(blank.GetVertex(0).y, 68);
  const tagPoint2D& last = blank.GetVertex(7);
  EXPECT_EQ(last.x, -300);
  // The first and last vertices share u -300; the greater v decides which one starts.
  EXPECT_EQ(last.y, 0);
  EXPECT_EQ(blank.GetVertex(1).x, -100);
  EXPECT_EQ(blank.GetVertex(1).y, 68);
  ExpectNormalised(blank);
}

TEST(Geom, OutOfBoundsCoordinatesAreRefused) {
  // Covers huge, non-finite and just too large values; the last is one unit beyond 1e6.
  const double bad[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1.000001e6};
  for (double v : bad) {
    SCOPED_TRACE(v);
    const CPolygon2D good = Rect(0, 0, 10, 10);
    const CPolygon2D broken = Poly({{0, 0}, {v, 5}, {10, 0}});
    EXPECT_EQ(good.IsIntersect(broken), 0);
    EXPECT_EQ(broken.IsIntersect(good), 0);
    CPolygon2D a = good;
    // A refused cut must leave the outline as it was, so a caller can go on using it after a 0.
    EXPECT_EQ(a.SubtractPolygon(broken), 0);
    EXPECT_EQ(a.GetVertexCount(), 4);
    EXPECT_EQ(a.GetVertex(0).x, 0);
    CPolygon2D b = broken;
    EXPECT_EQ(b.SubtractPolygon(good), 0);
    EXPECT_EQ(b.MoveTrack(1, 1), 0);
    // Create keeps the bad vertex, as the three vertices show; the refusal comes from the
    // operations, on either operand.
    EXPECT_EQ(b.GetVertexCount(), 3);
    CPolygon2D c = good;
    EXPECT_EQ(c.MoveTrack(v, 0), 0);
    EXPECT_EQ(c.GetVertexCount(), 4);
  }
  // Within bounds before the move, beyond after it.
  CPolygon2D edge = Rect(999990, 0, 1000000, 10);
  // The end place would span u 1000010 to 1000020, so the moved coordinates are checked as well as
  // the given ones.
  EXPECT_EQ(edge.MoveTrack(20, 0), 0);
}

TEST(Geom, UniteBorderAndShortBorders) {
  CPolygon2D sq = Poly({{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 10}, {10, 0}});
  // Drops (0, 5), which lies on a straight edge, and the repeated (10, 10), then moves the start
  // from (0, 0) to (0, 10).
  sq.UniteBorder();
  ASSERT_EQ(sq.GetVertexCount(), 4);
  EXPECT_EQ(sq.GetVertex(0).x, 0);
  EXPECT_EQ(sq.GetVertex(0).y, 10);

  // The 0.1 edge at the corner goes with its end that changes the area less.
  CPolygon2D corner = Poly({{0, 10}, {10, 10}, {10, 0}, {0.1, 0.01}, {0, 0}});
  // The edge from (0.1, 0.01) to (0, 0) is 0.1005 long. Dropping (0.1, 0.01) changes the area by
  // 0.05, dropping (0, 0) by 0.5, so the first goes and the full square of 100 is back.
  corner.UniteShortBorder(0.2);
  EXPECT_EQ(corner.GetVertexCount(), 4);
  EXPECT_NEAR(std::fabs(SignedArea(corner)), 100.0, 1e-12);
  EXPECT_EQ(corner.GetVertex(0).x, 0);
  EXPECT_EQ(corner.GetVertex(0).y, 10);
  CPolygon2D kept = Poly({{0, 10}, {10, 10}, {10, 0}, {0.1, 0.01}, {0, 0}});
  kept.UniteShortBorder(0.1);  // 0.1005 is not shorter
  EXPECT_EQ(kept.GetVertexCount(), 5);
}

TEST(Geom, SymmetryXFlag) {
  const CPolygon2D blank = Poly({{-300, 68}, {0, 68}, {0, 0}, {-300, 0}});
  CPolygon2D m1 = blank, m0 = blank;
  // Mirroring alone flips the sense. Flag 1 also reverses the order, so the former last vertex
  // (-300, 0) comes first and the outline stays clockwise; flag 0 keeps the order and ends up
  // counter-clockwise.
  m1.SymmetryX(1);
  m0.SymmetryX(0);
  EXPECT_LT(SignedArea(m1), 0.0);  // still clockwise
  EXPECT_GT(SignedArea(m0), 0.0);
  EXPECT_EQ(m0.GetVertex(0).y, -68);
  EXPECT_EQ(m0.GetVertex(0).x, -300);
  EXPECT_EQ(m1.GetVertex(0).x, -300);
  EXPECT_EQ(m1.GetVertex(0).y, 0);
  EXPECT_EQ(m1.GetVertex(3).y, -68);
  ExpectBox(m1, -300, -68, 0, 0);
}

TEST(Geom, EmptyOutlineBoxMovesAsAPoint) {
  CPolygon2D p = Rect(1, 2, 3, 4);
  p.FreeAllVertex();
  ExpectBox(p, 0, 0, 0, 0);
  // With no vertices left the box still follows the move, so a box away from the origin does not
  // prove that there is an outline; IsEmpty does.
  p.Move(-35, 4);
  ExpectBox(p, -35, 4, -35, 4);
  EXPECT_TRUE(p.IsEmpty());
}

TEST(Geom, FreeFunctions) {
  tagPoint2D c{};
  // Chords of the circle about (3, -2), radius 5.
  const tagPoint2D p{8, -2}, q{3, 3}, r{-2, -2};
  // The chords p-q and q-r share q; their perpendicular bisectors meet at the centre. Parallel
  // chords, as in the two refused calls below, have bisectors with no single meeting point.
  ASSERT_TRUE(GetChordCommonCenter(p, q, q, r, &c));
  EXPECT_NEAR(c.x, 3, 1e-9);
  EXPECT_NEAR(c.y, -2, 1e-9);
  EXPECT_FALSE(GetChordCommonCenter({0, 0}, {1, 0}, {0, 1}, {1, 1}, &c));
  EXPECT_FALSE(GetChordCommonCenter({0, 0}, {1, 1}, {2, 2}, {3, 3}, &c));

  for (double sign : {1.0, -1.0}) {
    // Radians, positive turning counter-clockwise: (1, 0) goes to (0, 1). The constant is rounded,
    // but its error is far below the 1e-9 allowed.
    const tagPoint2D t = RotatePt({1, 0}, {0, 0}, sign * 1.57079632675);
    EXPECT_NEAR(t.x, 0, 1e-9);
    EXPECT_NEAR(t.y, sign, 1e-9);
    CPolygon2D poly = Poly({{1, 0}, {2, 0}, {2, 1}});
    poly.Rotate({0, 0}, sign * 1.57079632675);
    EXPECT_NEAR(poly.GetVertex(0).x, 0, 1e-9);
    EXPECT_NEAR(poly.GetVertex(0).y, sign, 1e-9);
  }

  tagPoint2D x{};
  // The first two points give an endless line, the last two a bounded segment, so swapping the
  // pairs can change the answer.
  EXPECT_TRUE(GetPtInterOfLineSection({0, 0}, {1, 0}, {5, -1}, {5, 1}, &x));  // line beyond b
  EXPECT_NEAR(x.x, 5, 1e-12);
  EXPECT_NEAR(x.y, 0, 1e-12);
  EXPECT_TRUE(GetPtInterOfLineSection({0, 0}, {1, 0}, {5, 0}, {5, 1}, &x));  // end point counts
  EXPECT_FALSE(GetPtInterOfLineSection({0, 0}, {1, 0}, {5, 1}, {5, 2}, &x));  // only the segment's extension
  EXPECT_FALSE(GetPtInterOfLineSection({0, 0}, {1, 0}, {0, 1}, {4, 1}, &x));  // parallel
  EXPECT_FALSE(GetPtInterOfLineSection({0, 0}, {1, 0}, {2, 0}, {4, 0}, &x));  // collinear

  // 1 is left of the direction from the first point to the second, -1 right, and 0 on the line,
  // even beyond the second point.
  EXPECT_EQ(GetPointDirection({0, 0}, {1, 0}, {1, 1}), 1);
  EXPECT_EQ(GetPointDirection({0, 0}, {1, 0}, {1, -1}), -1);
  EXPECT_EQ(GetPointDirection({0, 0}, {1, 0}, {2, 0}), 0);
  EXPECT_NEAR(GetArcAngle({1, 0}, {0, 1}, {0, 0}, 1), M_PI / 2, 1e-12);
  // The last argument picks the way round and the sign of the angle: clockwise from (1, 0) to (0,
  // 1) is the long way, three quarter turns.
  EXPECT_NEAR(GetArcAngle({1, 0}, {0, 1}, {0, 0}, -1), -3 * M_PI / 2, 1e-12);
  EXPECT_NEAR(GetArcAngle({1, 0}, {0, -1}, {0, 0}, -1), -M_PI / 2, 1e-12);

  EXPECT_NEAR(_DistOf({0, 0}, {3, 4}), 5, 1e-12);
  EXPECT_NEAR(DistanceToLineSection({5, 3}, {0, 0}, {10, 0}), 3, 1e-12);
  // The foot of the perpendicular falls past the end at (10, 0), so the distance is to that end, 5
  // by the 3-4-5 triangle, not the 4 to the endless line.
  EXPECT_NEAR(DistanceToLineSection({13, 4}, {0, 0}, {10, 0}), 5, 1e-12);
}

TEST(Geom, ValueTypes) {
  const CVector3D x(1, 0, 0), y(0, 1, 0);
  // The product of two vectors is the cross product, so the order matters: y * x would point along
  // -z.
  const CVector3D z = x * y;
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 1);
  EXPECT_NEAR(CVector3D(3, 4, 12).GetLength(), 13, 1e-12);
  const CVector3D d = CPoint3D(4, 5, 6) - CPoint3D(1, 1, 1);
  EXPECT_EQ(d.x, 3);
  EXPECT_EQ(d.y, 4);
  EXPECT_EQ(d.z, 5);
  EXPECT_TRUE(CPoint3D(1, 2, 3) == CPoint3D(1, 2, 3));
  EXPECT_FALSE(CPoint3D(1, 2, 3) == CPoint3D(1, 2, 4));
  CBox3D b(0, 0, 0, 1, 1, 1);
  // Grows the box to hold both, side by side: u falls to -1 and v rises to 2, while z stays at 1
  // because 0.7 lies inside.
  b += CBox3D(-1, 0.5, 0.5, 0.5, 2, 0.7);
  EXPECT_EQ(b.x0, -1);
  EXPECT_EQ(b.y1, 2);
  EXPECT_EQ(b.z1, 1);
  CPolygon2D p = Rect(0, 0, 1, 1);
  CPolygon2D copy = p;
  p.Move(5, 5);
  EXPECT_EQ(copy.GetVertex(0).x, 0);  // deep copy
  ExpectBox(copy, 0, 0, 1, 1);
}
