/*
 * Asks for an OpenGL 2.1 context for each test and builds a framebuffer object for it to draw
 * into. SetUp skips the test when the display, the application or the context is lacking;
 * otherwise it leaves the framebuffer bound for the test body and for ReadFramebuffer, which reads
 * whatever is bound. TearDown deletes the GL objects through the same context. The application
 * object is shared and outlives the tests.
 */
#include "tests/support/gl_fixture.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <cstdlib>
#include <cstring>

namespace {

// Why GL tests cannot run here, or null when they can start an application.
const char* NoDisplayReason() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const bool has_display = display != nullptr && display[0] != '\0';
  // An unset or empty platform counts as xcb, which needs DISPLAY. Another name, such as
  // offscreen, passes without one.
  if (platform == nullptr || platform[0] == '\0' || std::strncmp(platform, "xcb", 3) == 0)
    return has_display ? nullptr : "no X display";
  return nullptr;
}

// One application for the process, kept until it ends (Qt allows one).
bool EnsureApplication() {
  if (QGuiApplication::instance() != nullptr) return true;
  if (NoDisplayReason() != nullptr) return false;
  // Qt keeps references to argc and argv for the application's whole life, so they are static.
  static int argc = 1;
  static char name[] = "gl_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app != nullptr;
}

}  // namespace

GlTest::GlTest() = default;
GlTest::~GlTest() = default;

void GlTest::SetUp() {
  if (const char* why = NoDisplayReason()) GTEST_SKIP() << why;
  if (!EnsureApplication()) GTEST_SKIP() << "no GUI application";
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  m_surface = std::make_unique<QOffscreenSurface>();
  m_surface->setFormat(format);
  m_surface->create();
  m_context = std::make_unique<QOpenGLContext>();
  m_context->setFormat(format);
  if (!m_surface->isValid() || !m_context->create() || !m_context->makeCurrent(m_surface.get()))
    GTEST_SKIP() << "no OpenGL context";
  QOpenGLFunctions* f = m_context->functions();
  f->glGenFramebuffers(1, &m_fbo);
  f->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  f->glGenRenderbuffers(1, &m_color);
  f->glBindRenderbuffer(GL_RENDERBUFFER, m_color);
  f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kGlSize, kGlSize);
  f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
  f->glGenRenderbuffers(1, &m_depth);
  f->glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
  // One packed buffer serves as both the depth and the stencil attachment.
  f->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kGlSize, kGlSize);
  f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
  f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
  ASSERT_EQ(f->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  f->glViewport(0, 0, kGlSize, kGlSize);
}

void GlTest::TearDown() {
  // GoogleTest also calls TearDown after a skip in SetUp, when the context may not exist.
  if (m_context != nullptr && m_context->isValid()) {
    m_context->makeCurrent(m_surface.get());
    QOpenGLFunctions* f = m_context->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
    f->glDeleteRenderbuffers(1, &m_depth);
    f->glDeleteRenderbuffers(1, &m_color);
    f->glDeleteFramebuffers(1, &m_fbo);
    m_context->doneCurrent();
  }
  // The context goes before the surface it was made current on.
  m_context.reset();
  m_surface.reset();
}

QImage GlTest::ReadFramebuffer() {
  QImage img(kGlSize, kGlSize, QImage::Format_RGBA8888);
  QOpenGLFunctions* f = m_context->functions();
  // A row is 256 * 4 = 1024 bytes, so GL's rows fill QImage's 4-byte aligned lines without
  // padding.
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glReadPixels(0, 0, kGlSize, kGlSize, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  return img.mirrored();  // GL's rows run bottom-up
}
