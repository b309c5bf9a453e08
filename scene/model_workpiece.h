// The part being machined, kept as its axial half section: one closed
// outline in the turning plane (u = axial position, v = radius >= 0) in
// absolute coordinates, drawn by revolving it about the axis.
//
// Locking: every operation that reads or writes the section takes the
// workpiece's mutex inside and releases it before returning; no caller holds
// it across calls. std::mutex is not re-entrant, so CopyFrom(this) returns at
// once and Intersects takes the other node's outline before its own lock.
// The render thread draws a copy of the section, taken under the lock.
//
// Cut's nudges of 1e-7 mm off coincident edges are below the geometry
// library's resolution (1e-6 mm) and are not applied: the integer booleans
// treat shared edges exactly, and a nudge of one unit would leave slivers
// one unit wide along them.
//
// Queued cuts. The machine's moves queue what they cut (QueueSweep,
// QueueStamp) and the queue is taken away in one boolean later: a sweep
// that goes on straight from where the last one ended, with the same
// outline, only lengthens that one; the union of the rest goes at once.
// The section every caller sees is the one with the queue cut: whatever
// reads the section cuts the queue first (IntersectsOutline only when the
// section as it stands overlaps, as cutting more never makes an overlap),
// and whatever replaces the section drops it.
//
// Part file ("*.mod", also the workpiece record of the machine state), in
// the archive's little-endian encoding: the tag "WORKPIECE" (length byte 9),
// the node position (3 doubles), the show-section flag (u32), the revolve
// step (double), ten reserved u32 (0), the vertex count n (u32, read as
// signed) and n vertices (u, v as doubles): 90 + 16 n bytes. Reading checks
// the record whole before anything changes: a short record, a negative
// count, a count of 1 or 2 (no outline; 0 is the removed workpiece's empty
// section), a count the bytes left cannot hold, a coordinate not finite or beyond
// +-kPartFileMaxCoord mm, or a revolve step not finite or below
// kPartFileMinStep mm throws CArchiveException. Another tag reads nothing
// more and changes nothing.
#pragma once

#include <GL/glu.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "scene/model_node.h"

inline constexpr double kPartFileMaxCoord = 10000.0;
inline constexpr double kPartFileMinStep = 0.1;

class CModelWorkPiece : public CModelNode {
 public:
  // The default blank: node at (0, 0, -300), a bar of length 300, radius 68.
  CModelWorkPiece();
  ~CModelWorkPiece() override;

  void Serialize(CArchive& ar) override;
  // As Serialize; a load tells whether the tag matched (a store gives 1).
  int SerializeRecord(CArchive& ar);
  void Render() override;
  void GetOutline(CPolygon2D& out) override;
  int Intersects(CModelNode* other) override;

  // 1, or 0 with the section unchanged when the values are refused.
  int CreateBlank(double length, double boreDepth, double boreRadius, double radius);
  // Subtracts the outline (changed: it may be mirrored) from the section;
  // 1 when material was removed, 0 when they do not overlap. (dx, dz) is the
  // move that produced the outline.
  int Cut(CPolygon2D& outline, double dx, double dz);
  // Queues the area outline (as it stands at the start) sweeps while it
  // moves (du, dv) in the section's plane, as Cut would cut it after
  // MoveTrack(du, dv).
  void QueueSweep(const CPolygon2D& outline, double du, double dv);
  // Queues outline as Cut would cut it.
  void QueueStamp(const CPolygon2D& outline);
  // Cuts the queue; 1 when material was removed.
  int FlushCuts();
  // Moves the cuts-made flag into changed (sets it there when it was set
  // here) under the lock, so that whoever finds a queued cut made finds the
  // flag in one place or the other, never taken and not yet passed on; the
  // first also cuts the queue. 1 when the flag was set.
  uint32_t FlushCutsInto(std::atomic<uint32_t>& changed);
  uint32_t PassCutsMade(std::atomic<uint32_t>& changed);
  // Whether cuts wait in the queue.
  bool HasQueuedCuts();
  // 1 once a queued cut has removed material since the last call (on
  // whichever thread the queue was cut), then 0 until the next.
  uint32_t TakeCutsMade() { return m_cuts_made.exchange(0); }
  int IntersectsOutline(CPolygon2D& outline);
  // Least and greatest radius of the section over [zA, zB]; 0 when the
  // section is empty or the interval misses its axial extent.
  int GetRadiusRange(double zA, double zB, double* minRadius, double* maxRadius);
  // Empties the section.
  void Reset();
  // Section, position, revolve step and show-section flag of other.
  void CopyFrom(CModelWorkPiece* other);
  void SetShowSection(uint32_t flag) { m_show_section.store(flag, std::memory_order_relaxed); }
  uint32_t IsShowSection() const { return m_show_section.load(std::memory_order_relaxed); }
  double GetRevolveStep() const { return m_revolve_step.load(std::memory_order_relaxed); }

  // 0 only when the file cannot be opened (archive errors propagate). The
  // record goes to a temporary file beside path, which replaces the old file
  // only once it is complete and synced: a crash mid-save leaves the old one.
  int SaveToFile(const char* path);
  // 0 only when the file cannot be opened; tagMatched (may be null) tells
  // whether the file was a part file (1) or another record, which loads
  // nothing (0). Archive errors propagate with the workpiece unchanged.
  int LoadFromFile(const char* path, int* tagMatched = nullptr);


 protected:
  void UpdateBox() override;
  void DrawFrustum(double baseRadius, double topRadius, double height, int stacks);

 private:
  std::atomic<uint32_t> m_show_section{0};
  std::atomic<double> m_revolve_step{1.0};
  // Under the lock: the queue to the section, the open run first.
  int FlushLocked();
  uint32_t PassLocked(std::atomic<uint32_t>& changed);
  void CloseRunLocked();
  void DropQueueLocked();
  // A queued outline that cannot reach the section is no cut.
  void PushLocked(CPolygon2D outline);

  std::mutex m_lock;
  CPolygon2D m_section;
  // The queue: the open straight run (its outline at the start, its move,
  // whether it cuts its mirror image) and the outlines queued before it.
  bool m_run_open = false;
  CPolygon2D m_run_outline;
  double m_run_du = 0.0;
  double m_run_dv = 0.0;
  bool m_run_mirror = false;
  std::vector<CPolygon2D> m_queue;
  std::atomic<uint32_t> m_cuts_made{0};
  std::atomic<int> m_render_dirty{1};
  CPolygon2D m_render_copy;  // render thread only
  GLUquadric* m_quadric = nullptr;  // render thread only
};
