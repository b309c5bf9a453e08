/*
 * Derives the chuck's rotation, jaw visibility and jaw radius from the spindle speed and the chuck
 * output. Update is the periodic step and returns 1 when a redraw is due; it refits the jaws only
 * when the output changes, while SetWorkpiece refits them at once. GetOutline builds the profile
 * from the stored radius.
 */
#include "scene/model_chuck.h"

#include <cmath>

#include "machine/machine_io.h"
#include "scene/model_workpiece.h"

namespace {
// The step of the previous update, degrees (GUI thread only).
double s_last_step = 0.0;
}  // namespace

CModelChuck::CModelChuck() : m_spindle(&g_machine_io.spindle) {
  SetPosition(CPoint3D(0, 0, -400));
  SetRenderChildren(0);
}

CModelWorkPiece* CModelChuck::SetWorkpiece(CModelWorkPiece* workpiece) {
  CModelWorkPiece* previous = m_workpiece;
  m_workpiece = workpiece;
  UpdateJaws();
  return previous;
}

i32 CModelChuck::GetSpeed() const { return m_spindle->GetSpeed(); }

int CModelChuck::Update() {
  double step = GetSpeed() * 0.24;
  u32 output = GetChuckOutput();
  int redraw = 0;
  // A new speed restarts the rotation at 0 and decides whether the jaws show: speed 200 gives a
  // step of 48 and keeps them, 300 gives 72 and hides them.
  if (step != s_last_step) {
    s_last_step = step;
    redraw = 1;
    m_rotation.store(0.0, std::memory_order_relaxed);
    m_jaws_visible.store(std::fabs(step) >= 60 ? 0 : 1, std::memory_order_relaxed);
  }
  double rotation = m_rotation.load(std::memory_order_relaxed);
  if (m_jaws_visible.load(std::memory_order_relaxed) != 0 && std::fabs(step) > 1e-6) {
    rotation += step;
    redraw = 1;
  }
  // One turn is enough to take off, since the angle advances only by steps below 60.
  if (rotation >= 360) {
    rotation -= 360;
  } else if (rotation <= -360) {
    rotation += 360;
  }
  m_rotation.store(rotation, std::memory_order_relaxed);
  if (output != m_last_output) {
    m_last_output = output;
    UpdateJaws();
    return 1;
  }
  return redraw;
}

void CModelChuck::UpdateJaws() {
  double radius = OPEN_JAW_RADIUS;
  if (GetChuckOutput() != 0) {
    double z = GetPosition().z;
    double least = 0;
    double greatest = 0;
    if (m_workpiece != nullptr && m_workpiece->GetRadiusRange(z + 100, z + 140, &least, &greatest) != 0) {
      // A greatest radius of 58 under the jaws gives 78, and GetOutline puts the rear step at 98.
      radius = greatest + 20;
    } else {
      radius = EMPTY_JAW_RADIUS;
    }
  }
  m_jaw_radius.store(radius, std::memory_order_relaxed);
}

void CModelChuck::GetOutline(CPolygon2D& out) {
  double j = GetJawRadius();
  const tagPoint2D pts[12] = {{0, 120},      {100, 120},     {100, j + 20}, {120, j + 20},
                              {120, j},      {140, j},       {140, -j},     {120, -j},
                              {120, -(j + 20)}, {100, -(j + 20)}, {100, -120}, {0, -120}};
  out.Create(pts, 12);
  CPoint3D p = GetPosition();
  // With the chuck at z -400 the profile spans u -400 to -260, its front 40 being the stretch
  // UpdateJaws measures.
  out.Move(p.z, -p.x);
}
