#include "platform/ui/ui_message.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
void (*s_hook)(const QString&);
}

void UiMessageBox(const QString& text, QWidget* parent) {
  if (s_hook != nullptr) {
    s_hook(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

void UiSetMessageHook(void (*hook)(const QString& text)) { s_hook = hook; }
