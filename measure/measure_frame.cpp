#include "measure/measure_frame.h"

CMeasureFrame* g_measure_frame = nullptr;

CMeasureFrame::CMeasureFrame() = default;

CMeasureFrame::~CMeasureFrame() {
  if (g_measure_frame == this) g_measure_frame = nullptr;
}

bool CMeasureFrame::Create(const QString& title, QWidget* owner) {
  setParent(owner, Qt::Window);
  setWindowTitle(title);
  resize(640, 480);
  hide();
  return true;
}

// The section view and the segment list come with their own windows; until
// then the frame is empty.
void CMeasureFrame::ShowForPart(CModelWorkPiece* workpiece) {
  m_part = workpiece;
  show();
}
