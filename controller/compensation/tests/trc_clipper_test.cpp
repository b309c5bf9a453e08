// The compensated path against polygon offsets of the part: it keeps the
// nose radius away from the part everywhere, and cuts all of the profile but
// what a round nose cannot reach in a concave corner.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr double kR = 8000.0;

struct P2 {
  double x;  // radius value
  double z;
};

// Chords of the arc from a to b about o, within one unit of the circle;
// kind 2 runs clockwise (Z right, X up), 3 counterclockwise. a is not added.
void add_arc(Path* out, P2 a, P2 b, P2 o, int kind) {
  const double rho = std::hypot(a.x - o.x, a.z - o.z);
  double fa = std::atan2(a.x - o.x, a.z - o.z);
  double fb = std::atan2(b.x - o.x, b.z - o.z);
  if (kind == 3 && fb <= fa) fb += 2 * M_PI;
  if (kind == 2 && fb >= fa) fb -= 2 * M_PI;
  const double step = 2 * std::acos(1.0 - 1.0 / rho);
  const int n = static_cast<int>(std::ceil(std::fabs(fb - fa) / step));
  for (int k = 1; k < n; ++k) {
    const double f = fa + (fb - fa) * k / n;
    out->push_back(IntPoint(std::llround(o.z + rho * std::cos(f)), std::llround(o.x + rho * std::sin(f))));
  }
  out->push_back(IntPoint(std::llround(b.z), std::llround(b.x)));
}

// Clipper points are (Z, X radius).
IntPoint ip(P2 p) { return IntPoint(std::llround(p.z), std::llround(p.x)); }

struct Element {
  P2 end;
  int kind;  // 1 line, 2/3 arc
  P2 centre;
};

struct Case {
  const char* what;
  std::vector<std::string> program;
  P2 start;                       // the start-up line's end
  std::vector<Element> profile;   // compensated elements, up to the cancel line's start
  std::vector<P2> concave;        // concave profile corners
};

// The queued path from the start-up line's start, arcs as chords.
Path path_with_arcs(const std::vector<ExecRecord>& records, P2 from) {
  Path out{ip(from)};
  P2 cur = from;
  P2 prog_end = from;  // programmed end of the last element queued
  for (const ExecRecord& r : records) {
    if (r.letter != 'G') continue;
    AxisWords w;
    std::memcpy(&w, r.words, sizeof w);
    const P2 to{w.machine.x / 2.0, static_cast<double>(w.machine.z)};
    if ((r.code == 2 || r.code == 3) && w.segment == 1) {
      const P2 o{prog_end.x + r.a, prog_end.z + r.b};
      add_arc(&out, cur, to, o, r.code);
    } else {
      out.push_back(ip(to));
    }
    if (w.segment == 1) prog_end = P2{w.target.x / 2.0, static_cast<double>(w.target.z)};
    cur = to;
  }
  return out;
}

Path profile_path(const Case& c) {
  Path out{ip(c.start)};
  P2 cur = c.start;
  for (const Element& e : c.profile) {
    if (e.kind == 1)
      out.push_back(ip(e.end));
    else
      add_arc(&out, cur, e.end, e.centre, e.kind);
    cur = e.end;
  }
  return out;
}

double dist_to(const IntPoint& p, P2 c) {
  return std::hypot(static_cast<double>(p.X) - c.z, static_cast<double>(p.Y) - c.x);
}

TEST(TrcClipper, PathKeepsTheRadiusAndCutsTheProfile) {
  const Case cases[] = {
      {"line and arc",
       {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "Z-10.", "G02 X30. Z-15. R5.",
        "G01 X40.", "G40 G00 X50. Z2.", "M30"},
       {0, 0},
       {{{100000, 0}, 1, {}},
        {{100000, -100000}, 1, {}},
        {{150000, -150000}, 2, {150000, -100000}},
        {{200000, -150000}, 1, {}}},
       {}},
      {"2 mm groove",
       {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "Z-10.", "X14.", "Z-12.", "X20.",
        "Z-20.", "G40 G00 X30. Z2.", "M30"},
       {0, 0},
       {{{100000, 0}, 1, {}},
        {{100000, -100000}, 1, {}},
        {{70000, -100000}, 1, {}},
        {{70000, -120000}, 1, {}},
        {{100000, -120000}, 1, {}},
        {{100000, -200000}, 1, {}}},
       {{70000, -100000}, {70000, -120000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, static_cast<i32>(kR), 0);
    prep.run_all(c.program);
    ASSERT_TRUE(prep.alarms().empty());
    const std::vector<ExecRecord> moves(prep.records.begin() + 2, prep.records.end());
    const Path path = path_with_arcs(moves, P2{0, 20000});

    const Path profile = profile_path(c);
    Path part = profile;
    part.push_back(IntPoint(profile.back().X, 0));
    part.push_back(IntPoint(profile.front().X, 0));

    // The path misses the part grown by r - 3.
    Paths grown;
    ClipperLib::ClipperOffset grow;
    grow.AddPath(part, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    grow.Execute(grown, kR - 3);
    {
      ClipperLib::Clipper clip;
      clip.AddPath(path, ClipperLib::ptSubject, false);
      clip.AddPaths(grown, ClipperLib::ptClip, true);
      ClipperLib::PolyTree tree;
      clip.Execute(ClipperLib::ctIntersection, tree);
      Paths inside;
      ClipperLib::OpenPathsFromPolyTree(tree, inside);
      EXPECT_TRUE(inside.empty()) << inside.size();
    }

    // The profile less the swept nose (r + 3) leaves only concave corners.
    Paths swept;
    ClipperLib::ClipperOffset sweep;
    sweep.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenRound);
    sweep.Execute(swept, kR + 3);
    ClipperLib::Clipper clip;
    clip.AddPath(profile, ClipperLib::ptSubject, false);
    clip.AddPaths(swept, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    clip.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    Paths left;
    ClipperLib::OpenPathsFromPolyTree(tree, left);
    std::vector<bool> hit(c.concave.size(), false);
    for (const Path& piece : left) {
      bool near_corner = false;
      for (size_t k = 0; k < c.concave.size(); ++k) {
        bool all = true;
        for (const IntPoint& q : piece) all = all && dist_to(q, c.concave[k]) <= kR;
        if (all) {
          near_corner = true;
          hit[k] = true;
        }
      }
      EXPECT_TRUE(near_corner) << piece.front().X << "," << piece.front().Y;
    }
    for (size_t k = 0; k < hit.size(); ++k) EXPECT_TRUE(hit[k]) << k;
  }
}

}  // namespace
