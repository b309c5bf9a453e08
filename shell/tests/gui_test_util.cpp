/*
 * Helpers that catch message box texts, wait while Qt events run, and turn a picture back into
 * palette indices. The caught texts sit in one static list that a new MessageCatcher empties, and
 * its destructor removes the hook, so only one catcher should live at a time.
 */
#include "shell/tests/gui_test_util.h"

#include <QCoreApplication>
#include <chrono>
#include <map>
#include <thread>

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

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<u8> LcdIndices(const QImage& img) {
  if (img.width() < LCD_WIDTH || img.height() < LCD_HEIGHT) return {};
  std::map<QRgb, u8> index;
  // Counts down so that, should two indices share a colour, the lowest one is written last and
  // wins.
  for (int i = 255; i >= 0; --i) index[ScreenRgb(static_cast<u8>(i))] = static_cast<u8>(i);
  std::vector<u8> out(static_cast<size_t>(LCD_WIDTH) * LCD_HEIGHT);
  for (int y = 0; y < LCD_HEIGHT; ++y)
    for (int x = 0; x < LCD_WIDTH; ++x) {
      const auto it = index.find(img.pixel(x, y) | 0xFF000000u);
      if (it == index.end()) return {};
      out[static_cast<size_t>(y) * LCD_WIDTH + x] = it->second;
    }
  return out;
}
