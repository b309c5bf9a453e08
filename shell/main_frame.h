// CMainFrame: the main window. It owns the report window, the controller
// screen and the three front panels (keypad, machine keys, operator panel);
// closing it destroys them, which stops the controller and writes its NVRAM
// image.
#pragma once

#include <QMainWindow>

#include "shell/crt_dlg.h"
#include "shell/keypad_dlg.h"
#include "shell/machine_key_dlg.h"
#include "shell/operator_panel_dlg.h"
#include "shell/report_dlg.h"

class CMainFrame : public QMainWindow {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the keypad, the machine-key panel, the operator panel and the
  // controller screen (which starts the controller), links the operator
  // panel to the machine keys' toggle and places all four over the client
  // area: screen and keypad side by side on top, the machine keys below them,
  // the operator panel below those at the right. Call once the window is
  // shown. Always true.
  bool CreatePanels();

  CReportDlg& ReportWindow() { return report_; }
  CCrtDlg& ControllerScreen() { return crt_; }
  CKeypadDlg& Keypad() { return keypad_; }
  CMachineKeyDlg& MachineKeys() { return machine_keys_; }
  COperatorPanelDlg& OperatorPanel() { return operator_panel_; }

 protected:
  // Closing the main window ends the program, whatever other windows show.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Declared first so that it goes last: ShowReport is cut off before.
  CReportDlg report_;
  CKeypadDlg keypad_;
  CMachineKeyDlg machine_keys_;
  COperatorPanelDlg operator_panel_;
  CCrtDlg crt_;
};
