/*
 * Takes each axis increment through a fixed chain: travel limit, then the outlines of turret, tool
 * and chuck placed in the turning plane, then the slide's move, then the cut. A failed test ends
 * the chain in Refuse before the slide moves; a passed one leads to Step, which queues a sweep or
 * a thread stamp that FlushCuts turns into removed material. The last motion kind links one call
 * to the next, because a change of kind marks the start of a threading pass, so ApplyMove stores
 * it on each way out. Loading reads into temporaries and touches the model only after the last
 * read.
 */
#include "scene/model_mac.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "controller/firmware/fw.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/fs.h"
#include "platform/hostfile/host_file.h"
#include "machine/machine_io.h"
#include "scene/model_chuck.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"

TVX_IMPLEMENT_SERIAL(CModelMac, CObject, 0)

namespace {

constexpr unsigned kStateFilePermissions = 0644;

// Atomic because the hook may be set on one thread while ApplyMove reports on another.
std::atomic<SceneReportHook> s_report_hook{nullptr};

struct Report {
  const char* text;
  const char* caption;
};

// Indexed by report number minus one, so the order must match the numbers given to Refuse: 1
// turret on chuck, 2 turret on workpiece, 3 tool on workpiece, 4 tool on chuck, 5 holder on
// workpiece, 6 travel limit.
const Report kReports[6] = {
    {"刀架撞击卡盘!\n安全考虑,急停按钮已经自动按下!", "发生碰撞"},
    {"刀架撞击工件!\n安全考虑,急停按钮已经自动按下!", "发生碰撞"},
    {"刀撞击工件!\n安全考虑,急停按钮已经自动按下!", "发生碰撞"},
    {"刀撞击卡盘!\n安全考虑,急停按钮已经自动按下!", "发生碰撞"},
    {"刀柄撞击工件!\n安全考虑,急停按钮已经自动按下!", "发生碰撞"},
    {"到达极限位置!\n请按下[取消限位]按钮来解除当前状态!", "到达极限"},
};

constexpr u32 kInchScale = 100000;

// The outline overlaps the section, or its mirror beyond the axis does.
int OverlapsEitherSide(CModelWorkPiece* workpiece, const CPolygon2D& outline) {
  const tagBox2D box = outline.GetBox();
  CPolygon2D test = outline;
  // An outline from v = -3 to 5 straddles the axis and is tested twice, as it stands and mirrored
  // to -5 to 3; one from 2 to 5 is tested only as it stands.
  if (box.y1 > 0 && workpiece->IntersectsOutline(test) != 0) return 1;
  if (box.y0 < 0) {
    CPolygon2D mirrored = outline;
    mirrored.SymmetryX(1);
    if (workpiece->IntersectsOutline(mirrored) != 0) return 1;
  }
  return 0;
}

// The outline overlaps the section, or its mirror beyond the axis does.
int OverlapsSectionEitherSide(const CPolygon2D& section, const CPolygon2D& outline) {
  const tagBox2D box = outline.GetBox();
  if (box.y1 > 0 && section.IsIntersect(outline) != 0) return 1;
  if (box.y0 < 0) {
    CPolygon2D mirrored = outline;
    mirrored.SymmetryX(1);
    if (section.IsIntersect(mirrored) != 0) return 1;
  }
  return 0;
}

// Step spells out the same three kinds itself, so the two lists have to change together.
bool IsThreading(int kind) { return kind == 5 || kind == 6 || kind == 7; }

// A threading step's end lies on the run's line (0.001 mm) and goes on the
// same way.
bool GoesOnStraight(double ru, double rv, double du, double dv) {
  constexpr double kTolerance = 0.001;
  const double length = std::hypot(ru, rv);
  // The dot product demands the same sense, and the cross product over the length is the distance
  // off the line. For a run of (100, 0), a step of (1, 0.0005) gives 0.05 against a limit of 0.1
  // and goes on; (-1, 0) fails the first test, and so does any step after a run of zero length.
  return ru * du + rv * dv > 0 && std::fabs(ru * dv - rv * du) <= kTolerance * length;
}

// Millimetres to whole 0.0001 mm, cut toward zero and without sign: -0.01257 gives 125.
int64_t StepUnits(double d) { return std::llabs(static_cast<int64_t>(std::trunc(d * 10000.0))); }

// Widened before the sign is dropped, since the lowest int32_t has no positive counterpart in 32
// bits.
int64_t Magnitude(int32_t v) { return std::llabs(static_cast<int64_t>(v)); }

}  // namespace

void SetSceneReportHook(SceneReportHook hook) { s_report_hook.store(hook); }

double DecodeThreadLead(int32_t word, uint32_t unitScale) {
  const double toMetric = unitScale == kInchScale ? 2.54 : 1.0;
  return fw_thread_lead_per_rev(static_cast<uint32_t>(word), unitScale) * toMetric;
}

double DecodeThreadIncrement(int32_t leadWord, int32_t increment, uint32_t unitScale) {
  const double toMetric = unitScale == kInchScale ? 2.54 : 1.0;
  return fw_thread_increment_per_rev(static_cast<uint32_t>(leadWord), increment, unitScale) * toMetric;
}

CModelMac::CModelMac() {
  m_workbench = new CModelWorkBench;
  m_workpiece = new CModelWorkPiece;
  m_chuck = new CModelChuck;
  AddEntity(m_workbench);
  AddEntity(m_workpiece);
  AddEntity(m_chuck);
  m_chuck->SetWorkpiece(m_workpiece);
}

// Adds up the offsets of slide, bench and turret. Since v runs against X, a move of (dx, dz) is
// (dz, -dx) in this plane, the form used wherever an outline is moved or swept.
void CModelMac::TurretPoint(double* u, double* v) const {
  const CPoint3D bench = m_workbench->GetPosition();
  const CPoint3D turret = m_workbench->GetTurret().GetPosition();
  *u = m_workbench->GetSlideZ() + bench.z + turret.z;
  *v = -(m_workbench->GetSlideX() + bench.x + turret.x);
}

int CModelMac::Refuse(int report, int kind) {
  // One stop, one report: the same refusal again before anything moved is
  // the same stop.
  if (m_standing_report.exchange(report, std::memory_order_relaxed) != report) ReportCollision(report);
  m_last_kind.store(kind, std::memory_order_relaxed);
  return 0;
}

int CModelMac::ApplyMove(double dx, double dz, int kind) {
  // A null move still records its kind, so one of another kind between two threading passes makes
  // the next threading step count as a first one.
  if (dx == 0 && dz == 0) {
    m_last_kind.store(kind, std::memory_order_relaxed);
    return 1;
  }
  // The drives are off while the emergency stop is pressed: what still
  // arrives is the firmware braking, which the slide does not make (and so
  // cannot collide).
  if (GetEStopState() != 0) {
    m_last_kind.store(kind, std::memory_order_relaxed);
    return 0;
  }
  // A collision pressed the emergency stop; once it is released, the next
  // collision is a new stop.
  const int standing = m_standing_report.load(std::memory_order_relaxed);
  // Report 6 stays standing, because a limit does not press the emergency stop and pushing on
  // against it would otherwise report at each increment.
  if (standing >= 1 && standing <= 5) m_standing_report.store(0, std::memory_order_relaxed);
  // A slide on a travel limit does not move further into it, so nothing on
  // the way there can collide.
  if (CModelWorkBench::LimitRefuses(dx, dz) != 0) return Refuse(6, kind);
  const i32 speed = m_chuck->GetSpeed();
  double su = 0;
  double sv = 0;
  TurretPoint(&su, &sv);
  const double eu = su + dz;
  const double ev = sv - dx;
  CModelToolStage& turret = m_workbench->GetTurret();

  CPolygon2D chuck;
  m_chuck->GetOutline(chuck);
  CPolygon2D square;
  turret.GetOutline(square);
  square.Move(eu, ev);
  if (chuck.IsIntersect(square) != 0) return Refuse(1, kind);
  if (m_workpiece->IntersectsOutline(square) != 0) return Refuse(2, kind);

  CPolygon2D whole;
  const int hasTool = turret.GetToolOutline(whole);
  if (hasTool != 0) {
    whole.Move(eu, ev);
    if (whole.IsIntersect(chuck) != 0) return Refuse(4, kind);
  }

  int cut = 0;
  CPolygon2D cutting;
  if (turret.GetCutOutline(cutting) != 0) {
    cutting.Move(su, sv);
    const tagBox2D box = cutting.GetBox();
    // The insert cuts only when the spindle turns the right way for its side of the axis: forward
    // needs it to reach v >= 0, reverse v <= 0. An insert from v = -5 to -2 under forward rotation
    // does not cut, so touching the workpiece there is tested as a collision. A stopped spindle
    // never cuts.
    if (speed > 0) {
      cut = box.y1 >= 0 ? 1 : 0;
    } else if (speed < 0) {
      cut = box.y0 <= 0 ? 1 : 0;
    }
  }
  const u32 p = turret.GetUnit() != nullptr ? turret.GetUnit()->GetPosition() : 0;
  // While cutting, the insert is meant to enter the material, so only the holder is tested against
  // the workpiece. Otherwise the whole tool is, except where the last threading pass has already
  // been.
  if (cut != 0) {
    CPolygon2D holder;
    if (turret.GetHolderOutline(holder) != 0) {
      holder.Move(eu, ev);
      if (OverlapsEitherSide(m_workpiece, holder) != 0) return Refuse(5, kind);
    }
  } else if (hasTool != 0) {
    if (OverlapsEitherSide(m_workpiece, whole) != 0 && OverlapsBesidePass(whole, p) != 0) return Refuse(3, kind);
  }

  if (p >= 1 && p <= 4) {
    // The station before the active one, wrapping round: 1 gives 4, 2 gives 1, 4 gives 3. Stations
    // count from 1 and tools from 0, hence s - 1.
    const int s = static_cast<int>((p + 2) % 4) + 1;
    const u8 holderKind = turret.GetTool(s - 1).GetHolderKind();
    if (holderKind == 5 || holderKind == 6 || holderKind == 8) {
      CPolygon2D neighbour;
      if (turret.GetStationOutline(s, neighbour) != 0) {
        neighbour.Move(eu, ev);
        if (m_workpiece->IntersectsOutline(neighbour) != 0) return Refuse(3, kind);
      }
    }
  }

  // Nothing has been queued yet, so a refusal here leaves no cut behind for a move that did not
  // happen.
  if (m_workbench->Move(dx, dz) == 0) return Refuse(6, kind);
  m_standing_report.store(0, std::memory_order_relaxed);
  if (cut != 0 && IsThreading(kind)) {
    // Has to run before Step, which may shift the cutting outline to the end of the move; the run
    // must record where the insert started.
    TrackPass(cutting, dx, dz, kind != m_last_kind.load(std::memory_order_relaxed), p);
  } else if (!m_pass.empty()) {
    CPolygon2D insert;
    if (turret.GetCutOutline(insert) != 0) insert.Move(eu, ev);
    LeavePass(insert, p);
  }
  if (cut != 0) Step(cutting, dx, dz, kind, true);
  // Cuts of the queue made by the tests above or by the queue's bound.
  m_workpiece->PassCutsMade(m_changed);
  // Stored last, because TrackPass's first flag and Step both compare the previous kind with this
  // one to recognise the first step of a pass.
  m_last_kind.store(kind, std::memory_order_relaxed);
  return 1;
}

void CModelMac::TrackPass(const CPolygon2D& insert, double dx, double dz, bool first, u32 station) {
  if (first) {
    m_pass.clear();
    m_pass_station = station;
  }
  const double du = dz;
  const double dv = -dx;
  if (!m_pass.empty()) {
    PassRun& run = m_pass.back();
    if (GoesOnStraight(run.du, run.dv, du, dv)) {
      run.du += du;
      run.dv += dv;
      // The run has grown, so its cached swept area no longer fits; emptying it makes PassBand
      // compute it afresh.
      run.swept.FreeAllVertex();
      return;
    }
  }
  // At the bound the oldest run is dropped, so a very long pass remembers only its latest stretch.
  if (m_pass.size() >= kPassRuns) m_pass.erase(m_pass.begin());
  m_pass.push_back(PassRun{insert, du, dv, CPolygon2D()});
}

std::vector<CPolygon2D> CModelMac::PassBand() {
  std::vector<CPolygon2D> band;
  for (PassRun& run : m_pass) {
    // The sweep is worked out only when asked for and kept with the run, so repeated tests of an
    // unchanged pass do not sweep it again.
    if (run.swept.IsEmpty()) {
      run.swept = run.start;
      run.swept.MoveTrack(run.du, run.dv);
    }
    band.push_back(run.swept);
  }
  return band;
}

void CModelMac::LeavePass(const CPolygon2D& insert, u32 station) {
  // An empty insert, as when the station has no cutting outline, forgets the pass just as a change
  // of station does.
  if (station == m_pass_station && !insert.IsEmpty()) {
    for (const CPolygon2D& run : PassBand())
      if (run.IsIntersect(insert) != 0) return;
  }
  m_pass.clear();
}

int CModelMac::OverlapsBesidePass(const CPolygon2D& whole, u32 station) {
  if (m_pass.empty() || station != m_pass_station) return 1;
  // The section as the workpiece keeps it (v >= 0): a band beyond the axis
  // is taken mirrored, as its cut was.
  std::vector<CPolygon2D> band = PassBand();
  for (CPolygon2D& run : band) {
    const tagBox2D box = run.GetBox();
    // Mirrored when the greater part lies beyond the axis: a band from -30 to -20 becomes 20 to
    // 30, while one from -1 to 5 stays.
    if (box.y0 < 0.0 && -box.y0 > box.y1) run.SymmetryX(1);
  }
  CPolygon2D section;
  m_workpiece->GetOutline(section);
  // Works on a copy of the section, so the workpiece keeps its material. The caller has already
  // found an overlap, so a result of 0 leaves that overlap standing as a collision.
  if (section.SubtractPolygons(band.data(), static_cast<int>(band.size())) == 0) return 1;
  return OverlapsSectionEitherSide(section, whole);
}

int CModelMac::FlushCuts() { return static_cast<int>(m_workpiece->FlushCutsInto(m_changed)); }

int CModelMac::TestToolCollision(CModelWorkPiece* candidate) {
  if (candidate == nullptr) return 0;
  double u = 0;
  double v = 0;
  TurretPoint(&u, &v);
  CModelToolStage& turret = m_workbench->GetTurret();
  CPolygon2D square;
  turret.GetOutline(square);
  square.Move(u, v);
  // The turret goes first, so 2 wins when both it and a tool overlap. All four stations are tested
  // where they stand now, not just the active one.
  if (candidate->IntersectsOutline(square) != 0) return 2;
  for (int n = 1; n <= 4; ++n) {
    CPolygon2D station;
    if (turret.GetStationOutline(n, station) == 0) continue;
    station.Move(u, v);
    if (candidate->IntersectsOutline(station) != 0) return 3;
  }
  return 0;
}

void CModelMac::ReportCollision(int kind) {
  if (kind < 1 || kind > 6) return;
  // The stop is pressed before the hook is called, so it holds even when no hook is set. A travel
  // limit only reports.
  if (kind <= 5) SetEStopState(1);
  SceneReportHook hook = s_report_hook.load();
  if (hook != nullptr) hook(kReports[kind - 1].text, kReports[kind - 1].caption);
}

// The caller's outline serves as working space: afterwards it may hold the swept area or the
// insert at the end of the move.
int CModelMac::CutStep(CPolygon2D& cutOutline, double dx, double dz, int kind) {
  FlushCuts();  // what the moves queued goes first, and counts for the changed flag
  return Step(cutOutline, dx, dz, kind, false);
}

int CModelMac::Step(CPolygon2D& cutOutline, double dx, double dz, int kind, bool queued) {
  const int n = cutOutline.GetVertexCount();
  if (n == 0) return 0;
  const tagPoint2D last = cutOutline.GetVertex(n - 1);
  m_last_u.store(last.x, std::memory_order_relaxed);
  m_last_v.store(last.y, std::memory_order_relaxed);
  // The area the outline sweeps over the move, and the thread form's stamp
  // where it stands.
  auto sweep = [&](double cutDx, double cutDz) {
    // A queued cut answers 0 because what it removes is not known until the queue is cut.
    if (queued) {
      m_workpiece->QueueSweep(cutOutline, dz, -dx);
      return 0;
    }
    cutOutline.MoveTrack(dz, -dx);
    return m_workpiece->Cut(cutOutline, cutDx, cutDz);
  };
  auto stamp = [&] {
    if (queued) {
      m_workpiece->QueueStamp(cutOutline);
      return 0;
    }
    return m_workpiece->Cut(cutOutline, -1e-7, 0);
  };
  if (kind != 5 && kind != 6 && kind != 7) return sweep(dx, dz);

  // Threading and tapping: stamps of the insert one pitch apart.
  CutCycleRecord* record = fw_cycle_record();
  const u32 scale = g_unit_scale;
  const double toMetric = scale == kInchScale ? 2.54 : 1.0;
  const double ax = record->args[0].load(std::memory_order_relaxed) * toMetric;
  const double az = record->args[1].load(std::memory_order_relaxed) * toMetric;
  const int32_t leadWord = record->args[2].load(std::memory_order_relaxed);
  const double lead = DecodeThreadLead(leadWord, scale);
  const double increment = DecodeThreadIncrement(leadWord, record->main_arg.load(std::memory_order_relaxed), scale);
  // X is a diameter; the slide moves a radius.
  const double xLength = Magnitude(record->move_dist[0].load(std::memory_order_relaxed)) * toMetric / 2.0 - ax;
  const double zLength = Magnitude(record->move_dist[1].load(std::memory_order_relaxed)) * toMetric - az;
  // Travel is counted along the longer axis, Z when they are equal, so on a taper the pitch is
  // measured there.
  const bool zPass = zLength >= xLength;
  const double length = zPass ? zLength : xLength;
  const int64_t step = StepUnits(zPass ? dz : dx);

  if (kind != m_last_kind.load(std::memory_order_relaxed)) {
    // The first stamp falls where the step starts. With a lead of 20000 and steps of 100, travel
    // stands at 100 after this call; step 201 finds 20000, stamps, and sets the next mark to
    // 40000.
    m_travel = step;
    m_pitch = m_next_stamp = static_cast<int64_t>(lead);
    return stamp();
  }
  // Past the thread's length each step removes all it sweeps, as a plain cut does. Travel no
  // longer grows, so this lasts until the kind changes.
  if (static_cast<double>(m_travel) > length) return sweep(-1e-7, 0);
  // No material goes between stamps, so the section still shows some where the insert has passed;
  // m_pass exists to remember that path.
  if (m_travel < m_next_stamp) {
    m_travel += step;
    return 0;
  }
  cutOutline.Move(dz, -dx);
  const int result = stamp();
  // The pitch grows before it is added: a lead of 20000 with an increment of 1000 puts the marks
  // at 20000, 41000 and 63000.
  if (kind == 7) m_pitch += static_cast<int64_t>(increment);
  m_next_stamp += m_pitch;
  m_travel += step;
  return result;
}

void CModelMac::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The workbench has to write turret position, tools and slide in the order LoadChecked reads
    // them.
    m_workbench->Serialize(ar);
    m_workpiece->SerializeRecord(ar);
    return;
  }
  LoadChecked(ar);
}

void CModelMac::LoadChecked(CArchive& ar) {
  uint32_t position = 0;
  ar >> position;
  CCutTool tools[CModelToolStage::TOOL_COUNT];
  for (CCutTool& tool : tools) tool.Serialize(ar);
  double x = 0;
  double z = 0;
  ar >> x >> z;
  // NaN passes both comparisons with the limit, so finiteness is tested separately.
  if (!std::isfinite(x) || !std::isfinite(z) || std::fabs(x) > MAX_SLIDE_TRAVEL || std::fabs(z) > MAX_SLIDE_TRAVEL)
    throw CArchiveException(CArchiveException::badIndex);
  CModelWorkPiece workpiece;
  if (workpiece.SerializeRecord(ar) == 0) throw CArchiveException(CArchiveException::badClass);

  // Read whole: commit.
  if (position == 0 || position > 4) position = 1;
  CModelToolStage& turret = m_workbench->GetTurret();
  turret.ReplaceTools(tools);
  if (turret.GetUnit() != nullptr) turret.GetUnit()->LoadPosition(position);
  turret.SetAngle(static_cast<float>((static_cast<double>(position) - 1) * -90.0));
  m_workbench->SetSlide(x, z);
  m_workpiece->CopyFrom(&workpiece);
  m_standing_report.store(0, std::memory_order_relaxed);
}

int CModelMac::LoadFromFile(const char* path) {
  // Never through a link, never waiting on a pipe in the file's place.
  std::FILE* file = host_open_read(path);
  if (file == nullptr) return 0;
  int result = 1;
  try {
    // The archive lives only inside the try block, so it is gone before the file under it is
    // closed.
    CArchive ar(file, CArchive::load, 4096);
    LoadChecked(ar);
  } catch (const std::exception&) {
    result = 0;
  }
  std::fclose(file);
  return result;
}

int CModelMac::SaveToFile(const char* path) {
  // Through a temporary file beside path: a crash mid-save (the view saves
  // at every close) leaves the previous state whole.
  FsReplace out;
  if (path == nullptr || !fs_replace_open_path(&out, path, kStateFilePermissions)) return 0;
  try {
    CArchive ar(out.file, CArchive::store, 4096);
    Serialize(ar);
    // Closing writes out the buffer while a failure can still lead to the abort, so commit sees
    // only a fully written file.
    ar.Close();
  } catch (const std::exception&) {
    fs_replace_abort(&out);
    return 0;
  }
  return fs_replace_commit(&out) ? 1 : 0;
}
