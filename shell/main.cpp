// turnvex: the simulator. Shows the main window with the 3D lathe and the
// controller's screen and panels; the controller runs until the main window
// closes.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <atomic>
#include <memory>
#include <thread>

#include "controller/runtime/port.h"
#include "platform/ui/strings.h"
#include "scene/tool_catalogue.h"
#include "shell/main_frame.h"

namespace {

// Takes the quit signals on a thread of its own and writes one byte per
// signal to a pipe that the GUI thread watches. A signalfd would do it in
// the GUI thread's poll, but every signal the process gets (the firmware's
// tick, 250 a second in real time) wakes whoever polls a signalfd.
class QuitSignals {
 public:
  explicit QuitSignals(const sigset_t& set) : set_(set) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    thread_ = std::thread([this] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0 || stopping_.load()) return;
        const char byte = 1;
        ssize_t n = write(pipe_[1], &byte, 1);
        (void)n;
      }
    });
  }
  // The read end, -1 when there is none.
  int fd() const { return thread_.joinable() ? pipe_[0] : -1; }
  // Ends the thread: later signals stay with the process.
  void Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGHUP);
    thread_.join();
  }

 private:
  sigset_t set_;
  int pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interrupt, termination and hang-up close the main window as its close
  // button does, so that the controller's state is saved. They are blocked
  // before any other thread exists (every thread inherits the mask), taken
  // by a thread of their own and handed to the GUI thread.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGINT);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
  // The firmware has a CPU of its own; the threads made from here on inherit
  // a CPU set without it.
  port_keep_off_firmware_cpu();
  QuitSignals quit(quit_signals);
  const int quit_fd = quit.fd();
  if (quit_fd < 0) pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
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
      char bytes[16];
      while (read(quit_fd, bytes, sizeof bytes) > 0) {
      }
      frame.close();
    });
  }

  frame.ShowStart();
  const int status = QApplication::exec();
  // A second signal while the controller stops ends the program outright.
  quit.Stop();
  pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
  return status;
}
