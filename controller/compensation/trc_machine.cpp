// The compensation state machine: the look-ahead ring every motion block
// passes through, and the processing step that queues the element as it is
// (compensation off) or chooses the corner case for it (G41/G42).
//
// With compensation on an element is never queued when it arrives: the
// corner at its end is known only when the next element comes, and the
// emitter then queues it moved to its offset position.
#include <cstring>

#include "controller/compensation/exec_queue.h"
#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_geom.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/shared_words.h"

TrcDispatch g_trc_dispatch = {
    // Start-up: only the line row is used, the previous element being the held line.
    {trc_first_line,
     {trc_first_arc, trc_first_parabola, trc_first_ellipse},
     {nullptr, nullptr, nullptr},
     {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}},
    {trc_corner_line_line,
     {trc_corner_line_arc, trc_corner_line_parabola, trc_corner_line_ellipse},
     {trc_corner_arc_line, trc_corner_parabola_line, trc_corner_ellipse_line},
     {{trc_corner_arc_arc, trc_corner_arc_parabola, trc_corner_arc_ellipse},
      {trc_corner_parabola_arc, trc_corner_parabola_parabola, trc_corner_parabola_ellipse},
      {trc_corner_ellipse_arc, trc_corner_ellipse_parabola, trc_corner_ellipse_ellipse}}},
    {trc_switch_line_line,
     {trc_switch_line_arc, trc_switch_line_parabola, trc_switch_line_ellipse},
     {trc_switch_arc_line, trc_switch_parabola_line, trc_switch_ellipse_line},
     {{trc_switch_arc_arc, trc_switch_arc_parabola, trc_switch_arc_ellipse},
      {trc_switch_parabola_arc, trc_switch_parabola_parabola, trc_switch_parabola_ellipse},
      {trc_switch_ellipse_arc, trc_switch_ellipse_parabola, trc_switch_ellipse_ellipse}}},
    trc_cancel,
    trc_emit_corner,
};

u8 trc_kind_class(u8 kind) {
  switch (kind) {
    case 2:
    case 3:
    case 7:
    case 8:
      return TRC_CLASS_ARC;
    case 144:
    case 146:
      return TRC_CLASS_PARABOLA;
    case 124:
    case 126:
      return TRC_CLASS_ELLIPSE;
    default:
      return TRC_CLASS_LINE;
  }
}

void trc_raise_alarm(u32 code) {
  alm_raise_prog(code, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

namespace {

TrcElement* push_slot(u16 line, u8 kind, AxisWords* pos, u32 feed, i32 i, i32 k, i32 r_or_angle,
                      OffsetState* snapshot) {
  TrcElement* e = &g_trc_ring[g_trc_ring_index];
  e->end = pos->target;
  e->end_copy = pos->target;  // the pushed machine point is not kept
  std::memcpy(e->axis_state, pos->axis_state, sizeof e->axis_state);
  e->segment = pos->segment;
  e->i = i;
  e->k = k;
  e->r_or_angle = r_or_angle;
  e->kind = kind;
  e->feed = feed;
  e->line = line;
  e->offset_snapshot = *snapshot;
  return e;
}

u32 advance_ring(TrcElement* e) {
  for (u32 n = 0; n + 1 < TRC_RING_SIZE; ++n) g_trc_window[n] = g_trc_window[n + 1];
  g_trc_window[TRC_RING_SIZE - 1] = e;
  const u32 next = g_trc_ring_index + 1u;
  if (next == TRC_RING_SIZE) {
    g_trc_ring_index = 0;
    return 1;
  }
  g_trc_ring_index = static_cast<u8>(next);
  return 0;
}

// The element's position block as an execution record's ten words.
void element_words(const TrcElement* e, i32 words[10]) {
  AxisWords w;
  std::memset(&w, 0, sizeof w);
  w.target = e->end;
  w.machine = e->end_copy;
  std::memcpy(w.axis_state, e->axis_state, sizeof w.axis_state);
  w.segment = e->segment;
  std::memcpy(words, &w, sizeof w);
}

// Compensation off: the element goes to the queue as programmed.
void queue_unchanged(TrcElement* e, u8 cls) {
  e->segment = 0;
  i32 words[10];
  element_words(e, words);
  const i32 feed = static_cast<i32>(e->feed);
  if (cls == TRC_CLASS_PARABOLA || cls == TRC_CLASS_ELLIPSE)
    nc_queue_push_ex(words, e->line, 'G', e->kind, feed, e->i, e->k, e->r_or_angle, e->b, e->a_or_p,
                     &e->offset_snapshot);
  else
    nc_queue_push(words, e->line, 'G', e->kind, feed, e->i, e->k, e->r_or_angle,
                  &e->offset_snapshot);
}

TrcGeom geom_of(const TrcElement* e, u8 cls, TrcPoint* start, TrcPoint* end) {
  TrcGeom g{};
  g.start = start;
  g.end = end;
  g.i = e->i;
  g.k = e->k;
  g.r_or_angle = e->r_or_angle;
  if (cls == TRC_CLASS_ELLIPSE || cls == TRC_CLASS_PARABOLA) g.a_or_p = e->a_or_p;
  if (cls == TRC_CLASS_ELLIPSE) g.b = e->b;
  g.kind = cls == TRC_CLASS_ARC ? nc_arc_code_2_3(e->kind) : e->kind;
  return g;
}

// The points of a corner: A the previous element's start, B the corner, C
// the new element's end, with X as radius values; and the curves among them.
struct Corner {
  TrcPoint a, b, c;
  TrcGeom prev, next;
  u8 prev_class, next_class;
};

void load_corner(Corner* k, u8 prev_class, u8 next_class) {
  k->a = g_trc_window[2]->end;
  k->b = g_trc_window[3]->end;
  k->c = g_trc_window[4]->end;
  nc_halve3(&k->a.x, &k->b.x, &k->c.x);
  k->prev_class = prev_class;
  k->next_class = next_class;
  k->prev = TrcGeom{};
  k->next = TrcGeom{};
  if (prev_class != TRC_CLASS_LINE) k->prev = geom_of(g_trc_window[3], prev_class, &k->a, &k->b);
  if (next_class != TRC_CLASS_LINE) k->next = geom_of(g_trc_window[4], next_class, &k->b, &k->c);
}

u32 solve(const TrcCaseRow& row, Corner* k, u32 side, TrcResult* result) {
  const i32 r = g_trc_radius;
  if (k->prev_class == TRC_CLASS_LINE) {
    if (k->next_class == TRC_CLASS_LINE) return row.line_line(&k->a, &k->b, &k->c, r, side, result);
    return row.line_curve[k->next_class - 1](&k->a, &k->next, r, side, result);
  }
  if (k->next_class == TRC_CLASS_LINE)
    return row.curve_line[k->prev_class - 1](&k->prev, &k->c, r, side, result);
  return row.curve_curve[k->prev_class - 1][k->next_class - 1](&k->prev, &k->next, r, side, result);
}

// Solves the corner and hands it to the emitter with B's X a diameter again.
// False (the failure raised, nothing queued) when the case fails.
bool solve_and_emit(const TrcCaseRow& row, u8 prev_class, u8 next_class, u32 side) {
  Corner k;
  load_corner(&k, prev_class, next_class);
  TrcResult result{};
  if (solve(row, &k, side, &result) == 0) {
    trc_raise_alarm(result.code);
    return false;
  }
  k.b.x = static_cast<i32>(static_cast<u32>(k.b.x) << 1);
  g_trc_dispatch.emit(&result, &k.b);
  return true;
}

void process(u8 next_class) {
  TrcElement* next = g_trc_window[4];
  if (g_trc_mode == 0) {
    queue_unchanged(next, next_class);
    g_trc_state[0] = 0;  // a G40 given while compensation was off is forgotten
    return;
  }
  const u8 mode = g_trc_mode;
  const u8 own = mode == 1 ? 1 : 2;
  const u8 other = own == 1 ? 2 : 1;
  const u32 side = own == 1 ? TRC_SIDE_G41 : TRC_SIDE_G42;
  const u32 old_side = own == 1 ? TRC_SIDE_G42 : TRC_SIDE_G41;

  if (g_trc_state[0] != 0) {
    // The element that carries G40 must be a line; a curve leaves the
    // cancel pending.
    if (next_class == TRC_CLASS_LINE)
      g_trc_dispatch.cancel(mode);
    else
      trc_raise_alarm(TRC_ERR_CANCEL_CURVE);
    return;
  }

  if (g_trc_state[other] == 1 || g_trc_state[other] == 2) {
    const u8 prev_class = trc_kind_class(g_trc_window[3]->kind);
    if (!solve_and_emit(g_trc_dispatch.change, prev_class, next_class, old_side)) return;
    g_trc_state[other] = 0;
    g_trc_state[own] = 2;
    g_trc_cancel_flag = 0;
    return;
  }

  switch (g_trc_state[own]) {
    case 0:
      // The start-up element is held until the next one arrives.
      if (next_class == TRC_CLASS_LINE)
        g_trc_state[own] = 1;
      else
        trc_raise_alarm(TRC_ERR_STARTUP_CURVE);
      break;
    case 1:
      if (!solve_and_emit(g_trc_dispatch.first, TRC_CLASS_LINE, next_class, side)) return;
      g_trc_state[own] = 2;
      break;
    case 2:
      if (!solve_and_emit(g_trc_dispatch.corner, trc_kind_class(g_trc_window[3]->kind), next_class,
                          side))
        return;
      break;
    default:
      break;
  }
  g_trc_cancel_flag = 0;
}

}  // namespace

u32 trc_push_element(u16 line, u8 kind, AxisWords* pos, u32 feed, i32 i, i32 k, i32 r,
                     OffsetState* snapshot) {
  return advance_ring(push_slot(line, kind, pos, feed, i, k, r, snapshot));
}

u32 trc_push_conic(u16 line, u8 kind, AxisWords* pos, u32 feed, i32 i, i32 k, i32 angle,
                   i32 a_or_p, i32 b, OffsetState* snapshot) {
  TrcElement* e = push_slot(line, kind, pos, feed, i, k, angle, snapshot);
  e->a_or_p = a_or_p;
  e->b = b;
  return advance_ring(e);
}

void trc_process_line() { process(TRC_CLASS_LINE); }
void trc_process_arc() { process(TRC_CLASS_ARC); }
void trc_process_parabola() { process(TRC_CLASS_PARABOLA); }
void trc_process_ellipse() { process(TRC_CLASS_ELLIPSE); }
