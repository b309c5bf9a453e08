// The measurement window as the 3D view's measure command sees it: the view
// shows it for the current workpiece or hides it again, and checks the
// command while it is visible. The measure room implements it
// (CMeasureFrame) and the main window creates it, so the scene needs
// neither.
#pragma once

#include <QMainWindow>

class CModelWorkPiece;

class CMeasureWindow : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
  // Hands workpiece to the window, then shows it.
  virtual void ShowForPart(CModelWorkPiece* workpiece) = 0;
};

// The application's one measurement window (null before start-up made it).
extern CMeasureWindow* g_measure_frame;
