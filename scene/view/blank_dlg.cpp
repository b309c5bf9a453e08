#include "scene/view/blank_dlg.h"

CBlankDlg::CBlankDlg(CModelWorkPiece* workpiece, CChildView* view) : m_workpiece(workpiece), m_view(view) {}

// Stand-in until the dialog exists: shows nothing and ends with cancel.
int CBlankDlg::DoModal(QWidget*) { return DLG_CANCEL; }
