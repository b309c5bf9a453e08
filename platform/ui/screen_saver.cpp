#include "platform/ui/screen_saver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
// A screen saver that does not answer must not hold up the window.
constexpr int kCallTimeoutMs = 1000;

// The session bus when there is one and the service is on it.
bool ServiceAvailable(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (names == nullptr) return false;
  const QDBusReply<bool> registered = names->isServiceRegistered(QString::fromLatin1(kService));
  return registered.isValid() && registered.value();
}

}  // namespace

ScreenSaverInhibit::ScreenSaverInhibit(const QString& application, const QString& reason) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!ServiceAvailable(bus)) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
  call << application << reason;
  const QDBusReply<uint32_t> cookie = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (!cookie.isValid()) return;
  m_cookie = cookie.value();
  m_active = true;
}

ScreenSaverInhibit::~ScreenSaverInhibit() {
  if (!m_active) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("UnInhibit"));
  call << m_cookie;
  // No reply is awaited: the service drops the inhibition anyway when this
  // process leaves the bus.
  bus.send(call);
}
