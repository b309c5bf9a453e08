#include "shell/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>

#include "shell/panel_layout.h"
#include "shell/strings.h"

CMainFrame::CMainFrame() {
  setWindowTitle(QString::fromUtf8(ShellString(IDS_MAIN_TITLE)));
  setCentralWidget(new QWidget(this));
  // Room for the screen and the panels with a pixel to spare on every side,
  // dark like a workspace behind them.
  QPalette workspace = centralWidget()->palette();
  workspace.setColor(QPalette::Window, QColor(0x2b, 0x2e, 0x33));
  centralWidget()->setPalette(workspace);
  centralWidget()->setAutoFillBackground(true);
  centralWidget()->setFixedSize(CRT_BEZEL_WIDTH + KEYPAD_SMALL_WIDTH + 2,
                                KEYPAD_SMALL_HEIGHT + MACHINE_HORZ_HEIGHT + OPERATOR_PANEL_HEIGHT + 2);
  report_.Create(this);
  SetMainReportWindow(&report_);
}

CMainFrame::~CMainFrame() { SetMainReportWindow(nullptr); }

bool CMainFrame::CreatePanels() {
  keypad_.Create(this);
  machine_keys_.Create(this);
  operator_panel_.Create(this);
  crt_.Create(QRect(), this);

  // The horizontal keyboard arrangement, fixed to the client area until the
  // window layouts exist. The operator panel is shown too: nothing else
  // offers it yet but the machine keys' toggle.
  const QWidget* client = centralWidget();
  const QPoint origin = client->mapToGlobal(QPoint(1, 1));
  crt_.move(origin);
  keypad_.SetLayout(CKeypadDlg::LAYOUT_SMALL);
  keypad_.move(origin + QPoint(crt_.width(), 0));
  machine_keys_.SetLayout(CMachineKeyDlg::LAYOUT_HORIZONTAL);
  machine_keys_.move(origin + QPoint(crt_.width() + keypad_.width() - machine_keys_.width(), keypad_.height()));
  operator_panel_.move(origin + QPoint(crt_.width() + keypad_.width() - operator_panel_.width(),
                                       keypad_.height() + machine_keys_.height()));
  crt_.show();
  keypad_.show();
  machine_keys_.show();
  operator_panel_.show();
  machine_keys_.SetOperatorPanel(&operator_panel_);
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}
