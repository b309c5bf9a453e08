// The 3D view's camera: an orthographic view of the scene.
//
// Projection model:
// - The eye looks along +x (it stands on the -x side, where the tools are),
//   with y up, so scene z runs to the right on screen and scene y upwards;
//   the view's own rotations (the lathe view's angles) are applied by the
//   caller after projection().
// - The view is a rectangle of the given height in scene units centred on the
//   target point; its width follows the screen's aspect ratio. The depth
//   range is a slab of +-kCameraDepth mm (at least 5 view heights) around the
//   target, so the whole machine stays inside at any rotation.
// - init(): target (0, 0, 0), visible height kCameraInitialHeight mm.
// - zoom(f): the visible width and height times f (the target stays).
// - zoom_all(box): the target becomes the box's centre; the height becomes
//   kCameraFitMargin times the larger of the box's y extent and its z extent
//   divided by the aspect ratio, so the box's projection fits the viewport
//   with a margin. A box with no extent on screen (a point, or a line along
//   x) keeps the current height.
// - move_view(dx, dy): moves the target by dx of the visible width to the
//   right and dy of the visible height upwards (the scene moves the other way).
//
// Every operation takes the camera's own lock: the GUI thread zooms and pans
// while the render thread projects.
#pragma once

#include <mutex>

inline constexpr double kCameraInitialHeight = 1000.0;
inline constexpr double kCameraFitMargin = 1.1;
inline constexpr double kCameraDepth = 5000.0;

class ViewCamera {
 public:
  ViewCamera();

  void init();
  // The viewport in pixels; values below 1 count as 1.
  void set_screen(int width, int height);
  // Loads the projection matrix and the viewing matrix (model-view, which is
  // left current) for the current frame. Needs a current GL context.
  void projection();
  void zoom(double factor);
  void zoom_all(double x0, double y0, double z0, double x1, double y1, double z1);
  void move_view(double dx, double dy);
  void get_view_rect(double& width, double& height) const;

  // The screen size last set (tests).
  void get_screen(int& width, int& height) const;

 private:
  double Aspect() const { return static_cast<double>(m_screen_w) / static_cast<double>(m_screen_h); }

  mutable std::mutex m_lock;
  int m_screen_w = 1;
  int m_screen_h = 1;
  double m_height = kCameraInitialHeight;
  double m_target[3] = {0.0, 0.0, 0.0};
};
