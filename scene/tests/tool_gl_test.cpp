// Tools drawn on a real GL context (skipped without a display), in the
// state the scene's view sets up: depth test, back faces culled, three
// lights, GL_NORMALIZE.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/cut_tool.h"
#include "scene/tool_catalogue.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

CCutTool MakeTool(uint8_t insertKind, int insertIndex, uint8_t holderKind, int holderIndex) {
  CCutTool t;
  t.SetInsert(insertKind, insertIndex);
  t.SetHolder(holderKind, holderIndex);
  t.SetToolLength(100.0);
  t.SetNoseRadius(0.4);
  t.BuildOutline();
  return t;
}

struct Sample {
  const char* what;
  uint8_t insert_kind;
  int insert_index;
  uint8_t holder_kind;
  int holder_index;
  bool shank;
};

const Sample kSamples[] = {
    {"shank", 0, 0, 0, 0, true},                       // CCMT120308 on 外圆左向横柄1
    {"bar", 0, 0, 5, 0, false},                        // the same on 内孔柄1
    {"grooving", 6, 3, 7, 3, true},                    // width 3 on 外圆切槽柄, depth 30
    {"drill", 5, 0, kToolKindNone, -1, false},         // 35 x 8
};

bool IsBrass(QRgb c) { return qRed(c) > 40 && qRed(c) > qBlue(c) * 3 / 2 + 20; }
bool IsGrey(QRgb c) {
  return qRed(c) > 10 && std::abs(qRed(c) - qBlue(c)) < 12 && std::abs(qRed(c) - qGreen(c)) < 12;
}

class ToolGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    BuildToolCatalogue();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    static const GLfloat diffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const GLfloat ambient[] = {0.25f, 0.25f, 0.25f, 1.0f};
    static const GLfloat specular[] = {0.3f, 0.3f, 0.3f, 1.0f};
    static const GLfloat dirs[3][4] = {{0.4f, 0.0f, 1.0f, 0.0f}, {-0.1f, -1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, -1.0f, 0.0f}};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (int i = 0; i < 3; ++i) {
      const GLenum light = GL_LIGHT0 + i;
      glLightfv(light, GL_DIFFUSE, diffuse);
      glLightfv(light, GL_AMBIENT, ambient);
      glLightfv(light, GL_SPECULAR, specular);
      glLightfv(light, GL_POSITION, dirs[i]);
      glEnable(light);
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
  }

  // Looking down on the tool plane: screen x = GL x over [0, 200], screen y
  // = -GL z over [0, 200] (1.28 pixels a millimetre).
  void TopView() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 200, 0, 200, -500, 500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(90, 1, 0, 0);
  }
  // An oblique view of one tool for the pictures.
  void ObliqueView() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-100, 100, -100, 100, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(35, 1, 0, 0);
    glRotated(-40, 0, 1, 0);
    glTranslated(-95, 0, 95);
  }
  // Pixel of the top view under the tool-plane point (x, y) of an outline.
  static QPoint TopPixel(double x, double y) {
    const double gx = -y + 80.0, gz = x - 80.0;
    return {static_cast<int>(gx * kGlSize / 200.0), kGlSize - 1 - static_cast<int>(-gz * kGlSize / 200.0)};
  }
};

int StackDepth() {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

std::vector<double> ModelView() {
  std::vector<double> m(16);
  glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
  return m;
}

}  // namespace

TEST_F(ToolGl, NoToolDrawsNothing) {
  TopView();
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const QImage before = ReadFramebuffer();
  const std::vector<double> m = ModelView();
  const int depth = StackDepth();
  CCutTool none;
  none.BuildOutline();
  none.Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(ModelView(), m);
  EXPECT_EQ(ReadFramebuffer(), before);
}

// Each tool sits on its post: the post block's top is steel-grey at its
// place, and the insert plate's brass lies within the cutting outline.
TEST_F(ToolGl, ToolsDrawOnTheirPosts) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.what);
    CCutTool tool = MakeTool(s.insert_kind, s.insert_index, s.holder_kind, s.holder_index);
    ASSERT_FALSE(tool.GetCuttingOutline().IsEmpty());
    TopView();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const std::vector<double> m = ModelView();
    const int depth = StackDepth();
    tool.Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(StackDepth(), depth);
    EXPECT_EQ(ModelView(), m);
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE1));
    const QImage img = ReadFramebuffer();

    // Post block: shank posts span GL x 10..80 at z -80..-60, bar posts GL x
    // 60..80 at z -80..-10; their tops face the viewer.
    const QPoint post = s.shank ? QPoint(25 * kGlSize / 200, kGlSize - 1 - 70 * kGlSize / 200)
                                : QPoint(70 * kGlSize / 200, kGlSize - 1 - 30 * kGlSize / 200);
    EXPECT_TRUE(IsGrey(img.pixel(post))) << std::hex << img.pixel(post);

    // Brass only where the cutting outline lies (a pixel of slack), and some.
    const tagBox2D& c = tool.GetCuttingOutline().GetBox();
    const QPoint a = TopPixel(c.x0, c.y0), b = TopPixel(c.x1, c.y1);
    const QRect insert = QRect(a, b).normalized().adjusted(-2, -2, 2, 2);
    int brass = 0;
    for (int y = 0; y < kGlSize; ++y)
      for (int x = 0; x < kGlSize; ++x)
        if (IsBrass(img.pixel(x, y))) {
          ++brass;
          EXPECT_TRUE(insert.contains(x, y)) << x << "," << y;
        }
    EXPECT_GT(brass, 3);
  }
}

// A combination that builds nothing still draws its post block and the bar
// sized by its empty holder outline's box; no insert plate shows.
TEST_F(ToolGl, UnbuiltToolDrawsItsPost) {
  CCutTool tool = MakeTool(3, 0, 6, 0);  // a triangular insert on a back-boring bar
  ASSERT_TRUE(tool.GetWholeOutline().IsEmpty());
  TopView();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const int depth = StackDepth();
  tool.Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(StackDepth(), depth);
  const QImage img = ReadFramebuffer();
  EXPECT_TRUE(IsGrey(img.pixel(70 * kGlSize / 200, kGlSize - 1 - 30 * kGlSize / 200)));
  for (int y = 0; y < kGlSize; ++y)
    for (int x = 0; x < kGlSize; ++x) ASSERT_FALSE(IsBrass(img.pixel(x, y))) << x << "," << y;
}

// A picture of the four tools (written to $TVX_SCREENS_DIR when set, e.g.
// docs/screens).
TEST_F(ToolGl, ScreenOfTheFourTools) {
  TempDir tmp;
  const char* env = std::getenv("TVX_SCREENS_DIR");
  const std::string out = env != nullptr && env[0] != '\0' ? std::string(env) : tmp.path();
  QImage sheet(2 * kGlSize, 2 * kGlSize, QImage::Format_RGB32);
  sheet.fill(Qt::black);
  QPainter painter(&sheet);
  int i = 0;
  for (const Sample& s : kSamples) {
    CCutTool tool = MakeTool(s.insert_kind, s.insert_index, s.holder_kind, s.holder_index);
    glClearColor(0.16f, 0.18f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ObliqueView();
    tool.Draw();
    const QImage img = ReadFramebuffer();
    int lit = 0;
    for (int y = 0; y < kGlSize; y += 2)
      for (int x = 0; x < kGlSize; x += 2)
        if (img.pixel(x, y) != img.pixel(0, 0)) ++lit;
    EXPECT_GT(lit, 200) << s.what;
    painter.drawImage((i % 2) * kGlSize, (i / 2) * kGlSize, img);
    ++i;
  }
  painter.end();
  EXPECT_TRUE(sheet.save(QString::fromStdString(out + "/cut_tools.png")));
}
