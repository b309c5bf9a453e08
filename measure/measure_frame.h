// CMeasureFrame: the measurement window for the workpiece's section, a
// top-level window owned by the main window, created hidden at start-up and
// shown by the 3D view's measure command. It holds the section view.
#pragma once

#include <QMainWindow>

class CMeasureView;
class CModelWorkPiece;

class CMeasureFrame : public QMainWindow {
 public:
  CMeasureFrame();
  ~CMeasureFrame() override;

  // Makes the window, hidden, titled title, owned by owner. Always true.
  bool Create(const QString& title, QWidget* owner);
  // Hands workpiece to the section view, then shows the window.
  void ShowForPart(CModelWorkPiece* workpiece);

  CModelWorkPiece* GetPart() const { return m_part; }
  CMeasureView* GetMeasureView() const { return m_view; }

 private:
  CModelWorkPiece* m_part = nullptr;
  CMeasureView* m_view = nullptr;
};

// The application's one measurement window (null before start-up made it).
extern CMeasureFrame* g_measure_frame;
