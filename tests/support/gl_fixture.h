// OpenGL tests: a compatibility-profile context made current on the test's
// thread, drawing into an off-screen framebuffer of kGlSize x kGlSize with a
// depth buffer. Without a display (or without GL) the test is skipped. The
// X server is the one of the environment: scripts/test runs the tests under
// Xvfb with QT_QPA_PLATFORM=xcb.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;

inline constexpr int kGlSize = 256;

class GlTest : public ::testing::Test {
 protected:
  GlTest();
  ~GlTest() override;
  void SetUp() override;
  void TearDown() override;
  // The framebuffer as it stands (top row first).
  QImage ReadFramebuffer();
  QOpenGLContext* Context() const { return m_context.get(); }

 private:
  std::unique_ptr<QOffscreenSurface> m_surface;
  std::unique_ptr<QOpenGLContext> m_context;
  unsigned m_fbo = 0;
  unsigned m_color = 0;
  unsigned m_depth = 0;
};
