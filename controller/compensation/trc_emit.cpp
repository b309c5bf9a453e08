// The corner emitter, the interference check and the cancel: a solved
// corner becomes motion records (the previous element moved to its offset
// end, then the straight moves of the corner), checked first against the
// corner emitted before it so that the offset path never runs backwards
// along an element.
#include <cmath>
#include <cstring>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/exec_queue.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"

using namespace trc_detail;

namespace {

AxisWords motion_words(const TrcPoint& target, const TrcPoint& machine, u8 segment) {
  AxisWords w;
  std::memset(&w, 0, sizeof w);
  w.target = target;
  w.machine = machine;
  w.axis_state[0] = 0;
  w.axis_state[1] = 0;
  w.axis_state[2] = 2;
  w.axis_state[3] = 0;
  w.segment = segment;
  return w;
}

// A radius value as a diameter: a shift, as the queue takes it.
i32 dbl(i32 x) { return static_cast<i32>(static_cast<u32>(x) << 1); }

TrcPoint xz(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

// Offset-path tangent of the arc about o at x: kinds 3 and 8 run
// counterclockwise.
TrcVec arc_tangent(u8 kind, TrcVec o, TrcVec x) {
  const TrcVec w = diff(o, x);
  const double l = len(w);
  if (kind == 3 || kind == 8) return {-w.z / l, w.x / l};
  return {w.z / l, -w.x / l};
}

struct Pair {
  double c;
  double s;
};

// A cosine and sine pair, each clamped in turn: out-of-range values snap to
// the axis.
Pair clamp_pair(double c, double s) {
  if (c > 1.0) {
    c = 1.0;
    s = 0.0;
  }
  if (c < -1.0) {
    c = -1.0;
    s = 0.0;
  }
  if (s > 1.0) {
    s = 1.0;
    c = 0.0;
  }
  if (s < -1.0) {
    s = -1.0;
    c = 0.0;
  }
  return {c, s};
}

u32 turn_test(TrcVec ta, TrcVec tb, TrcVec tp, TrcVec tq) {
  const Pair p1 = clamp_pair(dot(ta, tb), ta.x * tb.z - ta.z * tb.x);
  const Pair p2 = clamp_pair(dot(tp, tq), tp.x * tq.z - tp.z * tq.x);
  const double c1 = p1.c, s1 = p1.s, c2 = p2.c, s2 = p2.s;
  const double d = s2 * c1 - c2 * s1;
  bool bad = false;
  if (s1 >= -EPS && c1 >= -EPS)
    bad = s2 < -EPS && d < -EPS;
  else if (s1 >= -EPS)
    bad = s2 < -EPS && c2 > EPS && d < -EPS;
  else if (c1 < -EPS)
    bad = s2 > EPS && c2 > EPS && d < -EPS;
  else
    bad = s2 > EPS && d < -EPS;
  return bad ? TRC_ERR_INTERFERENCE : 1;
}

void queue_held_t() {
  if (g_mst_pending_t != 1) return;
  g_rec_index_in_block = 1;
  const ExecRecord& h = g_mst_pending;
  nc_queue_push(nullptr, h.line, h.letter, h.code, 0, 0, 0, 0, &h.ofs);
  g_mst_pending_t = 0;
}

// Every cancel leaves compensation wholly off.
void all_off() {
  g_trc_mode = 0;
  g_trc_state[0] = 0;
  g_trc_state[1] = 0;
  g_trc_state[2] = 0;
}

void queue_cancel_element(const AxisWords& w) {
  TrcElement* e = g_trc_window[4];
  i32 words[10];
  std::memcpy(words, &w, sizeof words);
  nc_queue_push(words, e->line, 'G', e->kind, static_cast<i32>(e->feed), 0, 0, 0,
                &e->offset_snapshot);
}

}  // namespace

u32 trc_check_interference(TrcResult* prev, TrcResult* next) {
  if (prev->code < 1 || prev->code > 4) return TRC_ERR_INTERFERENCE;
  if (next->code < 1 || next->code > 4) return TRC_ERR_INTERFERENCE;
  const TrcVec p = vec(&prev->pts[prev->code - 1]);
  const TrcVec q = vec(&next->pts[0]);
  TrcElement* between = g_trc_window[3];
  TrcPoint a_pt = g_trc_window[2]->end;
  TrcPoint b_pt = g_trc_window[3]->end;
  i32 unused = 0;
  nc_halve3(&a_pt.x, &b_pt.x, &unused);
  const TrcVec a = vec(&a_pt);
  const TrcVec b = vec(&b_pt);
  const u8 cls = g_trc_mode == 0 ? static_cast<u8>(TRC_CLASS_LINE) : trc_kind_class(between->kind);
  const TrcVec o{a.x + between->i, a.z + between->k};
  i32 vx = 0;  // vertex of the offset parabola
  i32 vz = 0;

  if (cls == TRC_CLASS_ARC) {
    // An offset arc past a half turn is queued with a negative radius.
    TrcPoint ps = next->pts[0];
    TrcPoint pp = prev->pts[prev->code - 1];
    TrcGeom g{};
    g.start = &pp;
    g.end = &ps;
    i32 ox = 0;
    i32 oz = 0;
    if (trc_trunc_i32(o.x - p.x, &ox) && trc_trunc_i32(o.z - p.z, &oz)) {
      g.i = ox;
      g.k = oz;
      g.r_or_angle = next->offset_radius;
      g.kind = nc_arc_code_2_3(between->kind);
      if (trc_arc_signed_radius(&g) < 0) next->offset_radius = -next->offset_radius;
    }
  } else if (cls == TRC_CLASS_ELLIPSE) {
    // The offset ellipse from P to Q may not span more than a half turn.
    const TrcPoint oc{static_cast<i32>(static_cast<i64>(a_pt.x) + between->i),
                      static_cast<i32>(static_cast<i64>(a_pt.z) + between->k), 0, 0};
    double phi = trc_angle_at_center(p.x, p.z, q.x, q.z, oc);
    if (between->kind == 126) phi = 360.0 - phi;
    if (phi > 180.0) return TRC_ERR_INTERFERENCE;
  } else if (cls == TRC_CLASS_PARABOLA) {
    // The offset parabola through P and Q must run the programmed way across
    // its axis. Without a parameter there is no such parabola.
    if (next->offset_radius == 0) return TRC_ERR_INTERFERENCE;
    TrcPoint pp = prev->pts[prev->code - 1];
    TrcPoint qq = next->pts[0];
    pp.x = dbl(pp.x);
    qq.x = dbl(qq.x);
    if (nc_conic_helper(&pp, &qq, &vx, &vz, next->offset_radius, between->r_or_angle) == 0)
      return TRC_ERR_INTERFERENCE;
    const double th = between->r_or_angle / 1000.0 * TRC_DEG;
    const double sn = std::sin(th);
    const double cs = std::cos(th);
    const double vp = -(p.x - vx) * sn + (p.z - vz) * cs;
    const double vq = -(q.x - vx) * sn + (q.z - vz) * cs;
    if ((between->kind == 146 && vp > vq) || (between->kind == 144 && vp < vq))
      return TRC_ERR_INTERFERENCE;
  }

  const TrcVec d1 = diff(b, a);
  const double l1 = len(d1);
  if (l1 <= EPS) return TRC_ERR_DEGENERATE;
  const TrcVec d2 = diff(q, p);
  const double l2 = len(d2);
  if (l2 <= EPS) return 1;
  const double c = std::fmin(std::fmax(dot(d1, d2) / (l1 * l2), -1.0), 1.0);
  if (c >= -EPS) return 1;
  if (cls == TRC_CLASS_LINE) return TRC_ERR_INTERFERENCE;

  if (cls == TRC_CLASS_PARABOLA) {
    TrcPoint pa = a_pt;
    TrcPoint pb = b_pt;
    TrcGeom prog{};
    prog.start = &pa;
    prog.end = &pb;
    prog.i = between->i;
    prog.k = between->k;
    prog.r_or_angle = between->r_or_angle;
    prog.a_or_p = between->a_or_p;
    prog.kind = between->kind;
    TrcPoint pp = prev->pts[prev->code - 1];
    TrcPoint qq = next->pts[0];
    TrcGeom off = prog;
    off.start = &pp;
    off.end = &qq;
    off.i = static_cast<i32>(static_cast<i64>(vx) - pp.x);
    off.k = static_cast<i32>(static_cast<i64>(vz) - pp.z);
    off.a_or_p = next->offset_radius;
    TrcVec t[4];
    const TrcPoint* at[4] = {&pa, &pb, &pp, &qq};
    for (int n = 0; n < 4; ++n)
      trc_parabola_tangent(*at[n], n < 2 ? &prog : &off, &t[n].z, &t[n].x);
    return turn_test(t[0], t[1], t[2], t[3]);
  }
  if (cls == TRC_CLASS_ELLIPSE) {
    double ce = 0.0;
    double se = 0.0;
    trc_ellipse_frame(between->r_or_angle, &ce, &se);
    const double ea = between->a_or_p;
    const double eb = between->b;
    TrcVec t[4];
    const TrcVec at[4] = {a, b, p, q};
    for (int n = 0; n < 4; ++n) {
      const TrcVec w = diff(o, at[n]);
      const double u = w.x * ce + w.z * se;
      const double v = -w.x * se + w.z * ce;
      const double gu = ea * ea * u;
      const double gv = eb * eb * v;
      const double gl = std::sqrt(gu * gu + gv * gv);
      if (gl <= EPS) return TRC_ERR_DEGENERATE;
      const TrcVec t126{-(gu * se + gv * ce) / gl, (gu * ce - gv * se) / gl};
      t[n] = between->kind == 126 ? t126 : TrcVec{-t126.x, -t126.z};
    }
    return turn_test(t[0], t[1], t[2], t[3]);
  }

  // An arc: compare the turn of the offset arc with the programmed one.
  const double r0 = std::sqrt(static_cast<double>(between->i) * between->i +
                              static_cast<double>(between->k) * between->k);
  if (r0 <= EPS || len(diff(o, b)) <= EPS || len(diff(o, p)) <= EPS || len(diff(o, q)) <= EPS)
    return TRC_ERR_DEGENERATE;
  const u8 kind = between->kind;
  return turn_test(arc_tangent(kind, o, a), arc_tangent(kind, o, b), arc_tangent(kind, o, p),
                   arc_tangent(kind, o, q));
}

void trc_emit_corner(TrcResult* result, TrcPoint* prev_end) {
  if (g_trc_have_prev == 1 && g_trc_mode != 0) {
    const u32 r = trc_check_interference(&g_trc_prev_result, result);
    if (r == TRC_ERR_INTERFERENCE || r == TRC_ERR_DEGENERATE) {
      result->code = static_cast<u16>(r);
      trc_raise_alarm(r);
      return;
    }
  } else {
    g_trc_have_prev = 1;
  }
  const u32 n = result->code;
  if (n < 1 || n > 4) {
    trc_raise_alarm(n);
    return;
  }
  TrcElement* prev = g_trc_window[3];
  const TrcPoint first = xz(dbl(result->pts[0].x), result->pts[0].z);
  AxisWords w = motion_words(*prev_end, first, 1);
  i32 words[10];
  std::memcpy(words, &w, sizeof words);
  const u8 cls = trc_kind_class(prev->kind);
  const i32 feed = static_cast<i32>(prev->feed);
  if (cls == TRC_CLASS_ELLIPSE)
    nc_queue_push_ex(words, prev->line, 'G', prev->kind, feed, prev->i, prev->k, prev->r_or_angle,
                     result->offset_b, result->offset_a, &prev->offset_snapshot);
  else if (cls == TRC_CLASS_PARABOLA)
    nc_queue_push_ex(words, prev->line, 'G', prev->kind, feed, prev->i, prev->k, prev->r_or_angle,
                     0, result->offset_radius, &prev->offset_snapshot);
  else
    nc_queue_push(words, prev->line, 'G', prev->kind, feed, prev->i, prev->k,
                  result->offset_radius, &prev->offset_snapshot);
  for (u32 k = 2; k <= n; ++k) {
    const TrcPoint pt = xz(dbl(result->pts[k - 1].x), result->pts[k - 1].z);
    AxisWords m = motion_words(TrcPoint{}, pt, static_cast<u8>(k));
    std::memcpy(words, &m, sizeof words);
    nc_queue_push(words, prev->line, 'G', 1, static_cast<i32>(g_modal_feed), 0, 0, 0, nullptr);
  }
  g_trc_prev_result = *result;
  queue_held_t();
}

void trc_cancel(u8 mode) {
  u8 own = mode == 1 ? 1 : 2;
  const u8 other = own == 1 ? 2 : 1;
  // A switch of a running side with no element since is dropped: the last
  // element ran on the other side, so the cancel is computed there.
  if (g_trc_state[other] == 2) {
    g_trc_state[own] = 0;
    own = other;
    g_trc_mode = own;
  }
  TrcElement* cancel_el = g_trc_window[4];

  if (g_trc_cancel_flag != 0 || g_trc_state[own] == 0) {
    const AxisWords w = motion_words(cancel_el->end, cancel_el->end, 0);
    g_rec_index_in_block = 1;
    queue_cancel_element(w);
    g_trc_cancel_flag = 0;
    all_off();
    return;
  }

  TrcPoint a = g_trc_window[2]->end;
  TrcPoint b = g_trc_window[3]->end;
  TrcPoint c = cancel_el->end;
  nc_halve3(&a.x, &b.x, &c.x);
  const bool no_length = b.x == c.x && b.z == c.z;
  const u32 side = own == 1 ? TRC_SIDE_G41 : TRC_SIDE_G42;
  const i32 r = g_trc_radius;
  TrcResult result{};
  u32 ok = 0;
  const u8 cls = trc_kind_class(g_trc_window[3]->kind);
  if (cls == TRC_CLASS_LINE) {
    ok = trc_cancel_line(&a, &b, &c, r, side, &result);
  } else {
    TrcElement* prev = g_trc_window[3];
    TrcGeom g{};
    g.start = &a;
    g.end = &b;
    g.i = prev->i;
    g.k = prev->k;
    g.r_or_angle = prev->r_or_angle;
    g.a_or_p = prev->a_or_p;
    g.b = cls == TRC_CLASS_ELLIPSE ? prev->b : 0;
    g.kind = cls == TRC_CLASS_ARC ? nc_arc_code_2_3(prev->kind) : prev->kind;
    if (cls == TRC_CLASS_ARC)
      ok = trc_cancel_arc(&g, &c, r, side, &result);
    else if (cls == TRC_CLASS_PARABOLA)
      ok = trc_cancel_parabola(&g, &c, r, side, &result);
    else
      ok = trc_cancel_ellipse(&g, &c, r, side, &result);
  }
  if (ok == 0) {
    trc_raise_alarm(result.code);
    return;
  }

  const TrcPoint c_half = c;
  c.x = dbl(c.x);
  b.x = dbl(b.x);
  g_trc_dispatch.emit(&result, &b);
  // The emitter refused the corner and raised its alarm: nothing more of
  // this cancel is queued, and the alarm is not raised a second time.
  if (result.code < 1 || result.code > 4) return;
  all_off();

  const AxisWords w = motion_words(c, c, 0);
  g_rec_index_in_block = 1;
  if (g_trc_have_prev == 1) {
    if (!no_length) {
      // The element between the end corner and the cancel line's end is the
      // cancel line itself.
      const TrcPoint save2 = g_trc_window[2]->end;
      const TrcPoint save3 = g_trc_window[3]->end;
      g_trc_window[2]->end = g_trc_window[3]->end;
      g_trc_window[3]->end = g_trc_window[4]->end;
      TrcResult one{};
      one.code = 1;
      one.pts[0].x = c_half.x;
      one.pts[0].z = c_half.z;
      const u32 chk = trc_check_interference(&result, &one);
      g_trc_window[2]->end = save2;
      g_trc_window[3]->end = save3;
      if (chk == TRC_ERR_INTERFERENCE || chk == TRC_ERR_DEGENERATE) {
        trc_raise_alarm(chk);
        return;
      }
    }
    g_trc_have_prev = 0;
  }
  queue_cancel_element(w);
  g_trc_cancel_flag = 1;
}
