/*
 * Shows modal message boxes and passes on trace texts, each through a replaceable hook: a message
 * hook takes the place of the box, and a trace without a hook is dropped.
 */
#include "platform/ui/ui_message.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <atomic>

namespace {
UiMessageHook s_hook;
std::atomic<void (*)(const char*)> s_trace_hook{nullptr};
}  // namespace

void UiMessageBox(const QString& text, QWidget* parent, UiIcon icon) {
  const QString caption = QCoreApplication::applicationName();
  if (s_hook != nullptr) {
    s_hook(text, caption, icon);
    return;
  }
  QMessageBox box(icon == UI_ICON_STOP ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

void UiSetMessageHook(UiMessageHook hook) { s_hook = hook; }

void UiTrace(const char* text) {
  // Loaded once, so the pointer tested is the one called even if another thread changes the hook.
  void (*hook)(const char*) = s_trace_hook.load();
  if (hook != nullptr) hook(text);
}

void UiSetTraceHook(void (*hook)(const char* text)) { s_trace_hook.store(hook); }
