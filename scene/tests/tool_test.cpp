// The tool catalogue, the tool record and the tool outlines, without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene/cut_tool.h"
#include "scene/tool_catalogue.h"

namespace {

// The worked values are given to six decimals; a move adds up to two such
// roundings.
constexpr double kTol = 1e-6;
constexpr double kMatchTol = 2.5e-6;

// Returns a copy, so the points stay comparable after the polygon is rebuilt or assigned to.
std::vector<tagPoint2D> Points(const CPolygon2D& p) {
  return std::vector<tagPoint2D>(p.GetVertices(), p.GetVertices() + p.GetVertexCount());
}

void ExpectPoint(const tagPoint2D& got, tagPoint2D want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kTol) << what;
  EXPECT_NEAR(got.y, want.y, kTol) << what;
}

// The outline is exactly these straight vertices, moved by (dx, dy).
void ExpectOutline(const CPolygon2D& poly, const std::vector<tagPoint2D>& want, double dx, double dy,
                   const std::string& what) {
  // A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
  // indexing past a shorter outline.
  ASSERT_EQ(poly.GetVertexCount(), static_cast<int>(want.size())) << what;
  for (size_t i = 0; i < want.size(); ++i)
    ExpectPoint(poly.GetVertex(static_cast<int>(i)), {want[i].x + dx, want[i].y + dy},
                what + " vertex " + std::to_string(i));
}

// The outline passes through these vertices in this order (arcs add chord
// points between them), the first being its first vertex.
void ExpectThrough(const CPolygon2D& poly, const std::vector<tagPoint2D>& want, double dx, double dy,
                   const std::string& what) {
  ASSERT_FALSE(poly.IsEmpty()) << what;
  // The position only moves forward through the outline, which is what enforces the order of the
  // wanted vertices.
  int at = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    const tagPoint2D w{want[k].x + dx, want[k].y + dy};
    while (at < poly.GetVertexCount() && _DistOf(poly.GetVertex(at), w) > kMatchTol) {
      // For k = 0 no vertex may be skipped, so the first wanted point has to match vertex 0
      // itself.
      ASSERT_NE(k, 0u) << what << ": does not start at the first vertex";
      ++at;
    }
    ASSERT_LT(at, poly.GetVertexCount()) << what << ": vertex " << k << " missing or out of order";
    // Stepping past the match means that a point wanted twice in a row needs two coincident
    // vertices in the outline.
    ++at;
  }
}

// Positive for counter-clockwise outlines.
double SignedArea(const CPolygon2D& poly) {
  // Shoelace sum, with the modulo closing the last edge: the unit square (0, 0), (1, 0), (1, 1),
  // (0, 1) adds up to 2 and gives 1. An empty outline gives 0.
  double a = 0.0;
  const int n = poly.GetVertexCount();
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& s = poly.GetVertex(i);
    const tagPoint2D& t = poly.GetVertex((i + 1) % n);
    a += s.x * t.y - t.x * s.y;
  }
  return a * 0.5;
}

double NearestTo(const CPolygon2D& poly, tagPoint2D p) {
  // The start value is also the result for an empty outline, so a check for a small distance fails
  // there instead of passing.
  double best = 1e300;
  const int n = poly.GetVertexCount();
  for (int i = 0; i < n; ++i)
    best = std::min(best, DistanceToLineSection(p, poly.GetVertex(i), poly.GetVertex((i + 1) % n)));
  return best;
}

CCutTool MakeTool(uint8_t insertKind, int insertIndex, uint8_t holderKind, int holderIndex, double length = 100.0,
                  double radius = 0.4) {
  CCutTool t;
  t.SetInsert(insertKind, insertIndex);
  t.SetHolder(holderKind, holderIndex);
  t.SetToolLength(length);
  t.SetNoseRadius(radius);
  // The build comes last because the outlines are made from the settings above it.
  t.BuildOutline();
  return t;
}

class Tools : public ::testing::Test {
 protected:
  // This runs before each test in the same process, so it relies on repeated builds adding
  // nothing, which the catalogue test checks.
  void SetUp() override { BuildToolCatalogue(); }
};

// CCMT120308 (80 degrees, edge 12) on a holder of approach angle 95.
constexpr tagPoint2D kE1{1.045869, 11.954336};
// The edge of 12 at 5 degrees: 12 * cos 5 = 11.954336 and 12 * sin 5 = 1.045869. kE1 is the other
// edge, at 5 + 80 = 85 degrees, hence the swapped coordinates.
constexpr tagPoint2D kE2{11.954336, 1.045869};
// The far corner of the rhombus is the sum of the two edge ends: 1.045869 + 11.954336 = 13.000205.
constexpr tagPoint2D kD{13.000205, 13.000205};
// Where the 0.4 nose arc meets the edges: the tangent length is 0.4 / tan 40 = 0.476701, laid off
// along the 85 degree edge here and along the 5 degree edge for kN2.
constexpr tagPoint2D kN1{0.041547, 0.474887};
constexpr tagPoint2D kN2{0.474887, 0.041547};

}  // namespace

TEST_F(Tools, CatalogueListsAndLookups) {
  const int inserts[kToolKinds] = {7, 6, 0, 4, 0, 9, 8, 6, 2};
  for (int k = 0; k < kToolKinds; ++k) EXPECT_EQ(g_tool_inserts[k].size(), static_cast<size_t>(inserts[k])) << k;
  for (int h = 0; h < kToolKinds; ++h) {
    // Holder lists lie in one flat array at insert kind * kToolKinds + holder kind. Kinds 2 and 4
    // have no inserts, and kind 5, the drill, goes without a holder.
    EXPECT_TRUE(g_tool_holders[2 * kToolKinds + h].empty());
    EXPECT_TRUE(g_tool_holders[4 * kToolKinds + h].empty());
    EXPECT_TRUE(g_tool_holders[5 * kToolKinds + h].empty());
  }

  const CInsertSpec* demo = FindInsertSpec(0, 0);
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->name, "CCMT120308");
  ASSERT_EQ(demo->param_count, 3);
  EXPECT_EQ(demo->params, (std::vector<double>{80, 12, 0.8}));
  EXPECT_EQ(FindInsertSpec(0, 6)->name, "VBMT110102");
  EXPECT_EQ(FindInsertSpec(0, 7), nullptr);
  EXPECT_EQ(FindInsertSpec(8, 0)->name, "60度螺纹刀片");
  EXPECT_EQ(FindInsertSpec(5, 8)->params, (std::vector<double>{45, 16}));
  EXPECT_EQ(FindInsertSpec(9, 0), nullptr);
  EXPECT_EQ(FindInsertSpec(255, 0), nullptr);
  for (int k = 0; k < kToolKinds; ++k) {
    // An index of -1 is what a tool with nothing chosen carries, so the lookups have to turn
    // negative indices away as well as those past the end.
    EXPECT_EQ(FindInsertSpec(static_cast<uint8_t>(k), -1), nullptr);
    EXPECT_EQ(FindInsertSpec(static_cast<uint8_t>(k), -100), nullptr);
    EXPECT_EQ(FindHolderSpec(static_cast<uint8_t>(k), 0, -1), nullptr);
  }

  const CHolderSpec* back = FindHolderSpec(3, 6, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->name, "内孔背膛柄1");
  EXPECT_EQ(back->params, (std::vector<double>{93, 90, 18}));
  const CHolderSpec* thread = FindHolderSpec(8, 4, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->name, "外螺纹柄");
  EXPECT_EQ(thread->param_count, 0);
  EXPECT_EQ(FindHolderSpec(0, 4, 0)->param_count, 1);  // one parameter though its kind lists none
  EXPECT_EQ(FindHolderSpec(7, 8, 5)->params, (std::vector<double>{15, 75, 40}));
  EXPECT_EQ(FindHolderSpec(6, 7, 9)->params, (std::vector<double>{95}));
  EXPECT_EQ(FindHolderSpec(6, 7, 10), nullptr);
  EXPECT_EQ(FindHolderSpec(9, 0, 0), nullptr);
  EXPECT_EQ(FindHolderSpec(0, 9, 0), nullptr);

  EXPECT_STREQ(g_holder_param_names[8][1], "加工深度");
  EXPECT_EQ(g_insert_param_count[5], 2);
  EXPECT_EQ(g_holder_param_count[4], 0);
  // A row of allowed holders ends at the first kToolKindNone, so the drill's row is empty from the
  // start.
  EXPECT_EQ(g_allowed_holders[5][0], kToolKindNone);
  EXPECT_EQ(g_allowed_holders[8][2], 6);
  EXPECT_EQ(g_allowed_holders[8][3], kToolKindNone);

  // Records copy their parameters; a second build adds nothing.
  CInsertSpec copy;
  copy.CopyFrom(*demo);
  EXPECT_EQ(copy.name, demo->name);
  EXPECT_EQ(copy.params, demo->params);
  EXPECT_NE(copy.params.data(), demo->params.data());
  BuildToolCatalogue();
  EXPECT_EQ(g_tool_inserts[0].size(), 7u);
  // The same address, not just the same content: pointers handed out before a second build remain
  // usable.
  EXPECT_EQ(FindInsertSpec(0, 0), demo);
}

TEST_F(Tools, TurningInsertOnALeftHandShank) {
  const CCutTool t = MakeTool(0, 0, 0, 0);  // 外圆左向横柄1
  // The move puts the mounting point (1.045869, 100), the top left of the shank, on the origin.
  const double dx = -1.045869, dy = -100.0;
  ExpectThrough(t.GetCuttingOutline(), {kE1, kD, kE2, kN2, kN1}, dx, dy, "cutting");
  EXPECT_NEAR(_DistOf(t.GetCuttingOutline().GetVertex(3), {dx, dy}), 0.476701, kTol);  // t
  ExpectOutline(t.GetHolderOutline(), {kE1, {1.045869, 100}, {21.045869, 100}, {21.045869, 11.954336}, kE2}, dx, dy,
                "holder");
  // kD is missing here because that corner lies inside the holder; the joined outline runs round
  // the shank and then along the exposed nose.
  ExpectThrough(t.GetWholeOutline(),
                {kE1, {1.045869, 100}, {21.045869, 100}, {21.045869, 11.954336}, kE2, kN2, kN1}, dx, dy, "whole");
  // The nose arc bulges towards the nose point.
  EXPECT_NEAR(NearestTo(t.GetCuttingOutline(), {dx, dy}), 0.4 / std::sin(40 * M_PI / 180) - 0.4, 0.005);
  // By the formula for a corner of 80 degrees the gap is 0.4 / sin 40 - 0.4 = 0.2223; the loose
  // tolerance allows for the arc being made of chords.
  EXPECT_NEAR(NearestTo(t.GetWholeOutline(), {dx, dy}), 0.2223, 0.005);
  for (const CPolygon2D* p : {&t.GetCuttingOutline(), &t.GetHolderOutline(), &t.GetWholeOutline()})
    EXPECT_LT(SignedArea(*p), 0.0);
}

TEST_F(Tools, TurningInsertOnABoringBar) {
  const CCutTool t = MakeTool(0, 0, 5, 0);  // 内孔柄1: 95, reach 75, bore 23
  // The bar is 23 - 1.045869 = 21.954131 high. Dropping its lower side to y = 0 leaves the middle
  // at 10.977066, so another 0.977066 brings it to 10.
  const double dx = -100.0, dy = -1.045869 - 0.977066;
  ExpectOutline(t.GetHolderOutline(), {kE2, kE1, {1.045869, 23}, {100, 23}, {100, 1.045869}}, dx, dy, "holder");
  ExpectThrough(t.GetCuttingOutline(), {kE2, kN2, kN1, kE1, kD}, dx, dy, "cutting");
  ExpectThrough(t.GetWholeOutline(), {kE2, kN2, kN1, kE1, {1.045869, 23}, {100, 23}, {100, 1.045869}}, dx, dy,
                "whole");
  // The bar's middle lies on y = 10.
  const tagBox2D& b = t.GetHolderOutline().GetBox();
  EXPECT_NEAR((b.y0 + b.y1) / 2.0, 10.0, kTol);
  EXPECT_NEAR(b.x1, 0.0, kTol);
}

TEST_F(Tools, RoundInsertOnAShank) {
  const CCutTool t = MakeTool(1, 0, 0, 0);  // RCMT16
  // Both points lie on the circle of radius 8 about (8, 8): p1 at 120 degrees is (8 - 4, 8 +
  // 6.928203), and p2 is at 0 degrees.
  const tagPoint2D p1{4, 14.928203}, p2{16, 8};
  ExpectOutline(t.GetHolderOutline(), {p1, {4, 100}, {24, 100}, {24, 14.928203}, p2}, -4, -100, "holder");
  ExpectThrough(t.GetCuttingOutline(), {p1, p2}, -4, -100, "cutting");
  ExpectThrough(t.GetWholeOutline(), {p1, {4, 100}, {24, 100}, {24, 14.928203}, p2}, -4, -100, "whole");
  // A whole circle of radius 8 about (8, 8).
  const tagBox2D& c = t.GetCuttingOutline().GetBox();
  EXPECT_NEAR(c.x1 - c.x0, 16.0, 0.05);
  EXPECT_NEAR(c.y1 - c.y0, 16.0, 0.05);
  EXPECT_LT(SignedArea(t.GetCuttingOutline()), 0.0);
}

TEST_F(Tools, SquareGroovingInsertOnAnExternalHolder) {
  const CCutTool t = MakeTool(6, 3, 7, 3);  // width 3 on depth 30
  // The corner radius 0.4 gives 3 - 0.4 = 2.6 on the lower edge. ExpectThrough is used because
  // chord points may lie between the ends of the two corner arcs.
  ExpectThrough(t.GetCuttingOutline(), {{0, 20}, {3, 20}, {3, 0.4}, {2.6, 0}, {0.4, 0}, {0, 0.4}}, 0, -100,
                "cutting");
  ExpectOutline(t.GetHolderOutline(), {{0, 20}, {0, 100}, {20, 100}, {20, 32}, {3, 30}, {3, 20}}, 0, -100, "holder");
  ExpectThrough(t.GetWholeOutline(),
                {{0, 20}, {0, 100}, {20, 100}, {20, 32}, {3, 30}, {3, 20}, {3, 0.4}, {2.6, 0}, {0.4, 0}, {0, 0.4}},
                0, -100, "whole");
  // Exact comparison: the outline must end on the corner's own coordinate, not on a chord point
  // that is merely close to it.
  EXPECT_EQ(t.GetCuttingOutline().GetVertex(t.GetCuttingOutline().GetVertexCount() - 1).y, 0.4 - 100);
}

TEST_F(Tools, DrillBeforeAndAfterItsMove) {
  const CCutTool t = MakeTool(5, 0, kToolKindNone, -1);  // 35 x 8
  // Half the diameter is 4, and the tip is 4 / tan 60 = 2.309401 long, a point angle of 120
  // degrees. The move by (-35, 4) puts the back end on x = 0 and the lower side on y = 0.
  const std::vector<tagPoint2D> body = {{2.309401, 4}, {35, 4}, {35, -4}, {2.309401, -4}, {0, 0}};
  ExpectOutline(t.GetCuttingOutline(), body, -35, 4, "cutting");
  ExpectOutline(t.GetCuttingOutline(), {{-32.690599, 8}, {0, 8}, {0, 0}, {-32.690599, 0}, {-35, 4}}, 0, 0, "moved");
  ExpectOutline(t.GetWholeOutline(), body, -35, 4, "whole");
  EXPECT_TRUE(t.GetHolderOutline().IsEmpty());
  // The empty holder's box moved like a point.
  const tagBox2D& b = t.GetHolderOutline().GetBox();
  EXPECT_EQ(b.x0, -35.0);
  EXPECT_EQ(b.x1, -35.0);
  EXPECT_EQ(b.y0, 4.0);
  EXPECT_EQ(b.y1, 4.0);
  // A drill on any holder builds nothing.
  EXPECT_TRUE(MakeTool(5, 0, 0, 0).GetWholeOutline().IsEmpty());
}

TEST_F(Tools, ClampsAndBranches) {
  // Tool length: E1 lies Lc below the mounting point on the left-hand shank.
  struct LengthCase {
    double length, built;
  } lengths[] = {{50, 60}, {60, 60}, {100, 100}, {200, 200}, {250, 200}};
  for (const LengthCase& c : lengths) {
    const CCutTool t = MakeTool(0, 0, 0, 0, c.length);
    // The build limits the length to 60..200 while the getter returns what was set: 50 is built as
    // 60, so vertex 0 lies at 11.954336 - 60 = -48.045664.
    EXPECT_NEAR(t.GetCuttingOutline().GetVertex(0).y, kE1.y - c.built, kTol) << c.length;
    EXPECT_EQ(t.GetToolLength(), c.length);
  }

  // Nose radius: the sharp nose is the single vertex (0, 0).
  struct RadiusCase {
    // A negative or vanishing radius such as 0.000001 is built as a sharp nose, and 2.5 is cut to
    // 2; as with the length, the member keeps the value given.
    double radius, built;
  } radii[] = {{0, 0}, {0.000001, 0}, {-1, 0}, {0.4, 0.4}, {2.5, 2}};
  for (const RadiusCase& c : radii) {
    const CCutTool t = MakeTool(0, 0, 0, 0, 100, c.radius);
    const CPolygon2D& cut = t.GetCuttingOutline();
    if (c.built == 0) {
      ExpectOutline(cut, {kE1, kD, kE2, {0, 0}}, -1.045869, -100, "sharp " + std::to_string(c.radius));
      // Six vertices: kE1, the two upper shank corners, the lower right one, kE2 and the single
      // nose point.
      EXPECT_EQ(t.GetWholeOutline().GetVertexCount(), 6);
    } else {
      // Vertex 3 is the first tangent point, so its distance from the sharp nose is radius / tan
      // 40: for the capped radius 2 that is about 2.3835.
      const double nose = c.built / std::tan(40 * 3.1415926535 / 180);
      EXPECT_NEAR(_DistOf(cut.GetVertex(3), {-1.045869, -100}), nose, kTol) << c.radius;
      EXPECT_GT(cut.GetVertexCount(), 5);
    }
    EXPECT_EQ(t.GetNoseRadius(), c.radius);
  }

  // A bar not longer than its reach takes the reach: Leff 75.
  const CCutTool bar = MakeTool(0, 0, 5, 0, 60);
  EXPECT_NEAR(bar.GetHolderOutline().GetVertex(0).x, kE2.x - 75, kTol);

  // Grooving depth 20 takes the shallow outlines: (xr, d) in the insert, five
  // holder vertices.
  const CCutTool shallow = MakeTool(6, 3, 7, 2);
  ExpectOutline(shallow.GetHolderOutline(), {{0, 20}, {0, 100}, {20, 100}, {20, 20}, {3, 20}}, 0, -100, "depth 20");
  // (3, 20) is listed twice on purpose: at this depth two neighbouring vertices of the insert
  // coincide, and both must be present.
  ExpectThrough(shallow.GetCuttingOutline(), {{0, 20}, {3, 20}, {3, 20}, {3, 0.4}}, 0, -100, "depth 20 cutting");
  // Depth 70 with length 50: the shank is 70 long.
  const CCutTool deep = MakeTool(6, 3, 7, 7, 50);
  ExpectPoint(deep.GetHolderOutline().GetVertex(0), {0, 20 - 70}, "depth 70");
  // The internal grooving bar takes its reach: Leff = max(Lc, H1) = 60.
  const CCutTool inner = MakeTool(6, 3, 8, 2, 50);  // 7, 60, 32
  // The bar runs from y = 7 to 32. Moving by -7 and then by half of its excess over 20, (25 - 20)
  // / 2 = 2.5, places its middle at 19.5 - 9.5 = 10.
  ExpectOutline(inner.GetHolderOutline(), {{0, 20}, {0, 32}, {60, 32}, {60, 7}, {3, 7}}, -60, -7 - (32 - 7 - 20) / 2.0,
                "internal");
  // Round grooving tip: the major arc from (xr, ya) round to (xl, ya).
  const CCutTool roundTip = MakeTool(7, 0, 7, 3);  // radius 2 on depth 30
  // The tip circle has radius 2 about (2, 2), and its ends lie 60 degrees either side of straight
  // up: 2 * sin 60 = 1.732051 gives x, and 2 + 2 * cos 60 = 3 gives y.
  const double xl = 2 - 2 * std::sin(M_PI / 3), xr = 2 + 2 * std::sin(M_PI / 3);
  ExpectThrough(roundTip.GetCuttingOutline(), {{xl, 20}, {xr, 20}, {xr, 3}, {xl, 3}}, -xl, -100, "round tip");
  EXPECT_NEAR(roundTip.GetCuttingOutline().GetBox().y0, -100, 0.01);  // the tip touches y = 0

  // Combinations outside the lists build nothing.
  for (const CCutTool& t : {MakeTool(3, 0, 6, 0), MakeTool(8, 0, 0, 0), MakeTool(0, 0, 7, 0), MakeTool(0, 99, 0, 0),
                            MakeTool(kToolKindNone, -1, kToolKindNone, -1), MakeTool(2, 0, 0, 0)}) {
    // Insert index 99 is past the end of its list and kind 2 has no inserts at all. In these cases
    // all three outlines must stay empty, with no half-built tool left over.
    EXPECT_TRUE(t.GetCuttingOutline().IsEmpty());
    EXPECT_TRUE(t.GetHolderOutline().IsEmpty());
    EXPECT_TRUE(t.GetWholeOutline().IsEmpty());
  }
}

// Holder kinds 1 and 3 are kinds 0 and 2 mirrored about x = 10 (S1 and S2*
// are the mounting points), listed so that they too run clockwise.
TEST_F(Tools, RightHandHoldersMirrorTheLeftHandOnes) {
  struct Pair {
    uint8_t insert, left, right;
  } pairs[] = {{0, 0, 1}, {0, 2, 3}, {3, 0, 1}, {3, 2, 3}, {1, 0, 1}};
  for (const Pair& p : pairs) {
    for (double radius : {0.0, 0.8}) {
      const CCutTool l = MakeTool(p.insert, 0, p.left, 0, 100, radius);
      const CCutTool r = MakeTool(p.insert, 0, p.right, 0, 100, radius);
      const std::string what = std::to_string(p.insert) + "/" + std::to_string(p.right) + " r " + std::to_string(radius);
      for (auto get : {&CCutTool::GetCuttingOutline, &CCutTool::GetHolderOutline, &CCutTool::GetWholeOutline}) {
        const std::vector<tagPoint2D> a = Points((l.*get)());
        const std::vector<tagPoint2D> b = Points((r.*get)());
        ASSERT_EQ(a.size(), b.size()) << what;
        ASSERT_FALSE(a.empty()) << what;
        // Mirroring alone would turn clockwise into counter-clockwise; a negative area on both
        // sides shows that the right-hand list is also reversed.
        EXPECT_LT(SignedArea((l.*get)()), 0.0) << what;
        EXPECT_LT(SignedArea((r.*get)()), 0.0) << what;
        // Mirrored and reversed, up to the start vertex.
        const size_t n = a.size();
        // The two outlines may start at different corners, so the partner of a[0] is searched for
        // first; n stands for not found.
        size_t shift = n;
        for (size_t s = 0; s < n && shift == n; ++s)
          if (std::fabs(20 - a[0].x - b[s].x) < 1e-9 && std::fabs(a[0].y - b[s].y) < 1e-9) shift = s;
        ASSERT_LT(shift, n) << what;
        for (size_t i = 0; i < n; ++i) {
          // Walking forward in a means walking backward in b. With n = 5, shift = 2 and i = 3 this
          // picks (2 + 5 - 3) % 5 = 4; adding n first keeps the unsigned index from dropping below
          // zero.
          const tagPoint2D& m = b[(shift + n - i) % n];
          EXPECT_NEAR(20 - a[i].x, m.x, 1e-9) << what << " vertex " << i;
          EXPECT_NEAR(a[i].y, m.y, 1e-9) << what << " vertex " << i;
        }
      }
    }
  }
}

// Every combination the tool dialog offers, with every record of both lists.
TEST_F(Tools, EveryOfferedCombinationBuilds) {
  // Counts the tools tried, so that empty lists cannot let the loops pass without checking
  // anything.
  int built = 0;
  for (int kind = 0; kind < kToolKinds; ++kind) {
    for (int hi = 0; hi < kToolKinds && g_allowed_holders[kind][hi] != kToolKindNone; ++hi) {
      const uint8_t hk = g_allowed_holders[kind][hi];
      for (size_t i = 0; i < g_tool_inserts[kind].size(); ++i) {
        for (size_t h = 0; h < g_tool_holders[kind * kToolKinds + hk].size(); ++h) {
          const CCutTool t = MakeTool(static_cast<uint8_t>(kind), static_cast<int>(i), hk, static_cast<int>(h));
          const std::string what = std::to_string(kind) + "." + std::to_string(i) + " on " + std::to_string(hk) + "." +
                                   std::to_string(h);
          EXPECT_FALSE(t.GetCuttingOutline().IsEmpty()) << what;
          EXPECT_FALSE(t.GetHolderOutline().IsEmpty()) << what;
          EXPECT_FALSE(t.GetWholeOutline().IsEmpty()) << what;
          for (const CPolygon2D* p : {&t.GetCuttingOutline(), &t.GetHolderOutline(), &t.GetWholeOutline()})
            for (const tagPoint2D& v : Points(*p)) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << what;
          ++built;
        }
      }
    }
  }
  // Drills never enter the loops above, since their row of allowed holders is empty; they are
  // built here without a holder.
  for (size_t i = 0; i < g_tool_inserts[5].size(); ++i) {
    const CCutTool t = MakeTool(5, static_cast<int>(i), kToolKindNone, -1);
    EXPECT_FALSE(t.GetCuttingOutline().IsEmpty());
    EXPECT_TRUE(t.GetHolderOutline().IsEmpty());
    EXPECT_FALSE(t.GetWholeOutline().IsEmpty());
    ++built;
  }
  EXPECT_GT(built, 200);
  // A corner radius wider than half the insert is passed on as it stands.
  const CCutTool wide = MakeTool(6, 0, 7, 0, 100, 2);  // width 1.5, radius 2
  EXPECT_FALSE(wide.GetCuttingOutline().IsEmpty());
}

TEST_F(Tools, DefaultRecordIs26BytesAndLoadsEmpty) {
  CCutTool t;
  CArchive out;
  t.Serialize(out);
  const std::vector<uint8_t>& bytes = out.Bytes();
  // Two doubles take 16 bytes; the two kind bytes and two four-byte indices take the other 10.
  ASSERT_EQ(bytes.size(), 26u);
  // The start values differ from the expected 60 and 0, so a copy that did nothing would be
  // noticed.
  double len = 0, radius = 1;
  std::memcpy(&len, bytes.data(), 8);
  std::memcpy(&radius, bytes.data() + 8, 8);
  EXPECT_EQ(len, 60.0);
  EXPECT_EQ(radius, 0.0);
  const std::vector<uint8_t> tail(bytes.begin() + 16, bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Loading goes into a tool that is already built, so outlines left over from before would show
  // up below.
  CCutTool back = MakeTool(0, 0, 0, 0);
  CArchive in(bytes.data(), bytes.size());
  back.Serialize(in);
  EXPECT_EQ(back.GetInsertKind(), kToolKindNone);
  EXPECT_EQ(back.GetInsertIndex(), -1);
  EXPECT_EQ(back.GetHolderKind(), kToolKindNone);
  EXPECT_EQ(back.GetHolderIndex(), -1);
  EXPECT_EQ(back.GetToolLength(), 60.0);
  EXPECT_TRUE(back.GetCuttingOutline().IsEmpty());
  EXPECT_TRUE(back.GetHolderOutline().IsEmpty());
  EXPECT_TRUE(back.GetWholeOutline().IsEmpty());

  const CRuntimeClass* cls = CRuntimeClass::FromName("CCutTool");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->m_wSchema, 0);
  CObject* made = cls->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(&CCutTool::classCCutTool));
  // CreateObject hands over a new object, which the caller has to delete.
  delete made;
}

TEST_F(Tools, RecordKeepsWhatWasLoaded) {
  // Length 250 stays 250 in the member and the next record; the outlines use 200.
  const CCutTool t = MakeTool(0, 0, 0, 0, 250, 0.4);
  CArchive out;
  // Serialize serves both loading and storing and so is not const; with this archive it only
  // stores.
  const_cast<CCutTool&>(t).Serialize(out);
  CCutTool back;
  CArchive in(out.Bytes().data(), out.Bytes().size());
  back.Serialize(in);
  EXPECT_EQ(back.GetToolLength(), 250.0);
  EXPECT_EQ(back.GetInsertKind(), 0);
  EXPECT_EQ(back.GetHolderIndex(), 0);
  // Loading builds the outlines again from the settings, limited as in a direct build: 11.954336 -
  // 200 = -188.045664.
  EXPECT_NEAR(back.GetCuttingOutline().GetVertex(0).y, kE1.y - 200, kTol);
  CArchive again;
  back.Serialize(again);
  // Equal bytes show that the limit of 200 never finds its way back into the stored length.
  EXPECT_EQ(again.Bytes(), out.Bytes());

  // A triangular insert on holder kind 6 loads without complaint, unbuilt.
  CCutTool odd;
  odd.SetInsert(3, 0);
  odd.SetHolder(6, 0);
  CArchive rec;
  odd.Serialize(rec);
  CCutTool loaded = MakeTool(0, 0, 0, 0);
  CArchive rin(rec.Bytes().data(), rec.Bytes().size());
  loaded.Serialize(rin);
  EXPECT_EQ(loaded.GetInsertKind(), 3);
  EXPECT_EQ(loaded.GetHolderKind(), 6);
  EXPECT_TRUE(loaded.GetCuttingOutline().IsEmpty());
  EXPECT_TRUE(loaded.GetHolderOutline().IsEmpty());
  EXPECT_TRUE(loaded.GetWholeOutline().IsEmpty());
}

TEST_F(Tools, AssignmentCopiesTheSettingsOnly) {
  CCutTool target = MakeTool(0, 0, 0, 0);
  const std::vector<tagPoint2D> before = Points(target.GetWholeOutline());
  const CCutTool source = MakeTool(6, 3, 7, 3, 120, 0.2);
  // After an assignment the settings and the outlines disagree until BuildOutline is called; the
  // old shape is still in place, down to the exact coordinates.
  target = source;
  EXPECT_EQ(target.GetInsertKind(), 6);
  EXPECT_EQ(target.GetInsertIndex(), 3);
  EXPECT_EQ(target.GetHolderKind(), 7);
  EXPECT_EQ(target.GetHolderIndex(), 3);
  EXPECT_EQ(target.GetToolLength(), 120.0);
  EXPECT_EQ(target.GetNoseRadius(), 0.2);
  const std::vector<tagPoint2D> kept = Points(target.GetWholeOutline());
  ASSERT_EQ(kept.size(), before.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(kept[i].x == before[i].x && kept[i].y == before[i].y);
  target.BuildOutline();
  EXPECT_EQ(target.GetWholeOutline().GetVertexCount(), source.GetWholeOutline().GetVertexCount());
  ExpectPoint(target.GetWholeOutline().GetVertex(0), source.GetWholeOutline().GetVertex(0), "rebuilt");
  // A new copy carries its source's outlines.
  const CCutTool copy(source);
  EXPECT_EQ(copy.GetToolLength(), 120.0);
  EXPECT_EQ(copy.GetWholeOutline().GetVertexCount(), source.GetWholeOutline().GetVertexCount());
}
