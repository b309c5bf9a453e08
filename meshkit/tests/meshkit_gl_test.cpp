// Materials and display lists on a real GL context (skipped without a
// display).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "meshkit/meshkit.h"
#include "tests/support/gl_fixture.h"

namespace {

struct Material {
  float ambient[4], diffuse[4], specular[4], shininess;
};

// GL keeps separate material state for front and back, so the face to query is a parameter.
Material ReadBack(GLenum face) {
  Material m{};
  glGetMaterialfv(face, GL_AMBIENT, m.ambient);
  glGetMaterialfv(face, GL_DIFFUSE, m.diffuse);
  glGetMaterialfv(face, GL_SPECULAR, m.specular);
  glGetMaterialfv(face, GL_SHININESS, &m.shininess);
  return m;
}

}  // namespace

using MeshkitGl = GlTest;

TEST_F(MeshkitGl, SteelMaterial) {
  CEntity::SetMaterial(MAT_STEEL);
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    const Material m = ReadBack(face);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(m.ambient[i], 0.1f);
      EXPECT_FLOAT_EQ(m.diffuse[i], 0.28f);
      EXPECT_FLOAT_EQ(m.specular[i], 0.99f);
    }
    EXPECT_FLOAT_EQ(m.diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(m.shininess, 90.8974f);
  }
  // A row with unequal colour parts and an alpha other than 1 shows that the components arrive in
  // their own places.
  CEntity::SetMaterial(MAT_CLEAR_CYAN);
  const Material c = ReadBack(GL_FRONT);
  EXPECT_FLOAT_EQ(c.ambient[1], 0.50756f);
  EXPECT_FLOAT_EQ(c.diffuse[3], 0.5f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshkitGl, CodesWithoutARowAreAllZero) {
  // 2 and 3 are zero rows inside the table; 15 and -1 lie just past its two ends.
  for (int code : {2, 3, 15, -1}) {
    SCOPED_TRACE(code);
    // Brass goes in first so that the zeros read back must come from the call under test, not from
    // earlier state.
    CEntity::SetMaterial(MAT_BRASS);
    CEntity::SetMaterial(static_cast<ModelMatrial>(code));
    const Material m = ReadBack(GL_FRONT);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(m.ambient[i], 0.0f);
      EXPECT_EQ(m.diffuse[i], 0.0f);
      EXPECT_EQ(m.specular[i], 0.0f);
    }
    EXPECT_EQ(m.shininess, 0.0f);
  }
}

TEST_F(MeshkitGl, BedCompilesAListAndDraws) {
  const std::string path = std::string(TVX_BIN_DIR) + "/model/导轨座.STL";
  CDispListSTLModel bed(path.c_str(), CVector3D(-350, -550, -750), MAT_DARK_TEAL);
  // A changed value proves that the file opened, since GenDispList runs only after a successful
  // load.
  ASSERT_NE(bed.GetDispList(), 0xFFFFFFFFu);
  EXPECT_TRUE(glIsList(bed.GetDispList()));
  EXPECT_EQ(bed.GetMaterialType(), MAT_DARK_TEAL);
  EXPECT_GT(bed.GetTriangleCount(), 0u);

  glViewport(0, 0, kGlSize, kGlSize);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float white[4] = {1, 1, 1, 1};
  // A fourth component of 0 makes this a direction, not a position, so the whole bed is lit from
  // the same angle.
  const float from_front[4] = {0, 1, 1, 0};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_AMBIENT, white);
  glLightfv(GL_LIGHT0, GL_POSITION, from_front);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The bed's top face seen from above: x -400..300, z -800..750.
  glOrtho(-400, 300, -800, 800, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // This turn sends (x, y, z) to (x, -z, y), so the top of the bed faces the viewer. Model z from
  // -800 to 750 becomes screen y from 800 down to -750, inside the projection's range.
  glRotatef(90, 1, 0, 0);
  bed.Render();
  glFinish();
  const QImage img = ReadFramebuffer();
  int lit = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGreen(img.pixel(x, y)) > 0) ++lit;
  // More than half of the pixels must have some green, which leaves room for gaps and edges in the
  // bed's outline.
  EXPECT_GT(lit, kGlSize * kGlSize / 2);

  // Hidden: nothing drawn.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The list still exists; Render returns before setting the material or calling it.
  bed.SetVisible(0);
  bed.Render();
  glFinish();
  const QImage none = ReadFramebuffer();
  EXPECT_EQ(qGreen(none.pixel(kGlSize / 2, kGlSize / 2)), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshkitGl, MissingFileLeavesNoList) {
  CDispListSTLModel m("/nonexistent/none.STL", CVector3D(0, 0, 0), 10.0f, CVector3D(0, 1, 0), MAT_CHROME);
  EXPECT_EQ(m.GetDispList(), 0xFFFFFFFFu);
  EXPECT_EQ(m.IsEmpty(), 1);
  m.Render();  // calls a list that does not exist: nothing happens
  // Reads and drops any error flag the call left, so that it does not stay pending in the context.
  glGetError();
}
