#include "shell/panel_timer.h"

#include <QTimerEvent>
#include <algorithm>
#include <utility>

CPanelTimer& CPanelTimer::Instance() {
  // Never destroyed: a panel may leave while the process ends.
  static CPanelTimer* instance = new CPanelTimer;
  return *instance;
}

void CPanelTimer::Join(QObject* owner, std::function<void()> fn) {
  CPanelTimer& t = Instance();
  auto it = std::find_if(t.clients_.begin(), t.clients_.end(), [owner](const Client& c) { return c.owner == owner; });
  if (it != t.clients_.end())
    it->fn = std::move(fn);
  else
    t.clients_.push_back({owner, std::move(fn)});
  if (!t.timer_.isActive()) t.timer_.start(PERIOD_MS, &t);
}

void CPanelTimer::Leave(QObject* owner) {
  CPanelTimer& t = Instance();
  std::erase_if(t.clients_, [owner](const Client& c) { return c.owner == owner; });
  if (t.clients_.empty()) t.timer_.stop();
}

bool CPanelTimer::HasJoined(const QObject* owner) {
  const CPanelTimer& t = Instance();
  return std::any_of(t.clients_.begin(), t.clients_.end(), [owner](const Client& c) { return c.owner == owner; });
}

bool CPanelTimer::IsRunning() { return Instance().timer_.isActive(); }

void CPanelTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  // A client may join or leave from its own call: the owners are taken
  // first, and each is looked up again before its call.
  std::vector<QObject*> owners;
  owners.reserve(clients_.size());
  for (const Client& c : clients_) owners.push_back(c.owner);
  for (QObject* owner : owners) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [owner](const Client& c) { return c.owner == owner; });
    if (it == clients_.end()) continue;
    std::function<void()> fn = it->fn;
    fn();
  }
}
