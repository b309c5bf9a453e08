// Intersections of two offset ellipses: the running corner and the side
// change. The second ellipse is written in the first one's own frame; with
// parallel or perpendicular axes one elimination leaves a quadratic or a
// quartic in v, in general position one quartic. Candidates are completed on
// the first ellipse and tested on the second.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/conic/trc_isect_ee.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_quartic.h"

namespace {

constexpr double EPS = 1e-5;
constexpr double REJECTED = -720.0;
constexpr u16 NO_SOLUTION = TRC_ERR_CURVE_LINE;
constexpr u16 NO_ROOT = TRC_ERR_NO_MEET;
constexpr u16 NO_POINT = TRC_ERR_LINE_CURVE;

// A value that passed its test against -1e-5 but is negative counts as 0.
double nonneg(double x) { return x < 0.0 ? 0.0 : x; }

void put(TrcEllipseCandidates* o, int i, double u, double v) {
  o->u[i] = u;
  o->v[i] = v;
  o->rejected[i] = 0;
}

// Both roots (values of v) completed into four points of the first ellipse.
u16 complete(const TrcEllipsePair& p, double v1, double v2, TrcEllipseCandidates* o) {
  double y[4], x3 = 0.0, x4 = 0.0;
  u32 no_point = 0;
  trc_ellipse_root_points(&v1, &v2, p.a1, p.B1, &y[0], &y[1], &y[2], &y[3], &x3, &x4, &no_point);
  if (no_point) return NO_POINT;
  put(o, 0, y[0], v1);
  put(o, 1, y[1], v2);
  put(o, 2, y[2], x3);
  put(o, 3, y[3], x4);
  return 0;
}

// A quadratic in v^2 with the values tau = -beta +- sqrt(D), each twice a
// v^2. One usable value: its two roots completed. Both: the four roots with
// their u from u_of.
template <typename UOf>
u16 from_taus(const TrcEllipsePair& p, double beta, double gamma, TrcEllipseCandidates* o,
              UOf u_of) {
  const double D = beta * beta - 4.0 * gamma;
  if (D < -EPS) return NO_SOLUTION;
  const double t1 = -beta + std::sqrt(nonneg(D));
  const double t2 = -beta - std::sqrt(nonneg(D));
  const bool ok1 = t1 >= -EPS;
  const bool ok2 = t2 >= -EPS;
  if (!ok1 && !ok2) return NO_SOLUTION;
  if (!ok1 || !ok2) {
    const double w = std::sqrt(nonneg(ok1 ? t1 : t2) / 2.0);
    return complete(p, w, -w, o);
  }
  const double v1 = std::sqrt(nonneg(t1) / 2.0);
  const double v3 = std::sqrt(nonneg(t2) / 2.0);
  const double vs[4] = {v1, -v1, v3, -v3};
  for (int i = 0; i < 4; ++i) put(o, i, u_of(i, vs[i]), vs[i]);
  return 0;
}

// Parallel axes, the second ellipse ((u - h)/sqrt(b2))^2 + ((v - k)/sqrt(a2))^2
// = 1; perpendicular axes pass a2 and b2 exchanged.
u16 aligned(const TrcEllipsePair& p, double a2, double b2, TrcEllipseCandidates* o) {
  const double a1 = p.a1, b1 = p.b1, h = p.h, k = p.k;
  const double lambda = b2 - a2 * b1 / a1;
  const bool flat = std::fabs(lambda) < EPS;
  const bool h0 = std::fabs(h) < EPS;
  const bool k0 = std::fabs(k) < EPS;
  if (h0 && k0) {
    o->branch = 1;
    if (flat) return NO_SOLUTION;
    // v^2 = n/m; its sign, not the numerator's, says whether they meet.
    const double n = a1 * a2 * (b2 - b1);
    const double m = a1 * b2 - b1 * a2;
    const double q = n / m;
    if (q < -EPS) return NO_SOLUTION;
    const double v = std::sqrt(nonneg(q));
    return complete(p, v, -v, o);
  }
  if (h0) {
    o->branch = 2;
    const double C = a2 * b1 + b2 * k * k - a2 * b2;
    if (flat) {
      const double v = C / (2.0 * b2 * k);
      double w = 1.0 - v * v / a1;
      if (std::fabs(w) < EPS) w = 0.0;
      if (w < -EPS) return NO_ROOT;
      const double u = p.B1 * std::sqrt(nonneg(w));
      put(o, 0, u, v);
      put(o, 1, u, v);
      put(o, 2, -u, v);
      put(o, 3, -u, v);
      return 0;
    }
    const double D = b2 * b2 * k * k - lambda * C;
    if (D < -EPS) return NO_SOLUTION;
    const double sd = std::sqrt(nonneg(D));
    return complete(p, (b2 * k - sd) / lambda, (b2 * k + sd) / lambda, o);
  }
  const double M = a1 * b2 - a2 * b1;
  const double T = 2.0 * h * a1 * a2;
  if (k0) {
    o->branch = 3;
    const double C = a2 * b1 - a2 * b2 + a2 * h * h;
    const double Q = 4.0 * a2 * a2 * h * h * b1;
    if (flat) {
      const double v2 = -(C * C - Q) / (Q / a1);
      if (v2 < -EPS) return NO_SOLUTION;
      const double v = std::sqrt(nonneg(v2));
      return complete(p, v, -v, o);
    }
    const double N = a1 * a2 * (b1 - b2 + h * h);
    const double beta = (2.0 * C * lambda + Q / a1) / (lambda * lambda);
    const double gamma = (C * C - Q) / (lambda * lambda);
    return from_taus(p, beta, gamma, o, [&](int, double v) { return (M * v * v + N) / T; });
  }
  o->branch = 4;
  const double C = a2 * b1 + b2 * k * k + a2 * h * h - a2 * b2;
  const double Q = a2 * a2 * h * h * b1;
  if (flat) {
    const double al = Q / a1 + b2 * b2 * k * k;
    const double be = -C * b2 * k;
    const double ga = C * C - 4.0 * Q;
    const double D = be * be - al * ga;
    if (D < -EPS) return NO_SOLUTION;
    const double sd = std::sqrt(nonneg(D));
    return complete(p, (-be + sd) / (2.0 * al), (-be - sd) / (2.0 * al), o);
  }
  const double l2 = lambda * lambda;
  double roots[4];
  const u32 n = trc_quartic_roots(-4.0 * b2 * k / lambda,
                                  (4.0 * b2 * b2 * k * k + 2.0 * C * lambda + 4.0 * Q / a1) / l2,
                                  -4.0 * C * b2 * k / l2, (C * C - 4.0 * Q) / l2, roots);
  if (n == 0) return NO_ROOT;
  if (n == 2) return complete(p, roots[0], roots[1], o);
  const double N = a1 * a2 * (b1 - b2 + h * h) + a1 * b2 * k * k;
  const double P = 2.0 * a1 * b2 * k;
  for (int i = 0; i < 4; ++i) {
    const double v = roots[i];
    put(o, i, (M * v * v + N - P * v) / T, v);
  }
  return 0;
}

u16 general(const TrcEllipsePair& p, bool side_change, TrcEllipseCandidates* o) {
  const double a1 = p.a1, b1 = p.b1, a2 = p.a2, b2 = p.b2, h = p.h, k = p.k;
  const double sd = p.sd, cd = p.cd;
  const double Pc = a2 * cd * cd + b2 * sd * sd;
  const double Ps = a2 * sd * sd + b2 * cd * cd;
  const double Pm = 2.0 * (a2 - b2) * sd * cd;
  const double eps = b1 / a1;
  const double L = Ps - Pc * eps;
  const double Lam = L * L + Pm * Pm * eps;
  if (std::fabs(h) < EPS && std::fabs(k) < EPS) {
    o->branch = 1;
    const double C0 = Pc * b1 - a2 * b2;
    const double beta = (2.0 * L * C0 - Pm * Pm * b1) / Lam;
    const double gamma = C0 * C0 / Lam;
    const double Kb = b1 * Pc - a1 * Ps;
    const double Kf = a1 * b1 * Pc - a1 * a2 * b2;
    return from_taus(p, beta, gamma, o, [&](int i, double v) {
      if (std::fabs(v) < EPS) return (i == 0 || i == 2) ? p.B1 : -p.B1;
      return (Kb * v * v - Kf) / (a1 * Pm * v);
    });
  }
  o->branch = 4;
  const double K = Pm * h + 2.0 * Ps * k;
  const double C = Ps * k * k + Pc * b1 + Pc * h * h - a2 * b2 + Pm * h * k;
  const double hk = 4.0 * Pc * Pc * h * h + Pm * Pm * k * k;
  const double cross = 4.0 * Pc * Pm * h * k;
  double roots[4];
  const u32 n = trc_quartic_roots(
      -(2.0 * L * K + 2.0 * Pm * Pm * eps * k + 4.0 * Pc * Pm * h * eps) / Lam,
      (K * K + 2.0 * L * C - Pm * Pm * b1 + hk * eps + cross * eps) / Lam,
      -(2.0 * K * C - 2.0 * Pm * Pm * b1 * k - 4.0 * Pc * Pm * h * b1) / Lam,
      (C * C - (hk + cross) * b1) / Lam, roots);
  if (n == 0) return NO_ROOT;
  if (n == 2) return complete(p, roots[0], roots[1], o);
  double w[4];
  bool any_negative_free = false;  // some w >= 0
  bool any_positive = false;       // some w >= 1e-5
  for (int i = 0; i < 4; ++i) {
    w[i] = 1.0 - roots[i] * roots[i] / a1;
    if (std::fabs(w[i]) < EPS) w[i] = 0.0;
    if (w[i] >= 0.0) any_negative_free = true;
    if (w[i] >= EPS) any_positive = true;
  }
  if (side_change ? !any_positive : !any_negative_free) return NO_ROOT;
  // The sign of u: the one that puts the point on the second ellipse.
  const double tol = side_change ? 0.0001 : EPS;
  for (int i = 0; i < 4; ++i) {
    const double v = roots[i];
    o->u[i] = 0.0;
    o->v[i] = v;
    if (w[i] < 0.0) {
      o->rejected[i] = 1;
      continue;
    }
    const double u = p.B1 * std::sqrt(w[i]);
    const double rho = trc_ellipse_pair_residual(p, u, v);
    put(o, i, std::fabs(rho) < tol ? u : -u, v);
  }
  return 0;
}

}  // namespace

double trc_ellipse_pair_residual(const TrcEllipsePair& p, double u, double v) {
  return trc_ellipse_residual(u, v, p.h, p.k, p.a2, p.b2, p.sd, p.cd);
}

u16 trc_ellipse_pair_candidates(const TrcEllipsePair& p, bool side_change,
                                TrcEllipseCandidates* out) {
  for (int i = 0; i < 4; ++i) {
    out->u[i] = 0.0;
    out->v[i] = 0.0;
    out->rejected[i] = 1;
  }
  if (std::fabs(p.sd) < EPS) {
    out->family = 'A';
    return aligned(p, p.a2, p.b2, out);
  }
  if (std::fabs(p.cd) < EPS) {
    // The second's a axis lies along the first's u axis. With a vanishing
    // lambda the parallel case's own branches answer instead of a division
    // by zero.
    out->family = 'B';
    return aligned(p, p.b2, p.a2, out);
  }
  out->family = 'C';
  return general(p, side_change, out);
}

u16 trc_ellipse_pair_choose_corner(const TrcEllipsePair& p, TrcEllipseCandidates* c,
                                   u32 first_kind, double ru, double rv, u32* chosen) {
  const TrcPoint origin{0, 0, 0, 0};
  const double ref = trc_angle_at_center(0.0, p.A1, ru, rv, origin);
  if (std::fabs(ref - TRC_ANGLE_NONE) < EPS) return TRC_ERR_DEGENERATE;
  double delta[4];
  u32 accepted = 0;
  for (int i = 0; i < 4; ++i) {
    double alpha = REJECTED;
    if (!c->rejected[i] && std::fabs(trc_ellipse_pair_residual(p, c->u[i], c->v[i])) < 0.1) {
      alpha = trc_angle_at_center(0.0, p.A1, c->u[i], c->v[i], origin);
      ++accepted;
    } else {
      c->rejected[i] = 1;
    }
    // Back along the first ellipse from its offset end; the absolute value
    // keeps a rejected candidate (delta <= -720) behind every accepted one.
    double d = alpha - ref;
    if (std::fabs(d) < EPS)
      d = 0.0;
    else if (first_kind == 126)
      d = d < -EPS ? std::fabs(d + 360.0) : d;
    else
      d = d < -EPS ? -d : std::fabs(360.0 - d);
    delta[i] = d;
  }
  if (accepted == 0) return TRC_ERR_NO_MEET;
  *chosen = trc_choose4(delta) - 1;
  return 0;
}

bool trc_ellipse_pair_choose_sw(const TrcEllipsePair& p, TrcEllipseCandidates* c,
                                u32 first_kind, double su, double sv, u32* chosen) {
  const TrcPoint origin{0, 0, 0, 0};
  double alpha[4];
  u32 accepted = 0;
  for (int i = 0; i < 4; ++i) {
    double a = REJECTED;
    if (!c->rejected[i] && std::fabs(trc_ellipse_pair_residual(p, c->u[i], c->v[i])) < 0.0001) {
      a = trc_angle_at_center(su, sv, c->u[i], c->v[i], origin);
      ++accepted;
    } else {
      c->rejected[i] = 1;
    }
    if (first_kind == 126) a = 360.0 - a;
    alpha[i] = std::fabs(a);
  }
  if (accepted == 0) return false;
  *chosen = trc_choose4(alpha) - 1;
  return true;
}

namespace {

struct Ellipse {
  TrcPoint centre;
  double c, s;
  double A, B;  // offset semi-axes
};

void offset_ellipse(TrcGeom* g, u32 side, double r, Ellipse* e) {
  trc_point_offset(&e->centre, g->start, g->i, g->k);
  trc_ellipse_frame(g->r_or_angle, &e->c, &e->s);
  const bool grow = (side == TRC_SIDE_G42) == (g->kind == 126);
  e->A = g->a_or_p + (grow ? r : -r);
  e->B = g->b + (grow ? r : -r);
}

void own(const Ellipse& e, double x, double z, double* u, double* v) {
  const double dx = x - e.centre.x;
  const double dz = z - e.centre.z;
  *u = dx * e.c + dz * e.s;
  *v = -dx * e.s + dz * e.c;
}

TrcEllipsePair pair_of(const Ellipse& e1, const Ellipse& e2) {
  TrcEllipsePair p{};
  p.A1 = e1.A;
  p.B1 = e1.B;
  p.a1 = e1.A * e1.A;
  p.b1 = e1.B * e1.B;
  p.a2 = e2.A * e2.A;
  p.b2 = e2.B * e2.B;
  own(e1, e2.centre.x, e2.centre.z, &p.h, &p.k);
  p.sd = e2.s * e1.c - e2.c * e1.s;
  p.cd = e2.c * e1.c + e2.s * e1.s;
  return p;
}

// Offset of P by r to a side of the direction pair (tz, tx).
void offset_point(const TrcPoint* p, u32 side, double r, double tz, double tx, double* x,
                  double* z) {
  *x = side == TRC_SIDE_G42 ? p->x - r * tz : p->x + r * tz;
  *z = side == TRC_SIDE_G42 ? p->z + r * tx : p->z - r * tx;
}

// The chosen point back about the first centre, rounded, and the first
// ellipse's offset semi-axes into a copy of the record; false when a value
// does not fit.
bool store(const Ellipse& e, double u, double v, TrcResult* res) {
  TrcResult out = *res;
  if (!trc_round_x(e.centre.x + u * e.c - v * e.s, &out.pts[0].x) ||
      !trc_round_i32(e.centre.z + u * e.s + v * e.c, &out.pts[0].z) ||
      !trc_trunc_i32(e.A, &out.offset_a) || !trc_trunc_i32(e.B, &out.offset_b))
    return false;
  out.code = 1;
  *res = out;
  return true;
}

}  // namespace

namespace {

// The two offset ellipses as whole curves in the first one's own frame.
void pair_curves(const TrcEllipsePair& p, TrcCurve* k1, TrcCurve* k2) {
  *k1 = trc_curve_ellipse(0.0, 0.0, 1.0, 0.0, p.A1, p.B1);
  *k2 = trc_curve_ellipse(p.h, p.k, p.cd, p.sd, std::sqrt(p.a2), std::sqrt(p.b2));
}

// An offset ellipse thinner than a unit is not searched: its closed form
// stands.
bool searchable(const TrcEllipsePair& p) {
  return p.A1 >= 1.0 && p.B1 >= 1.0 && p.a2 >= 1.0 && p.b2 >= 1.0;
}

// The crossings of the pair that belong to the corner, as the candidates
// of the choice (the rest rejected). Returns all crossings found in (xs,
// zs), n_all, and the number kept.
u32 searched(const TrcCurve& k1, const TrcCurve& k2, TrcEllipseCandidates* c, double xs[4],
             double zs[4], u32* n_all) {
  *n_all = trc_curve_crossings(k1, k2, xs, zs);
  double kx[4], kz[4];
  for (u32 i = 0; i < *n_all; ++i) {
    kx[i] = xs[i];
    kz[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(k1, k2, kx, kz, *n_all);
  *c = TrcEllipseCandidates{};
  for (u32 i = 0; i < 4; ++i) {
    c->u[i] = i < kept ? kx[i] : 0.0;
    c->v[i] = i < kept ? kz[i] : 0.0;
    c->rejected[i] = i < kept ? 0 : 1;
  }
  return kept;
}

// The pair's curves with the elements on them: the first back from its
// end, the second on from its start (a 124 runs with its eccentric angle).
void corner_curves(const TrcEllipsePair& p, const Ellipse& e1, const TrcGeom* first,
                   const TrcGeom* second, TrcCurve* k1, TrcCurve* k2) {
  pair_curves(p, k1, k2);
  double ju = 0.0, jv = 0.0, fu = 0.0, fv = 0.0;
  own(e1, first->end->x, first->end->z, &ju, &jv);
  own(e1, first->start->x, first->start->z, &fu, &fv);
  trc_curve_element(k1, ju, jv, fu, fv, first->kind == 124 ? -1 : 1);
  own(e1, second->start->x, second->start->z, &ju, &jv);
  own(e1, second->end->x, second->end->z, &fu, &fv);
  trc_curve_element(k2, ju, jv, fu, fv, second->kind == 124 ? 1 : -1);
}

}  // namespace

u32 trc_isect_ellipse_ellipse(TrcGeom* first, TrcGeom* second, u32 side, double r, double tz,
                              double tx, TrcResult* res) {
  if (side != TRC_SIDE_G42) side = TRC_SIDE_G41;
  Ellipse e1{}, e2{};
  offset_ellipse(first, side, r, &e1);
  offset_ellipse(second, side, r, &e2);
  double px = 0.0, pz = 0.0;
  offset_point(first->end, side, r, tz, tx, &px, &pz);
  if (e1.A < 0.0 || e1.B < 0.0 || e2.A < 0.0 || e2.B < 0.0) {
    res->code = TRC_ERR_CURVE_LINE;
    return 0;
  }
  const TrcEllipsePair p = pair_of(e1, e2);
  double ru = 0.0, rv = 0.0;
  own(e1, px, pz, &ru, &rv);

  // The closed form.
  TrcResult part = *res;
  u16 part_code = 0;
  {
    TrcEllipseCandidates c{};
    u32 w = 0;
    part_code = trc_ellipse_pair_candidates(p, false, &c);
    if (part_code == 0) part_code = trc_ellipse_pair_choose_corner(p, &c, first->kind, ru, rv, &w);
    if (part_code == 0 && !store(e1, c.u[w], c.v[w], &part)) part_code = TRC_ERR_DEGENERATE;
  }
  if (!searchable(p)) {
    if (part_code != 0) {
      res->code = part_code;
      return 0;
    }
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve k1{}, k2{};
  corner_curves(p, e1, first, second, &k1, &k2);
  double xs[4], zs[4];
  u32 n = 0;
  TrcEllipseCandidates c{};
  bool found = searched(k1, k2, &c, xs, zs, &n) > 0;
  u32 w = 0;
  found = found && trc_ellipse_pair_choose_corner(p, &c, first->kind, ru, rv, &w) == 0;
  double pu = 0.0, pv = 0.0;
  own(e1, part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(k1, k2, part_code == 0, pu, pv, found, c.u[w], c.v[w], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      if (store(e1, c.u[w], c.v[w], res)) return 1;
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    case TrcVerdict::None:
      break;
  }
  // The offsets do not meet at this corner.
  res->code = part_code != 0 ? part_code : TRC_ERR_NO_MEET;
  return 0;
}

u32 trc_isect_ellipse_ellipse_sw(TrcGeom* first, TrcGeom* second, u32 side, double r,
                                 TrcResult* res) {
  const u32 other = side == TRC_SIDE_G42 ? TRC_SIDE_G41 : TRC_SIDE_G42;
  Ellipse e1{}, e2{};
  offset_ellipse(first, side, r, &e1);
  offset_ellipse(second, other, r, &e2);
  double t1z = 0.0, t1x = 0.0, t2z = 0.0, t2x = 0.0;
  if (!trc_ellipse_tangent(first, first->i, first->k, &t1z, &t1x, res)) return 0;
  if (!trc_ellipse_tangent(second, static_cast<double>(e2.centre.x) - second->end->x,
                           static_cast<double>(e2.centre.z) - second->end->z, &t2z, &t2x, res))
    return 0;
  double f1x = 0.0, f1z = 0.0, f2x = 0.0, f2z = 0.0;
  offset_point(first->start, side, r, t1z, t1x, &f1x, &f1z);
  offset_point(second->end, other, r, t2z, t2x, &f2x, &f2z);
  const TrcEllipsePair p = pair_of(e1, e2);
  const double su = -first->i * e1.c - first->k * e1.s;
  const double sv = first->i * e1.s - first->k * e1.c;
  double f1u = 0.0, f1v = 0.0, f2u = 0.0, f2v = 0.0;
  own(e1, f1x, f1z, &f1u, &f1v);
  own(e1, f2x, f2z, &f2u, &f2v);
  // Along the first ellipse from its start; the point must lie ahead of the
  // first ellipse's offset start and before the second's offset end.
  auto choose = [&](TrcEllipseCandidates* c, u32* w) {
    if (!trc_ellipse_pair_choose_sw(p, c, first->kind, su, sv, w)) return false;
    const double qu = c->u[*w], qv = c->v[*w];
    const double cross1 = f1u * qv - f1v * qu;
    if (first->kind == 126 ? cross1 > 0.0 : cross1 < 0.0) return false;
    const double cross2 = (f2u - p.h) * (qv - p.k) - (f2v - p.k) * (qu - p.h);
    return second->kind == 126 ? cross2 >= 0.0 : cross2 <= 0.0;
  };

  // The closed form.
  TrcResult part = *res;
  bool part_ok = false;
  {
    TrcEllipseCandidates c{};
    u32 w = 0;
    part_ok = trc_ellipse_pair_candidates(p, true, &c) == 0 && choose(&c, &w) &&
              store(e1, c.u[w], c.v[w], &part);
  }
  if (!searchable(p)) {
    if (!part_ok) return 0;
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve k1{}, k2{};
  corner_curves(p, e1, first, second, &k1, &k2);
  double xs[4], zs[4];
  u32 n = 0, w = 0;
  TrcEllipseCandidates c{};
  const bool found = searched(k1, k2, &c, xs, zs, &n) > 0 && choose(&c, &w);
  double pu = 0.0, pv = 0.0;
  own(e1, part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(k1, k2, part_ok, pu, pv, found, c.u[w], c.v[w], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      return store(e1, c.u[w], c.v[w], res) ? 1 : 0;
    case TrcVerdict::None:
      break;
  }
  return 0;
}
