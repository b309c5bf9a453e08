// The cross slide of the 3D lathe and the turret it carries.
//
// Turning plane: u = scene z, v = minus scene x. Tool outlines given out by
// the turret are turret-centred copies.
//
// The five tools and their outlines are guarded by the turret's tools lock:
// it is held while a copy is taken and while the tools are drawn, and
// ReplaceTools swaps all five with freshly built outlines as one step. Lock
// order: tools, then workpiece.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "controller/runtime/fw_types.h"
#include "machine/slide_limits.h"
#include "scene/cut_tool.h"
#include "scene/model_node.h"

class CToolStage;
class CMachinePartModel;

class CModelToolStage : public CModelNode {
  TVX_DECLARE_SERIAL(CModelToolStage)

 public:
  static constexpr int TOOL_COUNT = 5;  // stations 1-4 and the tailstock
  static constexpr double QUARTER_TURN = 1.57079632675;

  CModelToolStage();
  ~CModelToolStage() override;

  void SetUnit(CToolStage* unit) { m_unit = unit; }
  CToolStage* GetUnit() const { return m_unit; }

  // The unit's position and then the five tools; a load sets the angle from
  // the position.
  void Serialize(CArchive& ar) override;
  // The turret square.
  void GetOutline(CPolygon2D& out) override;

  // One indexing step while the unit asks for a turn; at rest, the angle of
  // the station the unit reports. 1 when the drawn angle changed.
  int Animate();

  // The current station's insert, holder or whole outline, turret-centred;
  // 0 without a position or without an insert.
  int GetCutOutline(CPolygon2D& out);
  int GetHolderOutline(CPolygon2D& out);
  int GetToolOutline(CPolygon2D& out);
  // Station n's whole outline turned into its place around the turret.
  int GetStationOutline(int n, CPolygon2D& out);

  // Settings of tool i (0-4; outlines included).
  CCutTool GetTool(int i);
  // Replaces all five tools (settings taken, outlines rebuilt) as one step.
  void ReplaceTools(const CCutTool* tools);

  // Render thread: the cap with the position texture, the cover, the twelve
  // nuts, the base and the four stations' tools (under the tools lock).
  void Render() override;
  // Render thread, context current: the cover (a child) and the nut.
  void CreateParts();

 private:
  int CopyCurrent(int which, CPolygon2D& out);

  CToolStage* m_unit = nullptr;
  std::mutex m_tools_lock;
  std::vector<CCutTool> m_tools;
  CMachinePartModel* m_nut = nullptr;
};

class CModelWorkBench : public CModelNode {
  TVX_DECLARE_SERIAL(CModelWorkBench)

 public:
  CModelWorkBench();
  ~CModelWorkBench() override;

  // Items 1-4 of the machine-state file: the turret, then X and Z.
  void Serialize(CArchive& ar) override;

  // Travel-limited move; 1 applied, 0 refused (nothing changes).
  int Move(double dx, double dz);
  // 1 when a reached limit refuses the move: further toward a reached
  // maximum, or not away from a reached minimum (a zero part included).
  static int LimitRefuses(double dx, double dz);
  // 1 while the slide stands at a travel limit. The flags are process-wide
  // and live with the machine, which reads them (machine/slide_limits.h).
  static u32 IsLimitReached() { return g_slide_limits.any.load(std::memory_order_relaxed); }
  static u32 IsXMaxReached() { return g_slide_limits.x_max.load(std::memory_order_relaxed); }
  static u32 IsXMinReached() { return g_slide_limits.x_min.load(std::memory_order_relaxed); }
  static u32 IsZMinReached() { return g_slide_limits.z_min.load(std::memory_order_relaxed); }
  static u32 IsZMaxReached() { return g_slide_limits.z_max.load(std::memory_order_relaxed); }

  double GetSlideX() const { return m_slide_x.load(std::memory_order_relaxed); }
  double GetSlideZ() const { return m_slide_z.load(std::memory_order_relaxed); }
  // Places the slide (loading, start-up); the limit flags are left alone.
  void SetSlide(double x, double z) {
    m_slide_x.store(x, std::memory_order_relaxed);
    m_slide_z.store(z, std::memory_order_relaxed);
  }
  CModelToolStage& GetTurret() { return m_turret; }

  // Render thread: bed rails, then at the slide Z the slide rails and the
  // slide base, then at the slide X the slide and the turret.
  void Render() override;
  // Render thread, context current: the four parts, then the turret's.
  void CreateParts();

 private:
  CModelToolStage m_turret;
  std::atomic<double> m_slide_x{20.0};
  std::atomic<double> m_slide_z{450.0};
  // Owned as children; null until CreateParts.
  CMachinePartModel* m_slide_rails = nullptr;
  CMachinePartModel* m_slide = nullptr;
  CMachinePartModel* m_slide_base = nullptr;
  CMachinePartModel* m_bed_rails = nullptr;
};
