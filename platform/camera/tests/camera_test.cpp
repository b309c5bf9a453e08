// The view camera: zoom, fitting and panning, checked through the matrices
// it loads.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/camera/view_camera.h"
#include "tests/support/gl_fixture.h"

namespace {

// Window coordinates as gluProject gives them: x and y in pixels from the lower left corner, z as
// depth from 0 (near) to 1 (far).
struct Projected {
  double x, y, z;
};

// Uses whatever matrices GL holds at the moment, so the camera's projection() has to run first.
// The viewport is built from w and h, not queried from GL.
Projected Project(int w, int h, double x, double y, double z) {
  GLdouble model[16], proj[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  const GLint viewport[4] = {0, 0, w, h};
  Projected p{};
  gluProject(x, y, z, model, proj, viewport, &p.x, &p.y, &p.z);
  return p;
}

// The borders count as inside, so a point exactly on the edge of the view passes.
bool Inside(const Projected& p, int w, int h) {
  return p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h && p.z >= 0 && p.z <= 1;
}

}  // namespace

TEST(ViewCamera, ZoomScalesTheViewRect) {
  ViewCamera cam;
  cam.set_screen(400, 200);
  double w0, h0, w1, h1;
  cam.get_view_rect(w0, h0);
  EXPECT_DOUBLE_EQ(w0, 2 * h0);
  cam.zoom(0.9);
  cam.get_view_rect(w1, h1);
  EXPECT_DOUBLE_EQ(w1, w0 * 0.9);
  EXPECT_DOUBLE_EQ(h1, h0 * 0.9);
  // Neither 0 nor NaN is a usable factor; the height must stay at 0.9 of the start.
  cam.zoom(0.0);  // refused
  cam.zoom(std::nan(""));
  cam.get_view_rect(w1, h1);
  EXPECT_DOUBLE_EQ(h1, h0 * 0.9);
  cam.init();
  cam.get_view_rect(w1, h1);
  EXPECT_DOUBLE_EQ(h1, kCameraInitialHeight);
}

TEST(ViewCamera, ScreenOfZeroCountsAsOne) {
  ViewCamera cam;
  cam.set_screen(0, 0);
  int w, h;
  cam.get_screen(w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
}

using ViewCameraGl = GlTest;

TEST_F(ViewCameraGl, ZoomAllFitsEveryCornerOfABox) {
  // Off centre on purpose, with its middle at (5, 12.5, -149), and much longer in z (322) than in
  // x (110) or y (65).
  const double box[6] = {-50, -20, -310, 60, 45, 12};
  for (auto [w, h] : {std::pair{400, 100}, std::pair{100, 400}, std::pair{256, 256}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    ViewCamera cam;
    cam.set_screen(w, h);
    // Disturbs the view first, so the fit cannot rely on a fresh camera.
    cam.move_view(0.3, -0.2);
    cam.zoom(5);
    cam.zoom_all(box[0], box[1], box[2], box[3], box[4], box[5]);
    cam.projection();
    for (int i = 0; i < 8; ++i) {
      // The bits of i choose minimum or maximum per axis: i = 5 takes the x maximum, y minimum and
      // z maximum, (60, -20, 12).
      const Projected p = Project(w, h, box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]);
      EXPECT_TRUE(Inside(p, w, h)) << i << ": " << p.x << "," << p.y << "," << p.z;
    }
  }
}

TEST_F(ViewCameraGl, LatheRangesWithZeroExtentFit) {
  // With x and y both 0, the box shrinks to a line along z.
  const double ranges[][2] = {{-200, 700}, {-350, 0}, {-500, 800}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r[0]);
    ViewCamera cam;
    cam.set_screen(640, 480);
    cam.init();
    cam.zoom_all(0, 0, r[0], 0, 0, r[1]);
    double vw, vh;
    cam.get_view_rect(vw, vh);
    EXPECT_TRUE(std::isfinite(vw) && vw > 0);
    EXPECT_TRUE(std::isfinite(vh) && vh > 0);
    // Scene z runs across the screen, so the width must cover the whole range, 900 for the first
    // one.
    EXPECT_GE(vw, r[1] - r[0]);
    cam.projection();
    EXPECT_TRUE(Inside(Project(640, 480, 0, 0, r[0]), 640, 480));
    EXPECT_TRUE(Inside(Project(640, 480, 0, 0, r[1]), 640, 480));
  }
  // A point keeps the current size.
  ViewCamera cam;
  cam.set_screen(100, 100);
  cam.zoom_all(5, 5, 5, 5, 5, 5);
  double vw, vh;
  cam.get_view_rect(vw, vh);
  EXPECT_DOUBLE_EQ(vh, kCameraInitialHeight);
}

TEST_F(ViewCameraGl, ViewDirectionAndPanning) {
  ViewCamera cam;
  cam.set_screen(200, 100);
  // The box is 100 high in y and 200 long in z, which matches the 2:1 screen; the rect is a tenth
  // larger both ways.
  cam.zoom_all(0, -50, -100, 0, 50, 100);  // height 110, width 220
  cam.projection();
  // Scene z runs to the right, y upwards, the target in the middle.
  const Projected o = Project(200, 100, 0, 0, 0);
  EXPECT_NEAR(o.x, 100, 1e-6);
  EXPECT_NEAR(o.y, 50, 1e-6);
  EXPECT_GT(Project(200, 100, 0, 0, 10).x, o.x);
  EXPECT_GT(Project(200, 100, 0, 10, 0).y, o.y);
  // Nearer the eye (on -x) is nearer in depth.
  EXPECT_LT(Project(200, 100, -10, 0, 0).z, o.z);
  // Panning by a tenth of the width moves the scene a tenth to the left.
  cam.move_view(0.1, 0.2);
  cam.projection();
  const Projected moved = Project(200, 100, 0, 0, 0);
  // A tenth of 200 pixels and a fifth of 100 pixels are both 20.
  EXPECT_NEAR(moved.x, 100 - 20, 1e-6);
  EXPECT_NEAR(moved.y, 50 - 20, 1e-6);
}
