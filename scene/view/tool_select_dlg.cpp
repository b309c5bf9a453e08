#include "scene/view/tool_select_dlg.h"

// Stand-in until the dialog exists: shows nothing and ends with cancel.
int RunToolSelectDlg(std::vector<CCutTool>&, QWidget*) { return DLG_CANCEL; }
