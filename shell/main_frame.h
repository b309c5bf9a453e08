// CMainFrame: the main window. It owns the report window and the controller
// screen; closing it destroys them, which stops the controller and writes its
// NVRAM image.
#pragma once

#include <QMainWindow>

#include "shell/crt_dlg.h"
#include "shell/report_dlg.h"

class CMainFrame : public QMainWindow {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the controller screen (which starts the controller) and places
  // it over the top-left corner of the client area. Call once the window is
  // shown. Always true.
  bool CreatePanels();

  CReportDlg& ReportWindow() { return report_; }
  CCrtDlg& ControllerScreen() { return crt_; }

 protected:
  // Closing the main window ends the program, whatever other windows show.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Declared first so that it goes last: ShowReport is cut off before.
  CReportDlg report_;
  CCrtDlg crt_;
};
