// Offset parabola against an offset line, arc or parabola, in the frame of
// one parabola (u = v^2 / (2p)). Each pair becomes a quadratic or a quartic
// in v; the quartics are solved here by Ferrari's steps with fixed
// thresholds, so the candidates and their order are always the same.
#include <algorithm>
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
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
  // The span on whole units, truncated.
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  f.own(parabola->start->x, parabola->start->z, &su, &sv);
  f.own(parabola->end->x, parabola->end->z, &eu, &ev);
  // The candidate the focus-angle rule takes, inside the span; false when
  // it lies outside.
  auto choose = [&](const double u[2], const double v[2], u32* w) {
    double delta[2];
    for (int i = 0; i < 2; ++i) {
      const double a = angle_to(focus, u[i], v[i]);
      const double d = parabola_first ? a - ref : ref - a;
      delta[i] = parabola->kind == 146 ? trc_norm_positive(d) : trc_norm_negative(d);
    }
    *w = trc_choose2(delta[0], delta[1]) - 1;
    const double vt = std::trunc(v[*w]), vs = std::trunc(sv), ve = std::trunc(ev);
    return parabola->kind == 146 ? (vs <= vt && vt <= ve) : (ve <= vt && vt <= vs);
  };

  // The closed form.
  double v[2] = {}, u[2] = {};
  u16 part_code = 0;
  if (std::fabs(du) < EPS) {
    double q = 2.0 * p * l1u;
    if (q < -EPS) part_code = TRC_ERR_DEGENERATE;
    if (std::fabs(q) < EPS) q = 0.0;
    v[0] = std::sqrt(std::fmax(q, 0.0));
    v[1] = -v[0];
  } else if (std::fabs(dv) < EPS) {
    v[0] = v[1] = l1v;
  } else {
    const double mu = dv / du;
    double D = p * p + 2.0 * mu * mu * p * l1u - 2.0 * p * mu * l1v;
    if (D < -EPS) part_code = miss;
    if (std::fabs(D) < EPS) D = 0.0;
    v[0] = (p + std::sqrt(std::fmax(D, 0.0))) / mu;
    v[1] = (p - std::sqrt(std::fmax(D, 0.0))) / mu;
  }
  for (int i = 0; i < 2; ++i) u[i] = std::fabs(du) < EPS ? l1u : v[i] * v[i] / (2.0 * p);
  u32 w = 0;
  if (part_code == 0 && !choose(u, v, &w)) part_code = miss;
  TrcResult part = *res;
  if (part_code == 0) {
    if (!store(f, u[w], v[w], &part)) {
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    }
    part.code = 1;
  }

  // The same choice among the crossings the search finds at the corner.
  double cu0 = 0.0, cv0 = 0.0;
  f.own(parabola_first ? parabola->end->x : parabola->start->x,
        parabola_first ? parabola->end->z : parabola->start->z, &cu0, &cv0);
  TrcCurve kp = trc_curve_parabola(0.0, 0.0, 1.0, 0.0, p, std::fabs(ev - sv));
  TrcCurve kl = trc_curve_line(l1u, l1v, l2u, l2v);
  // The elements: the copy back from its end or on from its start; the
  // line (which has no limit).
  trc_curve_element(&kp, cu0, cv0, parabola_first ? su : eu, parabola_first ? sv : ev, 0);
  trc_curve_element(&kl, parabola_first ? l1u : l2u, parabola_first ? l1v : l2v,
                    parabola_first ? l2u : l1u, parabola_first ? l2v : l1v, 0);
  double xs[4], zs[4], ku[4], kv[4];
  const u32 n = trc_curve_crossings(kp, kl, xs, zs);
  for (u32 i = 0; i < n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(kp, kl, ku, kv, n);
  double su2[2] = {ku[0], ku[kept > 1 ? 1 : 0]}, sv2[2] = {kv[0], kv[kept > 1 ? 1 : 0]};
  u32 sw = 0;
  const bool found = kept > 0 && choose(su2, sv2, &sw);
  double pu = 0.0, pv = 0.0;
  f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(kp, kl, part_code == 0, pu, pv, found, su2[sw], sv2[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search: {
      TrcResult out = *res;
      if (!store(f, su2[sw], sv2[sw], &out)) {
        res->code = TRC_ERR_DEGENERATE;
        return 0;
      }
      *res = out;
      res->code = 1;
      return 1;
    }
    case TrcVerdict::None:
      break;
  }
  res->code = part_code != 0 ? part_code : miss;
  return 0;
}

namespace {

bool is_arc(u32 kind) { return kind == 2 || kind == 3; }

// What the circle solvers share: the arc's offset circle in the parabola's
// frame and the reference their angles are taken from.
struct CircleCut {
  bool arc_first;
  bool sw;
  const TrcGeom* arc;
  const TrcGeom* par;
  double p;
  i64 r_off;  // the arc's offset radius
  Frame f;
  double xi, eta;  // the circle's centre in the frame
  TrcPoint from;   // the point the directions are taken from
  double ref;      // the direction to the reference point
  bool positive;   // angles normalised to the positive sense
  double pju, pjv;  // the corner on the parabola copy (its end or start)
  double cju, cjv;  // the corner on the arc (its end or start)
  double cfu, cfv;  // the arc's far end
  int into;         // the way the circle's angle runs into the arc
};

// false for a value that does not fit a word.
bool set_up(TrcGeom* first, TrcGeom* second, u32 side, i32 r, bool sw, CircleCut* k) {
  k->arc_first = is_arc(first->kind);
  k->sw = sw;
  k->arc = k->arc_first ? first : second;
  k->par = k->arc_first ? second : first;
  k->p = k->par->a_or_p;
  const bool plus = (side == TRC_SIDE_G41) ? k->arc->kind == 2 : k->arc->kind == 3;
  k->r_off = static_cast<i64>(k->arc->r_or_angle) + (plus ? r : -static_cast<i64>(r));
  k->f = frame_of(k->par);
  k->f.own(static_cast<double>(k->arc->start->x) + k->arc->i,
           static_cast<double>(k->arc->start->z) + k->arc->k, &k->xi, &k->eta);
  TrcPoint centre{}, ref_pt{};
  if (!round_point(k->xi, k->eta, &centre)) return false;
  const TrcPoint* refm = sw ? first->start : (k->arc_first ? first->end : second->start);
  if (!own_rounded(k->f, refm, &ref_pt)) return false;
  k->from = centre;
  if (sw && !k->arc_first && !focus_point(k->p, &k->from)) return false;
  k->ref = trc_vector_angle_deg(&k->from, &ref_pt);
  k->positive = sw ? (first->kind == 146 || first->kind == 3) : k->arc->kind == 3;
  k->f.own(first->end->x, first->end->z, k->arc_first ? &k->cju : &k->pju,
           k->arc_first ? &k->cjv : &k->pjv);
  k->f.own(second->start->x, second->start->z, k->arc_first ? &k->pju : &k->cju,
           k->arc_first ? &k->pjv : &k->cjv);
  const TrcPoint* far = k->arc_first ? first->start : second->end;
  k->f.own(far->x, far->z, &k->cfu, &k->cfv);
  // A G02 arc runs with its angle about the centre.
  k->into = (k->arc->kind == 2) != k->arc_first ? 1 : -1;
  return true;
}

// The closed form's candidates (values of v): 0, or the failure F1 or F2.
u32 circle_roots(const CircleCut& k, double v[4]) {
  const double R = static_cast<double>(k.r_off);
  const double A = 4.0 * k.p * (k.p - k.xi);
  const double B = -8.0 * k.eta * k.p * k.p;
  const double C = 4.0 * k.p * k.p * (k.xi * k.xi + k.eta * k.eta - R * R);
  return trc_parabola_depressed_quartic(A, B, C, v);
}

// The candidate the angle rule takes.
u32 circle_choice(const CircleCut& k, const double v[4], double u[4]) {
  double delta[4];
  for (int i = 0; i < 4; ++i) {
    u[i] = v[i] * v[i] / (2.0 * k.p);
    const double a = angle_to(k.from, u[i], v[i]);
    const double d = (k.sw || !k.arc_first) ? k.ref - a : a - k.ref;
    delta[i] = k.positive ? trc_norm_positive(d) : trc_norm_negative(d);
  }
  return trc_choose4(delta) - 1;
}

// The crossings the search finds (all n of them in xs, zs), and the values
// of v of those at the corner, repeated to fill four places; false when
// none is at the corner.
bool circle_search(const CircleCut& k, TrcCurve* kp, TrcCurve* kc, double v[4], double xs[4],
                   double zs[4], u32* n) {
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  k.f.own(k.par->start->x, k.par->start->z, &su, &sv);
  k.f.own(k.par->end->x, k.par->end->z, &eu, &ev);
  *kp = trc_curve_parabola(0.0, 0.0, 1.0, 0.0, k.p, std::fabs(ev - sv));
  *kc = trc_curve_circle(k.xi, k.eta, static_cast<double>(k.r_off));
  trc_curve_element(kp, k.pju, k.pjv, k.arc_first ? eu : su, k.arc_first ? ev : sv, 0);
  trc_curve_element(kc, k.cju, k.cjv, k.cfu, k.cfv, k.into);
  *n = trc_curve_crossings(*kp, *kc, xs, zs);
  double ku[4], kv[4];
  for (u32 i = 0; i < *n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(*kp, *kc, ku, kv, *n);
  for (u32 i = 0; i < 4; ++i) v[i] = kv[i < kept ? i : 0];
  return kept > 0;
}

// Too small a circle or parabola to search: the closed form stands.
bool circle_searchable(const CircleCut& k) { return k.r_off >= 1 && k.p >= 1.0; }

}  // namespace

u32 trc_isect_parabola_circle(TrcGeom* first, TrcGeom* second, u32 side, i32 r, TrcResult* res) {
  const bool arc_first = is_arc(first->kind);
  const TrcGeom* par = arc_first ? second : first;
  // An offset copy whose parameter rounded to 0 is no parabola.
  if (par->a_or_p <= 0) {
    res->code = TRC_ERR_NO_OFFSET;
    return 0;
  }
  CircleCut k{};
  if (!set_up(first, second, side, r, false, &k)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  k.f.own(par->start->x, par->start->z, &su, &sv);
  k.f.own(par->end->x, par->end->z, &eu, &ev);
  // A parabola before the corner must hold the point on its span.
  auto inside = [&](double v) {
    if (arc_first) return true;
    return par->kind == 144 ? (ev <= v && v <= sv) : (sv <= v && v <= ev);
  };
  auto finish = [&](double u, double v, TrcResult* out) {
    TrcResult o = *out;
    i32 rad = 0;
    if (!store(k.f, u, v, &o) || !trc_trunc_i32(static_cast<double>(k.r_off), &rad)) return false;
    o.offset_radius = arc_first ? rad : par->a_or_p;
    o.code = 1;
    *out = o;
    return true;
  };

  // The closed form.
  double v[4] = {}, u[4] = {};
  u16 part_code = 0;
  const u32 fail = circle_roots(k, v);
  if (fail) part_code = fail == F1 ? TRC_ERR_DEGENERATE : TRC_ERR_NO_MEET;
  u32 w = 0;
  if (part_code == 0) {
    w = circle_choice(k, v, u);
    if (!inside(v[w])) part_code = TRC_ERR_NO_MEET;
  }
  TrcResult part = *res;
  if (part_code == 0 && !finish(u[w], v[w], &part)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (!circle_searchable(k)) {
    if (part_code != 0) {
      res->code = part_code;
      return 0;
    }
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve kp{}, kc{};
  double sv4[4] = {}, su4[4] = {}, xs[4], zs[4];
  u32 n = 0, sw = 0;
  bool found = circle_search(k, &kp, &kc, sv4, xs, zs, &n);
  if (found) {
    sw = circle_choice(k, sv4, su4);
    found = inside(sv4[sw]);
  }
  double pu = 0.0, pv = 0.0;
  k.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(kp, kc, part_code == 0, pu, pv, found, su4[sw], sv4[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      if (finish(su4[sw], sv4[sw], res)) return 1;
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    case TrcVerdict::None:
      break;
  }
  res->code = part_code != 0 ? part_code : TRC_ERR_NO_MEET;
  return 0;
}

u32 trc_isect_parabola_circle_sw(TrcGeom* first, TrcGeom* second, u32 side, i32 r,
                                 TrcResult* res) {
  const bool arc_first = is_arc(first->kind);
  const TrcGeom* par = arc_first ? second : first;
  if (par->a_or_p <= 0) return 0;
  CircleCut k{};
  if (!set_up(first, second, side, r, true, &k)) return 0;
  auto finish = [&](double u, double v, TrcResult* out) {
    TrcResult o = *out;
    i32 rad = 0;
    if (!store(k.f, u, v, &o) || !trc_trunc_i32(static_cast<double>(k.r_off), &rad)) return false;
    o.offset_radius = arc_first ? rad : par->a_or_p;
    o.code = 1;
    *out = o;
    return true;
  };

  // The closed form.
  double v[4] = {}, u[4] = {};
  TrcResult part = *res;
  bool part_ok = circle_roots(k, v) == 0;
  if (part_ok) {
    const u32 w = circle_choice(k, v, u);
    part_ok = finish(u[w], v[w], &part);
  }
  if (!circle_searchable(k)) {
    if (!part_ok) return 0;
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve kp{}, kc{};
  double sv4[4] = {}, su4[4] = {}, xs[4], zs[4];
  u32 n = 0, sw = 0;
  const bool found = circle_search(k, &kp, &kc, sv4, xs, zs, &n);
  if (found) sw = circle_choice(k, sv4, su4);
  double pu = 0.0, pv = 0.0;
  k.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(kp, kc, part_ok, pu, pv, found, su4[sw], sv4[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      return finish(su4[sw], sv4[sw], res) ? 1 : 0;
    case TrcVerdict::None:
      break;
  }
  return 0;
}

namespace {

// What the parabola–parabola solvers share: the second parabola in the
// first's frame and the reference of the angles, seen from the first's
// focus.
struct PairCut {
  Frame f, g;
  double p1, p2;
  double xi0, eta0;  // the second's vertex in the first's frame
  double sd, cd;     // the second's axis against the first's
  bool sw;
  TrcPoint focus;
  double ref;
  double j1u, j1v;  // the corner on the first (its end) in the frame
  double j2u, j2v;  // on the second (its start)
};

// false for a value that does not fit a word.
bool set_up(TrcGeom* first, TrcGeom* second, bool sw, PairCut* k) {
  k->p1 = first->a_or_p;
  k->p2 = second->a_or_p;
  k->f = frame_of(first);
  k->g = frame_of(second);
  k->f.own(k->g.vx, k->g.vz, &k->xi0, &k->eta0);
  k->sd = k->g.s * k->f.c - k->g.c * k->f.s;
  k->cd = k->g.c * k->f.c + k->g.s * k->f.s;
  k->sw = sw;
  TrcPoint ref_pt{};
  if (!focus_point(k->p1, &k->focus) || !own_rounded(k->f, sw ? first->start : first->end, &ref_pt))
    return false;
  k->ref = trc_vector_angle_deg(&k->focus, &ref_pt);
  k->f.own(first->end->x, first->end->z, &k->j1u, &k->j1v);
  k->f.own(second->start->x, second->start->z, &k->j2u, &k->j2v);
  return true;
}

// The closed form's candidates (values of v): 0; 1 for congruent parabolas,
// whose one crossing is v[0]; or 251 or 257.
u32 pair_roots(const PairCut& k, double v[4]) {
  const double p1 = k.p1, p2 = k.p2, xi0 = k.xi0, eta0 = k.eta0, sd = k.sd, cd = k.cd;
  if (std::fabs(sd) < EPS) {
    const double lambda = p1 - p2 * cd;
    if (std::fabs(lambda) < EPS) {
      if (std::fabs(eta0) < EPS) return TRC_ERR_NO_MEET;
      v[0] = eta0 / 2.0 + xi0 * p2 * cd / eta0;
      return 1;
    }
    double D = p1 * p2 * cd * (2.0 * xi0 * p2 * cd + eta0 * eta0 - 2.0 * xi0 * p1);
    if (D < -EPS) return TRC_ERR_NO_MEET;
    if (std::fabs(D) < EPS) D = 0.0;
    v[0] = (eta0 * p1 + std::sqrt(D)) / lambda;
    v[1] = (eta0 * p1 - std::sqrt(D)) / lambda;
    v[2] = v[3] = v[0];
    return 0;
  }
  const double s2 = sd * sd;
  const double a = -4.0 * p1 * cd / sd;
  const double b = -4.0 * (p1 * (xi0 * s2 - eta0 * sd * cd + p2 * cd) - p1 * p1 * cd * cd) / s2;
  const double c = 8.0 * p1 * p1 * (xi0 * sd * cd - eta0 * cd * cd - p2 * sd) / s2;
  const double e = xi0 * sd - eta0 * cd;
  const double d = 4.0 * p1 * p1 * (e * e + 2.0 * p2 * (xi0 * cd + eta0 * sd)) / s2;
  const u32 fail = trc_parabola_full_quartic(a, b, c, d, v);
  if (fail == F1) return TRC_ERR_DEGENERATE;
  if (fail == F2) return TRC_ERR_NO_MEET;
  return 0;
}

// The candidate the focus-angle rule takes.
u32 pair_choice(const PairCut& k, u32 first_kind, const double v[4], double u[4]) {
  double delta[4];
  for (int i = 0; i < 4; ++i) {
    u[i] = v[i] * v[i] / (2.0 * k.p1);
    const double an = angle_to(k.focus, u[i], v[i]);
    const double d = k.sw ? k.ref - an : an - k.ref;
    delta[i] = first_kind == 146 ? trc_norm_positive(d) : trc_norm_negative(d);
  }
  return trc_choose4(delta) - 1;
}

// The crossings the search finds (all n of them in xs, zs), and the values
// of v of those at the corner, repeated to fill four places; false when
// none is at the corner.
bool pair_search(const PairCut& k, TrcGeom* first, TrcGeom* second, TrcCurve* k1, TrcCurve* k2,
                 double v[4], double xs[4], double zs[4], u32* n) {
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  k.f.own(first->start->x, first->start->z, &su, &sv);
  k.f.own(first->end->x, first->end->z, &eu, &ev);
  double su2 = 0.0, sv2 = 0.0, eu2 = 0.0, ev2 = 0.0;
  k.g.own(second->start->x, second->start->z, &su2, &sv2);
  k.g.own(second->end->x, second->end->z, &eu2, &ev2);
  *k1 = trc_curve_parabola(0.0, 0.0, 1.0, 0.0, k.p1, std::fabs(ev - sv));
  *k2 = trc_curve_parabola(k.xi0, k.eta0, k.cd, k.sd, k.p2, std::fabs(ev2 - sv2));
  trc_curve_element(k1, k.j1u, k.j1v, su, sv, 0);
  trc_curve_element(k2, k.j2u, k.j2v, eu2, ev2, 0);
  *n = trc_curve_crossings(*k1, *k2, xs, zs);
  double ku[4], kv[4];
  for (u32 i = 0; i < *n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(*k1, *k2, ku, kv, *n);
  for (u32 i = 0; i < 4; ++i) v[i] = kv[i < kept ? i : 0];
  return kept > 0;
}

// Too small a parabola to search: the closed form stands.
bool pair_searchable(const PairCut& k) { return k.p1 >= 1.0 && k.p2 >= 1.0; }

}  // namespace

u32 trc_isect_parabola_parabola(TrcGeom* first, TrcGeom* second, TrcResult* res) {
  // An offset copy whose parameter rounded to 0 is no parabola.
  if (first->a_or_p <= 0 || second->a_or_p <= 0) {
    res->code = TRC_ERR_NO_OFFSET;
    return 0;
  }
  PairCut k{};
  if (!set_up(first, second, false, &k)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  k.f.own(first->start->x, first->start->z, &su, &sv);
  k.f.own(first->end->x, first->end->z, &eu, &ev);
  auto inside = [&](double v) { return first->kind == 144 ? (ev <= v && v <= sv) : (sv <= v && v <= ev); };
  auto finish = [&](double u, double v, TrcResult* out) {
    TrcResult o = *out;
    if (!store(k.f, u, v, &o)) return false;
    o.offset_radius = first->a_or_p;
    o.code = 1;
    *out = o;
    return true;
  };

  // The closed form; congruent parabolas take their one crossing as it is.
  double v[4] = {}, u[4] = {};
  u32 code = pair_roots(k, v);
  double pu0 = 0.0, pv0 = 0.0;
  if (code == 1) {
    pv0 = v[0];
    pu0 = pv0 * pv0 / (2.0 * k.p1);
    code = 0;
  } else if (code == 0) {
    const u32 w = pair_choice(k, first->kind, v, u);
    pu0 = u[w];
    pv0 = v[w];
    if (!inside(pv0)) code = TRC_ERR_NO_MEET;
  }
  TrcResult part = *res;
  if (code == 0 && !finish(pu0, pv0, &part)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (!pair_searchable(k)) {
    if (code != 0) {
      res->code = static_cast<u16>(code);
      return 0;
    }
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve k1{}, k2{};
  double sv4[4] = {}, su4[4] = {}, xs[4], zs[4];
  u32 n = 0, sw = 0;
  bool found = pair_search(k, first, second, &k1, &k2, sv4, xs, zs, &n);
  if (found) {
    sw = pair_choice(k, first->kind, sv4, su4);
    found = inside(sv4[sw]);
  }
  double pu = 0.0, pv = 0.0;
  k.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(k1, k2, code == 0, pu, pv, found, su4[sw], sv4[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      if (finish(su4[sw], sv4[sw], res)) return 1;
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    case TrcVerdict::None:
      break;
  }
  res->code = code != 0 ? static_cast<u16>(code) : TRC_ERR_NO_MEET;
  return 0;
}

u32 trc_isect_parabola_parabola_sw(TrcGeom* first, TrcGeom* second, TrcResult* res) {
  if (first->a_or_p <= 0 || second->a_or_p <= 0) return 0;
  PairCut k{};
  if (!set_up(first, second, true, &k)) return 0;
  double su = 0.0, sv = 0.0, eu2 = 0.0, ev2 = 0.0;
  k.f.own(first->start->x, first->start->z, &su, &sv);
  k.g.own(second->end->x, second->end->z, &eu2, &ev2);
  // Ahead of the first's start, and short of the second's end.
  auto fits = [&](double u, double v) {
    if (first->kind == 144 ? v > sv : v < sv) return false;
    double x = 0.0, z = 0.0;
    k.f.back(u, v, &x, &z);
    double u2 = 0.0, v2 = 0.0;
    k.g.own(x, z, &u2, &v2);
    return !(second->kind == 144 ? v2 < ev2 : v2 > ev2);
  };
  auto finish = [&](double u, double v, TrcResult* out) {
    TrcResult o = *out;
    if (!store(k.f, u, v, &o)) return false;
    o.offset_radius = first->a_or_p;
    o.code = 1;
    *out = o;
    return true;
  };

  // The closed form; congruent parabolas take their one crossing as it is.
  double v[4] = {}, u[4] = {};
  const u32 code = pair_roots(k, v);
  bool part_ok = code <= 1;
  double pu0 = 0.0, pv0 = 0.0;
  if (code == 1) {
    pv0 = v[0];
    pu0 = pv0 * pv0 / (2.0 * k.p1);
  } else if (code == 0) {
    const u32 w = pair_choice(k, first->kind, v, u);
    pu0 = u[w];
    pv0 = v[w];
    part_ok = fits(pu0, pv0);
  }
  TrcResult part = *res;
  part_ok = part_ok && finish(pu0, pv0, &part);
  if (!pair_searchable(k)) {
    if (!part_ok) return 0;
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve k1{}, k2{};
  double sv4[4] = {}, su4[4] = {}, xs[4], zs[4];
  u32 n = 0, sw = 0;
  bool found = pair_search(k, first, second, &k1, &k2, sv4, xs, zs, &n);
  if (found) {
    sw = pair_choice(k, first->kind, sv4, su4);
    found = fits(su4[sw], sv4[sw]);
  }
  double pu = 0.0, pv = 0.0;
  k.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(k1, k2, part_ok, pu, pv, found, su4[sw], sv4[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      return finish(su4[sw], sv4[sw], res) ? 1 : 0;
    case TrcVerdict::None:
      break;
  }
  return 0;
}
