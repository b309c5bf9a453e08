/*
 * Keeps the cross slide and the turret that the 3D scene draws and tests for collisions. The
 * turret takes its station from the unit it was given: Animate turns the drawn angle and reports a
 * finished quarter with StepDone, while the outline getters copy a tool under the tools lock and
 * place it around the turret centre. Slide moves add to the stored X and Z, then renew the limit
 * flags that decide on the next move.
 */
#include "scene/model_workbench.h"

#include "machine/machine_io.h"

TVX_IMPLEMENT_SERIAL(CModelToolStage, CObject, 0)
TVX_IMPLEMENT_SERIAL(CModelWorkBench, CObject, 0)

namespace {
// Animation calls since the last quarter turn (GUI thread only).
int s_animate_calls = 0;
enum { OUTLINE_CUT, OUTLINE_HOLDER, OUTLINE_WHOLE };
}  // namespace

void CToolStage::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<uint32_t>(StoredPosition());
    return;
  }
  uint32_t stored = 0;
  ar >> stored;
  LoadPosition(stored);
}

// The vector gets its five entries here and ReplaceTools swaps in one of the same size, so indexes
// 0 to 4 stay valid.
CModelToolStage::CModelToolStage() : m_tools(TOOL_COUNT) {
  SetPosition(CPoint3D(0, 280, 175));
  SetAxis(CVector3D(0, 1, 0));
}

void CModelToolStage::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    if (m_unit != nullptr) {
      m_unit->Serialize(ar);
    } else {
      ar << static_cast<uint32_t>(1);
    }
    std::lock_guard<std::mutex> lock(m_tools_lock);
    for (CCutTool& tool : m_tools) tool.Serialize(ar);
    return;
  }
  uint32_t stored = 0;
  ar >> stored;
  // A station outside 1-4 falls back to 1, which keeps the angle set below between 0 and -270
  // degrees.
  if (stored == 0 || stored > 4) stored = 1;
  CCutTool tools[TOOL_COUNT];
  for (CCutTool& tool : tools) tool.Serialize(ar);
  // Reached only once all five tools are read, so an exception from the archive leaves the turret
  // as it was.
  ReplaceTools(tools);
  if (m_unit != nullptr) m_unit->LoadPosition(stored);
  SetAngle(static_cast<float>((static_cast<double>(stored) - 1) * -90.0));
}

void CModelToolStage::GetOutline(CPolygon2D& out) {
  const tagPoint2D square[4] = {{80, -80}, {80, 80}, {-80, 80}, {-80, -80}};
  out.Create(square, 4);
}

int CModelToolStage::Animate() {
  if (m_unit == nullptr) return 0;
  if (m_unit->IsRotateRequested() == 0) {
    // At rest the turret is drawn at the station it reports: a turn that a
    // dropped rotation (a reset) cut short does not leave it between two.
    s_animate_calls = 0;
    const u32 p = m_unit->GetPosition();
    const float at = static_cast<float>((static_cast<double>(p >= 1 && p <= 4 ? p : 1) - 1) * -90.0);
    if (GetAngle() == at) return 0;
    SetAngle(at);
    return 1;
  }
  // Two calls of 45 degrees make a quarter turn: from station 1 at 0 the angle goes to -45, then
  // -90, and StepDone reports the step. A result of -360 wraps to 0, matching the angle that
  // station 1 has at rest.
  float angle = GetAngle() - 45.0f;
  if (angle <= -360.0f) angle += 360.0f;
  SetAngle(angle);
  if (++s_animate_calls >= 2) {
    s_animate_calls = 0;
    m_unit->StepDone();
  }
  return 1;
}

int CModelToolStage::CopyCurrent(int which, CPolygon2D& out) {
  u32 p = m_unit != nullptr ? m_unit->GetPosition() : 0;
  if (p < 1 || p > 4) return 0;
  {
    std::lock_guard<std::mutex> lock(m_tools_lock);
    const CCutTool& tool = m_tools[p - 1];
    if (tool.GetInsertKind() == 255) return 0;
    out = which == OUTLINE_CUT      ? tool.GetCuttingOutline()
          : which == OUTLINE_HOLDER ? tool.GetHolderOutline()
                                    : tool.GetWholeOutline();
  }
  // Brings the tool's own point (80, 80) to the turret centre.
  out.Move(-80, -80);
  return 1;
}

int CModelToolStage::GetCutOutline(CPolygon2D& out) { return CopyCurrent(OUTLINE_CUT, out); }
int CModelToolStage::GetHolderOutline(CPolygon2D& out) { return CopyCurrent(OUTLINE_HOLDER, out); }
int CModelToolStage::GetToolOutline(CPolygon2D& out) { return CopyCurrent(OUTLINE_WHOLE, out); }

int CModelToolStage::GetStationOutline(int n, CPolygon2D& out) {
  int p = m_unit != nullptr ? static_cast<int>(m_unit->GetPosition()) : 0;
  if (n < 1 || n > 4 || p < 1 || p > 4) return 0;
  {
    std::lock_guard<std::mutex> lock(m_tools_lock);
    const CCutTool& tool = m_tools[static_cast<size_t>(n - 1)];
    if (tool.GetInsertKind() == 255) return 0;
    out = tool.GetWholeOutline();
  }
  out.Move(-80, -80);
  // Quarter turns from the working station to n; adding 4 keeps the remainder from going negative.
  // With n = 1 and p = 3, (0 - 2 + 4) % 4 = 2, half a turn.
  int quarters = ((n - 1) - (p - 1) + 4) % 4;
  if (quarters != 0) out.Rotate(tagPoint2D{0, 0}, -quarters * QUARTER_TURN);
  return 1;
}

CCutTool CModelToolStage::GetTool(int i) {
  std::lock_guard<std::mutex> lock(m_tools_lock);
  if (i < 0 || i >= TOOL_COUNT) return CCutTool();
  return m_tools[static_cast<size_t>(i)];
}

void CModelToolStage::ReplaceTools(const CCutTool* tools) {
  // Outlines are built outside the lock; the swap is the one step readers see.
  std::vector<CCutTool> fresh(TOOL_COUNT);
  for (int i = 0; i < TOOL_COUNT; ++i) {
    fresh[static_cast<size_t>(i)] = tools[i];
    fresh[static_cast<size_t>(i)].BuildOutline();
  }
  std::lock_guard<std::mutex> lock(m_tools_lock);
  // The old tools end up in fresh, which was declared before the lock and so is freed after its
  // release.
  m_tools.swap(fresh);
}

CModelWorkBench::CModelWorkBench() {
  SetPosition(CPoint3D(-140, -270, -400));
  m_turret.SetUnit(&g_machine_io.turret);
}

void CModelWorkBench::Serialize(CArchive& ar) {
  m_turret.Serialize(ar);
  if (ar.IsStoring()) {
    ar << GetSlideX() << GetSlideZ();
    return;
  }
  double x = 0;
  double z = 0;
  ar >> x >> z;
  SetSlide(x, z);
}

int CModelWorkBench::LimitRefuses(double dx, double dz) { return slide_limits_refusing(dx, dz) != 0 ? 1 : 0; }

int CModelWorkBench::Move(double dx, double dz) {
  if (LimitRefuses(dx, dz) != 0) return 0;
  SlideLimitFlags& f = g_slide_limits;
  // The step is applied whole, not clamped: a move that reaches or passes a limit still counts,
  // and its flag then refuses the next one further that way.
  double x = m_slide_x.load(std::memory_order_relaxed) + dx;
  double z = m_slide_z.load(std::memory_order_relaxed) + dz;
  m_slide_x.store(x, std::memory_order_relaxed);
  m_slide_z.store(z, std::memory_order_relaxed);
  u32 xmax = x >= SLIDE_X_MAX ? 1 : 0;
  u32 xmin = x <= SLIDE_X_MIN ? 1 : 0;
  u32 zmin = z <= SLIDE_Z_MIN ? 1 : 0;
  u32 zmax = z >= SLIDE_Z_MAX ? 1 : 0;
  f.x_max.store(xmax, std::memory_order_relaxed);
  f.x_min.store(xmin, std::memory_order_relaxed);
  f.z_min.store(zmin, std::memory_order_relaxed);
  f.z_max.store(zmax, std::memory_order_relaxed);
  f.any.store(xmax | xmin | zmin | zmax, std::memory_order_relaxed);
  return 1;
}

