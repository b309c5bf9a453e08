// Offset parabola against an offset line, arc or parabola, in the frame of
// one parabola (u = v^2 / (2p)). Each pair becomes a quadratic or a quartic
// in v; the quartics are solved here by Ferrari's steps with fixed
// thresholds, so the candidates and their order are always the same.
#include <algorithm>
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_quartic.h"

namespace {

constexpr double EPS = 1e-5;

struct Frame {
  double vx, vz, c, s;
  void own(double x, double z, double* u, double* v) const {
    *u = (x - vx) * c + (z - vz) * s;
    *v = -(x - vx) * s + (z - vz) * c;
  }
  void back(double u, double v, double* x, double* z) const {
    *x = vx + u * c - v * s;
    *z = vz + u * s + v * c;
  }
};

Frame frame_of(const TrcGeom* g) {
  double c = 0.0, s = 0.0;
  trc_parabola_frame(g->r_or_angle, &c, &s);
  return Frame{static_cast<double>(g->start->x) + g->i, static_cast<double>(g->start->z) + g->k,
               c, s};
}

bool round_point(double u, double v, TrcPoint* out) {
  *out = TrcPoint{};
  return trc_round_i32(u, &out->x) && trc_round_i32(v, &out->z);
}

// The point of a machine point in the frame, rounded to whole units.
bool own_rounded(const Frame& f, const TrcPoint* p, TrcPoint* out) {
  double u = 0.0, v = 0.0;
  f.own(p->x, p->z, &u, &v);
  return round_point(u, v, out);
}

// Direction from an integer point to a candidate rounded to whole units, as
// trc_vector_angle_deg takes it. A far root of a nearly tangent cut may not
// fit an integer point; its direction is still taken, on doubles.
double angle_to(const TrcPoint& from, double u, double v) {
  const double dx = std::round(u) - from.x;
  const double dz = std::round(v) - from.z;
  if (dx == 0.0 && dz == 0.0) return TRC_ANGLE_NONE;
  if (dz == 0.0) return dx > 0.0 ? 0.0 : 180.0;
  if (dx == 0.0) return dz > 0.0 ? 90.0 : 270.0;
  const double a = std::atan(dz / dx) / TRC_DEG;
  if (a > 0.0) return dz < 0.0 ? a + 180.0 : a;
  return dz > 0.0 ? a + 180.0 : a + 360.0;
}

bool focus_point(double p, TrcPoint* out) {
  *out = TrcPoint{};
  return trc_round_i32(p / 2.0, &out->x);
}

bool store(const Frame& f, double u, double v, TrcResult* res) {
  double x = 0.0, z = 0.0;
  f.back(u, v, &x, &z);
  i32 xi = 0, zi = 0;
  if (!trc_round_x(x, &xi) || !trc_round_i32(z, &zi)) return false;
  res->pts[0].x = xi;
  res->pts[0].z = zi;
  return true;
}

enum Fail { OK = 0, F1 = 1, F2 = 2 };

double cbrt_signed(double t) {
  const double c = std::pow(std::fabs(t), 1.0 / 3.0);
  return t < 0.0 ? -c : c;
}

// The root w of the resolvent y^3 + p'y + q' = 0 the steps take.
double resolvent_root(double pp, double qq) {
  double delta = qq * qq / 4.0 + pp * pp * pp / 27.0;
  if (delta < -EPS) {
    const double rho = std::sqrt(std::fabs(pp * pp * pp / 27.0));
    const double arg = std::clamp(-qq / (2.0 * rho), -1.0, 1.0);
    const double phi = std::acos(arg);
    return 2.0 * cbrt_signed(rho) * std::cos(phi / 3.0);
  }
  if (std::fabs(delta) < EPS) delta = 0.0;
  const double sq = std::sqrt(delta);
  return cbrt_signed(-qq / 2.0 + sq) + cbrt_signed(-qq / 2.0 - sq);
}

// Roots of (v^2 + b1 v + g1)(v^2 + b2 v + g2) in the candidate order.
Fail factor_roots(double b1, double g1, double b2, double g2, double v[4]) {
  double d1 = b1 * b1 - 4.0 * g1;
  double d2 = b2 * b2 - 4.0 * g2;
  if (d1 < -EPS && d2 < -EPS) return F2;
  if (std::fabs(d1) < EPS) d1 = 0.0;
  if (std::fabs(d2) < EPS) d2 = 0.0;
  if (d1 >= 0.0) {
    v[0] = (-b1 + std::sqrt(d1)) / 2.0;
    v[1] = (-b1 - std::sqrt(d1)) / 2.0;
  }
  if (d2 >= 0.0) {
    v[2] = (-b2 + std::sqrt(d2)) / 2.0;
    v[3] = (-b2 - std::sqrt(d2)) / 2.0;
  }
  if (d1 >= 0.0 && d2 < 0.0) v[2] = v[3] = v[0];
  if (d2 >= 0.0 && d1 < 0.0) v[0] = v[1] = v[2];
  return OK;
}

}  // namespace

u32 trc_parabola_depressed_quartic(double A, double B, double C, double v[4]) {
  if (std::fabs(B) < EPS) {
    double delta = A * A - 4.0 * C;
    if (delta < -EPS) return F1;
    if (std::fabs(delta) < EPS) delta = 0.0;
    double t1 = (-A + std::sqrt(delta)) / 2.0;
    double t2 = (-A - std::sqrt(delta)) / 2.0;
    if (t1 < -EPS && t2 < -EPS) return F2;
    if (std::fabs(t1) < EPS) t1 = 0.0;
    if (std::fabs(t2) < EPS) t2 = 0.0;
    if (t1 >= 0.0 && t2 < 0.0) {
      const double w = std::sqrt(t1);
      v[0] = w, v[1] = -w, v[2] = w, v[3] = w;
    } else if (t2 >= 0.0 && t1 < 0.0) {
      const double w = std::sqrt(t2);
      v[0] = w, v[1] = w, v[2] = w, v[3] = -w;
    } else {
      v[0] = std::sqrt(t1), v[1] = -v[0];
      v[2] = std::sqrt(t2), v[3] = -v[2];
    }
    return OK;
  }
  const double pp = -C - A * A / 12.0;
  const double qq = C * A / 3.0 - (A * A * A / 108.0 + B * B / 8.0);
  const double t = resolvent_root(pp, qq) + A / 6.0;
  const double E = 2.0 * t - A;
  if (E < EPS) return F1;
  const double s = std::sqrt(E);
  return factor_roots(-s, t + B / (2.0 * s), s, t - B / (2.0 * s), v);
}

u32 trc_parabola_full_quartic(double a, double b, double c, double d, double v[4]) {
  const double pp = a * c / 4.0 - d - b * b / 12.0;
  const double qq = a * b * c / 24.0 + b * d / 3.0 - (b * b * b / 108.0 + (a * a * d + c * c) / 8.0);
  const double m = resolvent_root(pp, qq) + b / 6.0;
  const double E = 8.0 * m + a * a - 4.0 * b;
  if (E < EPS) return F1;
  const double s = std::sqrt(E);
  const double k = (a * m - c) / s;
  return factor_roots((a + s) / 2.0, m + k, (a - s) / 2.0, m - k, v);
}

u32 trc_isect_parabola_line(TrcPoint p1, TrcPoint p2, TrcGeom* parabola, u8 parabola_first,
                            TrcResult* res) {
  const u16 miss = parabola_first ? TRC_ERR_CURVE_LINE : TRC_ERR_LINE_CURVE;
  const double p = parabola->a_or_p;
  // A parabola of no parameter has nothing to cut and would divide by 0.
  if (p <= 0.0) {
    res->code = TRC_ERR_NO_OFFSET;
    return 0;
  }
  const Frame f = frame_of(parabola);
  double l1u = 0.0, l1v = 0.0, l2u = 0.0, l2v = 0.0;
  f.own(p1.x, p1.z, &l1u, &l1v);
  f.own(p2.x, p2.z, &l2u, &l2v);
  TrcPoint focus{}, corner{};
  if (!focus_point(p, &focus) ||
      !own_rounded(f, parabola_first ? parabola->end : parabola->start, &corner)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  const double ref = trc_vector_angle_deg(&focus, &corner);
  const double len = std::hypot(l2u - l1u, l2v - l1v);
  if (len <= EPS) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  const double du = std::clamp((l2u - l1u) / len, -1.0, 1.0);
  const double dv = std::clamp((l2v - l1v) / len, -1.0, 1.0);
  double v[2];
  if (std::fabs(du) < EPS) {
    double q = 2.0 * p * l1u;
    if (q < -EPS) {
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    }
    if (std::fabs(q) < EPS) q = 0.0;
    v[0] = std::sqrt(q);
    v[1] = -v[0];
  } else if (std::fabs(dv) < EPS) {
    v[0] = v[1] = l1v;
  } else {
    const double mu = dv / du;
    double D = p * p + 2.0 * mu * mu * p * l1u - 2.0 * p * mu * l1v;
    if (D < -EPS) {
      res->code = miss;
      return 0;
    }
    if (std::fabs(D) < EPS) D = 0.0;
    v[0] = (p + std::sqrt(D)) / mu;
    v[1] = (p - std::sqrt(D)) / mu;
  }
  double u[2];
  double delta[2];
  for (int i = 0; i < 2; ++i) {
    u[i] = std::fabs(du) < EPS ? l1u : v[i] * v[i] / (2.0 * p);
    const double a = angle_to(focus, u[i], v[i]);
    const double d = parabola_first ? a - ref : ref - a;
    delta[i] = parabola->kind == 146 ? trc_norm_positive(d) : trc_norm_negative(d);
  }
  const u32 w = trc_choose2(delta[0], delta[1]) - 1;
  // The span on whole units, truncated.
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  f.own(parabola->start->x, parabola->start->z, &su, &sv);
  f.own(parabola->end->x, parabola->end->z, &eu, &ev);
  const double vt = std::trunc(v[w]), vs = std::trunc(sv), ve = std::trunc(ev);
  const bool inside = parabola->kind == 146 ? (vs <= vt && vt <= ve) : (ve <= vt && vt <= vs);
  if (!inside) {
    res->code = miss;
    return 0;
  }
  TrcResult out = *res;
  if (!store(f, u[w], v[w], &out)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  *res = out;
  res->code = 1;
  return 1;
}

namespace {

bool is_arc(u32 kind) { return kind == 2 || kind == 3; }

// The circle solvers' shared work: candidates and their angles. Returns 0,
// or the failure (F1, F2) or 3 for a value that does not fit.
u32 circle_candidates(TrcGeom* first, TrcGeom* second, u32 side, i32 r, bool sw, Frame* fr,
                      double u[4], double v[4], double delta[4], i64* r_off) {
  const bool arc_first = is_arc(first->kind);
  const TrcGeom* arc = arc_first ? first : second;
  const TrcGeom* par = arc_first ? second : first;
  const double p = par->a_or_p;
  const bool plus = (side == TRC_SIDE_G41) ? arc->kind == 2 : arc->kind == 3;
  *r_off = static_cast<i64>(arc->r_or_angle) + (plus ? r : -static_cast<i64>(r));
  const double R = static_cast<double>(*r_off);
  const Frame f = frame_of(par);
  *fr = f;
  double xi = 0.0, eta = 0.0;
  f.own(static_cast<double>(arc->start->x) + arc->i, static_cast<double>(arc->start->z) + arc->k,
        &xi, &eta);
  TrcPoint centre{}, ref_pt{}, from{};
  if (!round_point(xi, eta, &centre)) return 3;
  const TrcPoint* refm = sw ? first->start : (arc_first ? first->end : second->start);
  if (!own_rounded(f, refm, &ref_pt)) return 3;
  from = centre;
  if (sw && !arc_first && !focus_point(p, &from)) return 3;
  const double A = 4.0 * p * (p - xi);
  const double B = -8.0 * eta * p * p;
  const double C = 4.0 * p * p * (xi * xi + eta * eta - R * R);
  const u32 fail = trc_parabola_depressed_quartic(A, B, C, v);
  if (fail) return fail;
  const double ref = trc_vector_angle_deg(&from, &ref_pt);
  bool positive = false;
  if (sw) {
    positive = first->kind == 146 || first->kind == 3;
  } else {
    positive = arc->kind == 3;
  }
  for (int i = 0; i < 4; ++i) {
    u[i] = v[i] * v[i] / (2.0 * p);
    const double a = angle_to(from, u[i], v[i]);
    const double d = (sw || !arc_first) ? ref - a : a - ref;
    delta[i] = positive ? trc_norm_positive(d) : trc_norm_negative(d);
  }
  return 0;
}

}  // namespace

u32 trc_isect_parabola_circle(TrcGeom* first, TrcGeom* second, u32 side, i32 r, TrcResult* res) {
  const bool arc_first = is_arc(first->kind);
  const TrcGeom* par = arc_first ? second : first;
  // An offset copy whose parameter rounded to 0 is no parabola.
  if (par->a_or_p <= 0) {
    res->code = TRC_ERR_NO_OFFSET;
    return 0;
  }
  Frame f{};
  double u[4], v[4], delta[4];
  i64 r_off = 0;
  const u32 fail = circle_candidates(first, second, side, r, false, &f, u, v, delta, &r_off);
  if (fail) {
    res->code = fail == F1 || fail == 3 ? TRC_ERR_DEGENERATE : TRC_ERR_NO_MEET;
    return 0;
  }
  const u32 w = trc_choose4(delta) - 1;
  if (!arc_first) {
    double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
    f.own(par->start->x, par->start->z, &su, &sv);
    f.own(par->end->x, par->end->z, &eu, &ev);
    const bool inside = par->kind == 144 ? (ev <= v[w] && v[w] <= sv) : (sv <= v[w] && v[w] <= ev);
    if (!inside) {
      res->code = TRC_ERR_NO_MEET;
      return 0;
    }
  }
  TrcResult out = *res;
  i32 rad = 0;
  if (!store(f, u[w], v[w], &out) || !trc_trunc_i32(static_cast<double>(r_off), &rad)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  out.offset_radius = arc_first ? rad : par->a_or_p;
  *res = out;
  res->code = 1;
  return 1;
}

u32 trc_isect_parabola_circle_sw(TrcGeom* first, TrcGeom* second, u32 side, i32 r,
                                 TrcResult* res) {
  const bool arc_first = is_arc(first->kind);
  const TrcGeom* par = arc_first ? second : first;
  if (par->a_or_p <= 0) return 0;
  Frame f{};
  double u[4], v[4], delta[4];
  i64 r_off = 0;
  if (circle_candidates(first, second, side, r, true, &f, u, v, delta, &r_off)) return 0;
  const u32 w = trc_choose4(delta) - 1;
  TrcResult out = *res;
  i32 rad = 0;
  if (!store(f, u[w], v[w], &out) || !trc_trunc_i32(static_cast<double>(r_off), &rad)) return 0;
  out.offset_radius = arc_first ? rad : par->a_or_p;
  *res = out;
  res->code = 1;
  return 1;
}

namespace {

// The parabola–parabola work shared by the corner and the side change.
// Returns 0 with the point (u, v) in the first's frame, or a code: 251, 257,
// or 1 for the congruent case already decided (point set, no checks).
u32 parabola_pair(TrcGeom* first, TrcGeom* second, bool sw, Frame* fr, double* uo, double* vo) {
  const double p1 = first->a_or_p, p2 = second->a_or_p;
  const Frame f = frame_of(first);
  *fr = f;
  const Frame g = frame_of(second);
  double xi0 = 0.0, eta0 = 0.0;
  f.own(g.vx, g.vz, &xi0, &eta0);
  const double sd = g.s * f.c - g.c * f.s;
  const double cd = g.c * f.c + g.s * f.s;
  double v[4];
  if (std::fabs(sd) < EPS) {
    const double lambda = p1 - p2 * cd;
    if (std::fabs(lambda) < EPS) {
      if (std::fabs(eta0) < EPS) return TRC_ERR_NO_MEET;
      *vo = eta0 / 2.0 + xi0 * p2 * cd / eta0;
      *uo = *vo * *vo / (2.0 * p1);
      return 1;
    }
    double D = p1 * p2 * cd * (2.0 * xi0 * p2 * cd + eta0 * eta0 - 2.0 * xi0 * p1);
    if (D < -EPS) return TRC_ERR_NO_MEET;
    if (std::fabs(D) < EPS) D = 0.0;
    v[0] = (eta0 * p1 + std::sqrt(D)) / lambda;
    v[1] = (eta0 * p1 - std::sqrt(D)) / lambda;
    v[2] = v[3] = v[0];
  } else {
    const double s2 = sd * sd;
    const double a = -4.0 * p1 * cd / sd;
    const double b = -4.0 * (p1 * (xi0 * s2 - eta0 * sd * cd + p2 * cd) - p1 * p1 * cd * cd) / s2;
    const double c = 8.0 * p1 * p1 * (xi0 * sd * cd - eta0 * cd * cd - p2 * sd) / s2;
    const double e = xi0 * sd - eta0 * cd;
    const double d = 4.0 * p1 * p1 * (e * e + 2.0 * p2 * (xi0 * cd + eta0 * sd)) / s2;
    const u32 fail = trc_parabola_full_quartic(a, b, c, d, v);
    if (fail == F1) return TRC_ERR_DEGENERATE;
    if (fail == F2) return TRC_ERR_NO_MEET;
  }
  TrcPoint focus{}, ref_pt{};
  if (!focus_point(p1, &focus) || !own_rounded(f, sw ? first->start : first->end, &ref_pt))
    return TRC_ERR_DEGENERATE;
  const double ref = trc_vector_angle_deg(&focus, &ref_pt);
  double u[4], delta[4];
  for (int i = 0; i < 4; ++i) {
    u[i] = v[i] * v[i] / (2.0 * p1);
    const double an = angle_to(focus, u[i], v[i]);
    const double d = sw ? ref - an : an - ref;
    delta[i] = first->kind == 146 ? trc_norm_positive(d) : trc_norm_negative(d);
  }
  const u32 w = trc_choose4(delta) - 1;
  *uo = u[w];
  *vo = v[w];
  return 0;
}

}  // namespace

u32 trc_isect_parabola_parabola(TrcGeom* first, TrcGeom* second, TrcResult* res) {
  // An offset copy whose parameter rounded to 0 is no parabola.
  if (first->a_or_p <= 0 || second->a_or_p <= 0) {
    res->code = TRC_ERR_NO_OFFSET;
    return 0;
  }
  Frame f{};
  double u = 0.0, v = 0.0;
  const u32 code = parabola_pair(first, second, false, &f, &u, &v);
  if (code > 1) {
    res->code = static_cast<u16>(code);
    return 0;
  }
  if (code == 0) {
    double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
    f.own(first->start->x, first->start->z, &su, &sv);
    f.own(first->end->x, first->end->z, &eu, &ev);
    const bool inside = first->kind == 144 ? (ev <= v && v <= sv) : (sv <= v && v <= ev);
    if (!inside) {
      res->code = TRC_ERR_NO_MEET;
      return 0;
    }
  }
  TrcResult out = *res;
  if (!store(f, u, v, &out)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  out.offset_radius = first->a_or_p;
  *res = out;
  res->code = 1;
  return 1;
}

u32 trc_isect_parabola_parabola_sw(TrcGeom* first, TrcGeom* second, TrcResult* res) {
  if (first->a_or_p <= 0 || second->a_or_p <= 0) return 0;
  Frame f{};
  double u = 0.0, v = 0.0;
  const u32 code = parabola_pair(first, second, true, &f, &u, &v);
  if (code > 1) return 0;
  if (code == 0) {
    double su = 0.0, sv = 0.0;
    f.own(first->start->x, first->start->z, &su, &sv);
    if (first->kind == 144 ? v > sv : v < sv) return 0;
    double x = 0.0, z = 0.0;
    f.back(u, v, &x, &z);
    const Frame g = frame_of(second);
    double u2 = 0.0, v2 = 0.0, eu = 0.0, ev = 0.0;
    g.own(x, z, &u2, &v2);
    g.own(second->end->x, second->end->z, &eu, &ev);
    if (second->kind == 144 ? v2 < ev : v2 > ev) return 0;
  }
  TrcResult out = *res;
  if (!store(f, u, v, &out)) return 0;
  out.offset_radius = first->a_or_p;
  *res = out;
  res->code = 1;
  return 1;
}
