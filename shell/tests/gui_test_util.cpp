#include "shell/tests/gui_test_util.h"

#include "platform/ui/ui_message.h"

namespace {
void catch_message(const QString& text, const QString&, UiIcon) { MessageCatcher::Messages().append(text); }
}  // namespace

MessageCatcher::MessageCatcher() {
  Messages().clear();
  UiSetMessageHook(catch_message);
}

MessageCatcher::~MessageCatcher() { UiSetMessageHook(nullptr); }

QStringList& MessageCatcher::Messages() {
  static QStringList messages;
  return messages;
}
