// The machine model drawn on a real GL context (skipped without a display),
// in the view's state: depth test, back faces culled, 2D texturing on, three
// lights. The parts, the position texture and the demo machine state come
// from the build's folder beside the executables.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "scene/gl_draw.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

void SetY(u32 byte, u32 bit, bool on) {
  const u8 mask = static_cast<u8>(1u << bit);
  if (on) {
    g_plc_y_out[byte].fetch_or(mask);
  } else {
    g_plc_y_out[byte].fetch_and(static_cast<u8>(~mask));
  }
}

// The drive keeps its direction until stopped, so every change stops first.
void SetSpindle(int rpm) {
  SetY(0, 5, true);
  g_machine_io.spindle.Update();
  SetY(0, 5, rpm == 0);
  SetY(1, 2, rpm > 0);
  SetY(0, 4, rpm < 0);
  g_machine_io.spindle.SetDac(static_cast<u32>(std::abs(rpm)));
  g_machine_io.spindle.Update();
}

bool IsBrass(QRgb c) { return qRed(c) > 40 && qRed(c) > qBlue(c) * 3 / 2 + 20; }
bool IsTeal(QRgb c) { return qGreen(c) > qRed(c) + 6 && qBlue(c) > qRed(c) + 6 && std::abs(qGreen(c) - qBlue(c)) < 16; }
bool IsGrey(QRgb c) {
  return qRed(c) > 8 && std::abs(qRed(c) - qBlue(c)) < 14 && std::abs(qRed(c) - qGreen(c)) < 14;
}
bool IsArrowYellow(QRgb c) { return qRed(c) > 60 && qGreen(c) > 60 && qBlue(c) < qRed(c) / 3; }
bool IsArrowRed(QRgb c) { return qRed(c) > 60 && qGreen(c) < qRed(c) / 3 && qBlue(c) < qRed(c) / 3; }

int Count(const QImage& img, bool (*pred)(QRgb), QRect r = QRect(0, 0, kGlSize, kGlSize)) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (pred(img.pixel(x, y))) ++n;
  return n;
}

class MachineGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    BuildToolCatalogue();
    ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
    ASSERT_EQ(chdir(TVX_BIN_DIR), 0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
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
    SetSpindle(0);
  }
  void TearDown() override {
    if (m_cwd[0] != '\0') {
      EXPECT_EQ(chdir(m_cwd), 0);
    }
    GlTest::TearDown();
  }

  // Looking down on the machine: screen x = scene x, screen up = minus scene
  // z, over [x0, x0 + span] and [z0, z0 + span].
  void TopView(double x0, double z0, double span) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x0, x0 + span, -(z0 + span), -z0, -3000, 3000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(90, 1, 0, 0);
  }
  // Pixel of the top view under scene (x, z).
  static QPoint TopPixel(double x, double z, double x0, double z0, double span) {
    return {static_cast<int>((x - x0) * kGlSize / span), static_cast<int>((z - z0) * kGlSize / span)};
  }
  // The whole machine from the front, above and to the right.
  void ObliqueView(double left, double bottom, double span) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, left + span, bottom, bottom + span, -4000, 4000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(30, 1, 0, 0);
    glRotated(-60, 0, 1, 0);
  }
  void Clear() {
    glClearColor(0.16f, 0.18f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // A model as the view makes it: textures, parts, the demo state.
  void MakeModel(CModelMac& model) {
    ASSERT_EQ(LoadViewTextures(), 1) << "pic/tpos.bmp beside the executables";
    ASSERT_EQ(model.CreateParts(), 1);
    ASSERT_EQ(model.LoadFromFile(TVX_DEMO_STATE), 1) << "the demo data.bin";
  }

  char m_cwd[4096] = {0};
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

// From above: the chuck, the blank, the turret cap with its station marks,
// the tools' brass inserts and the teal slide and bed, each in its place;
// the GL state is left as found.
TEST_F(MachineGl, TheWholeMachineDrawsInItsPlacesAndColours) {
  CModelMac model;
  MakeModel(model);
  const double x0 = -500, z0 = -800, span = 1300;
  TopView(x0, z0, span);
  Clear();
  const std::vector<double> m = ModelView();
  const int depth = StackDepth();
  model.Render();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(ModelView(), m);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CCW);
  const QImage img = ReadFramebuffer();

  // The demo blank (radius 25, z -280 to -180) and the chuck's body (z -400 to
  // -300) on the spindle axis: grey.
  EXPECT_TRUE(IsGrey(img.pixel(TopPixel(0, -250, x0, z0, span)))) << std::hex << img.pixel(TopPixel(0, -250, x0, z0, span));
  EXPECT_TRUE(IsGrey(img.pixel(TopPixel(90, -350, x0, z0, span)))) << std::hex << img.pixel(TopPixel(90, -350, x0, z0, span));
  // Brass inserts on the tools; teal on the slide and the bed.
  EXPECT_GT(Count(img, IsBrass), 10);
  EXPECT_GT(Count(img, IsTeal), 500);
}

// The turret cap from above (the turret at x -140 + 50, z -400 + 400 + 175,
// station 1): the four station marks a quarter turn apart around a bright
// centre, the thin "1" on the side station 1's tool points to (+x).
TEST_F(MachineGl, TheTurretCapShowsTheStationMarks) {
  CModelMac model;
  MakeModel(model);
  const double x0 = -190, z0 = 75, span = 200;
  TopView(x0, z0, span);
  Clear();
  model.Render();
  const QImage img = ReadFramebuffer();
  const QPoint cap = TopPixel(-90, 175, x0, z0, span);
  const int bright = qGray(img.pixel(cap));
  EXPECT_GT(bright, 60) << "the cap's centre is white in the texture";
  // Marks 31 mm from the centre (40 of the picture's 64 pixels of radius 50).
  const int r = static_cast<int>(31.0 * kGlSize / span);
  const QPoint at[4] = {cap + QPoint(r, 0), cap + QPoint(0, -r), cap + QPoint(-r, 0), cap + QPoint(0, r)};
  int dark[4];
  for (int k = 0; k < 4; ++k) {
    dark[k] = 0;
    for (int y = at[k].y() - 9; y <= at[k].y() + 9; ++y)
      for (int x = at[k].x() - 9; x <= at[k].x() + 9; ++x)
        if (qGray(img.pixel(x, y)) < bright / 2) ++dark[k];
    EXPECT_GT(dark[k], 8) << "station " << k + 1;
  }
  for (int k = 1; k < 4; ++k) EXPECT_LT(dark[0], dark[k]) << "the 1 is the thinnest mark, station " << k + 1;
  // Between the marks the cap is plain.
  EXPECT_GT(qGray(img.pixel(cap + QPoint(r * 7 / 10, r * 7 / 10))), bright / 2);
}

// The chuck's arrow: yellow while the spindle runs forward, red in reverse,
// none while it stands.
TEST_F(MachineGl, TheChuckShowsTheSpindleDirection) {
  CModelChuck chuck;
  struct Case {
    int rpm;
    int yellow, red;  // expected: 1 some, 0 none
  } cases[] = {{100, 1, 0}, {-100, 0, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    SetSpindle(c.rpm);
    // Obliquely from the workpiece's side, the chuck's centre in the middle.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-250, 250, -250, 250, -3000, 3000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(30, 1, 0, 0);
    glRotated(-60, 0, 1, 0);
    glTranslated(0, 0, 330);
    Clear();
    chuck.Render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const QImage img = ReadFramebuffer();
    EXPECT_EQ(Count(img, IsArrowYellow) > 20, c.yellow != 0) << Count(img, IsArrowYellow);
    EXPECT_EQ(Count(img, IsArrowRed) > 20, c.red != 0) << Count(img, IsArrowRed);
    EXPECT_GT(Count(img, IsGrey), 1000) << "the body";
  }
  SetSpindle(0);
}

// A cutting step leaves chips for the next frame only.
TEST_F(MachineGl, ChipsShowOnceAfterACut) {
  CModelMac model;
  MakeModel(model);
  SetSpindle(500);
  CModelWorkBench* bench = model.GetWorkBench();
  // Station 1's tip at radius 24 over the demo blank's end (-180), then along Z.
  bench->SetSlide(-64, 110);
  for (int i = 0; i < 40 && model.IsChanged() == 0; ++i) ASSERT_EQ(model.ApplyMove(0, -1.0, 2), 1);
  ASSERT_NE(model.IsChanged(), 0u) << "the insert reached the blank";
  const double x0 = -300, z0 = -200, span = 500;
  TopView(x0, z0, span);
  Clear();
  model.Render();
  const QImage with_chips = ReadFramebuffer();
  EXPECT_EQ(model.IsChanged(), 0u);
  Clear();
  model.Render();
  const QImage without = ReadFramebuffer();
  EXPECT_NE(with_chips, without);
  SetSpindle(0);
}

// A picture of the whole machine with the demo state (written to
// $TVX_SCREENS_DIR when set, e.g. docs/screens), drawn in 3 x 2 tiles.
TEST_F(MachineGl, ScreenOfTheMachine) {
  TempDir tmp;
  const char* env = std::getenv("TVX_SCREENS_DIR");
  std::string out = env != nullptr && env[0] != '\0' ? std::string(env) : tmp.path();
  if (out[0] != '/') out = std::string(m_cwd) + "/" + out;  // the test runs in the build's folder
  CModelMac model;
  MakeModel(model);
  SetSpindle(120);
  model.GetChuck()->Update();
  model.GetChuck()->Update();
  const double tile = 400, left = -750, top = 500;
  QImage sheet(3 * kGlSize, 2 * kGlSize, QImage::Format_RGB32);
  QPainter painter(&sheet);
  int lit = 0;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 3; ++tx) {
      ObliqueView(left + tx * tile, top - (ty + 1) * tile, tile);
      Clear();
      model.Render();
      const QImage img = ReadFramebuffer();
      for (int y = 0; y < kGlSize; y += 4)
        for (int x = 0; x < kGlSize; x += 4)
          if (img.pixel(x, y) != img.pixel(0, 0)) ++lit;
      painter.drawImage(tx * kGlSize, ty * kGlSize, img);
    }
  painter.end();
  SetSpindle(0);
  EXPECT_GT(lit, 3000);
  EXPECT_TRUE(sheet.save(QString::fromStdString(out + "/machine.png")));
}
