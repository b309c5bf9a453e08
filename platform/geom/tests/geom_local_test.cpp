// Booleans on long outlines work on the stretch near the short outline only;
// they must give what the boolean on the whole outline gives. A freshly
// created outline always runs whole, so the whole answer is the same outline
// created again from the vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/geom/geom.h"
#include "tests/support/outline_measures.h"

namespace {

CPolygon2D Poly(const std::vector<tagPoint2D>& v) {
  CPolygon2D p;
  p.Create(v.data(), static_cast<int>(v.size()));
  return p;
}

CPolygon2D Rect(double u0, double v0, double u1, double v1) {
  return Poly({{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}});
}

// The same vertices, created: booleans run on the whole outline.
CPolygon2D Whole(const CPolygon2D& p) {
  return Poly(std::vector<tagPoint2D>(p.GetVertices(), p.GetVertices() + p.GetVertexCount()));
}

// As a boolean leaves it (the corner at the axis and the free end nicked),
// so that later booleans may work locally.
CPolygon2D Made(const std::vector<tagPoint2D>& v) {
  CPolygon2D p = Poly(v);
  const tagBox2D b = p.GetBox();
  int removed = 0;
  const CPolygon2D nick = Rect(b.x1 - 0.01, b.y0 - 1, b.x1 + 1, b.y0 + 0.01);
  EXPECT_EQ(p.SubtractPolygons(&nick, 1, &removed), 1);
  EXPECT_EQ(removed, 1);
  return p;
}

// A half section with a wavy top of n points over u -300..0, closed along
// the axis.
std::vector<tagPoint2D> Wavy(int n) {
  std::vector<tagPoint2D> pts;
  for (int i = 0; i < n; ++i) {
    const double u = -300.0 + 300.0 * i / (n - 1);
    pts.push_back({u, 50.0 + 5.0 * std::sin(i * 0.37)});
  }
  pts.push_back({0.0, 0.0});
  pts.push_back({-300.0, 0.0});
  return pts;
}

// A threaded bar: teeth of pitch 1 (root 20, crest 21) over u -100..0.
std::vector<tagPoint2D> Threaded(int teeth) {
  std::vector<tagPoint2D> pts{{-140.0, 24.0}, {-100.0, 24.0}};
  for (int i = 0; i < teeth; ++i) {
    const double u = -100.0 + 100.0 * i / teeth;
    const double pitch = 100.0 / teeth;
    pts.push_back({u, 20.0});
    pts.push_back({u + pitch * 0.45, 21.0});
    pts.push_back({u + pitch * 0.55, 21.0});
  }
  pts.push_back({0.0, 20.0});
  pts.push_back({0.0, 0.0});
  pts.push_back({-140.0, 0.0});
  return pts;
}

// A shaft of steps with flat faces (for touching outlines), 60 short
// shoulders over u -120..0.
std::vector<tagPoint2D> Stepped() {
  std::vector<tagPoint2D> pts{{-160.0, 30.0}};
  for (int i = 0; i < 60; ++i) {
    const double u = -120.0 + 2.0 * i;
    const double r = i % 2 == 0 ? 20.0 : 22.0;
    pts.push_back({u, r});
    pts.push_back({u + 2.0, r});
  }
  pts.push_back({0.0, 0.0});
  pts.push_back({-160.0, 0.0});
  return pts;
}

// The outline swept by a nose-radius insert (tip radius 0.8) moving du.
CPolygon2D Swept(double u, double v, double du, double dv) {
  std::vector<tagPoint2D> pts;
  for (int i = 0; i <= 12; ++i) {
    const double a = M_PI + M_PI * i / 12.0;  // the lower half circle
    pts.push_back({u + 0.8 * std::cos(a), v + 0.8 + 0.8 * std::sin(a)});
  }
  pts.push_back({u + 0.8, v + 8.0});
  pts.push_back({u - 0.8, v + 8.0});
  std::reverse(pts.begin(), pts.end());
  CPolygon2D p = Poly(pts);
  EXPECT_EQ(p.MoveTrack(du, dv), 1);
  return p;
}

CPolygon2D Vee(double u, double tip, double half) {
  return Poly({{u - half, tip + 2 * half}, {u + half, tip + 2 * half}, {u, tip}});
}

struct Case {
  std::string name;
  std::vector<tagPoint2D> section;
  std::vector<std::vector<CPolygon2D>> cuts;  // one SubtractPolygons call each
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"groove into a wave", Wavy(600), {{Rect(-150, 40, -147, 80)}, {Rect(-149, 30, -148, 80)}}});
  {
    Case c{"a run along Z, then back", Wavy(1200), {}};
    for (int i = 0; i < 8; ++i) c.cuts.push_back({Swept(-20.0 - 7.0 * i, 52.0, -7.0, 0.0)});
    c.cuts.push_back({Swept(-76, 51.5, 30, 0.2), Swept(-46, 51.7, 10, -3)});
    cases.push_back(c);
  }
  {
    Case c{"thread stamps", Threaded(400), {}};
    for (int i = 0; i < 6; ++i) c.cuts.push_back({Vee(-50.0 + 2.5 * i, 19.4, 0.6)});
    c.cuts.push_back({Vee(-30, 19.0, 0.6), Vee(-27.5, 19.0, 0.6), Vee(-25, 19.0, 0.6)});
    cases.push_back(c);
  }
  cases.push_back({"a window over many teeth", Threaded(400), {{Rect(-60.2, 20.5, -40.1, 30)}}});
  cases.push_back({"parting off inside the window", Threaded(200), {{Rect(-61, -1, -60, 30)}}});
  cases.push_back({"parting off the chuck side", Wavy(300), {{Rect(-251, -1, -250, 80)}}});
  cases.push_back({"a slice that leaves an island", Stepped(),
                   {{Rect(-50.5, 21, -40, 23), Rect(-50.5, 10, -49.5, 23), Rect(-41, 10, -40, 23),
                     Rect(-50.5, 10, -40, 11)}}});
  cases.push_back({"the chuck face and the shoulders", Stepped(),
                   {{Rect(-161, 25, -150, 40)}, {Rect(-119, 21, -113, 40)}, {Swept(-100, 20.5, 80, 0)}}});
  cases.push_back({"nothing touched inside the box", Stepped(), {{Rect(-89, 22.5, -87, 26)}}});
  cases.push_back({"the whole section", Wavy(100), {{Rect(-400, -10, 100, 100)}}});
  return cases;
}

}  // namespace

TEST(GeomLocal, SubtractMatchesTheWholeOutline) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    CPolygon2D local = Made(c.section);
    for (size_t step = 0; step < c.cuts.size(); ++step) {
      SCOPED_TRACE(step);
      CPolygon2D whole = Whole(local);
      int removedLocal = -1, removedWhole = -1;
      const std::vector<CPolygon2D>& clips = c.cuts[step];
      ASSERT_EQ(local.SubtractPolygons(clips.data(), static_cast<int>(clips.size()), &removedLocal), 1);
      ASSERT_EQ(whole.SubtractPolygons(clips.data(), static_cast<int>(clips.size()), &removedWhole), 1);
      EXPECT_EQ(removedLocal, removedWhole);
      EXPECT_LE(Apart(local, whole), 2e-6);
      EXPECT_NEAR(Area(local), Area(whole), 1e-6);
      local.UniteBorder();
      whole.UniteBorder();
      EXPECT_LE(Apart(local, whole), 2e-6);
      EXPECT_EQ(local.GetVertexCount(), whole.GetVertexCount());
      if (!local.IsEmpty()) {
        EXPECT_EQ(local.GetVertex(0).x, whole.GetVertex(0).x);
        EXPECT_EQ(local.GetVertex(0).y, whole.GetVertex(0).y);
      }
    }
  }
}

// Several outlines at once take away their union, whatever their senses.
TEST(GeomLocal, SubtractingSeveralTakesTheirUnion) {
  for (bool longOutline : {false, true}) {
    SCOPED_TRACE(longOutline);
    CPolygon2D base = longOutline ? Made(Wavy(400)) : Rect(-300, 0, 0, 60);
    const std::vector<CPolygon2D> clips{Rect(-100, 40, -90, 80),
                                        Poly({{-95, 45}, {-80, 45}, {-80, 80}, {-95, 80}}),  // counter-clockwise
                                        Vee(-70, 30, 3)};
    CPolygon2D once = base, oneByOne = Whole(base);
    int removed = 0;
    ASSERT_EQ(once.SubtractPolygons(clips.data(), 3, &removed), 1);
    EXPECT_EQ(removed, 1);
    for (const CPolygon2D& c : clips) ASSERT_EQ(oneByOne.SubtractPolygon(c), 1);
    EXPECT_LE(Apart(once, oneByOne), 2e-6);
    EXPECT_NEAR(Area(once), Area(oneByOne), 1e-6);
    // Nothing in reach: done, nothing removed, nothing changed.
    CPolygon2D clear = base;
    const CPolygon2D air[2] = {Rect(-100, 70, -90, 80), Rect(50, 0, 60, 10)};
    ASSERT_EQ(clear.SubtractPolygons(air, 2, &removed), 1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(clear.GetVertexCount(), base.GetVertexCount());
  }
}

// A cut changes a long outline near it only: the vertices away from it are
// kept as they were, to the bit (here a hair off the unit grid, which a
// boolean over the whole outline would round away).
TEST(GeomLocal, VerticesAwayFromTheCutStayAsTheyWere) {
  CPolygon2D s = Made(Wavy(500));
  s.Move(3e-7, 0);
  const CPolygon2D before = s;
  ASSERT_EQ(s.SubtractPolygon(Rect(-150, 40, -147, 80)), 1);
  int same = 0;
  for (int i = 0; i < s.GetVertexCount(); ++i)
    for (int j = 0; j < before.GetVertexCount(); ++j)
      if (s.GetVertex(i) == CPoint2D(before.GetVertex(j))) ++same;
  EXPECT_GT(same, before.GetVertexCount() - 10);
}

TEST(GeomLocal, OverlapMatchesTheWholeOutline) {
  // Each probe also with extra vertices on its edges, which makes it about
  // as long as the section and so runs it whole.
  auto padded = [](const CPolygon2D& p, int per) {
    std::vector<tagPoint2D> v;
    const int n = p.GetVertexCount();
    for (int i = 0; i < n; ++i) {
      const tagPoint2D a = p.GetVertex(i), b = p.GetVertex((i + 1) % n);
      for (int k = 0; k < per; ++k) v.push_back({a.x + (b.x - a.x) * k / per, a.y + (b.y - a.y) * k / per});
    }
    return Poly(v);
  };
  struct Section {
    const char* name;
    CPolygon2D outline;
  };
  std::vector<Section> sections{{"wave", Poly(Wavy(400))},
                                {"threaded", Poly(Threaded(150))},
                                {"stepped", Poly(Stepped())},
                                {"made", Made(Wavy(300))}};
  {
    std::vector<tagPoint2D> v = Stepped();
    std::reverse(v.begin(), v.end());
    sections.push_back({"stepped, counter-clockwise", Poly(v)});
  }
  std::vector<CPolygon2D> probes;
  for (double u = -305; u < 5; u += 7.3)
    for (double v = 17; v < 58; v += 1.7) {
      probes.push_back(Rect(u, v, u + 2.2, v + 3.1));
      probes.push_back(Vee(u, v, 1.5));
    }
  // Touching the steps' flat faces and shoulders, and just over them.
  probes.push_back(Rect(-80, 20, -79, 25));
  probes.push_back(Rect(-80, 19.999, -79, 25));
  probes.push_back(Rect(-118, 22, -116.5, 25));
  probes.push_back(Rect(-118.2, 20.5, -118, 25));
  probes.push_back(Rect(-170, 10, -160, 20));
  probes.push_back(Rect(-170, 10, -159.999, 20));
  probes.push_back(Rect(-200, -5, 50, 100));  // the whole section inside
  for (const Section& s : sections) {
    SCOPED_TRACE(s.name);
    int hits = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
      const CPolygon2D whole = padded(probes[i], s.outline.GetVertexCount() - 1);
      const int local = s.outline.IsIntersect(probes[i]);
      EXPECT_EQ(local, s.outline.IsIntersect(whole)) << i;
      EXPECT_EQ(local, probes[i].IsIntersect(s.outline)) << i;
      hits += local;
    }
    EXPECT_GT(hits, 20);
    EXPECT_LT(hits, static_cast<int>(probes.size()) - 20);
  }
}

// A convex outline sweeps the hull of its two places; any outline sweeps
// the union of its two places and the quads its edges sweep. Both taken
// from a bar must leave the same.
TEST(GeomLocal, SweepsAreTheUnionOfTheTwoPlacesAndTheEdgesQuads) {
  const CPolygon2D nose = Swept(-20, 60, 0.0, 0.0);  // no move: the insert itself
  const CPolygon2D ell = Poly({{-22, 66}, {-14, 66}, {-14, 64}, {-20, 64}, {-20, 58}, {-22, 58}});
  const tagPoint2D moves[] = {{-3.7, 0.0}, {0.0, -2.2}, {-1.3, -0.45}, {2.9, 1.7}, {0.0004, 0.0}};
  for (const CPolygon2D& outline : {nose, ell}) {
    for (const tagPoint2D& m : moves) {
      SCOPED_TRACE(m.x);
      CPolygon2D swept = outline;
      ASSERT_EQ(swept.MoveTrack(m.x, m.y), 1);
      std::vector<CPolygon2D> pieces{outline, outline};
      pieces[1].Move(m.x, m.y);
      const int n = outline.GetVertexCount();
      for (int i = 0; i < n; ++i) {
        const tagPoint2D p = outline.GetVertex(i), q = outline.GetVertex((i + 1) % n);
        pieces.push_back(Poly({p, q, {q.x + m.x, q.y + m.y}, {p.x + m.x, p.y + m.y}}));
      }
      CPolygon2D once = Rect(-40, 40, 0, 62), byPieces = once;
      ASSERT_EQ(once.SubtractPolygon(swept), 1);
      ASSERT_EQ(byPieces.SubtractPolygons(pieces.data(), static_cast<int>(pieces.size())), 1);
      EXPECT_LE(Apart(once, byPieces), 2e-6);
      EXPECT_NEAR(Area(once), Area(byPieces), 1e-5);
      EXPECT_LT(Area(once), 40 * 22 - 1);
    }
  }
}
