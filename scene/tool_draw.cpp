// CCutTool::Draw: the tool as a solid on its post block.
//
// The outline plane lies horizontally: an outline point (x, y) at height h is
// the GL point (-y, h, x). Shank holders are extruded from the holder and
// whole outlines; bar holders are built from cylinder segments sized by the
// holder outline's box; the insert is a 3 mm plate of the cutting outline
// whose top lies 0.5 above the holder's top. Immediate mode on every frame:
// nothing is kept between calls.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "meshkit/meshkit.h"
#include "platform/glaux/glaux.h"
#include "scene/cut_tool.h"
#include "scene/gl_draw.h"

namespace {

// Holder kinds drawn as a flat shank; the others are round bars.
bool IsShankHolder(uint8_t kind) { return kind <= 4 || kind == 7; }

// The side walls of an outline, from the current height down by `height`.
// The normals are unnormalised cross products (GL_NORMALIZE is on).
void DrawSideWalls(const CPolygon2D& outline, double height) {
  const int n = outline.GetVertexCount();
  glBegin(GL_QUADS);
  for (int i = 0; i < n; ++i) {
    const tagPoint2D& p = outline.GetVertex(i);
    const tagPoint2D& q = outline.GetVertex((i + 1) % n);
    const CPoint3D a(-p.y, 0.0, p.x);
    const CPoint3D b(-p.y, -height, p.x);
    const CPoint3D c(-q.y, -height, q.x);
    const CPoint3D d(-q.y, 0.0, q.x);
    const CVector3D normal = (b - a) * (c - b);
    glNormal3d(normal.x, normal.y, normal.z);
    glVertex3d(a.x, a.y, a.z);
    glVertex3d(b.x, b.y, b.z);
    glVertex3d(c.x, c.y, c.z);
    glVertex3d(d.x, d.y, d.z);
  }
  glEnd();
}

void DrawFace(const CPolygon2D& outline) {
  DrawTessellatedPolygon(outline.GetVertices(), outline.GetVertexCount());
}

}  // namespace

void CCutTool::Draw() {
  if (m_insert_kind == kToolKindNone) return;
  const bool shank = IsShankHolder(m_holder_kind);

  glPushMatrix();
  glTranslated(80.0, 0.0, -80.0);
  glFrontFace(GL_CCW);
  CEntity::SetMaterial(MAT_STEEL);

  // Post block.
  glPushMatrix();
  if (shank) {
    glTranslated(-35.0, -10.0, 10.0);
    GlauxSolidBox(70.0, 20.0, 20.0);
  } else {
    glTranslated(-10.0, -15.0, 35.0);
    GlauxSolidBox(20.0, 10.0, 70.0);
  }
  glPopMatrix();

  if (shank) {
    glFrontFace(GL_CCW);
    glNormal3d(0.0, 1.0, 0.0);
    DrawFace(m_holder);
    DrawSideWalls(m_holder, 20.0);
    glTranslated(0.0, -20.0, 0.0);
    glFrontFace(GL_CW);
    glNormal3d(0.0, -1.0, 0.0);
    DrawFace(m_whole);
    // The seat under the insert, from -2.5 down to -20.
    glTranslated(0.0, 17.5, 0.0);
    glFrontFace(GL_CCW);
    DrawSideWalls(m_cutting, 17.5);
    glTranslated(0.0, 2.5, 0.0);
  } else {
    // A drill's empty holder outline sizes the bar from the box the geometry
    // library keeps for it.
    const tagBox2D& box = m_holder.GetBox();
    const double axis = -(box.y0 + box.y1) / 2.0;
    const double rb = (box.y1 - box.y0) / 2.0;
    DrawBarSegment(box.x0 + 20.0, box.x1 + 2.0, axis, rb, 0, 1);   // body
    DrawBarSegment(box.x0 + 0.1, box.x0 + 20.0, axis, rb, 1, 0);   // head, the insert's seat
    DrawBarSegment(box.x1 + 2.0, box.x1 + 70.0, axis, 10.0, 0, 0);  // shank in the post block
    DrawBevelFace(box.x0 + 20.0, axis, 20.0);
  }

  // Insert plate.
  glTranslated(0.0, 0.5, 0.0);
  CEntity::SetMaterial(MAT_BRASS);
  glFrontFace(GL_CCW);
  glNormal3d(0.0, 1.0, 0.0);
  DrawFace(m_cutting);
  DrawSideWalls(m_cutting, 3.0);
  if (!shank) {
    // Its underside shows below a bar's flat head.
    glFrontFace(GL_CW);
    glNormal3d(0.0, -1.0, 0.0);
    glTranslated(0.0, -3.0, 0.0);
    DrawFace(m_cutting);
  }
  glPopMatrix();
}

void DrawBarSegment(double z0, double z1, double x, double radius, int flat, int bevel) {
  const double length = std::fabs(z1 - z0);
  GLUquadric* quadric = gluNewQuadric();
  glPushMatrix();
  glTranslated(x, 0.0, std::min(z0, z1));
  if (bevel) {
    const GLdouble plane[4] = {0.0, -1.0, 1.0, 0.0};
    glClipPlane(GL_CLIP_PLANE1, plane);
    glEnable(GL_CLIP_PLANE1);
  }
  if (flat) {
    glNormal3d(0.0, 1.0, 0.0);
    glBegin(GL_QUADS);
    glVertex3d(radius, 0.0, 0.0);
    glVertex3d(-radius, 0.0, 0.0);
    glVertex3d(-radius, 0.0, length);
    glVertex3d(radius, 0.0, length);
    glEnd();
    const GLdouble plane[4] = {0.0, -1.0, 0.0, 0.0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
  }
  if (quadric != nullptr) gluCylinder(quadric, radius, radius, length, 30, 1);
  if (!bevel) {
    glFrontFace(GL_CW);
    glNormal3d(0.0, 0.0, -1.0);
    if (quadric != nullptr) gluDisk(quadric, 0.0, radius, 30, 1);
  }
  glTranslated(0.0, 0.0, length);
  glFrontFace(GL_CCW);
  glNormal3d(0.0, 0.0, 1.0);
  if (quadric != nullptr) gluDisk(quadric, 0.0, radius, 30, 1);
  if (flat) glDisable(GL_CLIP_PLANE0);
  if (bevel) glDisable(GL_CLIP_PLANE1);
  glPopMatrix();
  if (quadric != nullptr) gluDeleteQuadric(quadric);
}

void DrawBevelFace(double z, double x, double radius) {
  glPushMatrix();
  glTranslated(x, 0.0, z);
  // 30 quads of 6 degrees cover the half disc from 0 to 180 degrees.
  constexpr int kQuads = 30;
  constexpr double kStep = 0.10471975511666667;
  tagPoint2D pts[kQuads + 1];
  double angle = 0.0;
  for (int k = 0; k <= kQuads; ++k) {
    pts[k] = RotatePt({radius, 0.0}, {0.0, 0.0}, angle);
    angle += kStep;
  }
  glBegin(GL_QUADS);
  glNormal3d(0.0, 1.0, -1.0);
  for (int k = 0; k < kQuads; ++k) {
    const tagPoint2D& p = pts[k];
    const tagPoint2D& q = pts[k + 1];
    glVertex3d(p.x, 0.0, 0.0);
    glVertex3d(q.x, 0.0, 0.0);
    glVertex3d(q.x, q.y, q.y);
    glVertex3d(p.x, p.y, p.y);
  }
  glEnd();
  glPopMatrix();
}
