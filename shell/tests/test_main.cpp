// The shell's tests share one QApplication, made before any test runs. They
// use Qt's offscreen platform unless QT_QPA_PLATFORM names another, and run
// in the folder beside the executables, where the pictures are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  s_standard_handler = qInstallMessageHandler(quiet_messages);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Turnvex");
  QDir::setCurrent(TVX_BIN_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
