// Programmed chamfer (L) and corner rounding (D) between two consecutive
// lines or arcs: each function trims the two elements at their corner and
// returns where the chamfer line or rounding arc starts (q1, on the first
// element) and ends (q2, on the second). Points have X as a radius value;
// only X and Z of the outputs are written.
//
// A line is given by its start (its end is the corner); the line-line forms
// take the first line's start p0, the corner p1 and the second line's end p2,
// the arc-line forms the line's far end. code (roundings): 1 no arc needed,
// 2 or 3 the rounding arc's direction. flags (arc forms, in/out): bit 0 the
// trimmed first arc spans less than half a turn, bit 1 the second (for an
// arc followed by a line, bit 1 refers to the arc). 1 on success, 0 on
// failure; the functions keep no state and raise nothing.
#pragma once

#include "controller/compensation/trc_geom.h"

u32 trc_chamfer_line_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, f64 size, TrcPoint* q1,
                          TrcPoint* q2);
u32 trc_round_line_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, f64 radius, TrcPoint* q1,
                        TrcPoint* q2, u8* code);
u32 trc_chamfer_line_arc(TrcPoint* p0, CornerArc* arc, f64 size, TrcPoint* q1, TrcPoint* q2,
                         u8* flags);
u32 trc_round_line_arc(TrcPoint* p0, CornerArc* arc, f64 radius, TrcPoint* q1, TrcPoint* q2,
                       u8* code, u8* flags);
u32 trc_chamfer_arc_arc(CornerArc* arc1, CornerArc* arc2, f64 size, TrcPoint* q1, TrcPoint* q2,
                        u8* flags);
u32 trc_round_arc_arc(CornerArc* arc1, CornerArc* arc2, f64 radius, TrcPoint* q1, TrcPoint* q2,
                      u8* code, u8* flags);
u32 trc_chamfer_arc_line(CornerArc* arc, TrcPoint* line_end, f64 size, TrcPoint* q1, TrcPoint* q2,
                         u8* flags);
u32 trc_round_arc_line(CornerArc* arc, TrcPoint* line_end, f64 radius, TrcPoint* q1, TrcPoint* q2,
                       u8* code, u8* flags);
