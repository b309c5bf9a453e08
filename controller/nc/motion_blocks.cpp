// Motion block handlers.
#include "controller/nc/motion_blocks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_chamfer.h"
#include "controller/compensation/trc_geom.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"

HeldBlock g_held_block;
u8 g_held_index;

namespace {

// Travel below this (X as a diameter) passes nothing on.
constexpr i32 NC_MIN_TRAVEL = 10;
constexpr i32 NC_MIN_CORNER = 10;  // smallest L or D that holds an element
constexpr f64 NC_EPS = 1e-5;
constexpr i32 NC_HALF_TURN = 180000;  // 0.001 degree
constexpr i32 NC_FULL_TURN = 360000;
constexpr i32 NC_DWELL_MAX = 99999999;

void raise(u32 number, u32 info) {
  alm_raise_prog(number, info, 1, 0, ALM_CLEAR_RESET);
}
void raise(u32 number) { raise(number, static_cast<u32>(g_cur_block->line) + 1); }

bool is_arc_code(u8 code) { return code == 2 || code == 3 || code == 7 || code == 8; }

// |v| without the overflow of the most negative word.
i32 abs_word(i32 v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

bool fits(i64 v) { return v == static_cast<i32>(v); }

i32 clamp_word(i64 v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<i32>(v)); }

// A point of position words with X halved (a radius value).
TrcPoint half_point(i32 x, i32 z) { return TrcPoint{x / 2, z, 0, 0}; }

AxisWords as_axis_words(const i32 words[10]) {
  AxisWords w;
  std::memcpy(&w, words, sizeof w);
  return w;
}

bool short_travel(i32 x0, i32 z0, i32 x1, i32 z1) {
  return std::llabs(static_cast<i64>(x1) - x0) < NC_MIN_TRAVEL &&
         std::llabs(static_cast<i64>(z1) - z0) < NC_MIN_TRAVEL;
}

// The element a handler builds: its end point and, for arcs, centre and radius.
struct Element {
  u8 code;
  i32 start[2];  // position words X (diameter), Z
  i32 words[10];
  i32 i;
  i32 k;
  i32 r;
};

// Common start of the moving handlers: offset restore, modal feed, the
// previous end point E0 and the block's end point. saved_pos and saved_ofs,
// when given, receive g_prog_pos and g_offset_state as they are just before
// the end point is computed. False when the block is refused.
bool common_start(Element* e, i32* saved_pos = nullptr, OffsetState* saved_ofs = nullptr) {
  NcBlock* b = g_cur_block;
  if (nc_block_check(b) == 0) return false;
  if (g_offset_restore_pending) {
    g_offset_state = g_offset_state_saved;
    g_offset_restore_pending = 0;
  }
  if (b->f != -1) {
    const u32 f = static_cast<u32>(b->f);
    g_modal_feed = f > g_max_cut_feed_per_min ? g_max_cut_feed_per_min : f;
  } else {
    b->f = static_cast<i32>(g_modal_feed);
  }
  e->code = b->g_motion;
  e->start[0] = g_prog_pos[4];
  e->start[1] = g_prog_pos[5];
  if (saved_pos) std::memcpy(saved_pos, g_prog_pos, sizeof g_prog_pos);
  if (saved_ofs) *saved_ofs = g_offset_state;
  nc_block_end_point(e->words, b);
  e->i = e->k = e->r = 0;
  return true;
}

void push_line(u16 line, u8 code, const i32 words[10], u32 feed, OffsetState* ofs) {
  AxisWords w = as_axis_words(words);
  trc_push_element(line, code, &w, feed, 0, 0, 0, ofs);
  trc_process_line();
}

void push_arc(u16 line, u8 code, const i32 words[10], u32 feed, i32 i, i32 k, i32 r,
              OffsetState* ofs) {
  AxisWords w = as_axis_words(words);
  trc_push_element(line, code, &w, feed, i, k, r, ofs);
  trc_process_arc();
}

void push_element(const Element& e) {
  if (is_arc_code(e.code))
    push_arc(g_cur_block->line, e.code, e.words, g_modal_feed, e.i, e.k, e.r, &g_offset_state);
  else
    push_line(g_cur_block->line, e.code, e.words, g_modal_feed, &g_offset_state);
}

// A position block at a corner point: X and Z absolute, Y not given.
void corner_words(const TrcPoint& p, i32 words[10]) {
  std::memset(words, 0, 10 * sizeof(i32));
  words[0] = words[4] = p.x;
  words[1] = words[5] = p.z;
  const u8 states[4] = {1, 1, 2, 0};
  std::memcpy(&words[8], states, 4);
}

CornerArc corner_arc(const TrcPoint& start, const TrcPoint& end, i32 i, i32 k, i32 r, u8 kind) {
  CornerArc a{};
  a.start = start;
  a.end = end;
  a.centre = TrcPoint{clamp_word(static_cast<i64>(start.x) + i), clamp_word(static_cast<i64>(start.z) + k), 0, 0};
  a.radius = static_cast<f64>(r);
  a.kind = kind;
  return a;
}

// Holding rule: a line or arc with a qualifying L (chamfer) or D (rounding)
// waits for the next motion block; otherwise it is pushed.
void hold_or_push(const Element& e) {
  const NcBlock* b = g_cur_block;
  const u32 limit = g_unit_scale * 1000u;
  u8 kind = 0;
  i32 size = 0;
  // Unsigned: a negative word never qualifies.
  if (static_cast<u32>(b->l) >= NC_MIN_CORNER && static_cast<u32>(b->l) < limit) {
    kind = 1;
    size = b->l;
  } else if (static_cast<u32>(b->d) >= NC_MIN_CORNER && static_cast<u32>(b->d) < limit) {
    kind = 2;
    size = b->d;
  }
  if (kind == 0) {
    push_element(e);
    return;
  }
  HeldBlock& h = g_held_block;
  h.kind = kind;
  h.size = size;
  h.start[0] = e.start[0];
  h.start[1] = e.start[1];
  h.start[2] = h.start[3] = 0;
  h.code = e.code;
  std::memcpy(h.words, e.words, sizeof h.words);
  h.i = e.i;
  h.k = e.k;
  h.r = e.r;
  h.feed = g_modal_feed;
  h.line = b->line;
  h.ofs = g_offset_state;
  g_held_index = g_rec_index_in_block;
}

// The alarm of a failed corner computation by pair and kind.
u32 corner_alarm(bool held_arc, bool new_arc, u8 kind) {
  static constexpr u32 kAlarms[2][2][2] = {
      {{NC_ALM_CHAMFER_LL, NC_ALM_ROUND_LL}, {NC_ALM_CHAMFER_LA, NC_ALM_ROUND_LA}},
      {{NC_ALM_CHAMFER_AL, NC_ALM_ROUND_AL}, {NC_ALM_CHAMFER_AA, NC_ALM_ROUND_AA}},
  };
  return kAlarms[held_arc ? 1 : 0][new_arc ? 1 : 0][kind == 2 ? 1 : 0];
}

// Corner insertion between the held element and the new line or arc e. On
// success the held element, the corner element and e's new start are set;
// false (alarm raised, the element still held) otherwise.
bool insert_corner(Element* e) {
  HeldBlock& h = g_held_block;
  const bool held_arc = is_arc_code(h.code);
  const bool new_arc = is_arc_code(e->code);
  const u16 held_info = static_cast<u16>(h.line);
  if (held_arc && new_arc && (std::fabs(static_cast<f64>(h.r)) < 1e-6 ||
                              std::fabs(static_cast<f64>(e->r)) < 1e-6)) {
    raise(NC_ALM_NO_ARC, held_info + 1u);
    return false;
  }
  TrcPoint hs = half_point(h.start[0], h.start[1]);
  TrcPoint he = half_point(h.words[4], h.words[5]);
  TrcPoint ne = half_point(e->words[4], e->words[5]);
  const u8 held_dir = nc_arc_code_2_3(h.code);
  const u8 new_dir = nc_arc_code_2_3(e->code);
  CornerArc arc1 = corner_arc(hs, he, h.i, h.k, h.r, held_dir);
  CornerArc arc2 = corner_arc(he, ne, e->i, e->k, e->r, new_dir);
  const f64 size = static_cast<f64>(h.size);
  TrcPoint p1{};
  TrcPoint p2{};
  u8 dir = 0;
  u8 flags = 0;
  u32 ok = 0;
  const bool chamfer = h.kind == 1;
  if (!held_arc && !new_arc)
    ok = chamfer ? trc_chamfer_line_line(&hs, &he, &ne, size, &p1, &p2)
                 : trc_round_line_line(&hs, &he, &ne, size, &p1, &p2, &dir);
  else if (held_arc && !new_arc)
    ok = chamfer ? trc_chamfer_arc_line(&arc1, &ne, size, &p1, &p2, &flags)
                 : trc_round_arc_line(&arc1, &ne, size, &p1, &p2, &dir, &flags);
  else if (!held_arc)
    ok = chamfer ? trc_chamfer_line_arc(&hs, &arc2, size, &p1, &p2, &flags)
                 : trc_round_line_arc(&hs, &arc2, size, &p1, &p2, &dir, &flags);
  else
    ok = chamfer ? trc_chamfer_arc_arc(&arc1, &arc2, size, &p1, &p2, &flags)
                 : trc_round_arc_arc(&arc1, &arc2, size, &p1, &p2, &dir, &flags);
  if (ok == 0) {
    raise(corner_alarm(held_arc, new_arc, h.kind), held_info + 1u);
    return false;
  }

  p1.x = static_cast<i32>(static_cast<u32>(p1.x) << 1);
  p2.x = static_cast<i32>(static_cast<u32>(p2.x) << 1);
  // Arcs whose trimmed part spans less than half a turn get a positive
  // radius word; after an arc followed by a line, bit 1 names the held arc.
  if (held_arc && !new_arc) {
    if (flags & 2) h.r = abs_word(h.r);
  } else {
    if (held_arc && (flags & 1)) h.r = abs_word(h.r);
    if (new_arc && (flags & 2)) e->r = abs_word(e->r);
  }

  i32 p1_words[10];
  i32 p2_words[10];
  corner_words(p1, p1_words);
  corner_words(p2, p2_words);

  // The held element, ending at P1, keeps its own block's record numbering.
  g_rec_index_in_block = g_held_index;
  if (held_arc)
    push_arc(h.line, h.code, p1_words, h.feed, h.i, h.k, h.r, &h.ofs);
  else
    push_line(h.line, h.code, p1_words, h.feed, &h.ofs);

  // The corner element starts a new group that the new element joins.
  g_rec_index_in_block = 1;
  const bool moved = p1.x != p2.x || p1.z != p2.z;
  if (chamfer) {
    if (moved || held_arc || new_arc) push_line(h.line, 1, p2_words, h.feed, &h.ofs);
  } else if (moved) {
    i32 ci = 0;
    i32 ck = 0;
    if (!nc_arc_offsets_from_radius(p1_words, p2_words, h.size, dir, &ci, &ck)) return false;
    push_arc(h.line, dir, p2_words, h.feed, ci, ck, h.size, &h.ofs);
  }
  h.kind = 0;

  // The new element now starts at P2; an arc keeps its centre.
  if (new_arc) {
    const i64 i = e->i + (static_cast<i64>(e->start[0]) - p2.x) / 2;
    const i64 k = e->k + (static_cast<i64>(e->start[1]) - p2.z);
    if (!fits(i) || !fits(k)) {
      raise(NC_ALM_NO_ARC);
      return false;
    }
    e->i = static_cast<i32>(i);
    e->k = static_cast<i32>(k);
  }
  e->start[0] = p2.x;
  e->start[1] = p2.z;
  return true;
}

// The end of a line or arc handler: a corner with a held element, then the
// holding rule.
void finish_line_or_arc(Element* e) {
  if (g_held_block.kind != 0 && !insert_corner(e)) return;
  hold_or_push(*e);
}

// G02/G03 with its end within 10 units of its start: the full circle.
// False when nothing is passed on.
bool full_circle(const Element& e, i32* i, i32* k, i32* r) {
  NcBlock* b = g_cur_block;
  if (b->r_given) return false;
  *i = b->i_given ? b->i : 0;
  *k = b->k_given ? b->k : 0;
  if (*i == 0 && *k == 0) return false;
  TrcPoint s = half_point(e.start[0], e.start[1]);
  TrcPoint end = half_point(e.words[4], e.words[5]);
  TrcGeom g{};
  g.start = &s;
  g.end = &end;
  g.i = *i;
  g.k = *k;
  g.kind = e.code;
  *r = trc_arc_signed_radius(&g);
  b->r = *r;
  b->r_given = 1;
  return true;
}


// A root pair of q2 t^2 + q1 t + q0 = 0 with its discriminant rule; false
// when there is none. general: the discriminant counts as 0 when its two
// terms agree within 1 +- 1e-5, otherwise when it lies in [-1e-5, 0].
bool roots(f64 q2, f64 q1, f64 q0, bool general, f64* t1, f64* t2) {
  if (q2 == 0.0) return false;
  const f64 sq = q1 * q1;
  const f64 prod = 4.0 * q2 * q0;
  f64 disc = sq - prod;
  if (disc < 0.0) {
    const bool zero = general ? (prod != 0.0 && std::fabs(sq / prod - 1.0) <= NC_EPS)
                              : disc >= -NC_EPS;
    if (!zero) return false;
    disc = 0.0;
  }
  const f64 root = std::sqrt(disc);
  *t1 = (-q1 + root) / (2.0 * q2);
  *t2 = (-q1 - root) / (2.0 * q2);
  return std::isfinite(*t1) && std::isfinite(*t2);
}

// The parabola's direction code and the distances u0, u1 across its axis.
struct ParabolaFit {
  i32 vx, vz;
  f64 s, c;
  f64 u0, u1;
  u8 code;
};

bool fit_parabola(const TrcPoint& start, const TrcPoint& end, i32 p, i32 angle, ParabolaFit* f) {
  if (nc_conic_helper(&start, &end, &f->vx, &f->vz, p, angle) == 0) return false;
  trc_sin_cos(angle, &f->s, &f->c);
  const f64 sx = start.x / 2;
  const f64 ex = end.x / 2;
  f->u0 = -(sx - f->vx) * f->s + (start.z - static_cast<f64>(f->vz)) * f->c;
  f->u1 = -(ex - f->vx) * f->s + (end.z - static_cast<f64>(f->vz)) * f->c;
  f->code = f->u0 > f->u1 ? 144 : 146;
  return true;
}

}  // namespace

void nc_flush_held_block() {
  HeldBlock& h = g_held_block;
  if (h.kind == 0) return;
  g_rec_index_in_block = g_held_index;
  if (is_arc_code(h.code))
    push_arc(h.line, h.code, h.words, h.feed, h.i, h.k, h.r, &h.ofs);
  else
    push_line(h.line, h.code, h.words, h.feed, &h.ofs);
  g_rec_index_in_block = 1;
  h.kind = 0;
}

bool nc_arc_offsets_from_radius(const i32* p1, const i32* p2, i32 radius, u8 direction, i32* i,
                                i32* k) {
  TrcPoint s = half_point(p1[0], p1[1]);
  TrcPoint e = half_point(p2[0], p2[1]);
  TrcPoint c{};
  u8 status = TRC_CENTRE_OK;
  trc_arc_center_from_radius(&c, &s, &e, radius, direction, &status);
  const i64 di = static_cast<i64>(c.x) - s.x;
  const i64 dk = static_cast<i64>(c.z) - s.z;
  if (status != TRC_CENTRE_OK || !fits(di) || !fits(dk)) {
    raise(NC_ALM_NO_ARC);
    return false;
  }
  *i = static_cast<i32>(di);
  *k = static_cast<i32>(dk);
  return true;
}

bool nc_arc_resolve(const i32* start, const i32* end, i32* i, i32* k) {
  NcBlock* b = g_cur_block;
  TrcPoint s = half_point(start[0], start[1]);
  TrcPoint e = half_point(end[0], end[1]);
  if (b->r_given) {
    TrcPoint c{};
    u8 status = TRC_CENTRE_OK;
    trc_arc_center_from_radius(&c, &s, &e, b->r, b->g_motion, &status);
    const i64 di = static_cast<i64>(c.x) - s.x;
    const i64 dk = static_cast<i64>(c.z) - s.z;
    if (status != TRC_CENTRE_OK || !fits(di) || !fits(dk)) {
      raise(NC_ALM_NO_ARC);
      return false;
    }
    b->i = static_cast<i32>(di);
    b->k = static_cast<i32>(dk);
    b->i_given = b->k_given = 1;
  } else {
    if (!b->i_given) b->i = 0;
    if (!b->k_given) b->k = 0;
    TrcGeom g{};
    g.start = &s;
    g.end = &e;
    g.i = b->i;
    g.k = b->k;
    g.kind = b->g_motion;
    b->r = trc_arc_signed_radius(&g);
    b->r_given = 1;
    if (b->r == 0) {
      raise(NC_ALM_NO_ARC);
      return false;
    }
  }
  *i = b->i;
  *k = b->k;
  return true;
}

bool nc_arc_three_point(const i32* start, const i32* end, i32* i, i32* k) {
  NcBlock* b = g_cur_block;
  if (!b->i_given && !b->k_given) {
    raise(NC_ALM_NO_ARC);
    return false;
  }
  TrcPoint s = half_point(start[0], start[1]);
  TrcPoint e = half_point(end[0], end[1]);
  const f64 mi = b->i_given ? b->i : 0;
  const f64 mk = b->k_given ? b->k : 0;
  // Relative to the start: the intermediate point M and the end E.
  const f64 mx = mi;
  const f64 mz = mk;
  const f64 ex = static_cast<f64>(e.x) - s.x;
  const f64 ez = static_cast<f64>(e.z) - s.z;
  const f64 turn = ex * mz - mx * ez;
  if (turn == 0.0) {
    raise(NC_ALM_NO_ARC);
    return false;
  }
  const u8 code = turn < 0.0 ? 7 : 8;
  // Centre of the circle through the origin, M and E.
  const f64 d = 2.0 * (mx * ez - mz * ex);
  const f64 m2 = mx * mx + mz * mz;
  const f64 e2 = ex * ex + ez * ez;
  const f64 cx = (m2 * ez - e2 * mz) / d;
  const f64 cz = (e2 * mx - m2 * ex) / d;
  i32 ci = 0;
  i32 ck = 0;
  if (!trc_round_i32(s.x + cx, &ci) || !trc_round_i32(s.z + cz, &ck) ||
      !trc_round_i32(static_cast<f64>(ci) - s.x, &ci) || !trc_round_i32(static_cast<f64>(ck) - s.z, &ck)) {
    raise(NC_ALM_NO_ARC);
    return false;
  }
  TrcGeom g{};
  g.start = &s;
  g.end = &e;
  g.i = ci;
  g.k = ck;
  g.kind = code;
  b->i = ci;
  b->k = ck;
  b->r = trc_arc_signed_radius(&g);
  b->i_given = b->k_given = b->r_given = 1;
  b->g_motion = code;
  *i = ci;
  *k = ck;
  return true;
}

void nc_ellipse_pick_center(const i32* c1, const i32* c2, const i32* start, const i32* end,
                            i32 code, i32* cx, i32* cz) {
  const f64 q = (static_cast<f64>(start[0]) - c1[0]) * (static_cast<f64>(end[1]) - c1[1]) -
                (static_cast<f64>(end[0]) - c1[0]) * (static_cast<f64>(start[1]) - c1[1]);
  const bool first = code == 124 ? q > 0.0 : !(q > 0.0);
  *cx = first ? c1[0] : c2[0];
  *cz = first ? c1[1] : c2[1];
}

void nc_ellipse_center(const i32* start, const i32* end, f64 a, f64 b, i32 angle, i32 code,
                       u8* error, i32* cx, i32* cz) {
  *error = NC_ELLIPSE_OK;
  if (a < NC_EPS || b < NC_EPS) {
    *error = NC_ELLIPSE_SMALL_AXIS;
    return;
  }
  const f64 px = start[0] / 2;
  const f64 pz = start[1];
  const f64 qx = end[0] / 2;
  const f64 qz = end[1];
  if ((px - qx) * (px - qx) + (pz - qz) * (pz - qz) > 4.0 * a * a) {
    *error = NC_ELLIPSE_LONG_CHORD;
    return;
  }
  f64 s = 0.0;
  f64 c = 0.0;
  trc_sin_cos(angle, &s, &c);
  if (std::fabs(c) < NC_EPS) {
    c = 0.0;
    s = 1.0;
  }
  // (A11 dX^2 + A22 dZ^2 + 2 A12 dX dZ = a^2 b^2) at both points, d = P - C.
  const f64 a2 = a * a;
  const f64 b2 = b * b;
  const f64 a11 = a2 * c * c + b2 * s * s;
  const f64 a22 = a2 * s * s + b2 * c * c;
  const f64 a12 = s * c * (a2 - b2);
  const f64 ab2 = a2 * b2;
  // Their difference: the line lx Cx + lz Cz = l0 holds the centre.
  const f64 lx = -2.0 * a11 * (px - qx) - 2.0 * a12 * (pz - qz);
  const f64 lz = -2.0 * a22 * (pz - qz) - 2.0 * a12 * (px - qx);
  const f64 l0 = -(a11 * (px * px - qx * qx) + a22 * (pz * pz - qz * qz) +
                   2.0 * a12 * (px * pz - qx * qz));
  f64 c1x = 0.0, c1z = 0.0, c2x = 0.0, c2z = 0.0;
  if (std::fabs(lx) < NC_EPS) {
    // The centre's Z is fixed; a quadratic in dX.
    const f64 z = l0 / lz;
    const f64 dz = pz - z;
    f64 t1 = 0.0, t2 = 0.0;
    if (!std::isfinite(z) || !roots(a11, 2.0 * a12 * dz, a22 * dz * dz - ab2, false, &t1, &t2)) {
      *error = NC_ELLIPSE_NONE_X;
      return;
    }
    c1x = px - t1;
    c2x = px - t2;
    c1z = c2z = z;
  } else if (std::fabs(lz) < NC_EPS) {
    // The centre's X is fixed; a quadratic in dZ.
    const f64 x = l0 / lx;
    const f64 dx = px - x;
    f64 t1 = 0.0, t2 = 0.0;
    if (!roots(a22, 2.0 * a12 * dx, a11 * dx * dx - ab2, false, &t1, &t2)) {
      *error = NC_ELLIPSE_NONE_Z;
      return;
    }
    c1z = pz - t1;
    c2z = pz - t2;
    c1x = c2x = x;
  } else {
    // Cx = (l0 - lz Cz) / lx, so dX = al + be Cz; a quadratic in Cz.
    const f64 al = (px * lx - l0) / lx;
    const f64 be = lz / lx;
    const f64 q2 = a11 * be * be + a22 - 2.0 * a12 * be;
    const f64 q1 = 2.0 * a11 * al * be - 2.0 * a22 * pz + 2.0 * a12 * (be * pz - al);
    const f64 q0 = a11 * al * al + a22 * pz * pz + 2.0 * a12 * al * pz - ab2;
    f64 t1 = 0.0, t2 = 0.0;
    if (!roots(q2, q1, q0, true, &t1, &t2)) {
      *error = NC_ELLIPSE_NONE;
      return;
    }
    c1z = t1;
    c2z = t2;
    c1x = (l0 - lz * t1) / lx;
    c2x = (l0 - lz * t2) / lx;
  }
  i32 c1[2];
  i32 c2[2];
  if (!trc_round_i32(c1x, &c1[0]) || !trc_round_i32(c1z, &c1[1]) || !trc_round_i32(c2x, &c2[0]) ||
      !trc_round_i32(c2z, &c2[1])) {
    *error = NC_ELLIPSE_RANGE;
    return;
  }
  if (std::hypot(c1x - c2x, c1z - c2z) >= 5000.0) {
    const i32 s_half[2] = {start[0] / 2, start[1]};
    const i32 e_half[2] = {end[0] / 2, end[1]};
    nc_ellipse_pick_center(c1, c2, s_half, e_half, code, cx, cz);
    return;
  }
  if (!trc_round_i32((c1x + c2x) / 2.0, cx) || !trc_round_i32((c1z + c2z) / 2.0, cz))
    *error = NC_ELLIPSE_RANGE;
}


void nc_g00_g01() {
  Element e{};
  if (!common_start(&e)) return;
  const NcBlock* b = g_cur_block;
  const bool y_word = b->y_given || b->v_given;
  if (e.code == 1 && y_word && (b->x_given || b->z_given || b->u_given || b->w_given)) {
    raise(NC_ALM_Y_WITH_XZ);
    return;
  }
  if (y_word) {
    if (g_trc_mode != 0) {
      raise(NC_ALM_Y_UNDER_TRC);
      return;
    }
    if (b->l != -1 || b->d != -1) {
      raise(NC_ALM_Y_WITH_CORNER);
      return;
    }
    // No corner is defined against a Y move: a held element goes on first.
    nc_flush_held_block();
    push_element(e);
    return;
  }
  finish_line_or_arc(&e);
}

void nc_g02_g03() {
  Element e{};
  if (!common_start(&e)) return;
  const NcBlock* b = g_cur_block;
  if (short_travel(e.start[0], e.start[1], e.words[4], e.words[5])) {
    if (!full_circle(e, &e.i, &e.k, &e.r)) return;
  } else {
    if (!nc_arc_resolve(e.start, &e.words[4], &e.i, &e.k)) return;
    e.r = b->r;
  }
  finish_line_or_arc(&e);
}

void nc_g05_arc() {
  Element e{};
  if (!common_start(&e)) return;
  if (!nc_arc_three_point(e.start, &e.words[4], &e.i, &e.k)) return;
  e.code = g_cur_block->g_motion;
  e.r = g_cur_block->r;
  finish_line_or_arc(&e);
}

void nc_g_ellipse() {
  Element e{};
  if (!common_start(&e)) return;
  NcBlock* b = g_cur_block;
  i64 a = b->a_given ? std::llabs(static_cast<i64>(b->a)) : 0;
  i64 bb = b->b_given ? std::llabs(static_cast<i64>(b->b)) : 0;
  const i32 angle = b->q_given ? static_cast<i32>(std::llabs(static_cast<i64>(b->q) % NC_HALF_TURN)) : 0;
  if (short_travel(e.start[0], e.start[1], e.words[4], e.words[5])) return;
  // A semi-axis of 2^31 does not fit its record word.
  if (a == 0 || bb == 0 || a > INT32_MAX || bb > INT32_MAX) {
    raise(NC_ALM_NO_ARC);
    return;
  }
  if (a < bb) std::swap(a, bb);
  TrcPoint s = half_point(e.start[0], e.start[1]);
  if (a == bb) {
    // Equal semi-axes: a circle.
    const u8 code = e.code == 124 ? 2 : 3;
    b->r = static_cast<i32>(a);
    b->r_given = 1;
    b->g_motion = code;
    TrcPoint end = half_point(e.words[4], e.words[5]);
    TrcPoint c{};
    u8 status = TRC_CENTRE_OK;
    trc_arc_center_from_radius(&c, &s, &end, static_cast<i32>(a), code, &status);
    if (status != TRC_CENTRE_OK) {
      raise(NC_ALM_NO_ARC);
      return;
    }
    nc_flush_held_block();
    push_arc(b->line, code, e.words, g_modal_feed, c.x - s.x, c.z - s.z, static_cast<i32>(a),
             &g_offset_state);
    return;
  }
  u8 error = NC_ELLIPSE_OK;
  i32 cx = 0;
  i32 cz = 0;
  nc_ellipse_center(e.start, &e.words[4], static_cast<f64>(a), static_cast<f64>(bb), angle, e.code,
                    &error, &cx, &cz);
  const i64 ci = static_cast<i64>(cx) - s.x;
  const i64 ck = static_cast<i64>(cz) - s.z;
  if (error != NC_ELLIPSE_OK || !fits(ci) || !fits(ck)) {
    raise(NC_ALM_NO_ARC);
    return;
  }
  // No corner is defined between a line or arc and a conic.
  nc_flush_held_block();
  AxisWords w = as_axis_words(e.words);
  trc_push_conic(b->line, e.code, &w, g_modal_feed, static_cast<i32>(ci), static_cast<i32>(ck),
                 angle, static_cast<i32>(a), static_cast<i32>(bb), &g_offset_state);
  trc_process_ellipse();
}

void nc_g_parabola() {
  NcBlock* b = g_cur_block;
  i32 saved_pos[10];
  OffsetState saved_ofs{};
  Element e{};
  if (!common_start(&e, saved_pos, &saved_ofs)) return;
  if (short_travel(e.start[0], e.start[1], e.words[4], e.words[5])) return;
  const i64 p64 = b->p_given ? std::llabs(static_cast<i64>(b->p) * 10) : 0;
  // A parameter that does not fit its record word cannot be built either.
  if (p64 == 0 || p64 > INT32_MAX) {
    raise(NC_ALM_NO_ARC);
    return;
  }
  const i32 p = static_cast<i32>(p64);
  i32 angle = 90000;
  if (b->q_given) {
    angle = static_cast<i32>(std::llabs(static_cast<i64>(b->q)) % NC_FULL_TURN) + 90000;
    if (angle >= NC_FULL_TURN) angle -= NC_FULL_TURN;
  }
  const TrcPoint start{e.start[0], e.start[1], 0, 0};
  const TrcPoint end{e.words[4], e.words[5], 0, 0};
  ParabolaFit f{};
  if (!fit_parabola(start, end, p, angle, &f)) {
    raise(NC_ALM_NO_ARC);
    return;
  }
  if (f.code != e.code) {
    // Travel the other way round: the axis turned by half a turn.
    angle += NC_HALF_TURN;
    if (angle >= NC_FULL_TURN) angle -= NC_FULL_TURN;
    if (!fit_parabola(start, end, p, angle, &f) || f.code != e.code) {
      raise(NC_ALM_NO_ARC);
      return;
    }
  }
  const f64 sx = start.x / 2;
  const f64 ex = end.x / 2;
  const f64 t0 = (sx - f.vx) * f.c + (start.z - static_cast<f64>(f.vz)) * f.s;
  const f64 t1 = (ex - f.vx) * f.c + (end.z - static_cast<f64>(f.vz)) * f.s;
  const i32 si = start.x / 2;
  const i64 vi = static_cast<i64>(f.vx) - si;
  const i64 vk = static_cast<i64>(f.vz) - start.z;
  if (!fits(vi) || !fits(vk)) {
    raise(NC_ALM_NO_ARC);
    return;
  }
  nc_flush_held_block();

  if (g_trc_mode != 0 && f.u0 * f.u1 < 0.0 && p < t0 && p < t1) {
    // Split at the vertex, so compensation sees each half on one side of
    // the axis. The vertex block's end point with the offset is the vertex.
    i32 after_pos[10];
    std::memcpy(after_pos, g_prog_pos, sizeof after_pos);
    g_offset_state = saved_ofs;
    i32 vertex[10];
    std::memcpy(vertex, saved_pos, sizeof vertex);
    const i64 vx2 = static_cast<i64>(f.vx) * 2;
    if (!fits(vx2)) {
      raise(NC_ALM_NO_ARC);
      return;
    }
    const i32 target[2] = {static_cast<i32>(vx2), f.vz};
    for (u8 axis = 0; axis < 2; ++axis) {
      i32 offset = 0;
      nc_apply_axis_offset(axis, &offset);
      vertex[axis] = target[axis] - offset;
      vertex[4 + axis] = target[axis];
    }
    u8 states[4];
    std::memcpy(states, &vertex[8], 4);
    states[0] = states[1] = NC_AXIS_ABSOLUTE;
    std::memcpy(&vertex[8], states, 4);
    i32 first[10];
    std::memcpy(first, vertex, sizeof first);
    for (int n = 0; n < 4; ++n) first[n] = vertex[4 + n];
    AxisWords w1 = as_axis_words(first);
    trc_push_conic(b->line, e.code, &w1, g_modal_feed, static_cast<i32>(vi), static_cast<i32>(vk),
                   angle, p, 0, &g_offset_state);
    trc_process_parabola();
    g_rec_index_in_block = 1;
    // The second half ends where the whole block ends: U and W count from
    // the block's start, not from the vertex.
    std::memcpy(g_prog_pos, after_pos, sizeof after_pos);
    AxisWords w2 = as_axis_words(e.words);
    trc_push_conic(b->line, e.code, &w2, g_modal_feed, 0, 0, angle, p, 0, &g_offset_state);
    trc_process_parabola();
    return;
  }
  AxisWords w = as_axis_words(e.words);
  trc_push_conic(b->line, e.code, &w, g_modal_feed, static_cast<i32>(vi), static_cast<i32>(vk),
                 angle, p, 0, &g_offset_state);
  trc_process_parabola();
}

void nc_g04_dwell() {
  nc_flush_held_block();
  const NcBlock* b = g_cur_block;
  i64 t = -1;
  if (b->p_given) {
    t = b->p < 0 ? 0 : (b->p > NC_DWELL_MAX ? NC_DWELL_MAX : b->p);
  } else if (b->x_given || b->u_given) {
    const i32 v = b->x_given ? b->x : b->u;
    t = g_bit_param_bits[0][2] ? v / 20 : v / 10;
    if (t < 0) t = 0;
    if (g_bit_param_bits[0][0]) t /= 10;  // inch input: X gives seconds
  }
  nc_queue_push(nullptr, b->line, 'G', 4, static_cast<i32>(t), 0, 0, 0, nullptr);
}
