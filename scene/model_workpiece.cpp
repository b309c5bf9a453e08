/*
 * Cuts tool outlines out of a half section and draws what is left as a solid of revolution. Moves
 * arrive through QueueSweep and QueueStamp, which merge or collect them; FlushLocked later
 * subtracts the whole queue from m_section and raises the cuts-made and redraw flags. Methods that
 * read the section flush first, while those that replace it drop the queue. The helpers ending in
 * Locked expect the caller to hold m_lock, which they never take themselves. Render copies the
 * section when the redraw flag is up and then works on that copy without the lock.
 */
#include "scene/model_workpiece.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/runtime/fs.h"
#include "platform/hostfile/host_file.h"
#include "scene/gl_draw.h"

namespace {

constexpr char kTag[] = "WORKPIECE";
// Leaves out the terminating zero of kTag, as the record does.
constexpr size_t kTagLength = 9;
constexpr int kReservedWords = 10;
constexpr int kSlices = 60;
constexpr unsigned kPartFilePermissions = 0644;

bool CoordOk(double c) { return std::isfinite(c) && std::fabs(c) <= kPartFileMaxCoord; }

// Outlines queued beyond this are cut at once.
constexpr size_t kMaxQueued = 32;
// A sweep goes on from where the run stands when its outline lies within
// this of the run's, vertex by vertex (mm).
constexpr double kRunTolerance = 1e-9;

// Cut's rule: an outline mostly beyond the axis cuts its mirror image.
bool MirrorOf(double v0, double v1) { return v0 < 0.0 && -v0 > v1; }

// A move in whole units of the geometry (1e-6 mm).
__int128 Units(double mm) { return static_cast<__int128>(std::llround(mm * 1e6)); }

[[noreturn]] void Damaged() { throw CArchiveException(CArchiveException::badIndex); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CModelWorkPiece::CModelWorkPiece() {
  // Must come before CreateBlank, which starts the bar at the node's z: the section then runs from
  // u = -300 to 0.
  SetPosition(CPoint3D(0.0, 0.0, -300.0));
  m_visible = 1;
  m_box_dirty = 1;  // the box follows the section, which other threads change
  CreateBlank(300.0, 0.0, 0.0, 68.0);
}

CModelWorkPiece::~CModelWorkPiece() {
  if (m_quadric != nullptr) gluDeleteQuadric(m_quadric);
}

int CModelWorkPiece::CreateBlank(double length, double boreDepth, double boreRadius, double radius) {
  for (double v : {length, boreDepth, boreRadius, radius})
    if (!std::isfinite(v)) return 0;
  // Written as a negated comparison for the length; a bore as deep as the bar is allowed, one as
  // wide as the bar is not, since no wall would be left.
  if (!(length > 0.0) || length < boreDepth || boreRadius < 0.0 || radius <= boreRadius) return 0;
  const double z0 = GetPosition().z;
  const double z1 = z0 + length;
  std::vector<tagPoint2D> pts;
  // Three shapes: solid when the bore is too small to matter, a tube when it goes right through,
  // otherwise a blind bore open at the z1 end. With z0 = -300, length 100 and bore depth 40, z1 is
  // -200 and the bore's floor lies at -240.
  if (boreDepth < 1e-6 || boreRadius < 1e-6)
    pts = {{z0, radius}, {z1, radius}, {z1, 0.0}, {z0, 0.0}};
  else if (boreDepth == length)
    pts = {{z0, radius}, {z1, radius}, {z1, boreRadius}, {z0, boreRadius}};
  else
    pts = {{z0, radius}, {z1, radius}, {z1, boreRadius}, {z1 - boreDepth, boreRadius}, {z1 - boreDepth, 0.0}, {z0, 0.0}};
  CPolygon2D blank;
  if (!blank.Create(pts.data(), static_cast<int>(pts.size()))) return 0;
  std::lock_guard<std::mutex> guard(m_lock);
  // Waiting cuts were meant for the old section and must not reach the new blank. A refused blank
  // has returned by now, with section and queue untouched.
  DropQueueLocked();
  m_section = std::move(blank);
  m_render_dirty.store(1);
  return 1;
}

int CModelWorkPiece::Cut(CPolygon2D& outline, double dx, double dz) {
  const tagBox2D box = outline.GetBox();
  // An outline from v = -30 to 10 reaches further below the axis (30 > 10) and is mirrored to -10
  // to 30, onto the side where the section lies.
  if (MirrorOf(box.y0, box.y1)) outline.SymmetryX(1);
  (void)dx;
  (void)dz;  // the nudges are below the geometry's resolution (header)
  std::lock_guard<std::mutex> guard(m_lock);
  // Earlier queued cuts go first, so the result tells of this outline alone; what they removed is
  // noted in m_cuts_made instead.
  FlushLocked();
  int removed = 0;
  if (!m_section.SubtractPolygons(&outline, 1, &removed) || removed == 0) return 0;
  m_section.UniteBorder();
  m_render_dirty.store(1);
  return 1;
}

void CModelWorkPiece::PushLocked(CPolygon2D outline) {
  const tagBox2D a = outline.GetBox();
  const tagBox2D b = m_section.GetBox();
  // Boxes that only touch share no area: an outline starting at v = 68 on a bar of radius 68 is
  // dropped. The section may still have cuts waiting, but these only shrink it, so an outline that
  // misses now misses later too.
  if (outline.IsEmpty() || m_section.IsEmpty() || !(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)) return;
  m_queue.push_back(std::move(outline));
}

void CModelWorkPiece::CloseRunLocked() {
  if (!m_run_open) return;
  m_run_open = false;
  CPolygon2D swept = m_run_outline;
  swept.MoveTrack(m_run_du, m_run_dv);
  // The run is kept unmirrored so that QueueSweep can compare it with the next outline as it
  // arrives; the mirroring therefore comes last, on the swept copy.
  if (m_run_mirror) swept.SymmetryX(1);
  PushLocked(std::move(swept));
}

void CModelWorkPiece::DropQueueLocked() {
  m_run_open = false;
  m_queue.clear();
}

int CModelWorkPiece::FlushLocked() {
  CloseRunLocked();
  if (m_queue.empty()) return 0;
  int removed = 0;
  m_section.SubtractPolygons(m_queue.data(), static_cast<int>(m_queue.size()), &removed);
  // Emptied whether or not anything was removed, so no outline is subtracted twice.
  m_queue.clear();
  if (removed == 0) return 0;
  m_section.UniteBorder();
  m_render_dirty.store(1);
  m_cuts_made.store(1);
  return 1;
}

int CModelWorkPiece::FlushCuts() {
  std::lock_guard<std::mutex> guard(m_lock);
  return FlushLocked();
}

uint32_t CModelWorkPiece::FlushCutsInto(std::atomic<uint32_t>& changed) {
  std::lock_guard<std::mutex> guard(m_lock);
  FlushLocked();
  // The result also covers queued cuts that a reader such as GetOutline flushed earlier, not only
  // those made just now.
  return PassLocked(changed);
}

uint32_t CModelWorkPiece::PassCutsMade(std::atomic<uint32_t>& changed) {
  std::lock_guard<std::mutex> guard(m_lock);
  return PassLocked(changed);
}

uint32_t CModelWorkPiece::PassLocked(std::atomic<uint32_t>& changed) {
  const uint32_t made = m_cuts_made.exchange(0);
  // Or-ed in, so passing 0 never clears a flag the receiver has not yet taken.
  changed.fetch_or(made);
  return made;
}

bool CModelWorkPiece::HasQueuedCuts() {
  std::lock_guard<std::mutex> guard(m_lock);
  // An open run counts even though PushLocked may still discard it when it is closed.
  return m_run_open || !m_queue.empty();
}

void CModelWorkPiece::QueueSweep(const CPolygon2D& outline, double du, double dv) {
  if (outline.IsEmpty()) return;
  const tagBox2D box = outline.GetBox();
  // Judged on the whole sweep, not the start: v from -5 to 20 moved by dv = -30 covers -35 to 20,
  // and 35 > 20 makes it a mirrored cut.
  const bool mirror = MirrorOf(std::min(box.y0, box.y0 + dv), std::max(box.y1, box.y1 + dv));
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_run_open && m_run_mirror == mirror && m_run_outline.GetVertexCount() == outline.GetVertexCount()) {
    // Straight on, the same way, from where the run stands?
    const __int128 a = Units(m_run_du), b = Units(m_run_dv), c = Units(du), d = Units(dv);
    // A zero cross product means parallel, a positive dot product the same way; integers make the
    // test exact. A run of (3000, 1000) units followed by (6000, 2000) gives 6000000 on both sides
    // and a dot product of 20000000, so it goes on. A zero move has dot product 0 and never
    // extends a run.
    bool on = a * d == b * c && a * c + b * d > 0;
    for (int i = 0; on && i < outline.GetVertexCount(); ++i) {
      const tagPoint2D& p = m_run_outline.GetVertex(i);
      const tagPoint2D& q = outline.GetVertex(i);
      // m_run_outline stays at the start of the run, so its total move is added to find where it
      // stands now.
      on = std::fabs(p.x + m_run_du - q.x) <= kRunTolerance && std::fabs(p.y + m_run_dv - q.y) <= kRunTolerance;
    }
    if (on) {
      m_run_du += du;
      m_run_dv += dv;
      return;
    }
  }
  CloseRunLocked();
  // Checked after the run is closed, since closing may add the outline that fills the queue.
  if (m_queue.size() >= kMaxQueued) FlushLocked();
  m_run_open = true;
  m_run_outline = outline;
  m_run_du = du;
  m_run_dv = dv;
  m_run_mirror = mirror;
}

void CModelWorkPiece::QueueStamp(const CPolygon2D& outline) {
  // Mirroring works on this copy, so the caller's outline stays as it was, unlike in Cut.
  CPolygon2D stamp = outline;
  const tagBox2D box = stamp.GetBox();
  if (MirrorOf(box.y0, box.y1)) stamp.SymmetryX(1);
  std::lock_guard<std::mutex> guard(m_lock);
  CloseRunLocked();
  if (m_queue.size() >= kMaxQueued) FlushLocked();
  PushLocked(std::move(stamp));
}

int CModelWorkPiece::IntersectsOutline(CPolygon2D& outline) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The section only loses material to the queue: no overlap now, none
  // after it.
  if (m_section.IsIntersect(outline) == 0) return 0;
  if (!m_run_open && m_queue.empty()) return 1;
  // The overlap may lie in material that a queued cut takes away, so the queue is cut and the test
  // repeated.
  FlushLocked();
  return m_section.IsIntersect(outline);
}

void CModelWorkPiece::GetOutline(CPolygon2D& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  FlushLocked();
  out = m_section;
}

int CModelWorkPiece::Intersects(CModelNode* other) {
  if (other == nullptr) return 0;
  CPolygon2D theirs;
  other->GetOutline(theirs);  // before our lock: other may be this node
  std::lock_guard<std::mutex> guard(m_lock);
  FlushLocked();
  return m_section.IsIntersect(theirs);
}

int CModelWorkPiece::GetRadiusRange(double zA, double zB, double* minRadius, double* maxRadius) {
  if (zA > zB) std::swap(zA, zB);
  std::lock_guard<std::mutex> guard(m_lock);
  FlushLocked();
  const int n = m_section.GetVertexCount();
  if (n == 0) return 0;
  const tagBox2D box = m_section.GetBox();
  if (zB < box.x0 || zA > box.x1) return 0;
  // Starts inside out, so the first value taken replaces both.
  double lo = box.y1, hi = box.y0;
  auto take = [&](double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  // Upright lines at both ends of the interval, reaching 1 mm past the box so that they cross the
  // section's full height.
  const tagPoint2D a0{zA, box.y0 - 1.0}, a1{zA, box.y1 + 1.0};
  const tagPoint2D b0{zB, box.y0 - 1.0}, b1{zB, box.y1 + 1.0};
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& p = m_section.GetVertex(i);
    const tagPoint2D& q = m_section.GetVertex((i + 1) % n);
    // Edges are straight, so the extremes lie at vertices inside the interval or where its ends
    // cross an edge. For the default blank over -200 to -100 no vertex lies inside; the crossings
    // give 68 and, from the edge on the axis, 0.
    if (zA <= p.x && p.x <= zB) take(p.y);
    tagPoint2D hit;
    if (GetPtInterOfLineSection(a0, a1, p, q, &hit)) take(hit.y);
    if (GetPtInterOfLineSection(b0, b1, p, q, &hit)) take(hit.y);
  }
  if (minRadius != nullptr) *minRadius = lo;
  if (maxRadius != nullptr) *maxRadius = hi;
  return 1;
}

void CModelWorkPiece::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  DropQueueLocked();
  // Zero vertices stand for a removed workpiece: Render then draws nothing and a save writes a
  // count of 0.
  m_section.FreeAllVertex();
  m_render_dirty.store(1);
}

void CModelWorkPiece::CopyFrom(CModelWorkPiece* other) {
  if (other == nullptr || other == this) return;
  std::lock_guard<std::mutex> guard(m_lock);
  DropQueueLocked();
  // Cuts the other's queue first, so cuts still waiting there are part of the copy.
  other->GetOutline(m_section);  // the other's lock inside
  SetPosition(other->GetPosition());
  m_revolve_step.store(other->GetRevolveStep(), std::memory_order_relaxed);
  m_show_section.store(other->IsShowSection(), std::memory_order_relaxed);
  m_render_dirty.store(1);
}

void CModelWorkPiece::UpdateBox() {
  tagBox2D b;
  bool empty;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    FlushLocked();
    b = m_section.GetBox();
    empty = m_section.IsEmpty();
  }
  delete m_box;
  m_box = nullptr;
  // The greatest radius bounds the revolved part in x and y alike: the default blank gives -68 to
  // 68 in both and -300 to 0 in z. An empty section leaves the box null.
  if (!empty) m_box = new CBox3D(-b.y1, -b.y1, b.x0, b.y1, b.y1, b.x1);
  // m_box_dirty stays set: the section changes on other threads.
}

void CModelWorkPiece::Serialize(CArchive& ar) { SerializeRecord(ar); }

int CModelWorkPiece::SerializeRecord(CArchive& ar) {
  if (ar.IsStoring()) {
    const CPoint3D pos = GetPosition();
    ar << std::string(kTag);
    ar << pos.x << pos.y << pos.z;
    ar << IsShowSection();
    ar << GetRevolveStep();
    for (int i = 0; i < kReservedWords; ++i) ar << uint32_t{0};
    std::lock_guard<std::mutex> guard(m_lock);
    // Without this the file would lack cuts that are queued but not yet made.
    FlushLocked();
    const int n = m_section.GetVertexCount();
    ar << static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) ar << m_section.GetVertex(i).x << m_section.GetVertex(i).y;
    return 1;
  }
  // The tag's length byte first: anything but 9 is another record, never
  // read as a long string.
  uint8_t length = 0;
  ar >> length;
  if (length != kTagLength) return 0;
  char tag[kTagLength];
  ar.Read(tag, kTagLength);
  if (std::memcmp(tag, kTag, kTagLength) != 0) return 0;

  double x, y, z, step;
  uint32_t flag, reserved;
  int32_t n;
  ar >> x >> y >> z >> flag >> step;
  for (int i = 0; i < kReservedWords; ++i) ar >> reserved;
  ar >> n;
  if (!CoordOk(x) || !CoordOk(y) || !CoordOk(z)) Damaged();
  // Render divides edge lengths by the step, so its lower bound also limits the stacks drawn: at
  // 0.1 a 300 mm edge already takes about 3000.
  if (!std::isfinite(step) || step < kPartFileMinStep) Damaged();
  // Fewer than three vertices outline nothing; no save of ours writes them.
  if (n < 0 || n == 1 || n == 2) Damaged();
  std::vector<tagPoint2D> pts;
  if (n > 0) {
    // A vertex is two doubles, 16 bytes, so 4 vertices need 64. Testing before the resize keeps a
    // wrong count from allocating memory for data that is not there.
    if (static_cast<uint64_t>(n) * 16 > ar.BytesLeft()) throw CArchiveException(CArchiveException::endOfFile);
    pts.resize(static_cast<size_t>(n));
    for (tagPoint2D& p : pts) {
      ar >> p.x >> p.y;
      if (!CoordOk(p.x) || !CoordOk(p.y)) Damaged();
    }
  }
  CPolygon2D section;
  if (!pts.empty()) section.Create(pts.data(), static_cast<int>(pts.size()));

  // The archive has been read and checked in full by here, so a damaged record throws before any
  // member changes.
  SetPosition(CPoint3D(x, y, z));
  m_show_section.store(flag, std::memory_order_relaxed);
  m_revolve_step.store(step, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(m_lock);
  DropQueueLocked();
  m_section = std::move(section);
  m_render_dirty.store(1);
  return 1;
}

int CModelWorkPiece::SaveToFile(const char* path) {
  if (path == nullptr) return 0;
  FsReplace out;
  if (!fs_replace_open_path(&out, path, kPartFilePermissions)) return 0;
  try {
    CArchive ar(out.file, CArchive::store);
    SerializeRecord(ar);
    // Closed inside the try, so an error while finishing the archive also aborts the replacement
    // and never reaches the commit.
    ar.Close();
  } catch (...) {
    fs_replace_abort(&out);
    throw;
  }
  if (!fs_replace_commit(&out)) throw CArchiveException(CArchiveException::genericException);
  return 1;
}

int CModelWorkPiece::LoadFromFile(const char* path, int* tagMatched) {
  if (path == nullptr) return 0;
  // Declared before the archive, so the file closes after the archive is gone, on an exception
  // too.
  std::unique_ptr<std::FILE, FileCloser> file(host_open_read(path));
  if (file == nullptr) return 0;
  CArchive ar(file.get(), CArchive::load);
  const int matched = SerializeRecord(ar);
  if (tagMatched != nullptr) *tagMatched = matched;
  ar.Close();
  return 1;
}

void CModelWorkPiece::DrawFrustum(double baseRadius, double topRadius, double height, int stacks) {
  // Draws from the current origin towards +z, so the caller must translate to the lower end first
  // and m_quadric must exist.
  gluCylinder(m_quadric, baseRadius, topRadius, height, kSlices, stacks);
}

void CModelWorkPiece::Render() {
  if (!m_visible) return;
  // The flag is taken before the copy: a change that comes in afterwards raises it again and is
  // picked up by the next frame.
  if (m_render_dirty.exchange(0) != 0) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      FlushLocked();
      m_render_copy = m_section;
    }
    const CPoint3D pos = GetPosition();
    // The section is absolute while PushTransform places the node, so the position is taken out
    // here. With v = minus x, removing x means adding it: at the default position u from -300 to 0
    // becomes 0 to 300.
    m_render_copy.Move(-pos.z, pos.x);
  }
  const int n = m_render_copy.GetVertexCount();
  if (n == 0) return;

  PushTransform();
  static const GLfloat ambient[] = {0.30125f, 0.30125f, 0.30125f, 1.0f};
  static const GLfloat diffuse[] = {0.4275f, 0.4275f, 0.4275f, 1.0f};
  static const GLfloat specular[] = {0.873911f, 0.873911f, 0.873911f, 1.0f};
  glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 48.2f);

  // Read once, so the clip plane is disabled exactly when it was enabled, even if the flag changes
  // during the frame.
  const bool section = IsShowSection() != 0;
  if (section) {
    glFrontFace(GL_CCW);
    glNormal3d(0.0, 1.0, 0.0);
    DrawTessellatedPolygon(m_render_copy.GetVertices(), n, DefaultSectionVertex);
    // The mirrored half runs round the other way, so the front face is reversed for it.
    glFrontFace(GL_CW);
    DrawTessellatedPolygon(m_render_copy.GetVertices(), n, MirrorSectionVertex);
    static const GLdouble plane[] = {0.0, -1.0, 0.0, 0.0};
    // Keeps the points with y <= 0, which opens the upper half. It is set after the cut faces are
    // drawn and so clips only the revolved surface.
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
  }

  if (m_quadric == nullptr) m_quadric = gluNewQuadric();
  if (m_quadric != nullptr) {
    const double step = GetRevolveStep();
    // The walk's translations add up to the first vertex's u; our own matrix
    // keeps them off the caller's frame whether or not the node pushed one.
    glPushMatrix();
    glTranslated(0.0, 0.0, m_render_copy.GetVertex(0).x);
    for (int i = 0; i < n; ++i) {
      const tagPoint2D& p = m_render_copy.GetVertex(i);
      const tagPoint2D& q = m_render_copy.GetVertex((i + 1) % n);
      const double du = q.x - p.x;
      // One stack per step of length, at least one: with step 1, a 25 mm edge gets 25 stacks and a
      // 0.4 mm edge gets 1.
      const int stacks = static_cast<int>(std::max(1.0, std::fabs(du) / step));
      glFrontFace(GL_CCW);
      if (du > 0.0) {
        DrawFrustum(p.y, q.y, du, stacks);
        glTranslated(0.0, 0.0, du);
      } else if (du < 0.0) {
        glFrontFace(GL_CW);
        // The edge runs back, but a cylinder only grows towards +z. From u = 100 to 60 the origin
        // first moves by -40, then a height of 40 is drawn with the two radii swapped.
        glTranslated(0.0, 0.0, du);
        DrawFrustum(q.y, p.y, -du, stacks);
      } else if (q.y > p.y) {
        // A rising radius is an end facing -z, as at the blank's left end, while a disk faces +z
        // by default; hence the reversed front face. The falling case below needs no change.
        glFrontFace(GL_CW);
        gluDisk(m_quadric, p.y, q.y, kSlices, stacks);
      } else {
        gluDisk(m_quadric, q.y, p.y, kSlices, stacks);
      }
      // Long outlines: let other threads have the processor now and then.
      if (i % 100 == 0 && i != n - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    glPopMatrix();
  }

  if (section) glDisable(GL_CLIP_PLANE0);
  // The walk may end with the clockwise setting, which would turn the faces of whatever is drawn
  // next.
  glFrontFace(GL_CCW);
  PopTransform();
}
