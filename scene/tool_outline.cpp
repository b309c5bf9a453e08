// CCutTool::BuildOutline: the cutting, holder and whole outlines of a tool.
//
// While an outline is built the insert's nose is at the origin and the
// holder lies towards +y (shank holders) or +x (bar holders); the final moves
// put the tool's mounting point at the origin. Angles are degrees, measured
// from +y towards +x; u(a) = (sin a, cos a). Every outline runs clockwise;
// arcs are creation records of the geometry library (clockwise arcs), whose
// consistency is not checked here.
#include <cmath>
#include <vector>

#include "scene/cut_tool.h"

namespace {

// The scene's value of pi, on which its stored geometry depends.
constexpr double kPi = 3.1415926535;
constexpr double kDegToRad = kPi / 180.0;
// Nose radii up to this are a sharp nose.
constexpr double kSharpNose = 0.000001;
// Arguments of CPolygon2D::Create: closed, chords per full circle.
constexpr int kClosed = 1;
constexpr int kArcChords = 50;

double SinD(double deg) { return std::sin(deg * kDegToRad); }
double CosD(double deg) { return std::cos(deg * kDegToRad); }
double TanD(double deg) { return std::tan(deg * kDegToRad); }

tagPoint2D Dir(double deg, double len) { return {len * SinD(deg), len * CosD(deg)}; }
// A mirror turns a clockwise list into a counter-clockwise one, so callers that mirror points also
// list them in reverse.
tagPoint2D MirrorY(tagPoint2D p) { return {-p.x, p.y}; }  // across the y axis
tagPoint2D MirrorX(tagPoint2D p) { return {p.x, -p.y}; }  // across the x axis

// The vertex records of one outline, in order.
class Records {
 public:
  // An arc record sits on the vertex where its arc starts; the next record's point, or the first
  // one's when the outline closes, is where it ends. So Arc(n2, r) followed by Line(n1) curves
  // from n2 to n1 and goes straight on from there.
  Records& Line(tagPoint2D p) { return Add(VERTEX_LINE, p, 0.0); }
  Records& Arc(tagPoint2D p, double radius) { return Add(VERTEX_MINOR_ARC, p, radius); }
  Records& MajorArc(tagPoint2D p, double radius) { return Add(VERTEX_MAJOR_ARC, p, radius); }
  Records& Lines(const std::vector<tagPoint2D>& pts) {
    for (const tagPoint2D& p : pts) Line(p);
    return *this;
  }
  Records& Append(const Records& other) {
    m_recs.insert(m_recs.end(), other.m_recs.begin(), other.m_recs.end());
    return *this;
  }
  void CreateIn(CPolygon2D& poly) const {
    poly.Create(m_recs.data(), static_cast<int>(m_recs.size()), kClosed, kArcChords);
  }

 private:
  Records& Add(unsigned char kind, tagPoint2D p, double radius) {
    tagPolygonVertex2D r{};
    r.kind = kind;
    r.x = p.x;
    r.y = p.y;
    if (kind != VERTEX_LINE) {
      r.radius = radius;
      r.arc_flag = 0;
    }
    m_recs.push_back(r);
    return *this;
  }
  std::vector<tagPolygonVertex2D> m_recs;
};

void AddLines(CPolygon2D& poly, const std::vector<tagPoint2D>& pts) {
  for (const tagPoint2D& p : pts) poly.AddLineVertex(p);
}

// The test is written so that NaN also gives 60. Otherwise 45 becomes 60, 300 becomes 200 and 125
// stays.
double ClampLength(double len) {
  if (!(len > 60.0)) return 60.0;
  if (len > 200.0) return 200.0;
  return len;
}

double ClampRadius(double r) {
  if (r < 0.0) return 0.0;
  if (r > 2.0) return 2.0;
  return r;
}

// A bar's length: the clamped tool length, or the holder's reach when that is
// not shorter.
double BarLength(double lc, double reach) { return lc > reach ? lc : reach; }

}  // namespace

// The three outlines share one coordinate frame, so they must move together. Moves add up, but
// they count only after CreateIn has filled the polygons: Records keep their build coordinates.
void CCutTool::MoveAll(double dx, double dy) {
  m_cutting.Move(dx, dy);
  m_holder.Move(dx, dy);
  m_whole.Move(dx, dy);
}

// Starts from empty outlines and leaves them empty when a spec is not found or the kinds do not go
// together, so a tool never keeps the shape of its former settings.
void CCutTool::BuildOutline() {
  m_cutting.FreeAllVertex();
  m_holder.FreeAllVertex();
  m_whole.FreeAllVertex();

  if (m_insert_kind == kToolKindNone || m_holder_kind == kToolKindNone) {
    // A drill has no holder, so it is built on this path; kind 5 with a holder kind set builds
    // nothing.
    if (m_insert_kind == 5) BuildDrill();
    return;
  }
  const CInsertSpec* insert = FindInsertSpec(m_insert_kind, m_insert_index);
  const CHolderSpec* holder = FindHolderSpec(m_insert_kind, m_holder_kind, m_holder_index);
  if (insert == nullptr || holder == nullptr) return;

  switch (m_insert_kind) {
    case 0:
    case 3:
    case 8:
      BuildPointedInsert(*insert, *holder);
      break;
    case 1:
      BuildRoundInsert(*insert, *holder);
      break;
    case 6:
    case 7:
      BuildGroovingInsert(*insert, *holder);
      break;
    default:
      break;
  }
}

// Works out the edge ends and the nose once, then lists them in the order each holder kind needs.
// The holder runs straight between the edge ends where the whole outline goes round the nose.
void CCutTool::BuildPointedInsert(const CInsertSpec& insert, const CHolderSpec& holder) {
  const int kind = m_insert_kind;
  const int hk = m_holder_kind;
  const bool thread = kind == 8;
  // Tip angle and edge length.
  const double eps = kind == 3 ? 60.0 : insert.Param(0);
  // Kind 3 is a triangle: its angle is fixed and its first parameter is the edge length, which the
  // other kinds keep second.
  const double len = kind == 3 ? insert.Param(0) : insert.Param(1);

  // Directions of the two cutting edges from the nose.
  double th1 = 0.0;
  double th2 = 0.0;
  if (hk == 4 || (thread && (hk == 5 || hk == 6))) {
    th1 = -eps / 2.0;
    th2 = eps / 2.0;
  } else if (thread) {
    return;
  } else if (hk == 0 || hk == 1 || hk == 5 || (hk == 6 && kind == 0)) {
    // Here kappa fixes edge 1, and edge 2 lies eps further round: kappa 95 and eps 80 give 5 and
    // 85.
    const double kappa = holder.Param(0);
    th1 = kappa - 90.0;
    th2 = kappa + eps - 90.0;
  } else if (hk == 2 || hk == 3) {
    // Here kappa fixes edge 2: kappa 93 and eps 55 give th2 = 87 and th1 = 32. As in the other
    // branches th2 is th1 + eps, which the clockwise lists below rely on.
    const double kappa = holder.Param(0);
    th1 = 180.0 - kappa - eps;
    th2 = 180.0 - kappa;
  } else {
    return;
  }

  const double lc = ClampLength(m_tool_length);
  const double rc = ClampRadius(m_nose_radius);

  const tagPoint2D e1 = Dir(th1, len);
  const tagPoint2D e2 = Dir(th2, len);
  const bool hasD = kind != 3;
  // The fourth corner of the rhombus, equal to e1 + e2. It lies on the bisector, for eps 60 and
  // len 10 at a distance of 17.32.
  const tagPoint2D d = Dir((th1 + th2) / 2.0, 2.0 * len * CosD(eps / 2.0));
  const bool round = rc > kSharpNose;
  // Distance from the sharp corner to where the nose arc touches each edge: with rc 0.8 and eps 60
  // it is 0.8 / 0.577 = 1.386. The origin stays at the sharp corner, so a rounded tip lies a
  // little inside it.
  const double t = round ? rc / TanD(eps / 2.0) : 0.0;
  const tagPoint2D n1 = Dir(th1, t);
  const tagPoint2D n2 = Dir(th2, t);

  // The nose, entered from edge 2 (or from edge 1), with its mirror images.
  auto noseFromEdge2 = [&](tagPoint2D (*map)(tagPoint2D)) {
    Records r;
    if (round)
      r.Arc(map(n2), rc).Line(map(n1));
    else
      r.Line({0.0, 0.0});
    return r;
  };
  auto noseFromEdge1 = [&](tagPoint2D (*map)(tagPoint2D)) {
    Records r;
    if (round)
      r.Arc(map(n1), rc).Line(map(n2));
    else
      r.Line({0.0, 0.0});
    return r;
  };
  auto same = [](tagPoint2D p) { return p; };

  Records cutting;
  Records whole;
  if (hk == 0 || hk == 2 || hk == 1 || hk == 3) {
    const tagPoint2D s1{e1.x, lc};
    const tagPoint2D s2{e1.x + 20.0, lc};
    const tagPoint2D s3{e1.x + 20.0, e1.y};
    if (hk == 0 || hk == 2) {
      AddLines(m_holder, {e1, s1, s2, s3, e2});
      cutting.Line(e1);
      if (hasD) cutting.Line(d);
      cutting.Line(e2).Append(noseFromEdge2(same));
      whole.Lines({e1, s1, s2, s3, e2}).Append(noseFromEdge2(same));
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      // Puts the shank's upper left corner at the origin, so the shank lies on x from 0 to 20 with
      // the insert below it.
      MoveAll(-e1.x, -lc);
    } else {
      // Kinds 0 and 2 mirrored across the y axis, listed from E1 the other
      // way round so that they still run clockwise.
      AddLines(m_holder, {MirrorY(e1), MirrorY(e2), MirrorY(s3), MirrorY(s2), MirrorY(s1)});
      cutting.Line(MirrorY(e1)).Append(noseFromEdge1(MirrorY)).Line(MirrorY(e2));
      if (hasD) cutting.Line(MirrorY(d));
      whole.Line(MirrorY(e1))
          .Append(noseFromEdge1(MirrorY))
          .Lines({MirrorY(e2), MirrorY(s3), MirrorY(s2), MirrorY(s1)});
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      // The mirrored shank's upper left corner is the image of s2, at x = -(e1.x + 20), so this
      // move too leaves the shank on x from 0 to 20.
      MoveAll(e1.x + 20.0, -lc);
    }
    return;
  }

  if (hk == 4) {
    // The height at which the extended cutting edges are 10 from the axis, half the shank's width:
    // 17.32 for eps 60. The shoulders thus lie in line with the edges.
    const double h = 10.0 / TanD(eps / 2.0);
    const std::vector<tagPoint2D> q = {{-10.0, h}, {-10.0, lc}, {10.0, lc}, {10.0, h}};
    AddLines(m_holder, {e1, q[0], q[1], q[2], q[3], e2});
    cutting.Line(e1);
    if (hasD) cutting.Line(d);
    cutting.Line(e2).Append(noseFromEdge2(same));
    whole.Lines({e1, q[0], q[1], q[2], q[3], e2}).Append(noseFromEdge2(same));
    cutting.CreateIn(m_cutting);
    whole.CreateIn(m_whole);
    MoveAll(10.0, -lc);
    return;
  }

  // Bars (kinds 5 and 6).
  const double leff = BarLength(lc, holder.Param(1));
  // The bar runs along +x from the insert to leff, and across from e2.y to h2.
  const double h2 = holder.Param(2);
  const tagPoint2D b1{e1.x, h2};
  const tagPoint2D b2{leff, h2};
  const tagPoint2D b3{leff, e2.y};
  // Added after the end moves, which put the bar's lower side at y = 0. It brings the bar's middle
  // to y = 10, the middle of a 20 wide shank: a bar 16 across moves by 2 and then covers 2 to 18.
  const double centre = -(h2 - e2.y - 20.0) / 2.0;
  if (hk == 5) {
    AddLines(m_holder, {e2, e1, b1, b2, b3});
    cutting.Line(e2).Append(noseFromEdge2(same)).Line(e1);
    if (hasD) cutting.Line(d);
    whole.Line(e2).Append(noseFromEdge2(same)).Lines({e1, b1, b2, b3});
    cutting.CreateIn(m_cutting);
    whole.CreateIn(m_whole);
    MoveAll(-leff, -e2.y);
  } else {
    // Kind 5 mirrored across the x axis, listed from E2 the other way round.
    AddLines(m_holder, {MirrorX(e2), MirrorX(b3), MirrorX(b2), MirrorX(b1), MirrorX(e1)});
    cutting.Line(MirrorX(e2));
    if (hasD) cutting.Line(MirrorX(d));
    cutting.Line(MirrorX(e1)).Append(noseFromEdge1(MirrorX));
    whole.Lines({MirrorX(e2), MirrorX(b3), MirrorX(b2), MirrorX(b1), MirrorX(e1)}).Append(noseFromEdge1(MirrorX));
    cutting.CreateIn(m_cutting);
    whole.CreateIn(m_whole);
    MoveAll(-leff, h2);
  }
  MoveAll(0.0, centre);
}

// The insert is a full circle of two arcs that meet at p1 and p2, where the holder's outline
// touches it. The 240-degree arc is the free part and goes into the whole outline; the 120-degree
// one lies on the holder's side.
void CCutTool::BuildRoundInsert(const CInsertSpec& insert, const CHolderSpec& holder) {
  const int hk = m_holder_kind;
  if (hk != 0 && hk != 1 && hk != 4 && hk != 5) return;
  const double r = insert.Param(0) / 2.0;
  const double lc = ClampLength(m_tool_length);

  tagPoint2D p1;
  tagPoint2D p2;
  if (hk == 4) {
    p1 = {-r * CosD(30.0), r + r * SinD(30.0)};
    p2 = {r * CosD(30.0), r + r * SinD(30.0)};
  } else {
    // The centre is (r, r), so the circle touches both axes: with r 6 the points are (3, 11.196)
    // and (12, 6).
    p1 = {r - r * CosD(60.0), r + r * SinD(60.0)};
    p2 = {2.0 * r, r};
  }

  Records cutting;
  Records whole;
  switch (hk) {
    case 0: {
      const std::vector<tagPoint2D> shank = {{p1.x, lc}, {p1.x + 20.0, lc}, {p1.x + 20.0, p1.y}};
      AddLines(m_holder, {p1, shank[0], shank[1], shank[2], p2});
      cutting.Arc(p1, r).MajorArc(p2, r);
      whole.Lines({p1, shank[0], shank[1], shank[2]}).MajorArc(p2, r);
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      MoveAll(-p1.x, -lc);
      break;
    }
    case 1: {
      const std::vector<tagPoint2D> shank = {{-p1.x - 20.0, p1.y}, {-p1.x - 20.0, lc}, {-p1.x, lc}};
      AddLines(m_holder, {MirrorY(p1), MirrorY(p2), shank[0], shank[1], shank[2]});
      // Mirrored, the clockwise way from p1 to p2 is the long one, so the two arc kinds change
      // places.
      cutting.MajorArc(MirrorY(p1), r).Arc(MirrorY(p2), r);
      whole.MajorArc(MirrorY(p1), r).Lines({MirrorY(p2), shank[0], shank[1], shank[2]});
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      MoveAll(p1.x + 20.0, -lc);
      break;
    }
    case 4: {
      const std::vector<tagPoint2D> shank = {{-10.0, 2.0 * r}, {-10.0, lc}, {10.0, lc}, {10.0, 2.0 * r}};
      AddLines(m_holder, {p1, shank[0], shank[1], shank[2], shank[3], p2});
      cutting.Arc(p1, r).MajorArc(p2, r);
      whole.Lines({p1, shank[0], shank[1], shank[2], shank[3]}).MajorArc(p2, r);
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      MoveAll(10.0, -lc);
      break;
    }
    default: {  // 5: boring bar
      const double leff = BarLength(lc, holder.Param(1));
      const double h2 = holder.Param(2);
      const std::vector<tagPoint2D> bar = {{p1.x, h2}, {leff, h2}, {leff, r}};
      AddLines(m_holder, {p2, p1, bar[0], bar[1], bar[2]});
      cutting.MajorArc(p2, r).Arc(p1, r);
      whole.MajorArc(p2, r).Lines({p1, bar[0], bar[1], bar[2]});
      cutting.CreateIn(m_cutting);
      whole.CreateIn(m_whole);
      MoveAll(-leff, -r);
      MoveAll(0.0, -(h2 - r - 20.0) / 2.0);
      break;
    }
  }
}

// The insert is a strip from y = 20 down to the tip, and depth is the height at which the holder's
// outline meets its right side line.
void CCutTool::BuildGroovingInsert(const CInsertSpec& insert, const CHolderSpec& holder) {
  const int hk = m_holder_kind;
  if (hk != 7 && hk != 8) return;
  const bool square = m_insert_kind == 6;
  const double lc = ClampLength(m_tool_length);
  const double rc = ClampRadius(m_nose_radius);
  const double depth = holder.Param(0);

  // The insert's straight sides and, for the round tip, the height where
  // its arc starts.
  double xl = 0.0;
  double xr = 0.0;
  double ya = 0.0;
  const double w = insert.Param(0);    // square: width
  const double rho = insert.Param(0);  // round: tip radius
  if (square) {
    xr = w;
  } else {
    // With rho 2 the sides are at 0.268 and 3.732 and the arc starts at height 3. It goes 240
    // degrees round the centre (rho, rho), touching y = 0 on the way.
    xl = rho - rho * SinD(60.0);
    xr = rho + rho * SinD(60.0);
    ya = rho + rho * CosD(60.0);
  }

  Records tip;
  if (!square)
    tip.MajorArc({xr, ya}, rho).Line({xl, ya});
  else if (rc > kSharpNose)
    tip.Arc({w, rc}, rc).Line({w - rc, 0.0}).Arc({rc, 0.0}, rc).Line({0.0, rc});
  else
    tip.Lines({{w, 0.0}, {0.0, 0.0}});

  // The insert's upper end is at 20. Up to that depth the holder's corner falls on the insert's
  // right side and becomes a vertex of the cutting outline; beyond it the holder needs a corner of
  // its own at (xr, 20).
  const bool shallow = depth <= 20.0;
  Records cutting;
  cutting.Lines({{xl, 20.0}, {xr, 20.0}});
  if (shallow) cutting.Line({xr, depth});
  cutting.Append(tip);

  std::vector<tagPoint2D> holderPts;
  double leff = 0.0;
  if (hk == 7) {
    leff = BarLength(lc, depth);
    if (shallow)
      holderPts = {{xl, 20.0}, {xl, leff}, {xl + 20.0, leff}, {xl + 20.0, 20.0}, {xr, depth}};
    else
      holderPts = {{xl, 20.0}, {xl, leff}, {xl + 20.0, leff}, {xl + 20.0, depth + 2.0}, {xr, depth}, {xr, 20.0}};
  } else {
    leff = BarLength(lc, holder.Param(1));
    const double h2 = holder.Param(2);
    const double x3 = square ? xl : xr;
    if (shallow)
      holderPts = {{xl, 20.0}, {xl, h2}, {leff, h2}, {leff, depth}, {xr, depth}};
    else
      holderPts = {{xl, 20.0}, {xl, depth}, {x3, h2}, {leff, h2}, {leff, depth}, {xr, depth}, {xr, 20.0}};
  }
  AddLines(m_holder, holderPts);
  Records whole;
  whole.Lines(holderPts).Append(tip);
  cutting.CreateIn(m_cutting);
  whole.CreateIn(m_whole);

  if (hk == 7) {
    MoveAll(-xl, -leff);
  } else {
    MoveAll(-leff, -depth);
    MoveAll(0.0, -(holder.Param(2) - depth - 20.0) / 2.0);
  }
}

// Leaves m_holder without vertices. The cutting and whole outlines are the same body, lying along
// +x with its point at the origin.
void CCutTool::BuildDrill() {
  const CInsertSpec* insert = FindInsertSpec(m_insert_kind, m_insert_index);
  if (insert == nullptr) return;
  const double len = insert->Param(0);
  const double r = insert->Param(1) / 2.0;
  // A 120-degree point: its shoulder lies at r tan 30.
  const double shoulder = r * TanD(30.0);
  Records body;
  body.Lines({{shoulder, r}, {len, r}, {len, -r}, {shoulder, -r}, {0.0, 0.0}});
  body.CreateIn(m_cutting);
  body.CreateIn(m_whole);
  // The far end goes to x = 0 and the lower side to y = 0.
  MoveAll(-len, r);
}
