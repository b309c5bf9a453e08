// CMainFrame: the main window, an MDI frame with the menu bar, the tool bar
// and the status bar. It owns the report window, the 3D view's child frame
// and the four front panels (keypad, machine keys, operator panel,
// controller screen), which it places over the MDI client area in one of
// four layouts. Closing it destroys them: the 3D view writes "data.bin", the
// controller screen stops the controller and writes its NVRAM image.
#pragma once

#include <QMainWindow>
#include <QMdiSubWindow>
#include <map>
#include <vector>

#include "shell/crt_dlg.h"
#include "shell/keypad_dlg.h"
#include "shell/machine_key_dlg.h"
#include "shell/operator_panel_dlg.h"
#include "shell/report_dlg.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class CChildView;

// Command ids of the frame and the application.
enum FrameCommand {
  ID_LAYOUT_KEYBOARD_HORIZONTAL = 32771,
  ID_LAYOUT_KEYBOARD_VERTICAL = 32772,
  ID_LAYOUT_MAXIMAL_VIEW = 32773,
  ID_LAYOUT_HORIZONTAL_VIEW = 32787,
  ID_TOGGLE_CONTROLLER = 32788,
  ID_FILE_NEW = 57600,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
};

// The child frame of the 3D view: it cannot be closed.
class CChildFrame : public QMdiSubWindow {
 public:
  explicit CChildFrame(QWidget* parent = nullptr);
  // Caption with minimise and maximise buttons, without a close button.
  static Qt::WindowFlags ChildFlags();
  CChildView* View() const { return view_; }
  void SetView(CChildView* view, QWidget* container);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CChildView* view_ = nullptr;
};

class CMainFrame : public QMainWindow {
 public:
  static constexpr int ACTION_REFRESH_MS = 250;
  static constexpr const char* ABOUT_LINE = "Turnvex V1.0.0.0222";

  CMainFrame();
  ~CMainFrame() override;

  // Start-up after the frame: the hidden measurement window, the child
  // frame with the 3D view (which loads "data.bin" and places the slide),
  // then the panels, whose controller screen starts the controller. The
  // caller shows the window (ShowStart).
  void StartUp();
  // The child frame with the 3D view; the view is created (it loads
  // "data.bin" and places the slide) before this returns. False when the
  // view's window cannot be made.
  bool CreateChild();
  // Creates the keypad, the machine-key panel, the operator panel (hidden)
  // and the controller screen (which starts the controller) and links the
  // operator panel to the machine keys. The start layout follows as soon as
  // the shown window's client area is final. Always true.
  bool CreatePanels();
  // Shows the window maximised over the screen's available area.
  void ShowStart();

  // Places the panels and the child frame; layout 0-3, any other value only
  // docks the tool bar at the top and activates the window.
  void ApplyLayout(int layout);
  // Runs a menu or tool-bar command by id (the view's first).
  void OnCommand(int id);
  // Brings enabled and checked states of the actions up to date and the
  // keyboard indicators.
  void UpdateActions();

  QMdiArea* MdiArea() const { return mdi_; }
  CChildFrame* ChildFrame() const { return child_; }
  CChildView* View() const;
  QAction* Action(int id) const;
  QToolBar* ToolBar() const { return toolbar_; }
  // Ids of the tool bar's buttons in order, 0 for a separator.
  static const std::vector<int>& ToolBarIds();
  // The status bar's message pane and indicator panes.
  QLabel* IdleLabel() const { return idle_; }
  QLabel* Indicator(int i) const { return indicators_[i]; }

  // The MDI client area in screen pixels.
  QRect ClientRect() const;

  CReportDlg& ReportWindow() { return report_; }
  CCrtDlg& ControllerScreen() { return crt_; }
  CKeypadDlg& Keypad() { return keypad_; }
  CMachineKeyDlg& MachineKeys() { return machine_keys_; }
  COperatorPanelDlg& OperatorPanel() { return operator_panel_; }
  int LastLayout() const { return last_layout_; }

 protected:
  // Closing the main window ends the program, whatever other windows show.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  QAction* MakeAction(int id, const char* text);
  void ToggleController();
  void ShowAbout();
  void UpdateIndicators();
  void ApplyStartLayout();

  // Declared first so that it goes last: ShowReport is cut off before.
  CReportDlg report_;
  CKeypadDlg keypad_;
  CMachineKeyDlg machine_keys_;
  COperatorPanelDlg operator_panel_;
  CCrtDlg crt_;

  QMdiArea* mdi_ = nullptr;
  CChildFrame* child_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLabel* idle_ = nullptr;
  QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
  std::map<int, QAction*> actions_;
  bool panels_created_ = false;
  bool start_layout_pending_ = false;
  int last_layout_ = -1;
};
