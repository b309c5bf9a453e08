// The closed-form quartic solver of the conic intersection solvers, the
// shared steps that turn its result into roots, and the rule by which every
// conic solver picks one of its candidates.
#pragma once

#include "controller/runtime/fw_types.h"

// x^4 + a x^3 + b x^2 + c x + d = 0 by Ferrari's method with one root of the
// resolvent cubic. On success writes d1, d2 and s: the roots are
// (-a - s)/4 +- sqrt(d1)/2 and (-a + s)/4 +- sqrt(d2)/2. On failure only sets
// *failed = 1 (never clears it; the caller zeroes it first).
void trc_solve_quartic(double a, double b, double c, double d, double* d1, double* d2, double* s,
                       u32* failed);

// Solves the quartic and forms its real roots in the order every conic
// solver expects: four (first pair +, -, second pair +, -) or two (the one
// real pair, + then -). Returns 0, 2 or 4; 0 (no real root) is the
// caller's no-root failure. Each root is polished on the
// quartic; where Ferrari lost a root or its accuracy (roots close
// together, or its E below 1e-5 with real roots there), the roots
// isolation finds replace its own, in the same order: the two smaller
// roots, larger first, then the two larger.
u32 trc_quartic_roots(double a, double b, double c, double d, double roots[4]);

// Index 1..4 of the candidate with the smallest angle; equal angles go to
// the later candidate at every comparison.
u32 trc_choose4(const double angle[4]);
// 1 when a1 < a2, else 2.
u32 trc_choose2(double a1, double a2);

// A difference of direction angles in degrees measured in the positive
// sense (+X toward +Z) or the negative one; within 1e-5 of 0 it is 0.
double trc_norm_positive(double delta);
double trc_norm_negative(double delta);
