/*
 * Holds a node's position, axis and children and draws them under its transform. Position and axis
 * are kept as separate relaxed atomics, so a reader on another thread may see a new x beside an
 * old y. PushTransform and PopTransform share two flags in the node, so their calls must pair up
 * and cannot nest on the same node.
 */
#include "scene/model_node.h"

#include <GL/gl.h>

#include <cmath>

CModelNode::CModelNode() = default;

CModelNode::~CModelNode() { RemoveAllChildren(); }

CPoint3D CModelNode::GetPosition() const {
  return CPoint3D(m_pos_x.load(std::memory_order_relaxed), m_pos_y.load(std::memory_order_relaxed),
                  m_pos_z.load(std::memory_order_relaxed));
}

void CModelNode::SetPosition(const CPoint3D& p) {
  m_pos_x.store(p.x, std::memory_order_relaxed);
  m_pos_y.store(p.y, std::memory_order_relaxed);
  m_pos_z.store(p.z, std::memory_order_relaxed);
}

CVector3D CModelNode::GetAxis() const {
  return CVector3D(m_axis_x.load(std::memory_order_relaxed), m_axis_y.load(std::memory_order_relaxed),
                   m_axis_z.load(std::memory_order_relaxed));
}

void CModelNode::SetAxis(const CVector3D& axis) {
  m_axis_x.store(axis.x, std::memory_order_relaxed);
  m_axis_y.store(axis.y, std::memory_order_relaxed);
  m_axis_z.store(axis.z, std::memory_order_relaxed);
}

void CModelNode::PushTransform() {
  const CPoint3D pos = GetPosition();
  const CVector3D axis = GetAxis();
  const float angle = GetAngle();
  m_translate = pos != CPoint3D(0.0, 0.0, 0.0) ? 1 : 0;
  // A turn needs both an axis with length and an angle; with neither turn nor offset, nothing is
  // pushed or popped.
  m_rotate = std::fabs(axis.GetLength()) > 1e-6 && std::fabs(angle) > 1e-6 ? 1 : 0;
  if (m_translate || m_rotate) glPushMatrix();
  if (m_translate) glTranslatef(static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z));
  if (m_rotate)
    glRotatef(angle, static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z));
}

void CModelNode::PopTransform() {
  if (m_translate || m_rotate) glPopMatrix();
}

void CModelNode::Render() {
  if (!m_visible) return;
  SetMaterial(m_material);
  if (GetRenderChildren())
    for (CEntity* child : m_children) child->Render();
}

// Leaves the polygon untouched, so Intersects sees an empty outline for a node without an
// override.
void CModelNode::GetOutline(CPolygon2D&) {}

int CModelNode::Intersects(CModelNode* other) {
  if (other == nullptr) return 0;
  CPolygon2D mine, theirs;
  GetOutline(mine);
  other->GetOutline(theirs);
  return mine.IsIntersect(theirs);
}

void CModelNode::RemoveAllChildren() {
  // The node owns its children.
  for (CEntity* child : m_children) delete child;
  m_children.clear();
}
