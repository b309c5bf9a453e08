#include "shell/main_frame.h"

#include <QApplication>
#include <QCloseEvent>

#include "shell/panel_layout.h"
#include "shell/strings.h"

CMainFrame::CMainFrame() {
  setWindowTitle(QString::fromUtf8(ShellString(IDS_MAIN_TITLE)));
  setCentralWidget(new QWidget(this));
  // Room for the controller screen with a pixel to spare on every side.
  centralWidget()->setFixedSize(CRT_BEZEL_WIDTH + 2, CRT_BEZEL_HEIGHT + 2);
  report_.Create(this);
  SetMainReportWindow(&report_);
}

CMainFrame::~CMainFrame() { SetMainReportWindow(nullptr); }

bool CMainFrame::CreatePanels() {
  crt_.Create(QRect(), this);
  const QWidget* client = centralWidget();
  crt_.move(client->mapToGlobal(QPoint(1, 1)));
  crt_.show();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}
