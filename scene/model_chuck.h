// The chuck on the spindle: turns with the spindle command, closes its jaws
// on the workpiece while the chuck output is on.
//
// Update runs on the GUI thread, drawing on the render thread and the
// outline on the motion thread, so the drawn state is atomic.
#pragma once

#include <GL/glu.h>

#include <atomic>

#include "controller/runtime/fw_types.h"
#include "scene/model_node.h"

class CSpindleDrive;
class CModelWorkPiece;

class CModelChuck : public CModelNode {
 public:
  static constexpr double OPEN_JAW_RADIUS = 120.0;
  static constexpr double EMPTY_JAW_RADIUS = 70.0;

  CModelChuck();
  ~CModelChuck() override;

  void GetOutline(CPolygon2D& out) override;
  // Render thread: body, jaws (or their ring while spinning fast) and the
  // rotation arrow.
  void Render() override;

  // Stores the workpiece (not owned), sets the jaws, returns the previous one.
  CModelWorkPiece* SetWorkpiece(CModelWorkPiece* workpiece);
  // Signed spindle speed in rpm, 0 when stopped.
  i32 GetSpeed() const;
  // One animation step; 1 when the chuck must be redrawn.
  int Update();
  void UpdateJaws();

  double GetRotation() const { return m_rotation.load(std::memory_order_relaxed); }
  double GetJawRadius() const { return m_jaw_radius.load(std::memory_order_relaxed); }
  u32 IsJawsVisible() const { return m_jaws_visible.load(std::memory_order_relaxed); }

 private:
  void DrawRotationArrow();

  std::atomic<double> m_rotation{0.0};
  GLUquadric* m_quadric = nullptr;  // render thread only
  u32 m_last_output = 0;
  CSpindleDrive* m_spindle;
  CModelWorkPiece* m_workpiece = nullptr;
  std::atomic<u32> m_jaws_visible{1};
  std::atomic<double> m_jaw_radius{OPEN_JAW_RADIUS};
};
