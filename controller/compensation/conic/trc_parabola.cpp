// Parabola services: the frame, tangent and radius of curvature, the offset
// parabola, and the start-up and cancel corners with a parabola.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"

using namespace trc_detail;

namespace {

TrcVec vertex_of(TrcGeom* g) {
  return {static_cast<double>(g->start->x) + g->i, static_cast<double>(g->start->z) + g->k};
}

// Local (u, v) of a point about the vertex.
TrcVec local(TrcVec p, TrcVec v, double c, double s) {
  const double dx = p.x - v.x;
  const double dz = p.z - v.z;
  return {dx * c + dz * s, -dx * s + dz * c};
}

// The travel tangent as a vector (X, Z).
TrcVec tangent(const TrcPoint* p, TrcGeom* g) {
  double tz = 0.0;
  double tx = 0.0;
  trc_parabola_tangent(*p, g, &tz, &tx);
  return {tx, tz};
}

// Offset ends whose distances from the axis differ by no more than this
// (units) are taken as symmetric: truncating the two ends to whole units
// puts up to about a unit and a half between them.
constexpr double kSymmetricUnits = 2.0;

bool to_point(TrcVec v, TrcPoint* out) {
  i32 x = 0;
  i32 z = 0;
  if (!trc_trunc_x(v.x, &x) || !trc_trunc_i32(v.z, &z)) return false;
  out->x = x;
  out->z = z;
  return true;
}

}  // namespace

void trc_parabola_frame(i32 angle, double* c, double* s) {
  switch (angle) {
    case 0: *c = 1.0; *s = 0.0; return;
    case 90000: *c = 0.0; *s = 1.0; return;
    case 180000: *c = -1.0; *s = 0.0; return;
    case 270000: *c = 0.0; *s = -1.0; return;
    default: break;
  }
  const double phi = angle / 1000.0 * TRC_DEG;
  *c = std::cos(phi);
  *s = std::sin(phi);
}

void trc_parabola_tangent(TrcPoint p, TrcGeom* g, double* out_z, double* out_x) {
  double c = 0.0;
  double s = 0.0;
  trc_parabola_frame(g->r_or_angle, &c, &s);
  const TrcVec l = local(vec(&p), vertex_of(g), c, s);
  const bool g73 = g->kind == 146;
  double tz = 0.0;
  double tx = 0.0;
  if (-EPS < l.x && l.x < EPS && -EPS < l.z && l.z < EPS) {
    tz = g73 ? c : -c;
    tx = g73 ? -s : s;
  } else {
    const double pp = g->a_or_p;
    const double h = std::sqrt(l.z * l.z + pp * pp);
    const double a = std::fabs(l.z) / h;
    const double b = std::fabs(pp) / h;
    double tu = 0.0;
    double tv = 0.0;
    if (l.z > 0.0) {
      tu = g73 ? a : -a;
      tv = g73 ? b : -b;
    } else {
      tu = g73 ? -a : a;
      tv = g73 ? b : -b;
    }
    tz = s * tu + c * tv;
    tx = c * tu - s * tv;
  }
  *out_z = std::fmin(std::fmax(tz, -1.0), 1.0);
  *out_x = std::fmin(std::fmax(tx, -1.0), 1.0);
}

double trc_parabola_curvature(TrcPoint p, TrcGeom* g) {
  const long long vx = static_cast<long long>(g->start->x) + g->i;
  const long long vz = static_cast<long long>(g->start->z) + g->k;
  if (p.x == vx && p.z == vz) return g->a_or_p;
  double c = 0.0;
  double s = 0.0;
  trc_parabola_frame(g->r_or_angle, &c, &s);
  double tz = 0.0;
  double tx = 0.0;
  trc_parabola_tangent(p, g, &tz, &tx);
  const double ct = tz * c - tx * s;
  return g->a_or_p / (ct * ct * ct);
}

u16 trc_parabola_offset_curve(TrcGeom* g, u32 side, i32 r_in) {
  if (same_point(g->start, g->end)) return TRC_ERR_ZERO_LENGTH;
  // Without a parameter the tangent on the axis is 0/0: no offset copy.
  if (g->a_or_p == 0) return TRC_ERR_NO_OFFSET;
  if (!side_ok(side)) return TRC_ERR_DEGENERATE;
  const double r = r_in;
  const TrcVec s0 = vec(g->start);
  const TrcVec e0 = vec(g->end);
  TrcPoint s1{};
  TrcPoint e1{};
  if (!to_point(add(s0, r, nrm(side, tangent(g->start, g))), &s1) ||
      !to_point(add(e0, r, nrm(side, tangent(g->end, g))), &e1))
    return TRC_ERR_DEGENERATE;
  if (same_point(&s1, &e1)) return TRC_ERR_ZERO_LENGTH;
  double c = 0.0;
  double s = 0.0;
  trc_parabola_frame(g->r_or_angle, &c, &s);
  const TrcVec v = vertex_of(g);
  const TrcVec ls0 = local(s0, v, c, s);
  const TrcVec le0 = local(e0, v, c, s);
  const TrcVec ls1 = local(vec(&s1), v, c, s);
  const TrcVec le1 = local(vec(&e1), v, c, s);
  if (ls0.z * ls1.z < 0.0 || le0.z * le1.z < 0.0) return TRC_ERR_NO_OFFSET;

  const TrcVec eu{c, s};
  const TrcVec ev{-s, c};
  double p1 = 0.0;
  TrcVec v1{};
  if (std::fabs(s0.x - v.x) < 3.0 && std::fabs(s0.z - v.z) < 3.0) {
    const TrcVec d = diff(vec(&e1), vec(&s1));
    const double du = dot(d, eu);
    const double dv = dot(d, ev);
    if (du == 0.0) return TRC_ERR_DEGENERATE;
    p1 = dv * dv / (2.0 * du);
    v1 = vec(&s1);
  } else if (std::fabs(e0.x - v.x) < 3.0 && std::fabs(e0.z - v.z) < 3.0) {
    const TrcVec d = diff(vec(&s1), vec(&e1));
    const double du = dot(d, eu);
    const double dv = dot(d, ev);
    if (du == 0.0) return TRC_ERR_DEGENERATE;
    p1 = dv * dv / (2.0 * du);
    v1 = vec(&e1);
  } else {
    const double vs2 = ls1.z * ls1.z;
    const double ve2 = le1.z * le1.z;
    double u0 = 0.0;
    // Ends as far either side of the axis as whole units tell are
    // symmetric. Their squares, of some 1e10 units^2, never come within
    // 1e-5 of each other once the ends are truncated, and the general step
    // then divides by their difference: for ends level across the axis it
    // finds u0 = u_S and refuses the element (251).
    if (std::fabs(vs2 - ve2) < EPS ||
        std::fabs(std::fabs(ls1.z) - std::fabs(le1.z)) <= kSymmetricUnits) {
      // Symmetric about the axis: the vertex moves by r, toward +u on the
      // concave side (G41 of 146, G42 of 144).
      const bool concave = (side == TRC_SIDE_G41) == (g->kind == 146);
      u0 = concave ? r : -r;
      if (ls1.x - u0 == 0.0) return TRC_ERR_DEGENERATE;
    } else {
      u0 = (vs2 * le1.x - ve2 * ls1.x) / (vs2 - ve2);
      if (std::fabs(ls1.x - u0) < EPS) return TRC_ERR_DEGENERATE;
    }
    p1 = (vs2 / 2.0) / (ls1.x - u0);
    v1 = add(v, u0, eu);
  }
  i32 p_new = 0;
  i32 i_new = 0;
  i32 k_new = 0;
  if (!trc_round_i32(p1, &p_new) || !trc_round_i32(v1.x - s1.x, &i_new) ||
      !trc_round_i32(v1.z - s1.z, &k_new))
    return TRC_ERR_DEGENERATE;
  g->a_or_p = p_new;
  g->i = i_new;
  g->k = k_new;
  g->start->x = s1.x;
  g->start->z = s1.z;
  g->end->x = e1.x;
  g->end->z = e1.z;
  return 0;
}

u32 trc_first_parabola_inner(TrcGeom* g, double r, u32 side, double tz, double tx,
                             TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec pts[1] = {add(vec(g->start), r, nrm(side, TrcVec{tx, tz}))};
  return put(result, pts, 1, 0.0);
}

u32 trc_cancel_parabola_inner(TrcGeom* g, double r, u32 side, double tz, double tx,
                              TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const i32 keep = result->offset_radius;
  const TrcVec pts[1] = {add(vec(g->end), r, nrm(side, TrcVec{tx, tz}))};
  if (put(result, pts, 1, 0.0) == 0) return 0;
  result->offset_radius = keep;
  return 1;
}

u32 trc_first_parabola(TrcPoint* a, TrcGeom* g, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* s = g->start;
  if (same_point(a, s)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (near3(g->end, s)) return fail(result, TRC_ERR_START_CLOSE);
  if (r_in == 0) {
    result->pts[0].x = s->x;
    result->pts[0].z = s->z;
    result->code = 1;
    return 1;
  }
  if (len(diff(vec(s), vec(a))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  // Without a parameter the tangent on the axis is 0/0.
  if (g->a_or_p == 0) return fail(result, TRC_ERR_NO_OFFSET);
  const double r = r_in;
  const TrcVec u1 = unit(a, s);
  const TrcVec t = tangent(s, g);
  const Turn tn = turn(u1, t);
  u32 ok = 0;
  if (straight(tn)) {
    ok = trc_first_parabola_inner(g, r, side, t.z, t.x, result);
  } else if (near_reversal(tn)) {
    const bool one = (side == TRC_SIDE_G41) == (g->kind == 144);
    ok = one ? trc_first_parabola_inner(g, r, side, t.z, t.x, result)
             : trc_first_arc_sharp(g, r, side, u1, t, result);
  } else if (inner(side, tn)) {
    ok = trc_first_parabola_inner(g, r, side, t.z, t.x, result);
  } else if (tn.c >= -EPS) {
    ok = trc_first_arc_outer(g, r, side, u1, t, tn.c, result);
  } else {
    ok = trc_first_arc_sharp(g, r, side, u1, t, result);
  }
  if (ok == 0) return 0;
  result->offset_radius = 0;
  return 1;
}

u32 trc_cancel_parabola(TrcGeom* g, TrcPoint* b, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* e = g->end;
  // A cancel line of no length (M30 under compensation) has no direction:
  // it ends where the offset parabola ends.
  const bool no_length = same_point(b, e);
  if (std::fabs(static_cast<double>(g->a_or_p)) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  if (r_in == 0) {
    result->pts[0].x = e->x;
    result->pts[0].z = e->z;
    result->offset_radius = g->a_or_p;
    result->code = 1;
    return 1;
  }
  TrcPoint cs = *g->start;
  TrcPoint ce = *g->end;
  TrcGeom copy = *g;
  copy.start = &cs;
  copy.end = &ce;
  const u16 code = trc_parabola_offset_curve(&copy, side, r_in);
  if (code != 0) return fail(result, code);
  result->offset_radius = copy.a_or_p;
  const double r = r_in;
  const TrcVec t = tangent(e, g);
  if (no_length) return trc_cancel_parabola_inner(g, r, side, t.z, t.x, result);
  TrcVec u2 = unit(e, b);
  u2 = {std::fmin(std::fmax(u2.x, -1.0), 1.0), std::fmin(std::fmax(u2.z, -1.0), 1.0)};
  const Turn tn = turn(t, u2);
  u32 ok = 0;
  if (straight(tn)) {
    ok = trc_cancel_parabola_inner(g, r, side, t.z, t.x, result);
  } else if (near_reversal(tn)) {
    const bool four = (side == TRC_SIDE_G41) == (g->kind == 146);
    ok = four ? trc_cancel_arc_sharp(g, r, side, t, u2, result)
              : trc_cancel_parabola_inner(g, r, side, t.z, t.x, result);
  } else if (inner(side, tn)) {
    ok = trc_cancel_parabola_inner(g, r, side, t.z, t.x, result);
  } else if (tn.c >= -EPS) {
    ok = trc_cancel_arc_outer(g, r, side, t, u2, tn.c, result);
  } else {
    ok = trc_cancel_arc_sharp(g, r, side, t, u2, result);
  }
  if (ok == 0) return 0;
  result->offset_radius = copy.a_or_p;
  return 1;
}
