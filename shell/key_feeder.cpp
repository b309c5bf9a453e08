/*
 * Passes key changes from the panels to the key matrix, in order and paced by the keyboard's pass
 * counter. Post queues a change and calls Pump, which makes changes from the front while Ready
 * allows it; the timer calls Pump again as long as some are waiting. Make records the pass of each
 * change, and Ready measures its waits from those records.
 */
#include "shell/key_feeder.h"

#include <QTimerEvent>
#include <algorithm>
#include <iterator>

#include "shell/panel_picture.h"

namespace {
size_t Index(KeyPos p) { return static_cast<size_t>(p.row) * KBD_COLS + p.col; }
bool IsReset(KeyPos p, bool machine) {
  const KeyPos r = g_keycode_pos[KEY_RESET];
  return !machine && p.row == r.row && p.col == r.col;
}
}  // namespace

CKeyFeeder& CKeyFeeder::Instance() {
  // Never destroyed: a panel may post while the process ends.
  static CKeyFeeder* instance = new CKeyFeeder;
  return *instance;
}

void CKeyFeeder::Post(KeyPos pos, bool down, bool machine) {
  if (pos.row >= KBD_ROWS || pos.col >= KBD_COLS) return;
  // Done before RESET is queued, so that its own press is not among the changes examined.
  if (down && IsReset(pos, machine)) DropWaitingClicks();
  queue_.push_back({pos, down, machine});
  Pump();
}

// Replays the queue on a copy of the matrix state to decide what stays. With nothing down and A
// down, A up, B down waiting, both changes of A go and B stays. If A is already down, its first
// waiting up is kept, or the key would stick.
void CKeyFeeder::DropWaitingClicks() {
  bool down[KBD_ROWS * KBD_COLS];
  std::copy(std::begin(down_), std::end(down_), std::begin(down));
  std::deque<Change> kept;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    const size_t i = Index(it->pos);
    if (!it->down) {
      if (down[i]) kept.push_back(*it);
      down[i] = false;
      continue;
    }
    const bool clicked = std::any_of(std::next(it), queue_.end(), [&](const Change& c) {
      return !c.down && Index(c.pos) == i;
    });
    if (clicked) continue;
    // Still held or latched by its panel.
    kept.push_back(*it);
    down[i] = true;
  }
  queue_.swap(kept);
}

// Differences of the unsigned pass counts stay right when the counter wraps. A machine key
// released at pass 100 holds back the next ordinary press until pass 126.
bool CKeyFeeder::Ready(const Change& c, u32 passes) const {
  if (passes == 0) return true;   // no keyboard to wait for
  if (!c.down) {
    const size_t i = Index(c.pos);
    return !down_[i] || passes - down_at_[i] >= (c.machine ? MACHINE_DOWN_PASSES : SEEN_PASSES);
  }
  if (passes - last_change_ < SEEN_PASSES) return false;
  if (down_count_ > 0) return true;   // the second key of a chord
  if (IsReset(c.pos, c.machine)) return true;
  if (g_kbd_event_waiting.load(std::memory_order_relaxed) != 0) return false;
  return !machine_up_ || passes - machine_up_at_ >= MACHINE_GAP_PASSES;
}

void CKeyFeeder::Make(const Change& c) {
  SetKeyMatrixBit(c.pos, c.down);
  // Read after the change: the pass after next sees it.
  const u32 passes = g_kbd_passes.load(std::memory_order_acquire);
  last_change_ = passes;
  const size_t i = Index(c.pos);
  if (c.down) {
    // Counted only on a real change of state, so a repeated press cannot leave down_count_ too
    // high.
    if (!down_[i]) ++down_count_;
    down_[i] = true;
    down_at_[i] = passes;
    return;
  }
  if (down_[i]) --down_count_;
  down_[i] = false;
  if (c.machine) {
    machine_up_ = true;
    machine_up_at_ = passes;
  }
}

void CKeyFeeder::Pump() {
  // Only the front is tested, so a blocked change holds back the ones behind it and the order is
  // kept. The pass count is read afresh for each change.
  while (!queue_.empty() && Ready(queue_.front(), g_kbd_passes.load(std::memory_order_acquire))) {
    Make(queue_.front());
    queue_.pop_front();
  }
  if (queue_.empty())
    timer_.stop();
  else if (!timer_.isActive())
    timer_.start(POLL_MS, Qt::PreciseTimer, this);
}

void CKeyFeeder::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  Pump();
}
