// Dimensions of the measuring tools as plain records in scroll-space pixels,
// so that what is measured can be checked without a window; the section view
// only paints the records.
#pragma once

#include <QPoint>
#include <QString>
#include <vector>

#include "platform/geom/geom.h"

struct DimensionRecord {
  QPoint p1, p2;        // the measured element
  int side;             // 0: shifted down (or right), 1: up (or left)
  QString text;         // "%0.3lf" of the value
  QPoint ext1[2];       // extension line at p1 (shifted 5 and 20)
  QPoint ext2[2];       // extension line at p2
  QPoint d1, d2;        // the dimension line (shifted 10)
  QPoint middle;        // where both arrows start
  QPoint anchor;        // centre of the value text
};

// Moves p and q by d pixels perpendicular to p-q: side 0 down the screen
// (right for a vertical line), side 1 up (left).
void OffsetSegment(QPoint& p, QPoint& q, int d, int side);
DimensionRecord MakeDimension(QPoint p1, QPoint p2, int side, double value);

// Between two section points a and b (pixels pa, pb): none when the pixels
// coincide, one on an axis-parallel pair, else the aligned one and both legs.
std::vector<DimensionRecord> MeasurementDimensions(QPoint pa, QPoint pb, const tagPoint2D& a, const tagPoint2D& b);
// An arc from a to b around centre: the chord when it is axis-parallel,
// else only the legs.
std::vector<DimensionRecord> ArcDimensions(QPoint pa, QPoint pb, const tagPoint2D& a, const tagPoint2D& b,
                                           const tagPoint2D& centre);
