// The shell's tests share one QApplication, made before any test runs. They
// use Qt's offscreen platform unless QT_QPA_PLATFORM names another, and run
// in the folder beside the executables, where the pictures are.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QtMessageHandler s_standard_handler;

// The offscreen platform's notes about what it cannot do (raise a window) are
// noise here.
void quiet_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith("This plugin does not support")) return;
  if (s_standard_handler != nullptr)
    s_standard_handler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Under a loaded parallel run the X server can refuse a connection for a
// moment, and Qt aborts on the first refusal; wait until it answers.
void wait_for_x_server() {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (ok) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  s_standard_handler = qInstallMessageHandler(quiet_messages);
  wait_for_x_server();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Turnvex");
  QDir::setCurrent(TVX_BIN_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
