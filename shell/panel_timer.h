// CPanelTimer: the one 30 ms window timer of the front-panel windows. The
// lamps of both key panels, the operator panel's buttons, the LCD and the
// controller screen's watch on the firmware all follow shared state on 30 ms
// timers; on one timer the GUI thread wakes once per period for all of them
// instead of once for each.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <functional>
#include <vector>

class CPanelTimer : public QObject {
 public:
  static constexpr int PERIOD_MS = 30;

  // Calls fn on the GUI thread every period from now on, in the order the
  // owners joined, until Leave(owner). The timer runs while anyone has joined.
  // Joining again replaces the owner's function.
  static void Join(QObject* owner, std::function<void()> fn);
  static void Leave(QObject* owner);
  static bool HasJoined(const QObject* owner);
  static bool IsRunning();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Client {
    QObject* owner;
    std::function<void()> fn;
  };
  static CPanelTimer& Instance();

  QBasicTimer timer_;
  std::vector<Client> clients_;
};
