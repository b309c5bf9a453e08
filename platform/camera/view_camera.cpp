/*
 * Keeps a target point, a visible height and a viewport size, and turns them into OpenGL matrices.
 * The visible width is derived through Aspect(), so a resize changes the width and leaves the
 * height. Zooming, fitting and panning only alter this state, which takes effect at the next
 * projection(). The lock is not recursive, so methods that hold it may call Aspect(), which takes
 * none, but not one another.
 */
#include "platform/camera/view_camera.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

ViewCamera::ViewCamera() = default;

void ViewCamera::init() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_height = kCameraInitialHeight;
  m_target[0] = m_target[1] = m_target[2] = 0.0;
}

void ViewCamera::set_screen(int width, int height) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The floor of 1 keeps Aspect() from dividing by zero.
  m_screen_w = std::max(width, 1);
  m_screen_h = std::max(height, 1);
}

void ViewCamera::get_screen(int& width, int& height) const {
  std::lock_guard<std::mutex> guard(m_lock);
  width = m_screen_w;
  height = m_screen_h;
}

void ViewCamera::projection() {
  // Copied out under the lock so that the GL calls run without holding it.
  double half_w, half_h, depth, tx, ty, tz;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    half_h = m_height * 0.5;
    half_w = half_h * Aspect();
    // At height 2000 and aspect 1.5 the width is 3000, so the depth is 15000.
    depth = std::max(kCameraDepth, 5.0 * std::max(m_height, m_height * Aspect()));
    tx = m_target[0];
    ty = m_target[1];
    tz = m_target[2];
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-half_w, half_w, -half_h, half_h, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  // Eye on -x looking along +x, y up: screen right is +z, screen depth -x.
  const GLdouble view[16] = {
      0.0, 0.0, -1.0, 0.0,  // column 0: scene x goes into the screen (eye z = -x)
      0.0, 1.0, 0.0, 0.0,  // column 1: scene y is up
      1.0, 0.0, 0.0, 0.0,  // column 2: scene z is right
      0.0, 0.0, 0.0, 1.0,
  };
  glLoadMatrixd(view);
  // Multiplied on the right of the view matrix, so it acts on vertices first and brings the target
  // to the eye origin.
  glTranslated(-tx, -ty, -tz);
}

void ViewCamera::zoom(double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) return;
  std::lock_guard<std::mutex> guard(m_lock);
  // A product that overflows or underflows to zero leaves the old height.
  const double h = m_height * factor;
  if (std::isfinite(h) && h > 0.0) m_height = h;
}

void ViewCamera::zoom_all(double x0, double y0, double z0, double x1, double y1, double z1) {
  const double c[6] = {x0, y0, z0, x1, y1, z1};
  for (double v : c)
    if (!std::isfinite(v)) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_target[0] = (x0 + x1) * 0.5;
  m_target[1] = (y0 + y1) * 0.5;
  m_target[2] = (z0 + z1) * 0.5;
  const double ext_y = std::fabs(y1 - y0);
  const double ext_z = std::fabs(z1 - z0);
  // With extents y 100 and z 400 at aspect 2: max(100, 200) * 1.1 = 220, showing a width of 440.
  const double h = std::max(ext_y, ext_z / Aspect()) * kCameraFitMargin;
  if (std::isfinite(h) && h > 0.0) m_height = h;
}

void ViewCamera::move_view(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  std::lock_guard<std::mutex> guard(m_lock);
  // At height 1000 and aspect 2, dx 0.1 moves the target 200 along z.
  m_target[2] += dx * m_height * Aspect();
  m_target[1] += dy * m_height;
}

void ViewCamera::get_view_rect(double& width, double& height) const {
  std::lock_guard<std::mutex> guard(m_lock);
  height = m_height;
  width = m_height * Aspect();
}
