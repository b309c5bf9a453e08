// Base of the scene's moving and collidable objects (chuck, turret, slide,
// workpiece): an entity placed relative to its parent's drawing frame, with
// owned children drawn after itself and an outline in the turning plane
// (u = scene z, v = minus scene x) for collision tests.
//
// The placement (position, angle, axis) is written by the GUI thread or the
// motion thread and read by the render thread, so its fields are atomics; a
// reader may see the previous step's value of one coordinate beside the new
// value of another, as drawing tolerates.
#pragma once

#include <atomic>
#include <vector>

#include "meshkit/meshkit.h"
#include "platform/geom/geom.h"

class CModelNode : public CEntity {
 public:
  CModelNode();
  ~CModelNode() override;

  void Serialize(CArchive& ar) override {}
  void Render() override;
  virtual void PushTransform();
  virtual void PopTransform();
  // This node's outline in the turning plane; the base leaves out unchanged.
  virtual void GetOutline(CPolygon2D& out);
  // Whether this node's outline and the other's overlap.
  virtual int Intersects(CModelNode* other);

  CPoint3D GetPosition() const;
  void SetPosition(const CPoint3D& p);
  float GetAngle() const { return m_angle.load(std::memory_order_relaxed); }
  void SetAngle(float degrees) { m_angle.store(degrees, std::memory_order_relaxed); }
  CVector3D GetAxis() const;
  void SetAxis(const CVector3D& axis);
  int GetRenderChildren() const { return m_render_children.load(std::memory_order_relaxed); }
  void SetRenderChildren(int flag) { m_render_children.store(flag, std::memory_order_relaxed); }

  // Hands the entity over: the node deletes it.
  void AddChild(CEntity* child) { m_children.push_back(child); }
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  CEntity* GetChild(int i) const { return m_children[static_cast<size_t>(i)]; }
  void RemoveAllChildren();

 protected:
  void UpdateBox() override {}

  std::atomic<double> m_pos_x{0.0};
  std::atomic<double> m_pos_y{0.0};
  std::atomic<double> m_pos_z{0.0};
  std::atomic<float> m_angle{0.0f};
  std::atomic<double> m_axis_x{0.0};
  std::atomic<double> m_axis_y{1.0};
  std::atomic<double> m_axis_z{0.0};
  // Computed by PushTransform for PopTransform (render thread only).
  int m_translate = 0;
  int m_rotate = 0;
  std::atomic<int> m_render_children{1};
  std::vector<CEntity*> m_children;
};
