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
  UpdateBox();
}

void CPolygon2D::FreeAllVertex() {
  m_pts.clear();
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
  if (flag) std::reverse(m_pts.begin(), m_pts.end());
  if (!m_pts.empty()) UpdateBox();
}

int CPolygon2D::IsIntersect(const CPolygon2D& other) const {
  if (m_pts.empty() || other.m_pts.empty()) return 0;
  if (!BoxesShareArea(m_box, other.m_box)) return 0;
  Path a, b;
  if (!ToPath(*this, 0.0, 0.0, &a) || !ToPath(other, 0.0, 0.0, &b)) return 0;
  try {
    ClipperLib::Clipper clip;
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

int CPolygon2D::SubtractPolygon(const CPolygon2D& other) {
  Path a, b;
  if (!ToPath(*this, 0.0, 0.0, &a) || !ToPath(other, 0.0, 0.0, &b)) return 0;
  if (m_pts.empty() || other.m_pts.empty() || !BoxesShareArea(m_box, other.m_box)) return 1;
  try {
    ClipperLib::Clipper clip;
    clip.AddPath(a, ClipperLib::ptSubject, true);
    clip.AddPath(b, ClipperLib::ptClip, true);
    Paths sol;
    if (!clip.Execute(ClipperLib::ctDifference, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return 0;
    sol = SplitAtRepeatedVertices(sol);
    const Path* piece = PickPiece(sol);
    if (piece == nullptr) {
      FreeAllVertex();
      return 1;
    }
    SetVertices(FromPathClockwise(*piece));
    StartAtLeastU();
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
    ClipperLib::Clipper clip;
    clip.AddPaths(pieces, ClipperLib::ptSubject, true);
    Paths sol;
    if (!clip.Execute(ClipperLib::ctUnion, sol, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return 0;
    sol = SplitAtRepeatedVertices(sol);
    const Path* piece = PickPiece(sol);
    if (piece == nullptr) return 0;
    SetVertices(FromPathClockwise(*piece));
    StartAtLeastU();
    return 1;
  } catch (...) {
    return 0;
  }
}

void CPolygon2D::UniteBorder() {
  SetVertices(UniteVertices(m_pts));
  StartAtLeastU();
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
