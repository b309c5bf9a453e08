// Real roots of polynomials up to degree 4 that a closed formula cannot
// lose: each root is bracketed between two critical points of the
// polynomial, where it is monotone, and found by bisection to the last
// digit the evaluation allows. Used to check and repair the closed-form
// quartic and to cut offset curves exactly. Nothing is allocated.
#pragma once

#include "controller/runtime/fw_types.h"

// The real roots of c[0] + c[1] x + ... + c[n] x^n, n <= 4, ascending;
// returns their number (0 to n). A root where the polynomial only touches 0
// (a double root that rounding leaves just above 0) is found, once, at its
// critical point when |p| there is at most `touch` times the size of its
// terms; pass 0 to take only crossings and exact zeros. Leading
// coefficients of exactly 0 lower the degree. With crit given, the real
// roots of the derivative that split the line go there (ascending, at most
// n - 1 of them) and their number to *n_crit.
u32 trc_poly_roots(const double* c, u32 n, double touch, double roots[4], double* crit = nullptr,
                   u32* n_crit = nullptr);

// p(x) by Horner's rule with its rounding errors compensated (as good as
// twice the precision), and the sum of the sizes of its terms.
double trc_poly_value(const double* c, u32 n, double x);
double trc_poly_scale(const double* c, u32 n, double x);
