// Intersection of an offset ellipse with an offset parabola, in the
// parabola's frame, where the parabola is u = v^2 / (2p) and every root of
// the quartic in v lies on both curves.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_quartic.h"

namespace {

constexpr double EPS = 1e-5;

bool is_ellipse(u32 kind) { return kind == 124 || kind == 126; }

void ellipse_offsets(const TrcGeom* e, u32 side, double r, double* a, double* b) {
  const bool grow = (side == TRC_SIDE_G42) == (e->kind == 126);
  const double sigma = grow ? r : -r;
  *a = e->a_or_p + sigma;
  *b = e->b + sigma;
}

struct Frame {
  double cx, cz, c, s;
  void own(double x, double z, double* u, double* v) const {
    *u = (x - cx) * c + (z - cz) * s;
    *v = -(x - cx) * s + (z - cz) * c;
  }
};

bool store_point(const Frame& f, double u, double v, TrcResult* res) {
  i32 x = 0, z = 0;
  if (!trc_round_x(f.cx + u * f.c - v * f.s, &x)) return false;
  if (!trc_round_i32(f.cz + u * f.s + v * f.c, &z)) return false;
  res->pts[0].x = x;
  res->pts[0].z = z;
  return true;
}

}  // namespace

namespace {

// Rounded half away from zero into a point; false for a value that does not
// fit.
bool round_point(double x, double z, TrcPoint* out) {
  return trc_round_i32(x, &out->x) && trc_round_i32(z, &out->z);
}

}  // namespace

u32 trc_isect_ellipse_parabola(TrcGeom* first, TrcGeom* second, u32 side, double r,
                               TrcResult* res) {
  if (side != TRC_SIDE_G42) side = TRC_SIDE_G41;
  const bool ellipse_first = is_ellipse(first->kind);
  const TrcGeom* ell = ellipse_first ? first : second;
  const TrcGeom* par = ellipse_first ? second : first;
  const TrcPoint corner = ellipse_first ? *second->start : *first->end;
  const double p = par->a_or_p;
  // A zero parameter has no parabola to cut; it would divide below.
  if (p <= 0.0) {
    res->code = TRC_ERR_CURVE_LINE;
    return 0;
  }
  double A = 0.0, B = 0.0;
  ellipse_offsets(ell, side, r, &A, &B);
  if (A < 0.0 || B < 0.0) {
    res->code = TRC_ERR_CURVE_LINE;
    return 0;
  }
  TrcPoint vertex{}, centre{};
  trc_point_offset(&vertex, par->start, par->i, par->k);
  trc_point_offset(&centre, ell->start, ell->i, ell->k);
  double cp = 0.0, sp = 0.0, ct = 0.0, st = 0.0;
  trc_parabola_frame(par->r_or_angle, &cp, &sp);
  trc_ellipse_frame(ell->r_or_angle, &ct, &st);
  const Frame f{static_cast<double>(vertex.x), static_cast<double>(vertex.z), cp, sp};
  double uc = 0.0, vc = 0.0;
  f.own(centre.x, centre.z, &uc, &vc);
  const double ca = ct * cp + st * sp;
  const double sa = st * cp - ct * sp;
  const double A2 = A * A, B2 = B * B;
  const double L = A2 * ca * ca + B2 * sa * sa;
  const double M = A2 * sa * sa + B2 * ca * ca;
  const double N = (A2 - B2) * sa * ca;
  if (L == 0.0) {  // a flat ellipse lying across the axis: nothing to divide by
    res->code = TRC_ERR_CURVE_LINE;
    return 0;
  }
  // The closed form's candidates; part_code says why it has none.
  double u[4] = {}, v[4] = {};
  u16 part_code = 0;
  const double qa = 4.0 * p * N / L;
  const double qb = 4.0 * (M * p * p - L * uc * p - N * vc * p) / L;
  const double qc = -8.0 * p * p * (M * vc + N * uc) / L;
  const double qd = 4.0 * p * p * (L * uc * uc + M * vc * vc + 2.0 * N * uc * vc - A2 * B2) / L;
  if (std::fabs(qa) < EPS && std::fabs(qc) < EPS) {
    double disc = qb * qb - 4.0 * qd;
    if (disc < -EPS) part_code = TRC_ERR_NO_MEET;
    if (std::fabs(disc) < EPS) disc = 0.0;
    double t1 = (-qb + std::sqrt(disc)) / 2.0;
    double t2 = (-qb - std::sqrt(disc)) / 2.0;
    if (t1 < -EPS && t2 < -EPS) part_code = TRC_ERR_NO_MEET;
    if (std::fabs(t1) < EPS) t1 = 0.0;
    if (std::fabs(t2) < EPS) t2 = 0.0;
    const double u1 = t1 / (2.0 * p), u2 = t2 / (2.0 * p);
    if (t2 < 0.0) {
      const double w = std::sqrt(t1);
      const double pattern[4] = {w, -w, w, w};
      for (int i = 0; i < 4; ++i) {
        u[i] = u1;
        v[i] = pattern[i];
      }
    } else if (t1 < 0.0) {
      const double w = std::sqrt(t2);
      const double pattern[4] = {w, w, w, -w};
      for (int i = 0; i < 4; ++i) {
        u[i] = u2;
        v[i] = pattern[i];
      }
    } else {
      u[0] = u[1] = u1;
      u[2] = u[3] = u2;
      v[0] = std::sqrt(t1);
      v[1] = -v[0];
      v[2] = std::sqrt(t2);
      v[3] = -v[2];
    }
  } else {
    double roots[4];
    const u32 n = trc_quartic_roots(qa, qb, qc, qd, roots);
    if (n == 0) part_code = TRC_ERR_NO_MEET;
    if (n == 2) {
      roots[2] = roots[0];
      roots[3] = roots[1];
    }
    for (int i = 0; i < 4; ++i) {
      v[i] = roots[i];
      u[i] = roots[i] * roots[i] / (2.0 * p);
    }
  }
  // Angles seen from the focus, all on whole units; false when a point
  // does not fit a word.
  TrcPoint focus{0, 0, 0, 0}, pc{};
  double pu = 0.0, pv = 0.0;
  f.own(corner.x, corner.z, &pu, &pv);
  if (!trc_round_i32(p / 2.0, &focus.x) || !round_point(pu, pv, &pc)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  const double ref = trc_vector_angle_deg(&focus, &pc);
  auto choose = [&](const double cu[4], const double cv[4], u32* w) {
    double angle[4];
    for (int i = 0; i < 4; ++i) {
      TrcPoint cand{};
      if (!round_point(cu[i], cv[i], &cand)) return false;
      const double a = trc_vector_angle_deg(&focus, &cand);
      const double delta = ellipse_first ? ref - a : a - ref;
      angle[i] = par->kind == 146 ? trc_norm_positive(delta) : trc_norm_negative(delta);
    }
    *w = trc_choose4(angle) - 1;
    return true;
  };
  auto finish = [&](double cu, double cv, TrcResult* out) {
    TrcResult r = *out;
    if (!store_point(f, cu, cv, &r)) return false;
    i32 oa = 0, ob = 0;
    if (ellipse_first) {
      if (!trc_trunc_i32(A, &oa) || !trc_trunc_i32(B, &ob)) return false;
      r.offset_a = oa;
      r.offset_b = ob;
    } else {
      r.offset_radius = par->a_or_p;
    }
    r.code = 1;
    *out = r;
    return true;
  };

  TrcResult part = *res;
  u32 w = 0;
  if (part_code == 0 && !choose(u, v, &w)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (part_code == 0 && !finish(u[w], v[w], &part)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (A < 1.0 || B < 1.0 || p < 1.0) {
    // Too thin a curve to search: the closed form stands.
    if (part_code != 0) {
      res->code = part_code;
      return 0;
    }
    *res = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
  f.own(par->start->x, par->start->z, &su, &sv);
  f.own(par->end->x, par->end->z, &eu, &ev);
  TrcCurve kp = trc_curve_parabola(0.0, 0.0, 1.0, 0.0, p, std::fabs(ev - sv));
  TrcCurve ke = trc_curve_ellipse(uc, vc, ca, sa, A, B);
  // The elements: the parabola copy from its start (after the ellipse) or
  // back from its end; the ellipse back from its end or on from its start
  // (a 124 runs with its eccentric angle).
  trc_curve_element(&kp, ellipse_first ? su : eu, ellipse_first ? sv : ev,
                    ellipse_first ? eu : su, ellipse_first ? ev : sv, 0);
  {
    const TrcPoint* fe = ellipse_first ? ell->start : ell->end;
    double fu = 0.0, fv = 0.0;
    f.own(fe->x, fe->z, &fu, &fv);
    trc_curve_element(&ke, pu, pv, fu, fv, (ell->kind == 124) != ellipse_first ? 1 : -1);
  }
  double xs[4], zs[4], ku[4], kv[4];
  const u32 n = trc_curve_crossings(kp, ke, xs, zs);
  for (u32 i = 0; i < n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(kp, ke, ku, kv, n);
  double cu[4] = {}, cv[4] = {};
  for (u32 i = 0; i < 4; ++i) {
    cu[i] = ku[i < kept ? i : 0];
    cv[i] = kv[i < kept ? i : 0];
  }
  u32 sw = 0;
  const bool found = kept > 0 && choose(cu, cv, &sw);
  double qu = 0.0, qv = 0.0;
  f.own(part.pts[0].x, part.pts[0].z, &qu, &qv);
  switch (trc_verdict(kp, ke, part_code == 0, qu, qv, found, cu[sw], cv[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      return 1;
    case TrcVerdict::Search:
      if (finish(cu[sw], cv[sw], res)) return 1;
      res->code = TRC_ERR_DEGENERATE;
      return 0;
    case TrcVerdict::None:
      break;
  }
  res->code = part_code != 0 ? part_code : TRC_ERR_NO_MEET;
  return 0;
}
