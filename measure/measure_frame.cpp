#include "measure/measure_frame.h"

#include "measure/measure_view.h"

CMeasureFrame* g_measure_frame = nullptr;

CMeasureFrame::CMeasureFrame() {
  m_view = new CMeasureView(this);
  setCentralWidget(m_view);
}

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

void CMeasureFrame::ShowForPart(CModelWorkPiece* workpiece) {
  m_part = workpiece;
  m_view->SetPart(workpiece);
  show();
}
