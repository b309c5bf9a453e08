// The blank dialog: defines the workpiece blank of the view's machine.
#pragma once

#include "scene/view/tool_select_dlg.h"

class CModelWorkPiece;
class CChildView;

class CBlankDlg {
 public:
  CBlankDlg(CModelWorkPiece* workpiece, CChildView* view);
  // Modal; DLG_OK when the blank was installed.
  int DoModal(QWidget* parent = nullptr);

 private:
  CModelWorkPiece* m_workpiece;
  CChildView* m_view;
};
