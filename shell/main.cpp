// turnvex: the simulator. Shows the main window with the 3D lathe and the
// controller's screen and panels; the controller runs until the main window
// closes.
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <memory>

#include "controller/runtime/port.h"
#include "scene/tool_catalogue.h"
#include "shell/main_frame.h"
#include "shell/strings.h"

int main(int argc, char** argv) {
  // Interrupt, termination and hang-up close the main window as its close
  // button does, so that the controller's state is saved. They are blocked
  // before any other thread exists (every thread inherits the mask) and read
  // on the GUI thread.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGINT);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
  const int quit_fd = signalfd(-1, &quit_signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (quit_fd < 0) pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
  // The firmware has a CPU of its own; Qt's threads, made from here on,
  // inherit a CPU set without it.
  port_keep_off_firmware_cpu();
  // The tool catalogue exists before any window.
  BuildToolCatalogue();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ShellString(IDS_APP_TITLE)));
  // Pictures and data are found relative to the executable's folder.
  QDir::setCurrent(QCoreApplication::applicationDirPath());

  CMainFrame frame;
  frame.StartUp();
  std::unique_ptr<QSocketNotifier> quit_notifier;
  if (quit_fd >= 0) {
    quit_notifier = std::make_unique<QSocketNotifier>(quit_fd, QSocketNotifier::Read);
    QObject::connect(quit_notifier.get(), &QSocketNotifier::activated, &frame, [&frame, quit_fd] {
      signalfd_siginfo info;
      while (read(quit_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      frame.close();
    });
  }

  frame.ShowStart();
  const int status = QApplication::exec();
  // A second signal while the controller stops ends the program outright.
  pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
  return status;
}
