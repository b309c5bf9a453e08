// The steps shared by the two ellipse–ellipse solvers: the candidates of the
// pair in the first ellipse's own frame and the two ways of choosing among
// them. Internal to the compensation library; the tests drive them directly.
#pragma once

#include "controller/compensation/trc.h"

// Two offset ellipses, everything in the first one's own frame (u, v), in
// which the first is (u/B1)^2 + (v/A1)^2 = 1.
struct TrcEllipsePair {
  double A1, B1;          // offset semi-axes of the first
  double a1, b1, a2, b2;  // squares of the offset semi-axes (a along own v)
  double h, k;            // centre of the second
  double sd, cd;          // sine and cosine of the second's rotation less the first's
};

// Up to four candidates; a rejected one takes no further part.
struct TrcEllipseCandidates {
  double u[4];
  double v[4];
  u8 rejected[4];
  char family;  // 'A' parallel axes, 'B' perpendicular, 'C' general
  u8 branch;    // 1 concentric, 2 centre on the own v axis, 3 on the u axis, 4 neither
};

// Candidates of the pair; 0, or 262 (no real solution of a quadratic step),
// 257 (no root of the quartic, or none on the first ellipse) or 261 (root
// completion found no point). The side change picks the u sign with a looser
// tolerance and gives up sooner in the general position.
u16 trc_ellipse_pair_candidates(const TrcEllipsePair& p, bool side_change,
                                TrcEllipseCandidates* out);

// The residual of a candidate on the second ellipse, normalised (0 on it).
double trc_ellipse_pair_residual(const TrcEllipsePair& p, double u, double v);

// Corner choice: the accepted candidate nearest the first ellipse's offset
// end (ru, rv) going back along it. 0 with *chosen 0..3, 251 when the
// reference has no direction, 257 when every candidate is rejected.
u16 trc_ellipse_pair_choose_corner(const TrcEllipsePair& p, TrcEllipseCandidates* c,
                                   u32 first_kind, double ru, double rv, u32* chosen);
// Side-change choice: the accepted candidate nearest the first ellipse's
// start (su, sv) along it. false when every candidate is rejected.
bool trc_ellipse_pair_choose_sw(const TrcEllipsePair& p, TrcEllipseCandidates* c,
                                u32 first_kind, double su, double sv, u32* chosen);
