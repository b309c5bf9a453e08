// The whole simulated lathe: the slide with the turret and its tools, the
// workpiece and the chuck. ApplyMove takes every axis increment the
// controller pushes into the machine ring: it refuses a move that would
// collide or pass a reached travel limit (with a report, and the emergency
// stop for a collision) and otherwise moves the slide and cuts.
//
// It is also the machine-state file "data.bin": turret position (u32), five
// 26-byte tool records, slide X and Z (doubles), the workpiece record. A
// load reads into a fresh state and commits only a record read whole; a
// damaged one changes nothing and counts as a missing file.
//
// Threads: ApplyMove on the motion thread, drawing on the render thread,
// loading and saving on the GUI thread. The workpiece and the tools take
// their own locks; the fields read across threads are atomics.
//
// ApplyMove tests and moves at once, but queues what it cuts in the
// workpiece (see model_workpiece.h): a straight run of moves is one sweep,
// and the queue is cut when anything reads the section, when a test might
// meet the queued material, or at FlushCuts (the view once a frame). The
// part is the one cutting move by move would give; the changed flag is set
// when the queue is cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "meshkit/meshkit.h"

class CModelWorkPiece;
class CModelWorkBench;
class CModelChuck;
class CMachinePartModel;

// Where the collision and limit reports go (text, caption): the application
// sets its report window, the headless runner its recorder; without one a
// report is dropped.
using SceneReportHook = void (*)(const char* text, const char* caption);
void SetSceneReportHook(SceneReportHook hook);

// The lead word of the threading record in 0.0001 mm per revolution: an F
// value (bit 31 clear) or an I value, threads per inch times the unit
// scale, with bit 31 set. 0 for 0 and for an I value below 600.
double DecodeThreadLead(int32_t word, uint32_t unitScale);
// G34's lead change per revolution in 0.0001 mm, in the lead word's form.
double DecodeThreadIncrement(int32_t leadWord, int32_t increment, uint32_t unitScale);

class CModelMac : public CPart {
  TVX_DECLARE_SERIAL(CModelMac)

 public:
  // Slide limits the machine-state file accepts, millimetres.
  static constexpr double MAX_SLIDE_TRAVEL = 10000.0;

  CModelMac();
  ~CModelMac() override;

  // A load is the checked load of LoadFromFile and throws CArchiveException
  // with the model unchanged.
  void Serialize(CArchive& ar) override;
  int LoadFromFile(const char* path);
  // 1 when written. The state goes to a temporary file beside path that
  // replaces the old file only once complete and synced, so a crash mid-save
  // leaves the previous state.
  int SaveToFile(const char* path);

  // One machine move (mm along X and Z) of the firmware's motion kind;
  // 1 applied or null, 0 refused.
  int ApplyMove(double dx, double dz, int kind);
  // 0, or 2 when the turret, 3 when a tool overlaps the candidate's section.
  int TestToolCollision(CModelWorkPiece* candidate);
  void ReportCollision(int kind);
  // Removes the material of one applied move now; 1 when some went.
  int CutStep(CPolygon2D& cutOutline, double dx, double dz, int kind);
  // Cuts what the moves so far have queued; 1 when material was removed
  // (the changed flag is set then).
  int FlushCuts();

  // Render thread, context current, once: the bed and the headstock, then
  // the slide's and the turret's parts. Returns 1.
  int CreateParts();
  // Render thread: chips after a cut, the STL parts, then workbench,
  // workpiece and chuck.
  void Render() override;

  CModelWorkPiece* GetWorkPiece() const { return m_workpiece; }
  CModelWorkBench* GetWorkBench() const { return m_workbench; }
  CModelChuck* GetChuck() const { return m_chuck; }
  // The changed flag as of every move so far (the queue is cut first).
  uint32_t IsChanged() {
    FlushCuts();
    return m_changed.load(std::memory_order_relaxed);
  }
  void ClearChanged() { m_changed.store(0, std::memory_order_relaxed); }
  int GetLastKind() const { return m_last_kind.load(std::memory_order_relaxed); }
  CPoint2D GetLastToolVertex() const {
    return CPoint2D(m_last_u.load(std::memory_order_relaxed), m_last_v.load(std::memory_order_relaxed));
  }

 private:
  int Refuse(int report, int kind);
  // An applied threading step of the insert (at its start) at station.
  void TrackPass(const CPolygon2D& insert, double dx, double dz, bool first, uint32_t station);
  // The runs' swept areas.
  std::vector<CPolygon2D> PassBand();
  // An applied move left the insert (at its end) at station: out of the
  // path, or another station's, the pass is forgotten.
  void LeavePass(const CPolygon2D& insert, uint32_t station);
  // 1 when the whole tool (at the move's end) at station overlaps material
  // the last threading pass did not go through.
  int OverlapsBesidePass(const CPolygon2D& whole, uint32_t station);
  // CutStep's work; queued, it queues the cut and answers 0.
  int Step(CPolygon2D& cutOutline, double dx, double dz, int kind, bool queued);
  void DrawChips();
  // A pseudo-random integer in [lo, hi) from the render thread's source.
  int RandomInRange(int lo, int hi);
  void LoadChecked(CArchive& ar);
  // The turret's reference point in the turning plane: (Zoff, -Xoff).
  void TurretPoint(double* u, double* v) const;

  CModelWorkPiece* m_workpiece;
  CModelWorkBench* m_workbench;
  CModelChuck* m_chuck;
  std::atomic<uint32_t> m_changed{0};
  std::atomic<int> m_last_kind{0};
  // The report of the refusal that stopped the machine (1-6), 0 once it
  // moves again.
  std::atomic<int> m_standing_report{0};
  std::atomic<double> m_last_u{0.0};
  std::atomic<double> m_last_v{0.0};
  std::vector<CMachinePartModel*> m_parts;  // owned; render thread fills it
  std::minstd_rand m_chips_random;          // render thread only
  // Threading pass state, 0.0001 mm (motion thread only).
  int64_t m_travel = 0;
  int64_t m_pitch = 0;
  int64_t m_next_stamp = 0;

  // The insert's path in the threading pass it cut last, as straight runs:
  // where the insert stood when the run began and the run's move (u, v).
  // Its edge has taken the material along the path at some turn of the
  // thread, though the section keeps it between the stamps; so while the
  // insert stands in the path with the spindle stopped (a stop mid-pass), it
  // may go back along the pass and out of it, but not deeper. Forgotten once
  // the insert is out of the path, at the next pass, or for another station
  // (motion thread only).
  struct PassRun {
    CPolygon2D start;
    double du;
    double dv;
    CPolygon2D swept;  // the area start sweeps over the run; empty until asked
  };
  static constexpr size_t kPassRuns = 64;  // the latest runs of a long pass
  std::vector<PassRun> m_pass;
  uint32_t m_pass_station = 0;
};
