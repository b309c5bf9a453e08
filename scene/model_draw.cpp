// The machine model's drawing (render thread, the view's context current):
// chuck, turret, slide, the STL parts and the chips. The view keeps 2D
// texturing on with the position texture bound, so untextured surfaces take
// the texel under the last texture coordinate; the picture is white there.
#include <GL/gl.h>
#include <GL/glu.h>

#include <mutex>

#include "platform/glaux/glaux.h"
#include "scene/gl_draw.h"
#include "scene/machine_part.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"

CMachinePartModel::~CMachinePartModel() = default;

// ---------------------------------------------------------------- chuck

CModelChuck::~CModelChuck() {
  // The quadric exists only once Render has run, since Render makes it on its first call and keeps
  // it for later frames.
  if (m_quadric != nullptr) gluDeleteQuadric(m_quadric);
}

void CModelChuck::DrawRotationArrow() {
  const i32 speed = GetSpeed();
  if (speed == 0) return;
  // The arrow is flat, lying in the plane y = 0, so with culling on it would vanish when seen from
  // behind. Culling is switched back on at the end for the solid surfaces that follow.
  glDisable(GL_CULL_FACE);
  glPushMatrix();
  if (speed > 0) {
    static const GLfloat forward[] = {0.6f, 0.6f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, forward);
    glRotated(-135, 0, 0, 1);
    glTranslated(50, -125, 50);
  } else {
    static const GLfloat reverse[] = {0.6f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, reverse);
    glRotated(45, 0, 0, 1);
    // Both arrows fill the same strip beside the chuck with the head at opposite ends. Locally the
    // forward one runs from 50 back to -70 and the reverse one from 70 back to -50, and the two
    // rotations differ by 180 degrees. Changing one offset alone pulls them apart.
    glTranslated(70, 125, 50);
  }
  glBegin(GL_TRIANGLES);
  glNormal3d(0, 1, 0);
  glVertex3d(0, 0, 0);
  glVertex3d(-30, 0, -30);
  glVertex3d(-30, 0, 30);
  glEnd();
  glBegin(GL_QUADS);
  glNormal3d(0, 1, 0);
  glVertex3d(-30, 0, -15);
  glVertex3d(-120, 0, -15);
  glVertex3d(-120, 0, 15);
  glVertex3d(-30, 0, 15);
  glEnd();
  glPopMatrix();
  glEnable(GL_CULL_FACE);
}

void CModelChuck::Render() {
  CModelNode::Render();
  if (m_quadric == nullptr) m_quadric = gluNewQuadric();
  PushTransform();
  DrawRotationArrow();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  SetMaterial(MAT_DARK_GREY);
  GLUquadric* q = m_quadric;
  glFrontFace(GL_CCW);
  gluCylinder(q, 120, 120, 100, 32, 1);
  // The bore is seen from inside and the back disk from below, where their winding looks reversed;
  // flipping the front face keeps culling from removing them. Each flip here has to match the side
  // the next surface is seen from.
  glFrontFace(GL_CW);
  gluCylinder(q, 30, 30, 100, 32, 1);
  gluDisk(q, 30, 120, 32, 1);
  glTranslated(0, 0, 100);
  glFrontFace(GL_CCW);
  gluDisk(q, 30, 120, 32, 1);
  // The jaws are blended: they are still tested against the depth buffer but do not write to it,
  // so one jaw surface does not hide another drawn after it. The mask must be on again before the
  // method ends, because it also governs glClear of the depth buffer.
  glDepthMask(GL_FALSE);
  const double j = GetJawRadius();
  if (IsJawsVisible() != 0) {
    SetMaterial(MAT_DARK_GREY);
    const double rotation = GetRotation();
    for (int k = 0; k < 3; ++k) {
      glPushMatrix();
      glRotated(rotation + 120.0 * k, 0, 0, 1);
      glTranslated(0, j, 10);
      GlauxSolidBox(20, 40, 20);
      glTranslated(0, -10, 20);
      GlauxSolidBox(20, 20, 20);
      glPopMatrix();
    }
  } else {
    // The jaws spin too fast to be seen: a ring of revolution stands for them.
    SetMaterial(MAT_CLEAR_GREY);
    // The ring follows the profile of the two boxes of a jaw. With a jaw radius of 70 it runs from
    // 50 to 90, 20 high outside radius 70 and 40 high inside it, so a change to the boxes above
    // needs the same change here.
    glFrontFace(GL_CW);
    gluDisk(q, j - 20, j + 20, 32, 1);
    glFrontFace(GL_CCW);
    gluCylinder(q, j + 20, j + 20, 20, 32, 1);
    glFrontFace(GL_CW);
    gluCylinder(q, j - 20, j - 20, 40, 32, 1);
    glTranslated(0, 0, 20);
    glFrontFace(GL_CCW);
    gluDisk(q, j, j + 20, 32, 1);
    gluCylinder(q, j, j, 20, 32, 1);
    glTranslated(0, 0, 20);
    gluDisk(q, j - 20, j, 32, 1);
  }
  glFrontFace(GL_CCW);
  PopTransform();
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------- turret

CModelToolStage::~CModelToolStage() { delete m_nut; }

void CModelToolStage::CreateParts() {
  // The nut is made last and doubles as the mark that the parts exist. It is not added as a child,
  // because Render draws this one model at twelve places; that is why the destructor deletes it.
  if (m_nut != nullptr) return;
  AddChild(new CMachinePartModel("model/刀架盖.STL", CVector3D(-80, -10, -80), MAT_PEWTER));
  m_nut = new CMachinePartModel("model/螺帽.STL", CVector3D(-5, 10, -5), MAT_DARK_GREY);
}

void CModelToolStage::Render() {
  PushTransform();
  SetMaterial(MAT_PEWTER);
  GLUquadric* q = gluNewQuadric();
  glPushMatrix();
  glRotated(90, -1, 0, 0);
  gluCylinder(q, 60, 50, 40, 16, 16);
  glTranslated(0, 0, 40);
  gluQuadricNormals(q, GLU_SMOOTH);
  // Switched on after the cone is drawn, so only the top disk gets texture coordinates of its own.
  gluQuadricTexture(q, GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, GetViewTexture(0));
  gluDisk(q, 0, 50, 16, 16);
  glPopMatrix();
  gluDeleteQuadric(q);
  for (CEntity* child : m_children) child->Render();
  if (m_nut != nullptr) {
    for (int k = 0; k < 3; ++k) {
      // With a at -67.5, -22.5 and 22.5, each side of the square gets three nuts and leaves its
      // far corner to the next side, so the twelve places never coincide.
      const double a = -67.5 + 45.0 * k;
      const double at[4][3] = {{a, 0, -67.5}, {67.5, 0, a}, {-a, 0, 67.5}, {-67.5, 0, -a}};
      for (const auto& p : at) {
        glPushMatrix();
        glTranslated(p[0], p[1], p[2]);
        m_nut->Render();
        glPopMatrix();
      }
    }
  }
  SetMaterial(MAT_PEWTER);
  glTranslated(0, -20, 0);
  GlauxSolidBox(120, 20, 120);
  glTranslated(0, -30, 0);
  GlauxSolidBox(160, 40, 160);
  SetMaterial(MAT_DARK_GREY);
  glTranslated(0, -35, 0);
  GlauxSolidBox(160, 30, 160);
  // The three boxes adjoin, from -10 down to -30, -70 and -100. The steps so far add up to -85, so
  // rising by 75 puts the tools 10 below the turret's origin.
  glTranslated(0, 75, 0);
  {
    // The tailstock's tool (index 4) is not on the turret.
    std::lock_guard<std::mutex> guard(m_tools_lock);
    for (int i = 0; i < 4; ++i) {
      m_tools[static_cast<size_t>(i)].Draw();
      glRotated(90, 0, 1, 0);
    }
  }
  PopTransform();
}

// ---------------------------------------------------------------- slide

CModelWorkBench::~CModelWorkBench() = default;

void CModelWorkBench::CreateParts() {
  // The bed rails are created last, so a non-null pointer means the whole set is there and a
  // second call adds nothing. The pointers are kept beside the child list because Render places
  // the parts separately.
  if (m_bed_rails == nullptr) {
    m_slide_rails = new CMachinePartModel("model/滑台导轨.STL", CVector3D(-160, 105, 95), MAT_CHROME);
    m_slide_base = new CMachinePartModel("model/滑台座.STL", CVector3D(-160, 30, 0), MAT_CLEAR_CYAN);
    m_slide = new CMachinePartModel("model/滑台.STL", CVector3D(320, 120, 95), 90.0f, CVector3D(0, -1, 0),
                                    MAT_TEAL_GREY);
    m_bed_rails = new CMachinePartModel("model/导轨.STL", CVector3D(0, 0, 0), MAT_CHROME);
    AddChild(m_slide_rails);
    AddChild(m_slide_base);
    AddChild(m_slide);
    AddChild(m_bed_rails);
  }
  m_turret.CreateParts();
}

void CModelWorkBench::Render() {
  PushTransform();
  if (m_bed_rails != nullptr) m_bed_rails->Render();
  glPushMatrix();
  // The translations nest: the bed rails stay put, the slide rails and base follow Z, and the
  // slide and turret follow both Z and X.
  glTranslated(0, 0, GetSlideZ());
  if (m_slide_rails != nullptr) m_slide_rails->Render();
  if (m_slide_base != nullptr) m_slide_base->Render();
  glTranslated(GetSlideX(), 0, 0);
  if (m_slide != nullptr) m_slide->Render();
  m_turret.Render();
  glPopMatrix();
  PopTransform();
}

// ---------------------------------------------------------------- machine

CModelMac::~CModelMac() {
  for (CMachinePartModel* part : m_parts) delete part;
  m_parts.clear();
}

int CModelMac::CreateParts() {
  if (m_parts.empty()) {
    m_parts.push_back(new CMachinePartModel("model/导轨座.STL", CVector3D(-350, -550, -750), MAT_DARK_TEAL));
    m_parts.push_back(new CMachinePartModel("model/主轴箱.STL", CVector3D(-350, -265, -750), MAT_TEAL_GREY));
  }
  m_workbench->CreateParts();
  return 1;
}

int CModelMac::RandomInRange(int lo, int hi) {
  // hi itself is never returned, so (5, 10) gives 5 to 9. hi must be greater than lo, as equal
  // bounds would divide by zero.
  return lo + static_cast<int>(m_chips_random() % static_cast<unsigned>(hi - lo));
}

void CModelMac::DrawChips() {
  const int n = RandomInRange(5, 10);
  SetMaterial(MAT_LIGHT_GREY);
  glDisable(GL_CULL_FACE);
  glPushMatrix();
  const CPoint2D at = GetLastToolVertex();
  // The tool vertex is in the turning plane, where u is Z and v is minus X, hence the swap and the
  // sign.
  glTranslated(-at.y, 0, at.x);
  for (int c = 0; c < n; ++c) {
    glPushMatrix();
    glRotated(RandomInRange(0, 360), 0, 0, 1);
    glRotated(RandomInRange(10, 30), 0, 1, 0);
    glTranslated(0, 0, RandomInRange(0, 60));
    const int m = RandomInRange(5, 20);
    for (int i = 0; i < m; ++i) {
      // Each strip is one fold of a zigzag that rises to 4 and falls back over a length of 6.
      // Strip 1 covers 6 to 12 and strip 2 starts at 12, so the folds join into a curl.
      const double k = 2.0 * i;
      glBegin(GL_QUAD_STRIP);
      glVertex3d(0, 0, 3 * k);
      glVertex3d(1.5, 0, 3 * k);
      glVertex3d(0, 4, 3 * k + 3);
      glVertex3d(1.5, 4, 3 * k + 3);
      glVertex3d(0, 0, 3 * k + 6);
      glVertex3d(1.5, 0, 3 * k + 6);
      glEnd();
    }
    glPopMatrix();
  }
  glEnable(GL_CULL_FACE);
  glPopMatrix();
}

void CModelMac::Render() {
  FlushCuts();  // the view's motion thread has mostly done it
  // Reading the flag also clears it, so one batch of cuts shows chips for one frame. The flush has
  // to come first, or cuts still queued would not count for this frame.
  if (m_changed.exchange(0, std::memory_order_relaxed) != 0) DrawChips();
  for (CMachinePartModel* part : m_parts) part->Render();
  CPart::Render();
}
