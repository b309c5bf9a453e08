// Turning a section outline back into lines and arcs for the measurement
// window. Every arc the tool turned is stored in the section as many short
// edges; runs of short edges whose vertices lie on one circle come out as one
// arc with its centre and angle, everything else as straight lines.
//
// Vertex numbers are those of the outline: edge i joins vertex i and vertex
// (i + 1) mod n. The records list the outline from vertex 0 in order; the
// walk never wraps past the last vertex, so every edge belongs to exactly one
// record and an element's start index is below its end index, except for the
// closing line (n - 1, 0).
#pragma once

#include <cstdint>

#include "platform/geom/geom.h"

enum : uint8_t { SEG_LINE = 1, SEG_ARC = 2 };

struct ContourSegment {
  uint8_t kind;       // SEG_LINE, SEG_ARC; 0 means no segment
  int32_t start;      // first vertex
  int32_t end;        // last vertex; the element runs start, start + 1, ... end
  tagPoint2D centre;  // arcs only, section millimetres
  double angle;       // arcs only, radians as GetArcAngle gives it (signed by the turn)
};

// Fills out[0..] with the outline's elements; the number written, never more
// than maxSegments, 0 for an empty outline.
int BuildContourSegments(CPolygon2D* outline, ContourSegment* out, int maxSegments);
// Centre and angle of the arc s from its start, middle and end vertex. A
// record whose indices lie outside the n points is left as it is.
void FitContourArc(ContourSegment* s, const tagPoint2D* pts, int n);
// 1 when current describes the same circle as previous (radii and centres
// within 20 percent) and was absorbed into it, previous refitted.
int MergeContourArcs(ContourSegment* previous, ContourSegment* current, const tagPoint2D* pts, int n);
// Moves the common vertex of the consecutive arcs a and b to where the second
// circle starts to fit better than the first; both are refitted.
void AdjustArcBoundary(ContourSegment* a, ContourSegment* b, const tagPoint2D* pts, int n);
