#include "platform/geom/geom.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

bool CoordOk(double v) { return std::isfinite(v) && std::fabs(v) <= kGeomMaxCoord; }

// The outline moved by (du, dv) in Clipper's integers; false when a
// coordinate (before or after the move) is out of bounds. Clipper sweeps its
// Y axis; sections are long along u and thin in v, so u goes to Y and v to X,
// which keeps few edges active at any one time. The swap mirrors the plane:
// Clipper's outer outlines (positive area) then run clockwise in (u, v).
bool ToPath(const CPolygon2D& poly, double du, double dv, Path* out) {
  if (!CoordOk(du) || !CoordOk(dv)) return false;
  out->clear();
  out->reserve(static_cast<size_t>(poly.GetVertexCount()));
  for (int i = 0; i < poly.GetVertexCount(); ++i) {
    const tagPoint2D& p = poly.GetVertex(i);
    if (!CoordOk(p.x) || !CoordOk(p.y)) return false;
    const double x = p.x + du;
    const double y = p.y + dv;
    if (!CoordOk(x) || !CoordOk(y)) return false;
    out->emplace_back(static_cast<cInt>(std::llround(y * kGeomUnitsPerMm)),
                      static_cast<cInt>(std::llround(x * kGeomUnitsPerMm)));
  }
  return true;
}

// Clipper may return pieces that touch at a vertex as one outline passing
// that point twice; they are split into one loop each (its strictly simple
// mode would do it too, in quadratic time).
Paths SplitAtRepeatedVertices(const Paths& sol) {
  Paths out;
  struct Hash {
    size_t operator()(const IntPoint& p) const {
      return std::hash<cInt>()(p.X) * 31u ^ std::hash<cInt>()(p.Y);
    }
  };
  for (const Path& p : sol) {
    std::unordered_map<IntPoint, size_t, Hash> at;
    Path stack;
    for (const IntPoint& q : p) {
      auto it = at.find(q);
      if (it == at.end()) {
        at.emplace(q, stack.size());
        stack.push_back(q);
        continue;
      }
      const size_t k = it->second;
      Path loop(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
      for (size_t i = k + 1; i < stack.size(); ++i) at.erase(stack[i]);
      stack.resize(k + 1);
      if (loop.size() >= 3) out.push_back(std::move(loop));
    }
    if (stack.size() >= 3) out.push_back(std::move(stack));
  }
  return out;
}

// The piece the library keeps of a result: outer outlines only (holes run
// the other way), the one reaching the least u (Clipper's Y), at a tie the
// larger.
const Path* PickPiece(const Paths& sol) {
  const Path* best = nullptr;
  cInt best_min = 0;
  double best_area = 0.0;
  for (const Path& p : sol) {
    if (p.size() < 3) continue;
    const double area = ClipperLib::Area(p);
    if (area <= 0.0) continue;  // a hole
    cInt min_x = p[0].Y;
    for (const IntPoint& q : p) min_x = std::min(min_x, q.Y);
    if (best == nullptr || min_x < best_min || (min_x == best_min && area > best_area)) {
      best = &p;
      best_min = min_x;
      best_area = area;
    }
  }
  return best;
}

// An outer outline of Clipper's, which is clockwise in (u, v).
std::vector<tagPoint2D> FromPathClockwise(const Path& p) {
  std::vector<tagPoint2D> pts;
  pts.reserve(p.size());
  for (const IntPoint& q : p)
    pts.push_back({static_cast<double>(q.Y) / kGeomUnitsPerMm, static_cast<double>(q.X) / kGeomUnitsPerMm});
  return pts;
}

bool BoxesShareArea(const tagBox2D& a, const tagBox2D& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

double Cross(const tagPoint2D& o, const tagPoint2D& a, const tagPoint2D& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Distance from b to the line through a and c (to a when a and c meet).
double DistToLine(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c) {
  const double len = _DistOf(a, c);
  if (len <= kGeomSnapTol) return _DistOf(a, b);
  return std::fabs(Cross(a, c, b)) / len;
}

// A ring of vertices from which vertices are removed one at a time.
struct Ring {
  explicit Ring(const std::vector<tagPoint2D>& pts) : p(pts), prev(pts.size()), next(pts.size()), alive(pts.size(), 1) {
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
      prev[i] = (i + n - 1) % n;
      next[i] = (i + 1) % n;
    }
    count = n;
  }
  void Remove(size_t i) {
    next[prev[i]] = next[i];
    prev[next[i]] = prev[i];
    alive[i] = 0;
    --count;
  }
  std::vector<tagPoint2D> Alive() const {
    std::vector<tagPoint2D> out;
    out.reserve(count);
    for (size_t i = 0; i < p.size(); ++i)
      if (alive[i]) out.push_back(p[i]);
    return out;
  }
  const std::vector<tagPoint2D>& p;
  std::vector<size_t> prev, next;
  std::vector<char> alive;
  size_t count;
};

// Drops repeated and collinear vertices; the order of the rest is kept.
std::vector<tagPoint2D> UniteVertices(const std::vector<tagPoint2D>& pts) {
  if (pts.size() < 2) return pts;
  Ring r(pts);
  std::deque<size_t> work;
  for (size_t i = 0; i < pts.size(); ++i) work.push_back(i);
  while (!work.empty() && r.count > 2) {
    const size_t i = work.front();
    work.pop_front();
    if (!r.alive[i]) continue;
    const size_t a = r.prev[i];
    const size_t c = r.next[i];
    if (_DistOf(pts[a], pts[i]) <= kGeomSnapTol || DistToLine(pts[a], pts[i], pts[c]) <= kGeomSnapTol) {
      r.Remove(i);
      work.push_back(a);
      work.push_back(c);
    }
  }
  std::vector<tagPoint2D> out = r.Alive();
  if (out.size() == 2 && _DistOf(out[0], out[1]) <= kGeomSnapTol) out.pop_back();
  return out;
}

// Whether UniteVertices would drop anything: its tests on squared
// distances, without the ring.
bool HasRedundantVertex(const std::vector<tagPoint2D>& pts) {
  const size_t n = pts.size();
  if (n < 3) return n == 2 && _DistOf(pts[0], pts[1]) <= kGeomSnapTol;
  constexpr double tol2 = kGeomSnapTol * kGeomSnapTol * (1.0 + 1e-9);
  for (size_t i = 0; i < n; ++i) {
    const tagPoint2D& a = pts[i == 0 ? n - 1 : i - 1];
    const tagPoint2D& b = pts[i];
    const tagPoint2D& c = pts[i + 1 == n ? 0 : i + 1];
    const double abx = b.x - a.x, aby = b.y - a.y;
    if (abx * abx + aby * aby <= tol2) return true;
    const double acx = c.x - a.x, acy = c.y - a.y;
    const double cr = Cross(a, c, b);
    if (cr * cr <= tol2 * (acx * acx + acy * acy)) return true;
  }
  return false;
}

// One Clipper per thread, cleared for each boolean: its buffers are kept.
ClipperLib::Clipper& ThreadClipper() {
  thread_local ClipperLib::Clipper clip;
  clip.Clear();
  return clip;
}

// Less area lost than this (1e-6 mm^2, in twice-area units) is no cut: the
// local way bends the edges it splits by under a unit, which may make or
// unmake an overlap of a sliver.
constexpr __int128 kLostSpeck = 2000000;

// Twice the signed area, exactly (Clipper's sign: outer outlines positive).
__int128 TwiceArea(const Path& p) {
  const size_t n = p.size();
  if (n < 3) return 0;
  __int128 a = 0;
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    a += static_cast<__int128>(p[j].X) * p[i].Y - static_cast<__int128>(p[i].X) * p[j].Y;
  return a;
}

__int128 CrossUnits(const IntPoint& o, const IntPoint& a, const IntPoint& b) {
  return static_cast<__int128>(a.X - o.X) * (b.Y - o.Y) - static_cast<__int128>(a.Y - o.Y) * (b.X - o.X);
}

// Whether the outline is convex: it turns one way only (straight on allowed)
// and goes round once.
bool IsConvex(const Path& p) {
  const size_t n = p.size();
  if (n < 3) return false;
  int turn = 0;
  int xFlips = 0, yFlips = 0;
  int xWay = 0, yWay = 0;
  for (size_t i = 0; i < n; ++i) {
    const IntPoint& a = p[i];
    const IntPoint& b = p[(i + 1) % n];
    const IntPoint& c = p[(i + 2) % n];
    const __int128 cr = CrossUnits(a, b, c);
    const int t = cr > 0 ? 1 : cr < 0 ? -1 : 0;
    if (t != 0) {
      if (turn != 0 && t != turn) return false;
      turn = t;
    }
    const int dx = b.X > a.X ? 1 : b.X < a.X ? -1 : 0;
    const int dy = b.Y > a.Y ? 1 : b.Y < a.Y ? -1 : 0;
    if (dx != 0) {
      if (xWay != 0 && dx != xWay) ++xFlips;
      xWay = dx;
    }
    if (dy != 0) {
      if (yWay != 0 && dy != yWay) ++yFlips;
      yWay = dy;
    }
  }
  // Once round: each coordinate turns back twice (counting the way from the
  // last edge to the first).
  return turn != 0 && xFlips <= 2 && yFlips <= 2;
}

// The convex hull, positive (Clipper's outer sense), without points on its
// edges.
Path ConvexHull(Path pts) {
  std::sort(pts.begin(), pts.end(), [](const IntPoint& a, const IntPoint& b) {
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
  });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) return pts;
  Path hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && CrossUnits(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && CrossUnits(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  return hull;
}

// ---- local booleans on long outlines ----
//
// A window is a closed box in Clipper's frame (X = v, Y = u, units) around
// the short outline. The long outline's edges that keep away from it are
// replaced by a path along the window's edge that winds around the window
// as they do (the long outline's points pushed onto the box, which never
// crosses its inside), so that inside the window the winding, and with it
// every boolean there, is unchanged.

// Shorter outlines run whole: the window would cost more than it saves.
constexpr int kLocalMinVertices = 48;
// Units between the outlines taken away and the window's edges.
constexpr cInt kWindowMargin = 1000;
// Corners a path along the window may pass before the local way gives up.
constexpr int kMaxCorners = 64;

struct Window {
  cInt x0, y0, x1, y1;
  double Width() const { return static_cast<double>(x1 - x0); }
  double Height() const { return static_cast<double>(y1 - y0); }
  double Perimeter() const { return 2.0 * (Width() + Height()); }
};

// A point in Clipper's frame in units, not rounded.
struct DPt {
  double x, y;
};

DPt Scaled(const tagPoint2D& p) { return {p.y * kGeomUnitsPerMm, p.x * kGeomUnitsPerMm}; }
DPt Scaled(const IntPoint& p) { return {static_cast<double>(p.X), static_cast<double>(p.Y)}; }
// As ToPath converts.
IntPoint Rounded(const tagPoint2D& p) {
  return IntPoint(static_cast<cInt>(std::llround(p.y * kGeomUnitsPerMm)),
                  static_cast<cInt>(std::llround(p.x * kGeomUnitsPerMm)));
}
tagPoint2D FromUnits(const IntPoint& q) {
  return {static_cast<double>(q.Y) / kGeomUnitsPerMm, static_cast<double>(q.X) / kGeomUnitsPerMm};
}

DPt ClampTo(const Window& w, DPt p) {
  return {std::clamp(p.x, static_cast<double>(w.x0), static_cast<double>(w.x1)),
          std::clamp(p.y, static_cast<double>(w.y0), static_cast<double>(w.y1))};
}

// 0-8 row by row; 4 is the closed box itself.
int RegionOf(const Window& w, DPt p) {
  const int cx = p.x < static_cast<double>(w.x0) ? 0 : p.x > static_cast<double>(w.x1) ? 2 : 1;
  const int cy = p.y < static_cast<double>(w.y0) ? 0 : p.y > static_cast<double>(w.y1) ? 2 : 1;
  return cx + 3 * cy;
}

// Position along the window's edge of a point on it (the nearest side when
// rounding left it a hair inside): from (x0, y0) along y0, up x1, back
// along y1, down x0.
double EdgePos(const Window& w, DPt c) {
  const double dl = c.x - static_cast<double>(w.x0);
  const double dr = static_cast<double>(w.x1) - c.x;
  const double db = c.y - static_cast<double>(w.y0);
  const double dt = static_cast<double>(w.y1) - c.y;
  const double m = std::min({dl, dr, db, dt});
  const double W = w.Width(), H = w.Height();
  if (m == db) return std::clamp(dl, 0.0, W);
  if (m == dr) return W + std::clamp(db, 0.0, H);
  if (m == dt) return W + H + std::clamp(dr, 0.0, W);
  return 2.0 * W + H + std::clamp(dt, 0.0, H);
}

double WrapHalf(double d, double perimeter) {
  while (d > perimeter / 2.0) d -= perimeter;
  while (d <= -perimeter / 2.0) d += perimeter;
  return d;
}

// How far the segment p-q, pushed onto the window, travels along its edge
// (signed). The segment must keep out of the window's inside. Between the
// points where it crosses the lines of the window's sides it stays in one
// region, whose points land on one side.
double ClampedTravel(const Window& w, DPt p, DPt q) {
  const double perimeter = w.Perimeter();
  DPt a = ClampTo(w, p);
  if (RegionOf(w, p) == RegionOf(w, q)) return WrapHalf(EdgePos(w, ClampTo(w, q)) - EdgePos(w, a), perimeter);
  double ts[4];
  int k = 0;
  auto cross = [&](double s, double e, cInt line) {
    const double l = static_cast<double>(line);
    if ((s - l) * (e - l) < 0.0) ts[k++] = (l - s) / (e - s);
  };
  cross(p.x, q.x, w.x0);
  cross(p.x, q.x, w.x1);
  cross(p.y, q.y, w.y0);
  cross(p.y, q.y, w.y1);
  for (int i = 1; i < k; ++i)
    for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);
  double total = 0.0;
  for (int i = 0; i <= k; ++i) {
    const DPt c = i < k ? ClampTo(w, DPt{p.x + ts[i] * (q.x - p.x), p.y + ts[i] * (q.y - p.y)}) : ClampTo(w, q);
    total += WrapHalf(EdgePos(w, c) - EdgePos(w, a), perimeter);
    a = c;
  }
  return total;
}

// Appends the corners passed when going from edge position s by d along
// the window's edge (not the end points); false past kMaxCorners.
bool AppendCorners(const Window& w, double s, double d, Path& out) {
  const double W = w.Width(), H = w.Height();
  const double at[4] = {0.0, W, W + H, 2.0 * W + H};
  const double side[4] = {W, H, W, H};  // from corner i to corner i + 1
  const IntPoint corner[4] = {IntPoint(w.x0, w.y0), IntPoint(w.x1, w.y0), IntPoint(w.x1, w.y1), IntPoint(w.x0, w.y1)};
  int emitted = 0;
  if (d > 0.0) {
    int i = 0;
    while (i < 4 && at[i] <= s) ++i;
    double dist = i < 4 ? at[i] - s : w.Perimeter() - s;
    i %= 4;
    while (dist < d) {
      if (++emitted > kMaxCorners) return false;
      out.push_back(corner[i]);
      dist += side[i];
      i = (i + 1) % 4;
    }
  } else if (d < 0.0) {
    int i = 3;
    while (i >= 0 && at[i] >= s) --i;
    double dist = 0.0;
    if (i < 0) {
      i = 3;
      dist = s + H;
    } else {
      dist = s - at[i];
    }
    while (dist < -d) {
      if (++emitted > kMaxCorners) return false;
      out.push_back(corner[i]);
      i = (i + 3) % 4;
      dist += side[i];
    }
  }
  return true;
}

// Appends the path along the window's edge from a to b (both on it, not
// appended) that travels `travel` (the pushed-on travel of what it replaces).
bool AppendEdgePath(const Window& w, const IntPoint& a, const IntPoint& b, double travel, Path& out) {
  const double perimeter = w.Perimeter();
  const double sa = EdgePos(w, Scaled(a));
  const double sb = EdgePos(w, Scaled(b));
  const double base = sb - sa;
  const double turns = std::round((travel - base) / perimeter);
  if (std::fabs(turns) > kMaxCorners) return false;
  return AppendCorners(w, sa, base + turns * perimeter, out);
}

// The part of segment a-b inside the closed window, t in [t0, t1], with the
// sides (0 x0, 1 x1, 2 y0, 3 y1) it enters and leaves by; false when it
// misses the window.
bool ClipSegment(const Window& w, DPt a, DPt b, double* t0, double* t1, int* inSide, int* outSide) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - static_cast<double>(w.x0), static_cast<double>(w.x1) - a.x,
                       a.y - static_cast<double>(w.y0), static_cast<double>(w.y1) - a.y};
  double lo = 0.0, hi = 1.0;
  int in = -1, out = -1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      if (r > lo) lo = r, in = i;
    } else if (r < hi) {
      hi = r, out = i;
    }
  }
  if (lo > hi) return false;
  *t0 = lo;
  *t1 = hi;
  *inSide = in;
  *outSide = out;
  return true;
}

// Where segment a-b crosses side `side` at t, on the unit grid and exactly
// on the side.
IntPoint CrossingPoint(const Window& w, DPt a, DPt b, double t, int side) {
  if (side <= 1) {
    const double y = a.y + t * (b.y - a.y);
    return IntPoint(side == 0 ? w.x0 : w.x1, std::clamp(static_cast<cInt>(std::llround(y)), w.y0, w.y1));
  }
  const double x = a.x + t * (b.x - a.x);
  return IntPoint(std::clamp(static_cast<cInt>(std::llround(x)), w.x0, w.x1), side == 2 ? w.y0 : w.y1);
}

bool SegmentNearBox(const Window& w, double g, DPt a, DPt b) {
  const double x0 = static_cast<double>(w.x0) - g, x1 = static_cast<double>(w.x1) + g;
  const double y0 = static_cast<double>(w.y0) - g, y1 = static_cast<double>(w.y1) + g;
  if (std::max(a.x, b.x) < x0 || std::min(a.x, b.x) > x1 || std::max(a.y, b.y) < y0 || std::min(a.y, b.y) > y1)
    return false;
  const Window wide{static_cast<cInt>(std::floor(x0)), static_cast<cInt>(std::floor(y0)),
                    static_cast<cInt>(std::ceil(x1)), static_cast<cInt>(std::ceil(y1))};
  double t0, t1;
  int i, o;
  return ClipSegment(wide, a, b, &t0, &t1, &i, &o);
}

Window BoxOf(const Paths& paths) {
  Window w{paths[0][0].X, paths[0][0].Y, paths[0][0].X, paths[0][0].Y};
  for (const Path& p : paths)
    for (const IntPoint& q : p) {
      w.x0 = std::min(w.x0, q.X);
      w.x1 = std::max(w.x1, q.X);
      w.y0 = std::min(w.y0, q.Y);
      w.y1 = std::max(w.y1, q.Y);
    }
  return w;
}

// A point pushed onto the window: the region it lies in and where it lands
// along the window's edge.
struct Pushed {
  int region;
  double pos;
};

Pushed PushOnto(const Window& w, DPt p) { return {RegionOf(w, p), EdgePos(w, ClampTo(w, p))}; }

// ClampedTravel, quick when both ends lie in one region.
double Travel(const Window& w, DPt p, const Pushed& pp, DPt q, const Pushed& qp) {
  if (pp.region == qp.region && pp.region != 4) return WrapHalf(qp.pos - pp.pos, w.Perimeter());
  return ClampedTravel(w, p, q);
}

bool MissesBox(const Window& w, DPt a, DPt b) {
  return std::max(a.x, b.x) < static_cast<double>(w.x0) || std::min(a.x, b.x) > static_cast<double>(w.x1) ||
         std::max(a.y, b.y) < static_cast<double>(w.y0) || std::min(a.y, b.y) > static_cast<double>(w.y1);
}

// Whether the closed segments a-b and c-d have a point in common.
bool SegmentsMeet(const IntPoint& a, const IntPoint& b, const IntPoint& c, const IntPoint& d) {
  if (std::max(a.X, b.X) < std::min(c.X, d.X) || std::max(c.X, d.X) < std::min(a.X, b.X) ||
      std::max(a.Y, b.Y) < std::min(c.Y, d.Y) || std::max(c.Y, d.Y) < std::min(a.Y, b.Y))
    return false;
  const __int128 d1 = CrossUnits(c, d, a), d2 = CrossUnits(c, d, b);
  const __int128 d3 = CrossUnits(a, b, c), d4 = CrossUnits(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto within = [](const IntPoint& p, const IntPoint& q, const IntPoint& r) {  // r on p-q, collinear
    return std::min(p.X, q.X) <= r.X && r.X <= std::max(p.X, q.X) && std::min(p.Y, q.Y) <= r.Y &&
           r.Y <= std::max(p.Y, q.Y);
  };
  return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
         (d4 == 0 && within(a, b, d));
}

// The winding number of the edge a-b's contribution about p (not on it).
int WindingStep(const IntPoint& a, const IntPoint& b, const IntPoint& p) {
  if (a.Y <= p.Y) {
    if (b.Y > p.Y && CrossUnits(a, b, p) > 0) return 1;
  } else if (b.Y <= p.Y && CrossUnits(a, b, p) < 0) {
    return -1;
  }
  return 0;
}

int WindingExact(const Path& poly, const IntPoint& p) {
  int wn = 0;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) wn += WindingStep(poly[j], poly[i], p);
  return wn;
}

// Whether the long outline `pts` overlaps the short one b (units): 1 or 0
// as the whole boolean answers, -1 when the local way does not apply, -2
// when a vertex of pts is out of bounds.
int IntersectsLocal(const std::vector<tagPoint2D>& pts, const Path& b) {
  Window w{b[0].X, b[0].Y, b[0].X, b[0].Y};
  for (const IntPoint& q : b) {
    w.x0 = std::min(w.x0, q.X);
    w.x1 = std::max(w.x1, q.X);
    w.y0 = std::min(w.y0, q.Y);
    w.y1 = std::max(w.y1, q.Y);
  }
  const size_t n = pts.size();
  // One pass: the bounds, the edges within two units of the window (kept
  // whole; the rest, rounded, stay more than a unit clear of it) and the
  // outline's winding about b's first vertex.
  constexpr double kGap = 2.0;
  const double gx0 = static_cast<double>(w.x0) - kGap, gx1 = static_cast<double>(w.x1) + kGap;
  const double gy0 = static_cast<double>(w.y0) - kGap, gy1 = static_cast<double>(w.y1) + kGap;
  const IntPoint& p0 = b[0];
  const double py = static_cast<double>(p0.Y);
  thread_local std::vector<size_t> kept;
  kept.clear();
  int wn = 0;
  if (!CoordOk(pts[n - 1].x) || !CoordOk(pts[n - 1].y)) return -2;
  DPt a = Scaled(pts[n - 1]);
  for (size_t i = 0; i < n; ++i) {
    const tagPoint2D& v = pts[i];
    if (!CoordOk(v.x) || !CoordOk(v.y)) return -2;
    const DPt c = Scaled(v);
    const size_t edge = i == 0 ? n - 1 : i - 1;
    if (!(std::max(a.x, c.x) < gx0 || std::min(a.x, c.x) > gx1 || std::max(a.y, c.y) < gy0 ||
          std::min(a.y, c.y) > gy1) &&
        SegmentNearBox(w, kGap, a, c))
      kept.push_back(edge);
    if (!((a.y < py - 1.0 && c.y < py - 1.0) || (a.y > py + 1.0 && c.y > py + 1.0)))
      wn += WindingStep(Rounded(pts[edge]), Rounded(v), p0);
    a = c;
  }
  if (w.x1 <= w.x0 || w.y1 <= w.y0 || kept.size() == n) return -1;
  // No edge near: the window lies wholly inside or outside the outline.
  if (kept.empty()) return wn == 0 ? 0 : -1;
  // When no kept edge meets the short outline's edges, the two boundaries
  // never meet (the far edges keep clear of its box): the outlines overlap
  // only when one holds a point of the other, rare enough to leave to the
  // boolean.
  bool contact = false;
  for (size_t k = 0; k < kept.size() && !contact; ++k) {
    const size_t i = kept[k];
    const IntPoint s0 = Rounded(pts[i]), s1 = Rounded(pts[i + 1 == n ? 0 : i + 1]);
    for (size_t e = 0, l = b.size() - 1; e < b.size() && !contact; l = e++) contact = SegmentsMeet(s0, s1, b[l], b[e]);
  }
  if (!contact && wn == 0 && WindingExact(b, Rounded(pts[kept[0]])) == 0) return 0;
  thread_local std::vector<char> keep;
  keep.assign(n, 0);
  for (size_t i : kept) keep[i] = 1;
  // Start at a far edge after a kept one.
  size_t f = 0;
  while (!(keep[f] == 0 && keep[(f + n - 1) % n] != 0)) ++f;
  thread_local Path local;
  local.clear();
  bool far = false;
  size_t start = 0;
  double travel = 0.0;
  DPt p = Scaled(pts[f]);
  Pushed pp = PushOnto(w, p);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (f + k) % n;
    const size_t j = i + 1 == n ? 0 : i + 1;
    if (keep[i] == 0) {
      if (!far) {
        far = true;
        start = i;
        travel = 0.0;
        local.push_back(Rounded(pts[i]));
      }
      const DPt q = Scaled(pts[j]);
      const Pushed pq = PushOnto(w, q);
      travel += Travel(w, p, pp, q, pq);
      p = q, pp = pq;
      continue;
    }
    if (far) {
      far = false;
      const IntPoint b0 = Rounded(pts[start]);
      const IntPoint b1 = Rounded(pts[i]);
      const DPt c0 = ClampTo(w, Scaled(b0));
      const DPt c1 = ClampTo(w, Scaled(b1));
      const IntPoint e0(static_cast<cInt>(c0.x), static_cast<cInt>(c0.y));
      const IntPoint e1(static_cast<cInt>(c1.x), static_cast<cInt>(c1.y));
      // The ends moved less than a unit: the rounded stretch travels as far,
      // give or take the ends, which AppendEdgePath takes exactly.
      local.push_back(e0);
      if (!AppendEdgePath(w, e0, e1, travel, local)) return -1;
      local.push_back(e1);
    }
    local.push_back(Rounded(pts[i]));
    p = Scaled(pts[j]);
    pp = PushOnto(w, p);
  }
  try {
    ClipperLib::Clipper& clip = ThreadClipper();
    clip.AddPath(local, ClipperLib::ptSubject, true);
    clip.AddPath(b, ClipperLib::ptClip, true);
    thread_local Paths sol;
    sol.clear();
    if (!clip.Execute(ClipperLib::ctIntersection, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return -1;
    double area = 0.0;
    for (const Path& q : sol) area += ClipperLib::Area(q);
    return area > 0.0 ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

enum LocalResult { LOCAL_NOT_APPLIED, LOCAL_DONE, LOCAL_UNTOUCHED };

// The long outline `pts` (one simple clockwise loop) minus the union of
// clips (units, NonZero), from its stretch near the clips only. out gets the
// loops of the result (clockwise ones outer; one loop is the outline) and
// removed whether the outline lost area.
LocalResult SubtractLocal(const std::vector<tagPoint2D>& pts, const Paths& clips,
                          std::vector<std::vector<tagPoint2D>>* out, bool* removed) {
  Window w = BoxOf(clips);
  w.x0 -= kWindowMargin;
  w.y0 -= kWindowMargin;
  w.x1 += kWindowMargin;
  w.y1 += kWindowMargin;
  const size_t n = pts.size();
  // No vertex on or near a side's line along the side: each edge then
  // crosses the window's edge cleanly or not at all.
  for (int pass = 0;; ++pass) {
    if (pass == 8) return LOCAL_NOT_APPLIED;
    bool moved = false;
    const double x0 = static_cast<double>(w.x0), x1 = static_cast<double>(w.x1);
    const double y0 = static_cast<double>(w.y0), y1 = static_cast<double>(w.y1);
    for (const tagPoint2D& v : pts) {
      const DPt p = Scaled(v);
      if (p.y > y0 - 2.0 && p.y < y1 + 2.0) {
        if (std::fabs(p.x - x0) < 1.5) w.x0 -= 3, moved = true;
        if (std::fabs(p.x - x1) < 1.5) w.x1 += 3, moved = true;
      }
      if (p.x > x0 - 2.0 && p.x < x1 + 2.0) {
        if (std::fabs(p.y - y0) < 1.5) w.y0 -= 3, moved = true;
        if (std::fabs(p.y - y1) < 1.5) w.y1 += 3, moved = true;
      }
    }
    if (!moved) break;
  }
  const double x0 = static_cast<double>(w.x0), x1 = static_cast<double>(w.x1);
  const double y0 = static_cast<double>(w.y0), y1 = static_cast<double>(w.y1);
  auto inside = [&](const DPt& p) { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; };
  size_t st = 0;
  while (st < n && inside(Scaled(pts[st]))) ++st;
  if (st == n) return LOCAL_NOT_APPLIED;

  // The walk from an outside vertex: chains of the outline inside the
  // window, each from the point where it enters to where it leaves, and
  // after each chain the run of outside vertices up to the next one's entry
  // with its travel pushed onto the window.
  struct Chain {
    IntPoint enter, leave;
    size_t innerFirst = 0, innerCount = 0;  // inside vertices, numbers from innerFirst
    size_t outFirst = 0, outCount = 0;      // outside vertices after the chain
    double travel = 0.0;                    // from the leaving point to the next entry
  };
  std::vector<Chain> chains;
  size_t leadCount = 0;  // outside vertices from st to the first chain
  double leadTravel = 0.0;
  size_t* count = &leadCount;
  double* travel = &leadTravel;
  bool in = false;
  DPt a = Scaled(pts[st]);
  int ra = RegionOf(w, a);
  bool aIn = false;
  // A run of outside vertices in one region travels as far as its ends'
  // places differ: only the ends are pushed onto the window.
  bool run = false;
  DPt runFirst{};
  auto settle = [&] {
    if (!run) return;
    run = false;
    *travel += WrapHalf(EdgePos(w, ClampTo(w, a)) - EdgePos(w, ClampTo(w, runFirst)), w.Perimeter());
  };
  for (size_t k = 0; k < n; ++k) {
    const size_t j = (st + k + 1) % n;
    const DPt b = Scaled(pts[j]);
    const bool bIn = inside(b);
    const int rb = bIn ? 4 : RegionOf(w, b);
    if (aIn != in) return LOCAL_NOT_APPLIED;
    if (aIn) {
      ++chains.back().innerCount;
    } else {
      ++*count;
    }
    if (aIn && bIn) {
      // inside
    } else if (!aIn && !bIn && ra == rb) {
      if (!run) {
        run = true;
        runFirst = a;
      }
    } else {
      settle();
      const Pushed pa = aIn ? Pushed{4, 0.0} : PushOnto(w, a);
      const Pushed pb = bIn ? Pushed{4, 0.0} : PushOnto(w, b);
      double t0, t1;
      int sIn, sOut;
      const bool hit = !(!aIn && !bIn && MissesBox(w, a, b)) && ClipSegment(w, a, b, &t0, &t1, &sIn, &sOut);
      if (aIn) {
        if (!hit || sOut < 0) return LOCAL_NOT_APPLIED;
        Chain& c = chains.back();
        c.leave = CrossingPoint(w, a, b, t1, sOut);
        c.outFirst = j;
        const DPt x = Scaled(c.leave);
        c.travel = Travel(w, x, PushOnto(w, x), b, pb);
        count = &c.outCount;
        travel = &c.travel;
        in = false;
      } else if (!hit || sIn < 0) {
        if (bIn) return LOCAL_NOT_APPLIED;
        *travel += Travel(w, a, pa, b, pb);
      } else {
        const IntPoint e = CrossingPoint(w, a, b, t0, sIn);
        IntPoint x = e;
        if (!bIn) {
          if (t1 > t0 && sOut >= 0) x = CrossingPoint(w, a, b, t1, sOut);
          if (x == e) {  // through a corner: it only touches
            *travel += Travel(w, a, pa, b, pb);
            a = b, ra = rb, aIn = bIn;
            continue;
          }
        }
        const DPt ed = Scaled(e);
        *travel += Travel(w, a, pa, ed, PushOnto(w, ed));
        Chain c;
        c.enter = e;
        c.innerFirst = j;
        chains.push_back(c);
        if (bIn) {
          in = true;
        } else {
          Chain& back = chains.back();
          back.leave = x;
          back.outFirst = j;
          const DPt xd = Scaled(x);
          back.travel = Travel(w, xd, PushOnto(w, xd), b, pb);
          count = &back.outCount;
          travel = &back.travel;
        }
      }
    }
    a = b, ra = rb, aIn = bIn;
  }
  settle();
  if (in) return LOCAL_NOT_APPLIED;
  if (chains.empty()) {
    // Nothing of the outline's edge in the window: it lies wholly inside the
    // outline (a hole, dropped) or outside.
    *removed = false;
    return LOCAL_UNTOUCHED;
  }
  chains.back().outCount += leadCount;
  chains.back().travel += leadTravel;

  // The outline's part inside the window, closed along the window's edge.
  thread_local Path local;
  local.clear();
  const size_t m = chains.size();
  for (size_t k = 0; k < m; ++k) {
    const Chain& c = chains[k];
    if (c.outCount == 0) return LOCAL_NOT_APPLIED;
    local.push_back(c.enter);
    for (size_t q = 0; q < c.innerCount; ++q) local.push_back(Rounded(pts[(c.innerFirst + q) % n]));
    local.push_back(c.leave);
    if (!AppendEdgePath(w, c.leave, chains[(k + 1) % m].enter, c.travel, local)) return LOCAL_NOT_APPLIED;
  }

  Paths sol;
  try {
    ClipperLib::Clipper& clip = ThreadClipper();
    clip.AddPath(local, ClipperLib::ptSubject, true);
    clip.AddPaths(clips, ClipperLib::ptClip, true);
    if (!clip.Execute(ClipperLib::ctDifference, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero))
      return LOCAL_NOT_APPLIED;
  } catch (...) {
    return LOCAL_NOT_APPLIED;
  }
  sol = SplitAtRepeatedVertices(sol);

  // Splice: the result's chains between the crossing points, joined by the
  // outline's unchanged stretches outside the window. Near the window's edge
  // nothing changed, so every crossing point starts or ends one chain.
  struct Hash {
    size_t operator()(const IntPoint& p) const { return std::hash<cInt>()(p.X) * 31u ^ std::hash<cInt>()(p.Y); }
  };
  std::unordered_map<IntPoint, size_t, Hash> enterAt, leaveAt;
  for (size_t k = 0; k < m; ++k) {
    if (!enterAt.emplace(chains[k].enter, k).second) return LOCAL_NOT_APPLIED;
    if (!leaveAt.emplace(chains[k].leave, k).second) return LOCAL_NOT_APPLIED;
  }
  for (size_t k = 0; k < m; ++k)
    if (enterAt.count(chains[k].leave) != 0) return LOCAL_NOT_APPLIED;
  auto onEdge = [&](const IntPoint& p, const IntPoint& q) {
    return (p.X == q.X && (p.X == w.x0 || p.X == w.x1)) || (p.Y == q.Y && (p.Y == w.y0 || p.Y == w.y1));
  };
  struct NewChain {
    Path pts;
    size_t leave = 0;
    bool set = false;
  };
  std::vector<NewChain> found(m);
  std::vector<char> leaveSeen(m, 0);
  std::vector<std::vector<tagPoint2D>> loops;
  // What the kept outline lost: the window's part less the result's pieces
  // that join the outline outside (islands and holes go).
  __int128 joined = 0;
  for (const Path& r : sol) {
    const size_t rn = r.size();
    bool crossing = false, edge = false;
    for (size_t j = 0; j < rn; ++j) {
      if (onEdge(r[j], r[(j + 1) % rn])) edge = true;
      const auto e = enterAt.find(r[j]);
      if (e == enterAt.end() || onEdge(r[j], r[(j + 1) % rn])) continue;
      crossing = true;
      NewChain& nc = found[e->second];
      if (nc.set) return LOCAL_NOT_APPLIED;
      nc.set = true;
      nc.pts.push_back(r[j]);
      bool closed = false;
      for (size_t s = 1; s <= rn && !closed; ++s) {
        const IntPoint& p = r[(j + s) % rn];
        nc.pts.push_back(p);
        const auto x = leaveAt.find(p);
        if (x != leaveAt.end() && onEdge(p, r[(j + s + 1) % rn])) {
          if (leaveSeen[x->second]++) return LOCAL_NOT_APPLIED;
          nc.leave = x->second;
          closed = true;
        }
      }
      if (!closed) return LOCAL_NOT_APPLIED;
    }
    if (crossing) {
      joined += TwiceArea(r);
      continue;
    }
    if (edge) return LOCAL_NOT_APPLIED;
    std::vector<tagPoint2D> loop;
    loop.reserve(rn);
    for (const IntPoint& q : r) loop.push_back(FromUnits(q));
    loops.push_back(std::move(loop));
  }
  for (size_t k = 0; k < m; ++k)
    if (!found[k].set || !leaveSeen[k]) return LOCAL_NOT_APPLIED;

  // A crossing point on an edge that the cut left alone goes again, as
  // UniteBorder would drop it.
  auto redundant = [](const tagPoint2D& prev, const tagPoint2D& p, const tagPoint2D& next) {
    return _DistOf(prev, p) <= kGeomSnapTol || DistToLine(prev, p, next) <= kGeomSnapTol;
  };
  std::vector<char> used(m, 0);
  for (size_t c0 = 0; c0 < m; ++c0) {
    if (used[c0]) continue;
    std::vector<tagPoint2D> loop;
    loop.reserve(n + 16);
    size_t c = c0;
    do {
      if (used[c]) return LOCAL_NOT_APPLIED;
      used[c] = 1;
      const Chain& before = chains[(c + m - 1) % m];  // its stretch ends at this chain's entry
      tagPoint2D prev = pts[(before.outFirst + before.outCount - 1) % n];
      const size_t k = found[c].leave;
      const Chain& after = chains[k];
      const Path& cp = found[c].pts;
      for (size_t q = 0; q < cp.size(); ++q) {
        const tagPoint2D p = FromUnits(cp[q]);
        if (q == 0 || q + 1 == cp.size()) {
          const tagPoint2D next = q + 1 < cp.size() ? FromUnits(cp[q + 1]) : pts[after.outFirst];
          if (redundant(prev, p, next)) continue;
        }
        loop.push_back(p);
        prev = p;
      }
      const size_t tail = std::min(after.outCount, n - after.outFirst);
      loop.insert(loop.end(), pts.begin() + static_cast<std::ptrdiff_t>(after.outFirst),
                  pts.begin() + static_cast<std::ptrdiff_t>(after.outFirst + tail));
      loop.insert(loop.end(), pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(after.outCount - tail));
      c = (k + 1) % m;
    } while (c != c0);
    loops.push_back(std::move(loop));
  }
  *out = std::move(loops);
  *removed = TwiceArea(local) - joined > kLostSpeck;
  return LOCAL_DONE;
}

// Twice the signed area in (u, v): negative for clockwise loops.
double TwiceAreaUV(const std::vector<tagPoint2D>& loop) {
  double a = 0.0;
  const size_t n = loop.size();
  if (n < 3) return 0.0;
  const tagPoint2D o = loop[0];
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    a += (loop[j].x - o.x) * (loop[i].y - o.y) - (loop[i].x - o.x) * (loop[j].y - o.y);
  return a;
}

}  // namespace

// ---- value types ----

CVector3D CVector3D::operator*(const CVector3D& o) const {
  return CVector3D(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
}

double CVector3D::GetLength() const { return std::sqrt(x * x + y * y + z * z); }

CBox3D& CBox3D::operator+=(const CBox3D& o) {
  x0 = std::min(x0, o.x0);
  y0 = std::min(y0, o.y0);
  z0 = std::min(z0, o.z0);
  x1 = std::max(x1, o.x1);
  y1 = std::max(y1, o.y1);
  z1 = std::max(z1, o.z1);
  return *this;
}

CMatrix2D::CMatrix2D() {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

CMatrix3D::CMatrix3D() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// ---- outline ----

void CPolygon2D::SetVertices(std::vector<tagPoint2D> pts) {
  m_pts = std::move(pts);
  m_simple = false;
  UpdateBox();
}

void CPolygon2D::UpdateBox() {
  if (m_pts.empty()) {
    m_box = {0.0, 0.0, 0.0, 0.0};
    return;
  }
  m_box = {m_pts[0].x, m_pts[0].y, m_pts[0].x, m_pts[0].y};
  for (const tagPoint2D& p : m_pts) {
    m_box.x0 = std::min(m_box.x0, p.x);
    m_box.y0 = std::min(m_box.y0, p.y);
    m_box.x1 = std::max(m_box.x1, p.x);
    m_box.y1 = std::max(m_box.y1, p.y);
  }
}

void CPolygon2D::StartAtLeastU() {
  if (m_pts.empty()) return;
  size_t best = 0;
  for (size_t i = 1; i < m_pts.size(); ++i) {
    const tagPoint2D& p = m_pts[i];
    const tagPoint2D& b = m_pts[best];
    if (p.x < b.x || (p.x == b.x && p.y > b.y)) best = i;
  }
  std::rotate(m_pts.begin(), m_pts.begin() + static_cast<std::ptrdiff_t>(best), m_pts.end());
}

int CPolygon2D::Create(const tagPoint2D* pts, int n) {
  if (pts == nullptr || n < 1) {
    FreeAllVertex();
    return 0;
  }
  SetVertices(std::vector<tagPoint2D>(pts, pts + n));
  return 1;
}

int CPolygon2D::Create(const tagPolygonVertex2D* records, int n, int closed, int chords) {
  if (records == nullptr || n < 1) {
    FreeAllVertex();
    return 0;
  }
  chords = std::clamp(chords, 1, 100000);
  std::vector<tagPoint2D> pts;
  for (int i = 0; i < n; ++i) {
    const tagPolygonVertex2D& rec = records[i];
    const tagPoint2D a{rec.x, rec.y};
    pts.push_back(a);
    if (rec.kind != VERTEX_MINOR_ARC && rec.kind != VERTEX_MAJOR_ARC) continue;
    if (i == n - 1 && !closed) continue;
    const tagPolygonVertex2D& nx = records[(i + 1) % n];
    const tagPoint2D b{nx.x, nx.y};
    const double chord = _DistOf(a, b);
    if (!(chord > 1e-12) || !std::isfinite(chord) || !std::isfinite(rec.radius)) continue;
    const double r = std::max(std::fabs(rec.radius), chord / 2.0);
    const double h2 = r * r - chord * chord / 4.0;
    const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    // Clockwise travel: a minor arc's centre lies right of the chord, a
    // major arc's left of it.
    const double dx = (b.x - a.x) / chord;
    const double dy = (b.y - a.y) / chord;
    const double side = rec.kind == VERTEX_MINOR_ARC ? 1.0 : -1.0;
    const tagPoint2D c{(a.x + b.x) / 2.0 + side * h * dy, (a.y + b.y) / 2.0 - side * h * dx};
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    const double a1 = std::atan2(b.y - c.y, b.x - c.x);
    double sweep = std::fmod(a0 - a1, kTwoPi);
    if (sweep <= 0.0) sweep += kTwoPi;
    if (!std::isfinite(sweep)) continue;
    const int k = std::max(1, static_cast<int>(std::ceil(sweep / kTwoPi * chords - 1e-9)));
    for (int j = 1; j < k; ++j) {
      const double ang = a0 - sweep * j / k;
      pts.push_back({c.x + r * std::cos(ang), c.y + r * std::sin(ang)});
    }
  }
  SetVertices(std::move(pts));
  return 1;
}

void CPolygon2D::AddLineVertex(tagPoint2D p) {
  m_pts.push_back(p);
  m_simple = false;
  UpdateBox();
}

void CPolygon2D::FreeAllVertex() {
  m_pts.clear();
  m_simple = false;
  UpdateBox();
}

void CPolygon2D::Move(double du, double dv) {
  for (tagPoint2D& p : m_pts) {
    p.x += du;
    p.y += dv;
  }
  m_box.x0 += du;
  m_box.x1 += du;
  m_box.y0 += dv;
  m_box.y1 += dv;
}

void CPolygon2D::Rotate(tagPoint2D centre, double angle) {
  for (tagPoint2D& p : m_pts) p = RotatePt(p, centre, angle);
  if (!m_pts.empty()) UpdateBox();
}

void CPolygon2D::SymmetryX(int flag) {
  for (tagPoint2D& p : m_pts) p.y = -p.y;
  if (flag) {
    std::reverse(m_pts.begin(), m_pts.end());
  } else {
    m_simple = false;  // now counter-clockwise
  }
  if (!m_pts.empty()) UpdateBox();
}

int CPolygon2D::IsIntersect(const CPolygon2D& other) const {
  if (m_pts.empty() || other.m_pts.empty()) return 0;
  if (!BoxesShareArea(m_box, other.m_box)) return 0;
  // The longer outline's stretch near the shorter one decides; mostly
  // without a boolean.
  const CPolygon2D& big = m_pts.size() >= other.m_pts.size() ? *this : other;
  const CPolygon2D& small = &big == this ? other : *this;
  Path b;
  if (!ToPath(small, 0.0, 0.0, &b)) return 0;
  const int local = IntersectsLocal(big.m_pts, b);
  if (local == -2) return 0;
  if (local >= 0) return local;
  Path a;
  if (!ToPath(big, 0.0, 0.0, &a)) return 0;
  try {
    ClipperLib::Clipper& clip = ThreadClipper();
    clip.AddPath(a, ClipperLib::ptSubject, true);
    clip.AddPath(b, ClipperLib::ptClip, true);
    Paths sol;
    if (!clip.Execute(ClipperLib::ctIntersection, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return 0;
    double area = 0.0;
    for (const Path& p : sol) area += ClipperLib::Area(p);
    return area > 0.0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int CPolygon2D::SubtractPolygon(const CPolygon2D& other) { return SubtractPolygons(&other, 1, nullptr); }

int CPolygon2D::SubtractPolygons(const CPolygon2D* others, int count, int* removed) {
  if (removed != nullptr) *removed = 0;
  for (const tagPoint2D& p : m_pts)
    if (!CoordOk(p.x) || !CoordOk(p.y)) return 0;
  Paths clips;
  std::vector<const CPolygon2D*> taking;
  for (int i = 0; i < count; ++i) {
    Path b;
    if (!ToPath(others[i], 0.0, 0.0, &b)) return 0;
    if (m_pts.empty() || others[i].m_pts.empty() || !BoxesShareArea(m_box, others[i].m_box)) continue;
    clips.push_back(std::move(b));
    taking.push_back(&others[i]);
  }
  if (clips.empty()) return 1;
  try {
    if (clips.size() > 1) {
      // A union: each outline reduced to its own NonZero region first, so
      // that none cancels another's winding.
      Paths reduced;
      for (size_t i = 0; i < clips.size(); ++i) {
        if (taking[i]->m_simple) {
          reduced.push_back(std::move(clips[i]));
          continue;
        }
        Paths pieces;
        ClipperLib::SimplifyPolygon(clips[i], pieces, ClipperLib::pftNonZero);
        for (Path& p : pieces) reduced.push_back(std::move(p));
      }
      clips = std::move(reduced);
      if (clips.empty()) return 1;
    }
    if (m_simple && GetVertexCount() >= kLocalMinVertices) {
      std::vector<std::vector<tagPoint2D>> loops;
      bool lost = false;
      const LocalResult r = SubtractLocal(m_pts, clips, &loops, &lost);
      if (r == LOCAL_UNTOUCHED) return 1;
      if (r == LOCAL_DONE) {
        // The piece kept: outer (clockwise) loops only, the one reaching the
        // least u, at a tie the larger.
        int best = loops.size() == 1 ? 0 : -1;
        int outer = loops.size() == 1 ? 1 : 0;
        double bestU = 0.0, bestArea = 0.0;
        for (size_t i = 0; i < loops.size() && loops.size() > 1; ++i) {
          const double area = -TwiceAreaUV(loops[i]);
          if (!(area > 0.0)) continue;
          ++outer;
          double minU = loops[i][0].x;
          for (const tagPoint2D& p : loops[i]) minU = std::min(minU, p.x);
          if (best < 0 || minU < bestU || (minU == bestU && area > bestArea)) {
            best = static_cast<int>(i);
            bestU = minU;
            bestArea = area;
          }
        }
        if (!lost && outer <= 1) return 1;  // as it was
        if (removed != nullptr) *removed = 1;
        if (best < 0) {
          FreeAllVertex();
          return 1;
        }
        SetVertices(std::move(loops[static_cast<size_t>(best)]));
        StartAtLeastU();
        m_simple = true;
        return 1;
      }
    }
    Path a;
    if (!ToPath(*this, 0.0, 0.0, &a)) return 0;
    ClipperLib::Clipper& clip = ThreadClipper();
    clip.AddPath(a, ClipperLib::ptSubject, true);
    clip.AddPaths(clips, ClipperLib::ptClip, true);
    Paths sol;
    if (!clip.Execute(ClipperLib::ctDifference, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return 0;
    sol = SplitAtRepeatedVertices(sol);
    const Path* piece = PickPiece(sol);
    const __int128 had = TwiceArea(a);
    if ((had < 0 ? -had : had) - (piece != nullptr ? TwiceArea(*piece) : 0) <= kLostSpeck) return 1;  // as it was
    if (removed != nullptr) *removed = 1;
    if (piece == nullptr) {
      FreeAllVertex();
      return 1;
    }
    SetVertices(FromPathClockwise(*piece));
    StartAtLeastU();
    m_simple = true;
    return 1;
  } catch (...) {
    return 0;
  }
}

int CPolygon2D::MoveTrack(double du, double dv) {
  Path start, end;
  if (!ToPath(*this, 0.0, 0.0, &start) || !ToPath(*this, du, dv, &end)) return 0;
  // Clipper's X is v, its Y u.
  const cInt mu = static_cast<cInt>(std::llround(dv * kGeomUnitsPerMm));
  const cInt mv = static_cast<cInt>(std::llround(du * kGeomUnitsPerMm));
  if ((mu == 0 && mv == 0) || m_pts.empty()) return 1;
  if (IsConvex(start)) {
    // A convex outline sweeps the hull of its two places (the union below
    // gives the same vertices).
    Path both = start;
    for (const IntPoint& q : start) both.emplace_back(q.X + mu, q.Y + mv);
    SetVertices(FromPathClockwise(ConvexHull(std::move(both))));
    StartAtLeastU();
    m_simple = true;
    return 1;
  }
  try {
    // Each piece is reduced to its own NonZero region and has positive area,
    // so that in the union no piece cancels another's winding.
    Paths pieces;
    ClipperLib::SimplifyPolygon(start, pieces, ClipperLib::pftNonZero);
    const size_t simple = pieces.size();
    for (size_t i = 0; i < simple; ++i) {
      Path moved = pieces[i];
      for (IntPoint& q : moved) {
        q.X += mu;
        q.Y += mv;
      }
      pieces.push_back(std::move(moved));
    }
    const size_t n = start.size();
    for (size_t i = 0; i < n; ++i) {
      const IntPoint& p = start[i];
      const IntPoint& q = start[(i + 1) % n];
      Path quad{p, q, IntPoint(q.X + mu, q.Y + mv), IntPoint(p.X + mu, p.Y + mv)};
      const double area = ClipperLib::Area(quad);
      if (area == 0.0) continue;
      if (area < 0.0) std::reverse(quad.begin(), quad.end());
      pieces.push_back(std::move(quad));
    }
    ClipperLib::Clipper& clip = ThreadClipper();
    clip.AddPaths(pieces, ClipperLib::ptSubject, true);
    Paths sol;
    if (!clip.Execute(ClipperLib::ctUnion, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return 0;
    sol = SplitAtRepeatedVertices(sol);
    const Path* piece = PickPiece(sol);
    if (piece == nullptr) return 0;
    SetVertices(FromPathClockwise(*piece));
    StartAtLeastU();
    m_simple = true;
    return 1;
  } catch (...) {
    return 0;
  }
}

void CPolygon2D::UniteBorder() {
  if (!HasRedundantVertex(m_pts)) {
    StartAtLeastU();  // mostly where it is already: no move
    return;
  }
  const bool simple = m_simple;
  SetVertices(UniteVertices(m_pts));
  StartAtLeastU();
  m_simple = simple;
}

void CPolygon2D::UniteShortBorder(double tol) {
  std::vector<tagPoint2D> pts = UniteVertices(m_pts);
  if (pts.size() > 3 && tol > 0.0) {
    Ring r(pts);
    std::deque<size_t> work;
    for (size_t i = 0; i < pts.size(); ++i) work.push_back(i);
    while (!work.empty() && r.count > 3) {
      const size_t v = work.front();
      work.pop_front();
      if (!r.alive[v]) continue;
      const size_t w = r.next[v];
      if (!(_DistOf(pts[v], pts[w]) < tol)) continue;
      // Remove the end whose removal changes the area less.
      const double cost_v = std::fabs(Cross(pts[r.prev[v]], pts[v], pts[w]));
      const double cost_w = std::fabs(Cross(pts[v], pts[w], pts[r.next[w]]));
      const size_t gone = cost_v < cost_w ? v : w;
      const size_t before = r.prev[gone];
      r.Remove(gone);
      work.push_back(before);
      work.push_back(r.next[before]);
    }
    pts = r.Alive();
  }
  SetVertices(UniteVertices(pts));
  StartAtLeastU();
}

// ---- free functions ----

double _DistOf(const tagPoint2D& a, const tagPoint2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double DistanceToLineSection(const tagPoint2D& p, const tagPoint2D& a, const tagPoint2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return _DistOf(p, a);
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = std::clamp(t, 0.0, 1.0);
  return _DistOf(p, tagPoint2D{a.x + t * dx, a.y + t * dy});
}

tagPoint2D RotatePt(const tagPoint2D& p, const tagPoint2D& centre, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  return {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
}

int GetChordCommonCenter(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c, const tagPoint2D& d,
                         tagPoint2D* centre) {
  // Bisector k: points q with (q - m_k) . d_k = 0.
  const double d1x = b.x - a.x, d1y = b.y - a.y;
  const double d2x = d.x - c.x, d2y = d.y - c.y;
  const double l1 = std::hypot(d1x, d1y);
  const double l2 = std::hypot(d2x, d2y);
  if (!(l1 > 0.0) || !(l2 > 0.0)) return 0;
  const double det = d1x * d2y - d1y * d2x;
  if (!(std::fabs(det) > 1e-12 * l1 * l2)) return 0;
  const double r1 = d1x * (a.x + b.x) / 2.0 + d1y * (a.y + b.y) / 2.0;
  const double r2 = d2x * (c.x + d.x) / 2.0 + d2y * (c.y + d.y) / 2.0;
  const tagPoint2D q{(r1 * d2y - r2 * d1y) / det, (d1x * r2 - d2x * r1) / det};
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return 0;
  if (centre != nullptr) *centre = q;
  return 1;
}

int GetPointDirection(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c) {
  const double cr = Cross(a, b, c);
  const double scale = _DistOf(a, b) * _DistOf(b, c);
  if (std::fabs(cr) <= 1e-12 * scale) return 0;
  return cr > 0.0 ? 1 : -1;
}

double GetArcAngle(const tagPoint2D& start, const tagPoint2D& end, const tagPoint2D& centre, int direction) {
  const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  const double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
  double d = a1 - a0;
  if (direction > 0) {
    d = std::fmod(d, kTwoPi);
    if (d <= 0.0) d += kTwoPi;
  } else if (direction < 0) {
    d = std::fmod(d, kTwoPi);
    if (d >= 0.0) d -= kTwoPi;
  } else {
    d = std::remainder(d, kTwoPi);
    if (d <= -kTwoPi / 2.0) d += kTwoPi;
  }
  return d;
}

int GetPtInterOfLineSection(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c, const tagPoint2D& d,
                            tagPoint2D* p) {
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double fx = d.x - c.x, fy = d.y - c.y;
  const double le = std::hypot(ex, ey);
  const double lf = std::hypot(fx, fy);
  if (!(le > 0.0)) return 0;
  const double det = ex * fy - ey * fx;
  if (!(std::fabs(det) > 1e-12 * le * std::max(lf, 1e-300))) return 0;
  // c + t (d - c) on the line: cross(e, c + t f - a) = 0.
  const double t = -(ex * (c.y - a.y) - ey * (c.x - a.x)) / det;
  constexpr double kEnd = 1e-12;
  if (!(t >= -kEnd && t <= 1.0 + kEnd)) return 0;
  const double tc = std::clamp(t, 0.0, 1.0);
  if (p != nullptr) *p = {c.x + tc * fx, c.y + tc * fy};
  return 1;
}
