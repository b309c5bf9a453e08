// CKeyFeeder: the way both key panels reach the key matrix. The keyboard task
// posts one key event at a time and the display task takes it once a loop,
// so a click that comes before the last key was taken would overwrite it, and
// a click shorter than a keyboard pass would not be seen at all. The feeder
// keeps the panels' key changes in the order they came and makes each when
// the firmware can take it:
//   - a key goes down once the keyboard has seen the change before it, the
//     last key's event has been taken, and a machine key released before it
//     has had the ladder's time (a mode key's mode is in place before the
//     next key is read);
//   - a key comes up when its panel lets go of it, but not before the
//     keyboard has seen it down, a machine key not before the ladder has;
//   - a key pressed while another of ours is down (a chord with a
//     right-latched key) waits only until the keyboard has seen that one;
//   - RESET does not wait its turn: the clicks still waiting when it is
//     pressed are dropped (a cycle start the operator resets must not start
//     the machine after it, nor typed keys land after it), keys the panels
//     still hold keep their changes, and RESET goes down once the keyboard
//     has seen the last change, taking the event slot as it comes.
// Keys held with the mouse stay down as long as the button, so holds and
// auto-repeat work as before. Until the keyboard task makes its first pass
// (no firmware) every change is made at once.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <deque>

#include "controller/display/key_codes.h"

class CKeyFeeder : public QObject {
 public:
  // A change made after pass n is seen by pass n + SEEN_PASSES.
  static constexpr u32 SEEN_PASSES = 2;
  // A machine key is down for at least this many passes: two of them see it
  // for sure, and the ladder's cycle is two ticks.
  static constexpr u32 MACHINE_DOWN_PASSES = 3;
  // After a machine key comes up, the next key waits this many passes: the
  // ladder and the supervisor pass a mode on within them.
  static constexpr u32 MACHINE_GAP_PASSES = 26;
  static constexpr int POLL_MS = 2;

  static CKeyFeeder& Instance();

  // A panel's key at pos goes down or up; machine: a machine-panel key.
  void Post(KeyPos pos, bool down, bool machine);
  // Makes the changes that may be made now (also done on the feeder's own
  // timer while changes wait).
  void Pump();
  // Nothing waits to be made.
  bool IsIdle() const { return queue_.empty(); }
  // Changes waiting.
  size_t Waiting() const { return queue_.size(); }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Change {
    KeyPos pos;
    bool down;
    bool machine;
  };
  CKeyFeeder() = default;
  bool Ready(const Change& c, u32 passes) const;
  void Make(const Change& c);
  // Drops the waiting clicks (a key's down with its up after it, or an up
  // whose down never went in); what the panels still hold stays.
  void DropWaitingClicks();

  std::deque<Change> queue_;
  QBasicTimer timer_;
  u32 last_change_ = 0;        // the pass count read after the last change
  u32 down_at_[KBD_ROWS * KBD_COLS] = {};  // the same, when each key went down
  bool down_[KBD_ROWS * KBD_COLS] = {};
  int down_count_ = 0;         // our keys down in the matrix
  bool machine_up_ = false;    // the last key up was a machine key
  u32 machine_up_at_ = 0;
};
