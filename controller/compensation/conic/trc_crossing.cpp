// Exact crossings of two offset curves. See trc_crossing.h.
//
// A line or a parabola is followed by its parameter t (a length along the
// line, the own v of the parabola), whose points are polynomials in t; the
// other curve's equation along them is a polynomial of degree 4 at most,
// whose real roots isolation finds. A closed curve is followed round by the
// tangent of its half angle, whose points are quotients of quadratics over
// 1 + t^2: the other closed curve's equation times (1 + t^2)^2 is again a
// quartic. Its one point out of reach, half a turn round, is tried apart.
#include "controller/compensation/conic/trc_crossing.h"

#include <cmath>

#include "controller/compensation/trc_poly.h"

namespace {

constexpr double kTurn = 6.283185307179586;
constexpr double kQuarter = 1.5707963267948966;
// A touch (curves meeting without crossing) counts within this distance.
constexpr double kTouch = 0.5;
// A closed-form point off a curve by more than this is wrong.
constexpr double kOnCurve = 2.0;

bool open(const TrcCurve& k) { return k.kind == TRC_CURVE_LINE || k.kind == TRC_CURVE_PARABOLA; }

// Own coordinates of an ellipse or a parabola (u along its axis (c, s)).
void own(const TrcCurve& k, double x, double z, double* u, double* v) {
  const double dx = x - k.x;
  const double dz = z - k.z;
  *u = dx * k.c + dz * k.s;
  *v = -dx * k.s + dz * k.c;
}

// The curve's equation at a point, over its gradient: a signed distance,
// exact for lines and circles and to first order near the others.
double level(const TrcCurve& k, double x, double z) {
  switch (k.kind) {
    case TRC_CURVE_LINE:
      return -(x - k.x) * k.s + (z - k.z) * k.c;
    case TRC_CURVE_CIRCLE:
      return std::hypot(x - k.x, z - k.z) - k.a;
    case TRC_CURVE_ELLIPSE: {
      double u = 0.0, v = 0.0;
      own(k, x, z, &u, &v);
      const double a2 = k.a * k.a, b2 = k.b * k.b;
      const double f = a2 * u * u + b2 * v * v - a2 * b2;
      const double g = 2.0 * std::hypot(a2 * u, b2 * v);
      return g > 0.0 ? f / g : f;
    }
    default: {
      double u = 0.0, v = 0.0;
      own(k, x, z, &u, &v);
      return (2.0 * k.a * u - v * v) / (2.0 * std::hypot(k.a, v));
    }
  }
}

// ---- polynomials in t, degree 4 at most

struct Poly {
  double c[5];
};

Poly constant(double v) { return Poly{{v, 0.0, 0.0, 0.0, 0.0}}; }
Poly add(const Poly& a, const Poly& b) {
  Poly r{};
  for (int i = 0; i < 5; ++i) r.c[i] = a.c[i] + b.c[i];
  return r;
}
Poly scale(const Poly& a, double k) {
  Poly r{};
  for (int i = 0; i < 5; ++i) r.c[i] = a.c[i] * k;
  return r;
}
// The product of two polynomials whose degrees add up to 4 at most.
Poly mul(const Poly& a, const Poly& b) {
  Poly r{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; i + j < 5; ++j) r.c[i + j] += a.c[i] * b.c[j];
  return r;
}

// The points of an open curve as polynomials in its parameter, relative to
// (ox, oz).
void path(const TrcCurve& k, double ox, double oz, Poly* x, Poly* z) {
  if (k.kind == TRC_CURVE_LINE) {
    *x = Poly{{k.x - ox, k.c, 0.0, 0.0, 0.0}};
    *z = Poly{{k.z - oz, k.s, 0.0, 0.0, 0.0}};
    return;
  }
  // Parabola: X = V + (t^2 / 2p) (c, s) + t (-s, c).
  const double h = 1.0 / (2.0 * k.a);
  *x = Poly{{k.x - ox, -k.s, h * k.c, 0.0, 0.0}};
  *z = Poly{{k.z - oz, k.c, h * k.s, 0.0, 0.0}};
}

// The equation of curve b (whole, not over its gradient) along the point
// (x, z), both relative to (ox, oz).
Poly equation(const TrcCurve& b, double ox, double oz, const Poly& x, const Poly& z) {
  const Poly dx = add(x, constant(ox - b.x));
  const Poly dz = add(z, constant(oz - b.z));
  switch (b.kind) {
    case TRC_CURVE_LINE:
      return add(scale(dx, -b.s), scale(dz, b.c));
    case TRC_CURVE_CIRCLE:
      return add(add(mul(dx, dx), mul(dz, dz)), constant(-b.a * b.a));
    case TRC_CURVE_ELLIPSE: {
      const Poly u = add(scale(dx, b.c), scale(dz, b.s));
      const Poly v = add(scale(dx, -b.s), scale(dz, b.c));
      const double a2 = b.a * b.a, b2 = b.b * b.b;
      return add(add(scale(mul(u, u), a2), scale(mul(v, v), b2)), constant(-a2 * b2));
    }
    default: {
      const Poly u = add(scale(dx, b.c), scale(dz, b.s));
      const Poly v = add(scale(dx, -b.s), scale(dz, b.c));
      return add(scale(u, 2.0 * b.a), scale(mul(v, v), -1.0));
    }
  }
}

struct Found {
  double* xs;
  double* zs;
  u32 n;
  void add(double x, double z) {
    for (u32 i = 0; i < n; ++i)
      if (std::hypot(xs[i] - x, zs[i] - z) < kTouch) return;
    if (n < 4 && std::isfinite(x) && std::isfinite(z)) {
      xs[n] = x;
      zs[n] = z;
      ++n;
    }
  }
};

// The crossings where g, curve b's equation along a curve's parameter t,
// vanishes, point(t) giving the curve's point; and a touch at a critical
// point of g where the curve passes within half a unit of b.
template <class Point>
void cut(const Poly& g, const TrcCurve& b, Point point, Found* f) {
  double t[4];
  double crit[3];
  u32 m = 0;
  const u32 n = trc_poly_roots(g.c, 4, 0.0, t, crit, &m);
  for (u32 i = 0; i < n; ++i) {
    double px = 0.0, pz = 0.0;
    point(t[i], &px, &pz);
    f->add(px, pz);
  }
  // A touch: an extremum of the equation that stays short of 0, with no
  // root on either side of it before the next extremum.
  for (u32 i = 0; i < m; ++i) {
    const double lo = i > 0 ? crit[i - 1] : -HUGE_VAL;
    const double hi = i + 1 < m ? crit[i + 1] : HUGE_VAL;
    bool crossed = false;
    for (u32 j = 0; j < n; ++j) crossed = crossed || (t[j] > lo && t[j] < hi);
    if (crossed) continue;
    double px = 0.0, pz = 0.0;
    point(crit[i], &px, &pz);
    if (std::fabs(level(b, px, pz)) <= kTouch) f->add(px, pz);
  }
}

// An open curve a against any curve b.
void cut_open(const TrcCurve& a, const TrcCurve& b, Found* f) {
  Poly x{}, z{};
  path(a, a.x, a.z, &x, &z);
  cut(equation(b, a.x, a.z, x, z), b, [&](double t, double* px, double* pz) {
    *px = a.x + trc_poly_value(x.c, 4, t);
    *pz = a.z + trc_poly_value(z.c, 4, t);
  }, f);
}

// A closed curve a (circle or ellipse) at angle t.
void round_point(const TrcCurve& a, double t, double* x, double* z) {
  if (a.kind == TRC_CURVE_CIRCLE) {
    *x = a.x + a.a * std::cos(t);
    *z = a.z + a.a * std::sin(t);
    return;
  }
  const double u = a.b * std::cos(t), v = a.a * std::sin(t);
  *x = a.x + u * a.c - v * a.s;
  *z = a.z + u * a.s + v * a.c;
}

// Two closed curves: a at angle 2 atan(t), where cos = (1 - t^2) / W and
// sin = 2 t / W with W = 1 + t^2, relative to b's centre as (Nx, Nz) / W;
// b's equation times W^2.
void cut_closed(const TrcCurve& a, const TrcCurve& b, Found* f) {
  const Poly w{{1.0, 0.0, 1.0, 0.0, 0.0}};
  const Poly cosw{{1.0, 0.0, -1.0, 0.0, 0.0}};
  const Poly sinw{{0.0, 2.0, 0.0, 0.0, 0.0}};
  Poly nx{}, nz{};
  if (a.kind == TRC_CURVE_CIRCLE) {
    nx = add(scale(w, a.x - b.x), scale(cosw, a.a));
    nz = add(scale(w, a.z - b.z), scale(sinw, a.a));
  } else {
    const Poly u = scale(cosw, a.b), v = scale(sinw, a.a);
    nx = add(scale(w, a.x - b.x), add(scale(u, a.c), scale(v, -a.s)));
    nz = add(scale(w, a.z - b.z), add(scale(u, a.s), scale(v, a.c)));
  }
  Poly g{};
  if (b.kind == TRC_CURVE_CIRCLE) {
    g = add(add(mul(nx, nx), mul(nz, nz)), scale(mul(w, w), -b.a * b.a));
  } else {
    const Poly u = add(scale(nx, b.c), scale(nz, b.s));
    const Poly v = add(scale(nx, -b.s), scale(nz, b.c));
    const double a2 = b.a * b.a, b2 = b.b * b.b;
    g = add(add(scale(mul(u, u), a2), scale(mul(v, v), b2)), scale(mul(w, w), -a2 * b2));
  }
  cut(g, b, [&](double t, double* px, double* pz) { round_point(a, 2.0 * std::atan(t), px, pz); }, f);
  // Half a turn round, t runs off to infinity.
  double px = 0.0, pz = 0.0;
  round_point(a, kTurn / 2.0, &px, &pz);
  if (std::fabs(level(b, px, pz)) <= kTouch) f->add(px, pz);
}

// The parameter of a point's place on the curve (for measuring along it).
double param(const TrcCurve& k, double x, double z) {
  switch (k.kind) {
    case TRC_CURVE_LINE:
      return (x - k.x) * k.c + (z - k.z) * k.s;
    case TRC_CURVE_CIRCLE:
      return std::atan2(z - k.z, x - k.x);
    case TRC_CURVE_ELLIPSE: {
      double u = 0.0, v = 0.0;
      own(k, x, z, &u, &v);
      return std::atan2(k.a > 0.0 ? v / k.a : v, k.b > 0.0 ? u / k.b : u);
    }
    default: {
      double u = 0.0, v = 0.0;
      own(k, x, z, &u, &v);
      return v;
    }
  }
}

// How far across its axis a crossing may lie from the corner on a
// parabola: the element's span, and a little room (5 % and 100 units) for a
// crossing just past its end, which the solvers' own span checks judge.
double parabola_reach(const TrcCurve& k) { return 1.05 * k.span + 100.0; }

// Near the corner on the curve: within a quarter turn of it on a closed
// one, within the element's span on a parabola, anywhere on a line.
bool near(const TrcCurve& k, double x, double z) {
  if (k.kind == TRC_CURVE_LINE) return true;
  const double d = param(k, x, z) - param(k, k.jx, k.jz);
  if (open(k)) return std::fabs(d) <= parabola_reach(k);
  double w = std::fmod(std::fabs(d), kTurn);
  if (kTurn - w < w) w = kTurn - w;
  return w <= kQuarter;
}

// The way round from a to b in the sense `into`, in [0, 2 pi).
double round_trip(double a, double b, int into) {
  double d = std::fmod((b - a) * into, kTurn);
  if (d < 0.0) d += kTurn;
  return d;
}

// Within the element: between the corner and the far end on a closed
// curve (a little either side), as near on an open one.
bool within(const TrcCurve& k, double x, double z) {
  if (open(k)) return near(k, x, z);
  const double tj = param(k, k.jx, k.jz);
  if (k.into == 0) return true;
  constexpr double kMargin = 0.1;
  const double span = round_trip(tj, param(k, k.fx, k.fz), k.into);
  const double d = round_trip(tj, param(k, x, z), k.into);
  return d <= span + kMargin || d >= kTurn - kMargin;
}

}  // namespace

TrcCurve trc_curve_line(double x1, double z1, double x2, double z2) {
  const double l = std::hypot(x2 - x1, z2 - z1);
  TrcCurve k{};
  k.kind = TRC_CURVE_LINE;
  k.x = x1;
  k.z = z1;
  k.c = l > 0.0 ? (x2 - x1) / l : 1.0;
  k.s = l > 0.0 ? (z2 - z1) / l : 0.0;
  return k;
}

TrcCurve trc_curve_circle(double cx, double cz, double radius) {
  TrcCurve k{};
  k.kind = TRC_CURVE_CIRCLE;
  k.x = cx;
  k.z = cz;
  k.c = 1.0;
  k.a = radius;
  return k;
}

TrcCurve trc_curve_ellipse(double cx, double cz, double c, double s, double a, double b) {
  TrcCurve k{};
  k.kind = TRC_CURVE_ELLIPSE;
  k.x = cx;
  k.z = cz;
  k.c = c;
  k.s = s;
  k.a = a;
  k.b = b;
  return k;
}

TrcCurve trc_curve_parabola(double vx, double vz, double c, double s, double p, double span) {
  TrcCurve k{};
  k.kind = TRC_CURVE_PARABOLA;
  k.x = vx;
  k.z = vz;
  k.c = c;
  k.s = s;
  k.a = p;
  k.span = span;
  return k;
}

double trc_curve_distance(const TrcCurve& k, double x, double z) { return std::fabs(level(k, x, z)); }

u32 trc_curve_crossings(const TrcCurve& a, const TrcCurve& b, double xs[4], double zs[4]) {
  Found f{xs, zs, 0};
  if (open(a) && (!open(b) || a.kind == TRC_CURVE_PARABOLA))
    cut_open(a, b, &f);
  else if (open(b))
    cut_open(b, a, &f);
  else
    cut_closed(a, b, &f);
  return f.n;
}

void trc_curve_element(TrcCurve* k, double jx, double jz, double fx, double fz, int into) {
  k->jx = jx;
  k->jz = jz;
  k->fx = fx;
  k->fz = fz;
  k->into = into;
}

u32 trc_corner_crossings(const TrcCurve& a, const TrcCurve& b, double xs[4], double zs[4], u32 n) {
  bool keep[4] = {false, false, false, false};
  bool any = false;
  for (u32 i = 0; i < n; ++i) {
    keep[i] = near(a, xs[i], zs[i]) && near(b, xs[i], zs[i]);
    any = any || keep[i];
  }
  if (!any)
    for (u32 i = 0; i < n; ++i) keep[i] = within(a, xs[i], zs[i]) && within(b, xs[i], zs[i]);
  u32 kept = 0;
  for (u32 i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    xs[kept] = xs[i];
    zs[kept] = zs[i];
    ++kept;
  }
  return kept;
}

bool trc_point_stands(const TrcCurve& a, const TrcCurve& b, double px, double pz, bool chosen,
                      double sx, double sz, const double* xs, const double* zs, u32 n) {
  if (!(trc_curve_distance(a, px, pz) <= kOnCurve && trc_curve_distance(b, px, pz) <= kOnCurve))
    return false;
  if (!chosen) return near(a, px, pz) && near(b, px, pz);
  const double to_choice = std::hypot(px - sx, pz - sz);
  if (to_choice <= kOnCurve) return true;
  for (u32 i = 0; i < n; ++i)
    if (std::hypot(px - xs[i], pz - zs[i]) < to_choice) return false;
  return true;
}

TrcVerdict trc_verdict(const TrcCurve& a, const TrcCurve& b, bool part_ok, double px, double pz,
                       bool search_ok, double sx, double sz, const double* xs, const double* zs,
                       u32 n) {
  if (part_ok && trc_point_stands(a, b, px, pz, search_ok, sx, sz, xs, zs, n))
    return TrcVerdict::ClosedForm;
  return search_ok ? TrcVerdict::Search : TrcVerdict::None;
}
