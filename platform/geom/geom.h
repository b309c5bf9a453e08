// Geometry value types of the scene and the turning-plane outline CPolygon2D.
//
// Outlines live in the turning plane: u (x here) to the right along the
// spindle axis, v (y here) up, in millimetres. Booleans, overlap tests and
// sweeps run on Clipper in integers of kGeomUnitsPerMm per millimetre.
//
// Rules of this library:
// - Orientation. Outlines may run either way: the blank, the chuck and the
//   tool outlines are built clockwise, the turret square counter-clockwise.
//   Create, Move and Rotate keep the order they are given, so IsIntersect,
//   SubtractPolygon and MoveTrack accept both senses. SubtractPolygon and
//   MoveTrack return clockwise outlines (Clipper's own results run the other
//   way); the revolved drawing of the section depends on it.
// - Fill rule NonZero for both operands of every call, so self-intersecting
//   outlines (a bow-tie) count as the region they wind around.
// - A positive angle turns u towards v (Rotate, RotatePt).
// - Bounds. A coordinate that is not finite or lies beyond +-kGeomMaxCoord mm
//   (after a move) is never converted to an integer: IsIntersect gives 0,
//   SubtractPolygon and MoveTrack leave the outline as it is and return 0.
//   Nothing is thrown out of the library. Clipper is fast within +-1073 mm;
//   the scene stays within +-800 mm.
// - Creation records (Create with records, closed 1, 50 chords): an arc
//   record's edge to the next vertex turns clockwise about its centre, a minor
//   arc (kind 1) less than, a major arc (kind 2) more than half a circle. A
//   radius shorter than half the chord is taken as half the chord (a half
//   circle). Arcs become chords, at least one and at most `chords` per full
//   circle.
// - IsIntersect is non-zero only for a positive common area: touching edges
//   or corners do not count, and an empty outline overlaps nothing.
// - SubtractPolygon: when the result falls apart (a parting cut) the piece
//   reaching the least u is kept (the one in the chuck), even when smaller;
//   at equal least u the larger area; pieces touching at a single point are
//   separate pieces. Holes are dropped; nothing left empties the outline. Outlines whose boxes share no area are not touched.
//   SubtractPolygons takes away the union of several outlines at once.
// - Long outlines. An outline that a boolean has made (one simple clockwise
//   loop) is changed by a later subtraction only near the outline taken
//   away: the booleans run on its stretch inside a window around that
//   outline, closed along the window, and the result is spliced back. So a
//   cut costs a pass over the vertices plus a boolean of the size of the
//   stretch. IsIntersect with a long outline works the same way for any
//   outline. Both give what the boolean on the whole outline gives, to the
//   unit; the splice adds a vertex on each edge the window crosses, which
//   UniteBorder removes again.
// - MoveTrack(du, dv): the union of the outline at its start, the outline at
//   its end and the quads its edges sweep, each reduced to its NonZero region
//   first (for a convex outline that is the convex hull of its two places).
//   A move that rounds to (0, 0) units leaves the outline unchanged.
// - Start vertex: what SubtractPolygon, MoveTrack and UniteBorder return
//   begins at the vertex of least u, among those the one of greatest v (a
//   blank's chuck-side top corner), so vertex numbers never depend on the
//   order Clipper returns.
// - SymmetryX(1) mirrors v and reverses the order, so a clockwise outline stays
//   clockwise (boolean use, the section view's join); SymmetryX(0) mirrors and
//   keeps the order (a drawn copy).
// - UniteBorder drops a vertex within kGeomSnapTol (1e-6 mm) of the one before
//   it and a vertex within kGeomSnapTol of the line through its neighbours
//   (collinear). UniteShortBorder(tol) then removes, edge by edge, one end of
//   every edge shorter than tol: the end whose removal changes the area less
//   (at a tie the edge's second vertex); it stops at 3 vertices.
// - Box of an empty outline: (0, 0, 0, 0) after FreeAllVertex or a failed
//   Create; Move moves it like a point (a drill's empty holder outline sizes
//   its bar from it).
// - GetPointDirection(a, b, c): 1 when a, b, c turn counter-clockwise (left),
//   -1 clockwise, 0 collinear (cross product within 1e-12 of the edge
//   lengths' product).
// - GetArcAngle(start, end, centre, direction): the angle swept about centre
//   from start to end, positive in (0, 2 pi] when direction > 0
//   (counter-clockwise), negative in [-2 pi, 0) when direction < 0; start and
//   end on one ray give a full turn. Direction 0 gives the shorter signed
//   angle in (-pi, pi].
// - GetPtInterOfLineSection(a, b, c, d, &p): the line through a and b is
//   unbounded, the segment c-d closed (its end points count); parallel lines
//   (also collinear ones) and a == b give 0.
#pragma once

#include <cstddef>
#include <vector>

#define TVX_GEOM_API __attribute__((visibility("default")))

// Clipper's integer scale: 1e6 per millimetre (0.000001 mm).
inline constexpr double kGeomUnitsPerMm = 1e6;
// Larger coordinates are refused by the outline operations.
inline constexpr double kGeomMaxCoord = 1e6;
// Points closer than this are one point; a vertex this near the line through
// its neighbours is collinear (UniteBorder).
inline constexpr double kGeomSnapTol = 1e-6;

struct tagPoint2D {
  double x;
  double y;
};

class TVX_GEOM_API CPoint2D : public tagPoint2D {
 public:
  CPoint2D() : tagPoint2D{0.0, 0.0} {}
  CPoint2D(double px, double py) : tagPoint2D{px, py} {}
  CPoint2D(const tagPoint2D& p) : tagPoint2D(p) {}
  bool operator==(const CPoint2D& o) const { return x == o.x && y == o.y; }
};

class TVX_GEOM_API CVector2D {
 public:
  CVector2D() = default;
  CVector2D(double px, double py) : x(px), y(py) {}
  virtual ~CVector2D() = default;
  CVector2D(const CVector2D&) = default;
  CVector2D& operator=(const CVector2D&) = default;
  double x = 0.0;
  double y = 0.0;
};

struct tagVector3D {
  double x;
  double y;
  double z;
};

class TVX_GEOM_API CVector3D : public tagVector3D {
 public:
  CVector3D() : tagVector3D{0.0, 0.0, 0.0} {}
  CVector3D(double px, double py, double pz) : tagVector3D{px, py, pz} {}
  CVector3D(const tagVector3D& v) : tagVector3D(v) {}
  virtual ~CVector3D() = default;
  CVector3D(const CVector3D&) = default;
  CVector3D& operator=(const CVector3D&) = default;
  // Cross product.
  CVector3D operator*(const CVector3D& o) const;
  double GetLength() const;
};

class TVX_GEOM_API CPoint3D {
 public:
  CPoint3D() = default;
  CPoint3D(double px, double py, double pz) : x(px), y(py), z(pz) {}
  CVector3D operator-(const CPoint3D& o) const { return CVector3D(x - o.x, y - o.y, z - o.z); }
  bool operator==(const CPoint3D& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const CPoint3D& o) const { return !(*this == o); }
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Least x, least y, greatest x, greatest y.
struct tagBox2D {
  double x0;
  double y0;
  double x1;
  double y1;
};

class TVX_GEOM_API CBox2D : public tagBox2D {
 public:
  CBox2D() : tagBox2D{0.0, 0.0, 0.0, 0.0} {}
  CBox2D(double ax0, double ay0, double ax1, double ay1) : tagBox2D{ax0, ay0, ax1, ay1} {}
  CBox2D(const tagBox2D& b) : tagBox2D(b) {}
  virtual ~CBox2D() = default;
  CBox2D(const CBox2D&) = default;
  CBox2D& operator=(const CBox2D&) = default;
};

class TVX_GEOM_API CBox3D {
 public:
  CBox3D() = default;
  CBox3D(double ax0, double ay0, double az0, double ax1, double ay1, double az1)
      : x0(ax0), y0(ay0), z0(az0), x1(ax1), y1(ay1), z1(az1) {}
  virtual ~CBox3D() = default;
  CBox3D(const CBox3D&) = default;
  CBox3D& operator=(const CBox3D&) = default;
  // Union.
  CBox3D& operator+=(const CBox3D& o);
  double x0 = 0.0, y0 = 0.0, z0 = 0.0;  // minimum
  double x1 = 0.0, y1 = 0.0, z1 = 0.0;  // maximum
};

// Row-major; identity when default-constructed.
class TVX_GEOM_API CMatrix2D {
 public:
  CMatrix2D();
  virtual ~CMatrix2D() = default;
  CMatrix2D(const CMatrix2D&) = default;
  CMatrix2D& operator=(const CMatrix2D&) = default;
  double m[3][3];
};

class TVX_GEOM_API CMatrix3D {
 public:
  CMatrix3D();
  virtual ~CMatrix3D() = default;
  CMatrix3D(const CMatrix3D&) = default;
  CMatrix3D& operator=(const CMatrix3D&) = default;
  double m[4][4];
};

// Creation record of an outline vertex: the edge to the next vertex is
// straight (kind 0), a minor arc (1) or a major arc (2) of the given radius.
struct tagPolygonVertex2D {
  unsigned char kind;
  double x;
  double y;
  double radius;
  double unused[2];
  unsigned int arc_flag;
};

enum : unsigned char { VERTEX_LINE = 0, VERTEX_MINOR_ARC = 1, VERTEX_MAJOR_ARC = 2 };

// A closed outline: edge i joins vertex i to vertex (i + 1) mod count. The box
// always equals the vertices' box. Copies are deep.
class TVX_GEOM_API CPolygon2D {
 public:
  CPolygon2D() = default;
  virtual ~CPolygon2D() = default;
  CPolygon2D(const CPolygon2D&) = default;
  CPolygon2D& operator=(const CPolygon2D&) = default;

  // The outline through n points; 0 (and empty) when n < 1 or pts is null.
  int Create(const tagPoint2D* pts, int n);
  // From creation records; closed 1 joins the last record to the first
  // (0 leaves that edge straight), chords per full circle of the arcs.
  int Create(const tagPolygonVertex2D* records, int n, int closed, int chords);
  void AddLineVertex(tagPoint2D p);
  void FreeAllVertex();

  void Move(double du, double dv);
  void Rotate(tagPoint2D centre, double angle);
  int MoveTrack(double du, double dv);
  void SymmetryX(int flag);
  int IsIntersect(const CPolygon2D& other) const;
  int SubtractPolygon(const CPolygon2D& other);
  // Takes away the union of others (count outlines); 1 done (also when
  // nothing overlapped), 0 refused as SubtractPolygon. removed (may be null)
  // becomes 1 when the outline lost area; when it lost none (a speck of
  // 1e-6 mm^2 counts as none) it is left exactly as it was. SubtractPolygon
  // is this with one outline.
  int SubtractPolygons(const CPolygon2D* others, int count, int* removed = nullptr);
  void UniteBorder();
  void UniteShortBorder(double tol);

  int GetVertexCount() const { return static_cast<int>(m_pts.size()); }
  bool IsEmpty() const { return m_pts.empty(); }
  const tagPoint2D& GetVertex(int i) const { return m_pts[static_cast<size_t>(i)]; }
  const tagPoint2D* GetVertices() const { return m_pts.data(); }
  const tagBox2D& GetBox() const { return m_box; }

 private:
  void SetVertices(std::vector<tagPoint2D> pts);
  void UpdateBox();
  void StartAtLeastU();

  std::vector<tagPoint2D> m_pts;
  tagBox2D m_box{0.0, 0.0, 0.0, 0.0};
  // One simple clockwise loop on the unit grid, as the booleans return it:
  // a later subtraction may work on a stretch of it only.
  bool m_simple = false;
};

TVX_GEOM_API double _DistOf(const tagPoint2D& a, const tagPoint2D& b);
// Distance from p to the closed segment a-b.
TVX_GEOM_API double DistanceToLineSection(const tagPoint2D& p, const tagPoint2D& a, const tagPoint2D& b);
TVX_GEOM_API tagPoint2D RotatePt(const tagPoint2D& p, const tagPoint2D& centre, double angle);
// Meeting point of the perpendicular bisectors of chords a-b and c-d; 0 when
// they are parallel or a chord has no length.
TVX_GEOM_API int GetChordCommonCenter(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c,
                                      const tagPoint2D& d, tagPoint2D* centre);
TVX_GEOM_API int GetPointDirection(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c);
TVX_GEOM_API double GetArcAngle(const tagPoint2D& start, const tagPoint2D& end, const tagPoint2D& centre,
                                int direction);
TVX_GEOM_API int GetPtInterOfLineSection(const tagPoint2D& a, const tagPoint2D& b, const tagPoint2D& c,
                                         const tagPoint2D& d, tagPoint2D* p);
