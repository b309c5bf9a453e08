// Programmed chamfer and rounding between two arcs. The chamfer joins points
// at the same straight distance from the corner on both arcs (found by
// bisection on arc 1's angle); the rounding circle touches both circles.
#include <algorithm>
#include <cmath>

#include "controller/compensation/trc_chamfer.h"

namespace {

struct V {
  double x;
  double z;
};

double len(V a, V b) { return std::hypot(a.x - b.x, a.z - b.z); }

V rel(const TrcPoint& p, const TrcPoint& c) {
  return {static_cast<double>(static_cast<i64>(p.x) - c.x),
          static_cast<double>(static_cast<i64>(p.z) - c.z)};
}

V abs_of(const TrcPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.z)}; }

// The angle of p about c, from the unit radius vector: the radius word can
// differ from the distance by a few units, which near a quarter of the axes
// would move an arc cosine by much more.
double angle_of(V d) {
  const double l = std::hypot(d.x, d.z);
  return trc_angle_from_cos_sin(d.x / l, d.z / l);
}

double angle_about(const TrcPoint& p, const TrcPoint& c) { return angle_of(rel(p, c)); }

// Closer than 10 units in both coordinates.
bool near10(V a, const TrcPoint& b) {
  return std::fabs(a.x - b.x) < 10.0 && std::fabs(a.z - b.z) < 10.0;
}

V on_circle(const TrcPoint& c, double r, double theta) {
  return {std::trunc(c.x + r * std::cos(theta)), std::trunc(c.z + r * std::sin(theta))};
}

double half_angle(double chord, double r) {
  return 2.0 * std::asin(std::clamp(chord / (2.0 * r), -1.0, 1.0));
}

// The arc's tangent at p (unit-free, exact on the words): G03 runs
// counterclockwise seen with Z to the right and X upward.
void tangent(const CornerArc& arc, const TrcPoint& p, i64* tx, i64* tz) {
  *tx = static_cast<i64>(p.z) - arc.centre.z;
  *tz = -(static_cast<i64>(p.x) - arc.centre.x);
  if (arc.kind != 3) *tx = -*tx, *tz = -*tz;
}

bool both_on_arcs(V q1, CornerArc* arc1, V q2, CornerArc* arc2, u8* flags) {
  const TrcPoint p1{static_cast<i32>(q1.x), static_cast<i32>(q1.z), 0, 0};
  const TrcPoint p2{static_cast<i32>(q2.x), static_cast<i32>(q2.z), 0, 0};
  return trc_on_arc_span(p1, *arc1, 0, flags) != 0 && trc_on_arc_span(p2, *arc2, 1, flags) != 0;
}

// The checked words of a point, or false.
bool words(V p, V* out) {
  i32 x = 0;
  i32 z = 0;
  if (!trc_trunc_x(p.x, &x) || !trc_trunc_i32(p.z, &z)) return false;
  *out = {static_cast<double>(x), static_cast<double>(z)};
  return true;
}

void put(V p, TrcPoint* out) {
  out->x = static_cast<i32>(p.x);
  out->z = static_cast<i32>(p.z);
}

}  // namespace

u32 trc_chamfer_arc_arc(CornerArc* arc1, CornerArc* arc2, f64 size, TrcPoint* q1, TrcPoint* q2,
                        u8* flags) {
  const double r1 = std::fabs(arc1->radius);
  const double r2 = std::fabs(arc2->radius);
  if (!(r1 > 0.0) || !(r2 > 0.0) || !(size > 0.0)) return 0;
  const TrcPoint& c1 = arc1->centre;
  const TrcPoint& c2 = arc2->centre;
  const TrcPoint& e1 = arc1->end;
  const TrcPoint& s2 = arc2->start;
  const bool same_centre = c1.x == c2.x && c1.z == c2.z;
  // The path turns back along one circle: nothing to chamfer.
  if (arc1->kind != arc2->kind && r1 == r2 && same_centre) {
    *q1 = e1;
    *q2 = e1;
    return 1;
  }

  // The limit points: how far each arc reaches from the corner.
  double theta_e = angle_about(e1, c1);
  V lim_a{};
  V lim_b{};
  if (!same_centre) {
    const V dc = rel(c1, c2);
    const double dl = std::hypot(dc.x, dc.z);
    const V v{dc.x / dl, dc.z / dl};
    const V a1{std::trunc(c1.x - r1 * v.x), std::trunc(c1.z - r1 * v.z)};
    const V a2{std::trunc(c1.x + r1 * v.x), std::trunc(c1.z + r1 * v.z)};
    const V b1{std::trunc(c2.x + r2 * v.x), std::trunc(c2.z + r2 * v.z)};
    const V b2{std::trunc(c2.x - r2 * v.x), std::trunc(c2.z - r2 * v.z)};
    if (near10(a1, e1)) {
      lim_a = a2;
    } else if (near10(a2, e1)) {
      lim_a = a1;
    } else {
      double te = theta_e;
      double ta = angle_of({a1.x - c1.x, a1.z - c1.z});
      if (arc1->kind == 2) {
        if (te < ta) te += TRC_TWO_PI;
      } else if (te > ta) {
        ta += TRC_TWO_PI;
      }
      lim_a = std::fabs(te - ta) > TRC_PI ? a2 : a1;
    }
    if (near10(b1, s2)) {
      lim_b = b2;
    } else if (near10(b2, s2)) {
      lim_b = b1;
    } else {
      double ts = angle_about(s2, c2);
      double tb = angle_of({b1.x - c2.x, b1.z - c2.z});
      if (arc2->kind == 2) {
        if (ts > tb) tb += TRC_TWO_PI;
      } else if (ts < tb) {
        ts += TRC_TWO_PI;
      }
      lim_b = std::fabs(tb - ts) > TRC_PI ? b2 : b1;
    }
  } else {
    // A quarter turn back along arc 1 and on along arc 2.
    const double sn = std::sin(theta_e);
    const double cs = std::cos(theta_e);
    const double dir = arc1->kind == 2 ? 1.0 : -1.0;
    lim_a = {std::trunc(c1.x + dir * r1 * sn), std::trunc(c1.z - dir * r1 * cs)};
    lim_b = {std::trunc(c2.x - dir * r2 * sn), std::trunc(c2.z + dir * r2 * cs)};
  }
  const double h = std::min(len(lim_a, abs_of(e1)), len(lim_b, abs_of(s2)));
  if (2.0 * h < size) return 0;

  // The points at chord c from the corner on either arc.
  const double theta_s = angle_about(s2, c2);
  const double back1 = arc1->kind == 3 ? 1.0 : -1.0;
  const double on2 = arc2->kind == 3 ? -1.0 : 1.0;
  double phi1 = theta_e + back1 * half_angle(h, r1);
  V p1 = on_circle(c1, r1, phi1);
  V p2 = on_circle(c2, r2, theta_s + on2 * half_angle(h, r2));
  if (len(p1, p2) < 10.0) return 0;
  const V corner = abs_of(e1);
  while (std::fabs(len(p1, p2) - size) > 1e-6) {
    const double mid = (phi1 + theta_e) / 2.0;
    p1 = on_circle(c1, r1, mid);
    p2 = on_circle(c2, r2, theta_s + on2 * half_angle(len(p1, corner), r2));
    if (std::fabs(phi1 - theta_e) < 1e-6) break;
    const double g = len(p1, p2) - size;
    if (g > 1e-6) {
      phi1 = mid;
    } else if (g < -1e-6) {
      theta_e = mid;
    }
  }
  // A bracket that never held the chamfer ends far from its size.
  if (!(std::fabs(len(p1, p2) - size) <= 10.0)) return 0;

  V w1{};
  V w2{};
  if (!words(p1, &w1) || !words(p2, &w2)) return 0;
  if (near10(w1, arc1->start) || near10(w2, arc2->end)) return 0;
  put(w1, q1);
  put(w2, q2);
  return both_on_arcs(w1, arc1, w2, arc2, flags) ? 1 : 0;
}

u32 trc_round_arc_arc(CornerArc* arc1, CornerArc* arc2, f64 rr, TrcPoint* q1, TrcPoint* q2,
                      u8* code, u8* flags) {
  const double r1 = std::fabs(arc1->radius);
  const double r2 = std::fabs(arc2->radius);
  if (!(r1 > 0.0) || !(r2 > 0.0) || !(rr > 0.0)) return 0;
  const TrcPoint& c1 = arc1->centre;
  const TrcPoint& e1 = arc1->end;
  const V dv = rel(arc2->centre, c1);
  const double theta_e0 = angle_about(e1, c1);

  // The turn at the corner, exact on the words.
  i64 t1x, t1z, t2x, t2z;
  tangent(*arc1, e1, &t1x, &t1z);
  tangent(*arc2, arc2->start, &t2x, &t2z);
  using i128 = __int128;
  const i128 w = static_cast<i128>(t1z) * t2x - static_cast<i128>(t1x) * t2z;
  const bool g03_1 = arc1->kind == 3;
  const bool g03_2 = arc2->kind == 3;
  int which;
  if (w > 0) {
    *code = 3;
    which = g03_1 ? (g03_2 ? 4 : 3) : (g03_2 ? 2 : 1);
  } else if (w < 0) {
    *code = 2;
    which = g03_1 ? (g03_2 ? 1 : 2) : (g03_2 ? 3 : 4);
  } else if (static_cast<i128>(t1x) * t2x < 0 || static_cast<i128>(t1z) * t2z < 0) {
    // The path reverses at the corner.
    *code = g03_1 ? 2 : 3;
    if (arc1->kind == arc2->kind) {
      which = 1;
    } else if (r1 > r2) {
      which = 3;
      *code = static_cast<u8>(arc1->kind);
    } else if (r1 < r2) {
      which = 2;
    } else {
      which = 0;
    }
  } else {
    which = 0;  // a tangent join: no rounding arc
  }
  if (which == 0) {
    *q1 = e1;
    *q2 = e1;
    *code = 1;
    return 1;
  }
  const bool inside1 = which >= 3;
  const bool inside2 = which == 2 || which == 4;
  if ((inside1 && !(rr < r1)) || (inside2 && !(rr < r2))) return 0;
  const double rho1 = inside1 ? r1 - rr : r1 + rr;
  const double rho2 = inside2 ? r2 - rr : r2 + rr;

  // The rounding centre lies on both circles of rho about the centres.
  V cand1{};
  V cand2{};
  if (dv.z != 0.0) {
    const double k = dv.x * dv.x + dv.z * dv.z - rho2 * rho2 + rho1 * rho1;
    const double qa = 1.0 + dv.x * dv.x / (dv.z * dv.z);
    const double qb = -(k * dv.x / (dv.z * dv.z));
    const double qc = k * k / (4.0 * dv.z * dv.z) - rho1 * rho1;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0) return 0;
    const double xs[2] = {(-qb + std::sqrt(disc)) / (2.0 * qa), (-qb - std::sqrt(disc)) / (2.0 * qa)};
    V* out[2] = {&cand1, &cand2};
    for (int n = 0; n < 2; ++n) {
      const double x = xs[n];
      const double zz = rho1 * rho1 - x * x;
      if (zz < 0.0) return 0;
      double z = std::sqrt(zz);
      if (std::fabs((x - dv.x) * (x - dv.x) + (z - dv.z) * (z - dv.z) - rho2 * rho2) > 1.0) z = -z;
      *out[n] = {x, z};
    }
  } else if (dv.x != 0.0) {
    const double x = (rho1 * rho1 - rho2 * rho2 + dv.x * dv.x) / (2.0 * dv.x);
    const double zz = rho1 * rho1 - x * x;
    if (zz < 0.0) return 0;
    cand1 = {x, std::sqrt(zz)};
    cand2 = {x, -std::sqrt(zz)};
  } else {
    return 0;  // one centre: no corner to round between the circles
  }

  // The candidate nearer the corner, back along arc 1.
  double theta_e = theta_e0;
  double t1 = trc_angle_from_cos_sin(cand1.x / rho1, cand1.z / rho1);
  double t2 = trc_angle_from_cos_sin(cand2.x / rho1, cand2.z / rho1);
  if (!g03_1) {
    if (t1 > theta_e || t2 > theta_e) theta_e += TRC_TWO_PI;
    if (theta_e - t1 > TRC_TWO_PI) t1 += TRC_TWO_PI;
    if (theta_e - t2 > TRC_TWO_PI) t2 += TRC_TWO_PI;
  } else {
    if (t1 < theta_e) t1 += TRC_TWO_PI;
    if (t2 < theta_e) t2 += TRC_TWO_PI;
  }
  const V o = std::fabs(t2 - theta_e) < std::fabs(t1 - theta_e) ? cand2 : cand1;

  const V a{c1.x + o.x * r1 / rho1, c1.z + o.z * r1 / rho1};
  const V b = inside2 ? V{c1.x + dv.x + (o.x - dv.x) * r2 / rho2, c1.z + dv.z + (o.z - dv.z) * r2 / rho2}
                      : V{c1.x + o.x + (dv.x - o.x) * rr / rho2, c1.z + o.z + (dv.z - o.z) * rr / rho2};
  V w1{};
  V w2{};
  if (!words(a, &w1) || !words(b, &w2)) return 0;
  if (near10(w1, arc1->start) || near10(w2, arc2->end)) return 0;
  put(w1, q1);
  put(w2, q2);
  return both_on_arcs(w1, arc1, w2, arc2, flags) ? 1 : 0;
}
