// Vector helpers shared by the line and arc corner solutions. Internal to
// the compensation library.
#pragma once

#include <cmath>
#include <cstdlib>

#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_kernels.h"

namespace trc_detail {

constexpr double EPS = 1e-5;

inline bool side_ok(u32 side) { return side == TRC_SIDE_G41 || side == TRC_SIDE_G42; }

inline u32 fail(TrcResult* result, u16 code) {
  result->code = code;
  return 0;
}

inline TrcVec vec(const TrcPoint* p) { return {static_cast<double>(p->x), static_cast<double>(p->z)}; }
inline TrcVec add(TrcVec p, double s, TrcVec v) { return {p.x + s * v.x, p.z + s * v.z}; }
inline TrcVec sum(TrcVec a, TrcVec b) { return {a.x + b.x, a.z + b.z}; }
inline TrcVec diff(TrcVec a, TrcVec b) { return {a.x - b.x, a.z - b.z}; }
inline double dot(TrcVec a, TrcVec b) { return a.x * b.x + a.z * b.z; }
inline double len(TrcVec v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The compensation normal: G41 keeps the tool left of the travel.
inline TrcVec nrm(u32 side, TrcVec v) {
  return side == TRC_SIDE_G41 ? TrcVec{v.z, -v.x} : TrcVec{-v.z, v.x};
}

inline bool same_point(const TrcPoint* a, const TrcPoint* b) { return a->x == b->x && a->z == b->z; }

// Within 3 units in both coordinates.
inline bool near3(const TrcPoint* a, const TrcPoint* b) {
  return std::llabs(static_cast<long long>(a->x) - b->x) <= 3 &&
         std::llabs(static_cast<long long>(a->z) - b->z) <= 3;
}

// Unit direction from one point to another (64-bit differences).
inline TrcVec unit(const TrcPoint* from, const TrcPoint* to) {
  const TrcVec d{static_cast<double>(static_cast<long long>(to->x) - from->x),
                 static_cast<double>(static_cast<long long>(to->z) - from->z)};
  const double l = len(d);
  return {d.x / l, d.z / l};
}

struct Turn {
  double s;
  double c;
};

inline Turn turn(TrcVec a, TrcVec b) {
  const double s = a.x * b.z - a.z * b.x;
  const double c = a.x * b.x + a.z * b.z;
  return {std::fmin(std::fmax(s, -1.0), 1.0), std::fmin(std::fmax(c, -1.0), 1.0)};
}

inline bool straight(Turn t) { return -EPS < t.s && t.s < EPS && std::fabs(t.c - 1.0) <= EPS; }
inline bool near_reversal(Turn t) {
  return -0.0174524 < t.s && t.s < 0.0174524 && std::fabs(t.c + 1.0) < 0.000152305;
}
inline bool exact_reversal(Turn t) { return t.s <= EPS && std::fabs(t.c + 1.0) <= EPS; }
inline bool inner(u32 side, Turn t) {
  return (side == TRC_SIDE_G42 && t.s > EPS) || (side == TRC_SIDE_G41 && t.s <= EPS);
}

// The named points at a corner point p.
inline TrcVec miter(TrcVec p, double r, u32 side, TrcVec a, TrcVec b, double cs) {
  return add(p, r / (1.0 + cs), sum(nrm(side, a), nrm(side, b)));
}
inline TrcVec extension(TrcVec p, double r, u32 side, TrcVec a) {
  return add(p, r, sum(nrm(side, a), a));
}
inline TrcVec run_in(TrcVec p, double r, u32 side, TrcVec b) {
  return add(p, r, diff(nrm(side, b), b));
}

// An offset arc grows a G03 circle under G42 and a G02 one under G41.
inline bool outside(u32 side, u32 kind) { return (side == TRC_SIDE_G42) == (kind == 3); }
inline double offset_radius(double radius, u32 side, u32 kind, double r) {
  return outside(side, kind) ? radius + r : radius - r;
}

inline TrcPoint centre(TrcGeom* arc) {
  TrcPoint c{};
  trc_point_offset(&c, arc->start, arc->i, arc->k);
  return c;
}

// Start tangent of an arc from its centre words and radius word.
inline TrcVec start_tangent(const TrcGeom* arc) {
  const double r = arc->r_or_angle;
  return arc->kind == 3 ? TrcVec{-arc->k / r, arc->i / r} : TrcVec{arc->k / r, -arc->i / r};
}
// Tangent of an arc about c at p, with the radius from the points.
inline TrcVec tangent_at(u32 kind, const TrcPoint* c, const TrcPoint* p) {
  const TrcVec w = diff(vec(p), vec(c));
  const double rho = len(w);
  return kind == 3 ? TrcVec{w.z / rho, -w.x / rho} : TrcVec{-w.z / rho, w.x / rho};
}

// Writes n points and the offset radius through the checked conversions;
// 251 with nothing written when one does not fit.
inline u32 put(TrcResult* result, const TrcVec* pts, int n, double rho) {
  i32 xs[4];
  i32 zs[4];
  i32 rad = 0;
  for (int k = 0; k < n; ++k)
    if (!trc_trunc_x(pts[k].x, &xs[k]) || !trc_trunc_i32(pts[k].z, &zs[k]))
      return fail(result, TRC_ERR_DEGENERATE);
  if (!trc_trunc_i32(rho, &rad)) return fail(result, TRC_ERR_DEGENERATE);
  for (int k = 0; k < n; ++k) {
    result->pts[k].x = xs[k];
    result->pts[k].z = zs[k];
  }
  result->offset_radius = rad;
  result->code = static_cast<u16>(n);
  return 1;
}

}  // namespace trc_detail
