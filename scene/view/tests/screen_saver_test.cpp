// The 3D view holds the desktop's screen saver off while it exists: checked
// against a private session bus with a fake screen-saver service that
// records the calls (skipped without an X display or dbus-daemon).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scene/view/gl_view.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks which D-Bus calls a CGLView makes over its life, and that Qt prints nothing when the
// service or the bus is absent. PrivateBus starts a dbus-daemon in a temporary folder, and
// ServiceThread runs FakeScreenSaver on it through a connection of its own. The fixture's
// UsePrivateBus() puts the address into the environment before the application and the view exist,
// so the view's calls arrive at the fake, whose record the tests read.
bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// Atomic because Qt calls the message handler on whichever thread logs, and the service has its
// own thread.
std::atomic<int> g_qt_messages{0};
void CountQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  ++g_qt_messages;
  std::fprintf(stderr, "qt: %s\n", text.toLocal8Bit().constData());
}

// The arguments are static because QApplication keeps referring to them. Call this after the bus
// environment has been set.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "screen_saver_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Events are handled between the checks, so work queued for the GUI thread goes on during the
    // wait.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A bus of the test's own, in a temporary folder.
class PrivateBus {
 public:
  bool Start(const TempDir& dir) {
    const std::string config = dir / "bus.conf";
    write_file(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" + dir.path() + "</listen>\n"
               "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/></policy>"
               "</busconfig>\n");
    // With unix:dir the daemon picks the socket name itself, so the address has to be read from
    // its output. --nofork keeps it as the direct child, which kill() can then reach.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + QString::fromStdString(config), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) return false;
    // Output may arrive in pieces, so this waits for a whole line; a pause of 5 s without new data
    // counts as failure.
    while (!m_daemon.canReadLine()) {
      if (!m_daemon.waitForReadyRead(5000)) return false;
    }
    address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !address.isEmpty();
  }
  ~PrivateBus() {
    // Waiting after the kill makes sure the process has ended before QProcess is destroyed, which
    // would otherwise warn about a running one.
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
  }
  QString address;

 private:
  QProcess m_daemon;
};

// The screen-saver service: answers Inhibit with a cookie and records every
// call. Runs on a thread of its own, so that the view's blocking call from
// the GUI thread is answered.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  struct Call {
    std::string method;
    std::string application;
    uint32_t cookie = 0;
  };
  // Called on the service thread while Calls() is used from the GUI thread, hence the lock around
  // the list. Returning false tells Qt that the message was not handled; such calls are not
  // recorded.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver")) return false;
    Call call{message.member().toStdString(), "", 0};
    if (message.member() == QLatin1String("Inhibit") && message.arguments().size() == 2) {
      call.application = message.arguments()[0].toString().toStdString();
      call.cookie = kCookie;
      // The unsigned 32-bit type matters: it goes out as D-Bus type u, which toUInt() reads back
      // when UnInhibit returns it.
      connection.send(message.createReply(QVariant::fromValue(kCookie)));
    } else if (message.member() == QLatin1String("UnInhibit") && message.arguments().size() == 1) {
      call.cookie = message.arguments()[0].toUInt();
      connection.send(message.createReply());
    } else {
      return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  static constexpr uint32_t kCookie = 4711;

 private:
  mutable std::mutex m_lock;
  std::vector<Call> m_calls;
};

class ServiceThread {
 public:
  // The blocking call waits until the lambda has run on m_thread, so its references to ok and
  // address stay valid and ok is set on return. The object is registered before the name, so a
  // caller that finds the name finds the object too.
  bool Start(const QString& address) {
    m_thread.start();
    m_service.moveToThread(&m_thread);
    bool ok = false;
    QMetaObject::invokeMethod(
        &m_service,
        [&] {
          QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-screen-saver"));
          ok = bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                              &m_service) &&
               bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        },
        Qt::BlockingQueuedConnection);
    return ok;
  }
  // Start() must have run, since a blocking call to an object on the caller's own thread would
  // deadlock. The disconnect comes before quit() because it needs the thread's event loop, and
  // wait() ends the thread before the members are destroyed.
  ~ServiceThread() {
    QMetaObject::invokeMethod(
        &m_service, [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-screen-saver")); },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }
  std::vector<FakeScreenSaver::Call> Calls() const { return m_service.Calls(); }

 private:
  QThread m_thread;
  FakeScreenSaver m_service;
};

class ScreenSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    // A runtime folder of the test's own: no bus is found there, and Qt has
    // nothing to say about a missing one.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path()));
    // Reset before the handler is installed, so the count covers this test's messages. TearDown()
    // gives Qt its default handler back.
    g_qt_messages = 0;
    qInstallMessageHandler(&CountQtMessage);
  }
  void TearDown() override { qInstallMessageHandler(nullptr); }
  // The session bus is chosen at its first use in the process, which is
  // this test's own.
  bool UsePrivateBus() {
    if (!bus.Start(dir)) return false;
    // Must precede EnsureApplication(), so that nothing Qt starts there can pick up the desktop's
    // own bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    EnsureApplication();
    return true;
  }
  // Declared before bus and so destroyed after it: the daemon is stopped while the folder with its
  // socket still exists.
  TempDir dir;
  PrivateBus bus;
};

}  // namespace

TEST_F(ScreenSaver, HeldOffFromTheViewsCreationToItsDestruction) {
  if (!UsePrivateBus()) GTEST_SKIP() << "no dbus-daemon";
  // Declared outside the view's block, so the service is still there to receive the call made when
  // the view is destroyed.
  ServiceThread service;
  ASSERT_TRUE(service.Start(bus.address));
  {
    CGLView view;
    view.resize(64, 64);
    // Constructing and resizing the view must not call the service; the hold starts with
    // OnCreate().
    EXPECT_TRUE(service.Calls().empty());
    ASSERT_EQ(view.OnCreate(), 0);
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "Inhibit");
    EXPECT_EQ(calls[0].application, "Turnvex");
    view.OnCreate();  // a second call holds nothing more
    EXPECT_EQ(service.Calls().size(), 1u);
  }
  // The release may arrive after the destructor has returned, so this waits for it. Its cookie
  // must be the 4711 that Inhibit handed out.
  ASSERT_TRUE(WaitFor([&] { return service.Calls().size() == 2; }));
  const auto calls = service.Calls();
  EXPECT_EQ(calls[1].method, "UnInhibit");
  EXPECT_EQ(calls[1].cookie, FakeScreenSaver::kCookie);
  EXPECT_EQ(g_qt_messages, 0);
}

TEST_F(ScreenSaver, ABusWithoutTheServiceIsLeftAloneSilently) {
  if (!UsePrivateBus()) GTEST_SKIP() << "no dbus-daemon";
  // The daemon runs but nobody owns the screen-saver name, so a call to it can only fail.
  // OnCreate() must still return 0 and Qt must log nothing.
  CGLView view;
  view.resize(64, 64);
  ASSERT_EQ(view.OnCreate(), 0);
  EXPECT_EQ(g_qt_messages, 0);
}

TEST_F(ScreenSaver, NoSessionBusAtAllIsLeftAloneSilently) {
  // Together with the empty runtime folder from SetUp(), this leaves neither an address nor a
  // default socket to connect to.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  EnsureApplication();
  CGLView view;
  view.resize(64, 64);
  ASSERT_EQ(view.OnCreate(), 0);
  EXPECT_EQ(g_qt_messages, 0);
}
