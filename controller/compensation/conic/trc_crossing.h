// The check of the conic intersection solvers. Each solver cuts two offset
// curves in closed form and picks one candidate; where its polynomial loses
// a root or its accuracy, or its choice lands on a crossing further round
// the curve than the corner, the point it gives is wrong. So every solver
// also cuts the same two curves by search (one curve's parameter against the
// other's equation, every crossing bracketed and bisected), keeps the
// crossings that belong to the corner, and lets its own choice run on them.
// The closed-form point stands when it lies on both curves and next to that
// choice; otherwise the choice replaces it, and without one the corner has
// no intersection.
//
// Internal to the compensation library. Nothing is allocated; the search
// is bounded.
#pragma once

#include "controller/compensation/trc.h"

enum : u8 {
  TRC_CURVE_LINE = 0,
  TRC_CURVE_CIRCLE = 1,
  TRC_CURVE_ELLIPSE = 2,
  TRC_CURVE_PARABOLA = 3,
};

// A whole offset curve: an infinite line, a full circle or ellipse, an
// unbounded parabola. Coordinates are machine (X radius, Z) or any frame the
// caller works in, as long as both curves use the same.
struct TrcCurve {
  u8 kind;
  double x, z;  // line: a point of it; circle, ellipse: centre; parabola: vertex
  double c, s;  // line: unit direction (X, Z); ellipse, parabola: own u axis
                // (the b axis, the parabola's axis) as (X, Z)
  double a, b;  // circle: radius a; ellipse: semi-axes a (own v) and b (own
                // u); parabola: parameter a
  // A parabola element's own span across its axis (in own v).
  double span;
  // The element on this curve (set with trc_curve_element): its end at the
  // corner, its far end, and the way the curve's parameter runs from the
  // corner into the element (+1 growing, -1 falling; the parameter is the
  // angle about a circle's centre, the eccentric angle of an ellipse).
  double jx, jz;
  double fx, fz;
  int into;
};

TrcCurve trc_curve_line(double x1, double z1, double x2, double z2);
TrcCurve trc_curve_circle(double cx, double cz, double radius);
TrcCurve trc_curve_ellipse(double cx, double cz, double c, double s, double a, double b);
// span: the element's own span across its axis (from its start to its end).
TrcCurve trc_curve_parabola(double vx, double vz, double c, double s, double p, double span);

// Sets the element on the curve: its end at the corner (jx, jz), its far
// end (fx, fz) and the way the parameter runs into it (see TrcCurve).
void trc_curve_element(TrcCurve* k, double jx, double jz, double fx, double fz, int into);

// Distance of a point from the curve: exact for a line and a circle, to
// first order (the equation over its gradient) for an ellipse and a
// parabola, which is exact enough within a few units of them.
double trc_curve_distance(const TrcCurve& k, double x, double z);

// Every common point of the two curves (at most four), including a touch
// closer than half a unit. Returns their number.
u32 trc_curve_crossings(const TrcCurve& a, const TrcCurve& b, double xs[4], double zs[4]);

// The crossings that belong to the corner: those that lie near it on both
// curves (within a quarter turn on a circle or an ellipse, within the
// element's span on a parabola, anywhere on a line); when none does, those
// that lie within both elements (from the corner to the far end on a
// circle or an ellipse), as at a corner that turns nearly back. A crossing
// further round is not the corner's. Returns their number, written over
// the first entries; the order is kept.
u32 trc_corner_crossings(const TrcCurve& a, const TrcCurve& b, double xs[4], double zs[4], u32 n);

// Whether a closed-form point (px, pz) stands: within 2 units of both
// curves and, when the search chose a crossing (sx, sz), next to that one
// rather than to any other of the n crossings; without a choice, near the
// corner on both curves.
bool trc_point_stands(const TrcCurve& a, const TrcCurve& b, double px, double pz, bool chosen,
                      double sx, double sz, const double* xs, const double* zs, u32 n);

// Which answer a solver gives: its own closed-form one, the one its choice
// made among the crossings the search found, or none (no intersection).
enum class TrcVerdict : u8 { ClosedForm, Search, None };

// The check of one solver's answer: the closed form's point (px, pz) when
// part_ok, the search's choice (sx, sz) when search_ok and the search's
// crossings (all n of them), all in the frame of the two curves.
TrcVerdict trc_verdict(const TrcCurve& a, const TrcCurve& b, bool part_ok, double px, double pz,
                       bool search_ok, double sx, double sz, const double* xs, const double* zs,
                       u32 n);
