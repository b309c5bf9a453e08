// Intersections of an offset ellipse with an offset arc: the running corner
// and the side change. Each reduces to one polynomial in the ellipse's own
// frame, keeps up to four candidates on the offset circle and takes the one
// nearest the corner along the arc (or along the first element).
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_quartic.h"

namespace {

constexpr double EPS = 1e-5;
constexpr double REJECTED = -720.0;

bool is_ellipse(u32 kind) { return kind == 124 || kind == 126; }

// Offset semi-axes: both grow on G41 of a 124 and G42 of a 126.
void ellipse_offsets(const TrcGeom* e, u32 side, double r, double* a, double* b) {
  const bool grow = (side == TRC_SIDE_G42) == (e->kind == 126);
  const double sigma = grow ? r : -r;
  *a = e->a_or_p + sigma;
  *b = e->b + sigma;
}

double arc_offset(const TrcGeom* arc, u32 side, double r) {
  const bool plus = (side == TRC_SIDE_G42) == (arc->kind == 3);
  return arc->r_or_angle + (plus ? r : -r);
}

struct Frame {
  double cx, cz, c, s;
  void own(double x, double z, double* u, double* v) const {
    *u = (x - cx) * c + (z - cz) * s;
    *v = -(x - cx) * s + (z - cz) * c;
  }
};

// The candidates (u, v) of the offset ellipse (u/B)^2 + (v/A)^2 = 1 that may
// lie on the circle about (h, k) with radius R. Returns 1, or 0 with code
// 257, 261 or 251.
u32 candidates(double A, double B, double R, double h, double k, double u[4], double v[4],
               u16* code) {
  double v1 = 0.0, v2 = 0.0;
  if (std::fabs(h) < EPS && std::fabs(k) < EPS) {
    if (R < B || R > A) {
      *code = TRC_ERR_NO_MEET;
      return 0;
    }
    v1 = A * std::sqrt((B * B - R * R) / (B * B - A * A));
    v2 = -v1;
  } else if (std::fabs(k) < EPS) {
    if (B == 0.0) {
      *code = TRC_ERR_DEGENERATE;
      return 0;
    }
    const double G = A * A + h * h - R * R;
    double D = h * h * B * B - (B * B - A * A) * G;
    if (D < -EPS) {
      *code = TRC_ERR_NO_MEET;
      return 0;
    }
    if (D < 0.0) D = 0.0;
    const double u1 = (h * B * B + B * std::sqrt(D)) / (B * B - A * A);
    const double u2 = (h * B * B - B * std::sqrt(D)) / (B * B - A * A);
    double w1 = 1.0 - u1 * u1 / (B * B);
    double w2 = 1.0 - u2 * u2 / (B * B);
    if (std::fabs(w1) < EPS) w1 = 0.0;
    if (std::fabs(w2) < EPS) w2 = 0.0;
    if (w1 < 0.0 && w2 < 0.0) {
      *code = TRC_ERR_NO_MEET;
      return 0;
    }
    if (w1 < 0.0 || w2 < 0.0) {
      const double uu = w1 < 0.0 ? u2 : u1;
      const double vv = A * std::sqrt(w1 < 0.0 ? w2 : w1);
      u[0] = u[1] = u[2] = u[3] = uu;
      v[0] = vv;
      v[1] = -vv;
      v[2] = vv;
      v[3] = -vv;
    } else {
      u[0] = u1;
      v[0] = A * std::sqrt(w1);
      u[1] = u2;
      v[1] = A * std::sqrt(w2);
      u[2] = u1;
      v[2] = -v[0];
      u[3] = u2;
      v[3] = -v[1];
    }
    return 1;
  } else if (std::fabs(h) < EPS) {
    const double G = B * B + k * k - R * R;
    double D = k * k * A * A - (A * A - B * B) * G;
    if (D < -EPS) {
      *code = TRC_ERR_NO_MEET;
      return 0;
    }
    if (D < 0.0) D = 0.0;
    v1 = (k * A * A + A * std::sqrt(D)) / (A * A - B * B);
    v2 = (k * A * A - A * std::sqrt(D)) / (A * A - B * B);
  } else {
    const double H = A * A - B * B;
    const double G = B * B + h * h + k * k - R * R;
    const double A2 = A * A;
    const double qa = -4.0 * A2 * k / H;
    const double qb = 2.0 * A2 * (2.0 * A2 * k * k + H * G + 2.0 * B * B * h * h) / (H * H);
    const double qc = -4.0 * A2 * A2 * k * G / (H * H);
    const double qd = A2 * A2 * (G * G - 4.0 * B * B * h * h) / (H * H);
    double roots[4];
    const u32 n = trc_quartic_roots(qa, qb, qc, qd, roots);
    if (n == 0) {
      *code = TRC_ERR_NO_MEET;
      return 0;
    }
    if (n == 4) {
      for (int i = 0; i < 4; ++i) {
        v[i] = roots[i];
        u[i] = (H * roots[i] * roots[i] - 2.0 * A2 * k * roots[i] + A2 * G) / (2.0 * A2 * h);
      }
      return 1;
    }
    v1 = roots[0];
    v2 = roots[1];
  }
  // Root completion: each v gives the two points of the ellipse at that v.
  u32 no_point = 0;
  double x3 = 0.0, x4 = 0.0;
  trc_ellipse_root_points(&v1, &v2, A * A, B, &u[0], &u[1], &u[2], &u[3], &x3, &x4, &no_point);
  if (no_point) {
    *code = TRC_ERR_LINE_CURVE;
    return 0;
  }
  v[0] = v1;
  v[1] = v2;
  v[2] = x3;
  v[3] = x4;
  return 1;
}

// The chosen candidate back in the machine frame, rounded, into pts[0].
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

// The two curves of an ellipse–arc pair, offset, in the ellipse's own frame.
struct Pair {
  const TrcGeom* ell;
  const TrcGeom* arc;
  bool ellipse_first;
  Frame f;
  double A, B, R;  // offset semi-axes and radius
  i32 h, k;        // circle centre, own frame, truncated
};

// false when the circle centre's own coordinates do not fit a word.
bool set_up(TrcGeom* first, TrcGeom* second, TrcPoint* centre2, u32 ell_side, u32 arc_side,
            double r, Pair* p) {
  p->ellipse_first = is_ellipse(first->kind);
  p->ell = p->ellipse_first ? first : second;
  p->arc = p->ellipse_first ? second : first;
  TrcPoint ce{}, ca{};
  if (p->ellipse_first) {
    trc_point_offset(&ce, first->start, first->i, first->k);
    ca = *centre2;
  } else {
    trc_point_offset(&ca, first->start, first->i, first->k);
    ce = *centre2;
  }
  p->f.cx = ce.x;
  p->f.cz = ce.z;
  trc_ellipse_frame(p->ell->r_or_angle, &p->f.c, &p->f.s);
  ellipse_offsets(p->ell, ell_side, r, &p->A, &p->B);
  p->R = arc_offset(p->arc, arc_side, r);
  double h = 0.0, k = 0.0;
  p->f.own(ca.x, ca.z, &h, &k);
  return trc_trunc_i32(h, &p->h) && trc_trunc_i32(k, &p->k);
}

// Angles of the candidates from the reference (ru, rv) about (ou, ov), or
// toward it when toward_ref; candidates off the circle are rejected at
// -720. Returns the number accepted.
u32 rate(const Pair& p, i32 ou, i32 ov, double ru, double rv, bool toward_ref, const double u[4],
         const double v[4], double angle[4]) {
  const TrcPoint centre{ou, ov, 0, 0};
  const TrcPoint circle{p.h, p.k, 0, 0};
  // The bound scales with the radius: the closed form delivers crossings a
  // fixed small distance off the circle, which is a residual growing with R.
  const double bound = 0.1 * std::fmax(p.R, 1.0);
  u32 accepted = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(trc_circle_residual(u[i], v[i], circle, p.R)) < bound)) {
      angle[i] = REJECTED;
      continue;
    }
    ++accepted;
    angle[i] = toward_ref ? trc_angle_at_center(u[i], v[i], ru, rv, centre)
                          : trc_angle_at_center(ru, rv, u[i], v[i], centre);
  }
  return accepted;
}

u32 finish(const Pair& p, double u, double v, bool sizes_of_ellipse, TrcResult* res) {
  i32 a = 0, b = 0, rr = 0;
  if (!store_point(p.f, u, v, res)) return 0;
  if (sizes_of_ellipse) {
    if (!trc_trunc_i32(p.A, &a) || !trc_trunc_i32(p.B, &b)) return 0;
    res->offset_a = a;
    res->offset_b = b;
  } else {
    if (!trc_trunc_i32(p.R, &rr)) return 0;
    res->offset_radius = rr;
  }
  return 1;
}

// The pair's two offset curves, whole, in the ellipse's own frame, with
// the elements on them: the first back from its end, the second on from
// its start (a 124 runs with its eccentric angle, a G02 arc with its angle).
void pair_curves(const Pair& p, TrcCurve* ell, TrcCurve* circle) {
  *ell = trc_curve_ellipse(0.0, 0.0, 1.0, 0.0, p.A, p.B);
  *circle = trc_curve_circle(p.h, p.k, p.R);
  auto put = [&](TrcCurve* k, const TrcGeom* g, bool first, bool runs_up) {
    const TrcPoint* j = first ? g->end : g->start;
    const TrcPoint* f = first ? g->start : g->end;
    double ju = 0.0, jv = 0.0, fu = 0.0, fv = 0.0;
    p.f.own(j->x, j->z, &ju, &jv);
    p.f.own(f->x, f->z, &fu, &fv);
    trc_curve_element(k, ju, jv, fu, fv, (runs_up != first) ? 1 : -1);
  };
  put(ell, p.ell, p.ellipse_first, p.ell->kind == 124);
  put(circle, p.arc, !p.ellipse_first, p.arc->kind == 2);
}

// The crossings the search finds (n of them in xs, zs) and, as four
// candidates, those at the corner: repeated to fill the four places. false
// when none is at the corner.
bool searched(const TrcCurve& ell, const TrcCurve& circle, double u[4], double v[4], double xs[4],
              double zs[4], u32* n) {
  *n = trc_curve_crossings(ell, circle, xs, zs);
  double ku[4], kv[4];
  for (u32 i = 0; i < *n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(ell, circle, ku, kv, *n);
  for (u32 i = 0; i < 4; ++i) {
    u[i] = ku[i < kept ? i : 0];
    v[i] = kv[i < kept ? i : 0];
  }
  return kept > 0;
}

// An offset ellipse or circle thinner than a unit is not searched: the
// closed form stands.
bool searchable(const Pair& p) { return p.A >= 1.0 && p.B >= 1.0 && p.R >= 1.0; }

}  // namespace

u32 trc_isect_ellipse_circle(TrcGeom* first, TrcGeom* second, TrcPoint* centre2, u32 side,
                             double r, TrcResult* res) {
  if (side != TRC_SIDE_G42) side = TRC_SIDE_G41;
  Pair p{};
  if (!set_up(first, second, centre2, side, side, r, &p)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (p.A < 0.0 || p.B < 0.0 || p.R < 0.0) {
    res->code = TRC_ERR_NO_MEET;
    return 0;
  }
  const TrcPoint corner = p.ellipse_first ? *second->start : *first->end;
  double u0 = 0.0, v0 = 0.0;
  p.f.own(corner.x, corner.z, &u0, &v0);
  const bool ccw = first->kind == 3 || second->kind == 3;
  // About the circle centre: the point travelled along the arc.
  auto choose = [&](const double u[4], const double v[4], u32* w) {
    double angle[4];
    if (rate(p, p.h, p.k, u0, v0, !p.ellipse_first, u, v, angle) == 0) return false;
    for (double& a : angle) {
      if (ccw) a = 360.0 - a;
      a = std::fabs(a);
    }
    *w = trc_choose4(angle) - 1;
    return true;
  };

  // The closed form.
  double u[4], v[4];
  u16 code = 0;
  u32 w = 0;
  TrcResult part = *res;
  bool part_ok = candidates(p.A, p.B, p.R, p.h, p.k, u, v, &code) != 0;
  if (part_ok && !choose(u, v, &w)) {
    part_ok = false;
    code = TRC_ERR_NO_MEET;
  }
  if (part_ok && !finish(p, u[w], v[w], p.ellipse_first, &part)) {
    res->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  if (!searchable(p)) {
    if (!part_ok) {
      res->code = code;
      return 0;
    }
    *res = part;
    res->code = 1;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve ell{}, circle{};
  pair_curves(p, &ell, &circle);
  double su[4] = {}, sv[4] = {}, xs[4], zs[4];
  u32 n = 0, sw = 0;
  const bool found = searched(ell, circle, su, sv, xs, zs, &n) && choose(su, sv, &sw);
  double pu = 0.0, pv = 0.0;
  p.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(ell, circle, part_ok, pu, pv, found, su[sw], sv[sw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      res->code = 1;
      return 1;
    case TrcVerdict::Search: {
      TrcResult out = *res;
      if (!finish(p, su[sw], sv[sw], p.ellipse_first, &out)) {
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
  res->code = part_ok ? TRC_ERR_NO_MEET : code;
  return 0;
}

u32 trc_isect_ellipse_circle_sw(TrcGeom* first, TrcGeom* second, TrcPoint* centre2, u32 side,
                                double r, TrcResult* res) {
  const u32 other = side == TRC_SIDE_G42 ? TRC_SIDE_G41 : TRC_SIDE_G42;
  Pair p{};
  const bool ellipse_first = is_ellipse(first->kind);
  if (!set_up(first, second, centre2, ellipse_first ? side : other, ellipse_first ? other : side,
              r, &p))
    return 0;
  // The far point: the ellipse's offset end (arc first) or offset start.
  double tz = 0.0, tx = 0.0;
  TrcPoint base{};
  u32 f_side = side;
  if (ellipse_first) {
    base = *first->start;
    if (!trc_ellipse_tangent(first, first->i, first->k, &tz, &tx, res)) return 0;
  } else {
    base = *second->end;
    f_side = other;
    if (!trc_ellipse_tangent(second, p.f.cx - base.x, p.f.cz - base.z, &tz, &tx, res)) return 0;
  }
  if (p.A < 0.0 || p.B < 0.0 || p.R < 0.0) return 0;
  const double fx = f_side == TRC_SIDE_G42 ? base.x - r * tz : base.x + r * tz;
  const double fz = f_side == TRC_SIDE_G42 ? base.z + r * tx : base.z - r * tx;
  double fu = 0.0, fv = 0.0;
  p.f.own(fx, fz, &fu, &fv);
  double su0 = 0.0, sv0 = 0.0;
  p.f.own(first->start->x, first->start->z, &su0, &sv0);
  const u32 ell_kind = p.ell->kind;
  const bool reverse = first->kind == 126 || first->kind == 3;
  // Along the first element from its start (or from the far point), then
  // the half-plane of the far point.
  auto choose = [&](const double u[4], const double v[4], u32* w) {
    double angle[4];
    const u32 ok = ellipse_first ? rate(p, 0, 0, fu, fv, false, u, v, angle)
                                 : rate(p, p.h, p.k, su0, sv0, false, u, v, angle);
    if (ok == 0) return false;
    for (double& a : angle) {
      if (reverse) a = 360.0 - a;
      a = std::fabs(a);
    }
    *w = trc_choose4(angle) - 1;
    const double cross = fu * v[*w] - fv * u[*w];
    if (ellipse_first) return ell_kind == 126 ? cross <= 0.0 : cross >= 0.0;
    return ell_kind == 126 ? cross >= 0.0 : cross <= 0.0;
  };

  // The closed form.
  double u[4], v[4];
  u16 code = 0;
  u32 w = 0;
  TrcResult part = *res;
  const bool part_ok = candidates(p.A, p.B, p.R, p.h, p.k, u, v, &code) && choose(u, v, &w) &&
                       finish(p, u[w], v[w], ellipse_first, &part);
  if (!searchable(p)) {
    if (!part_ok) return 0;
    *res = part;
    res->code = 1;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve ell{}, circle{};
  pair_curves(p, &ell, &circle);
  double cu[4] = {}, cv[4] = {}, xs[4], zs[4];
  u32 n = 0, cw = 0;
  const bool found = searched(ell, circle, cu, cv, xs, zs, &n) && choose(cu, cv, &cw);
  double pu = 0.0, pv = 0.0;
  p.f.own(part.pts[0].x, part.pts[0].z, &pu, &pv);
  switch (trc_verdict(ell, circle, part_ok, pu, pv, found, cu[cw], cv[cw], xs, zs, n)) {
    case TrcVerdict::ClosedForm:
      *res = part;
      res->code = 1;
      return 1;
    case TrcVerdict::Search: {
      TrcResult out = *res;
      if (!finish(p, cu[cw], cv[cw], ellipse_first, &out)) return 0;
      *res = out;
      res->code = 1;
      return 1;
    }
    case TrcVerdict::None:
      break;
  }
  return 0;
}
