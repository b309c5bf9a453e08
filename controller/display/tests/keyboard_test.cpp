// The keyboard task on manual ticks: key events, chords, the held key, the
// machine panel in the X image, the too-many-keys rule and the hold timer.
#include "controller/display/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/display/display_task.h"
#include "controller/plc/plc.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/kernel_harness.h"

namespace {

// Runs the keyboard task on a kernel whose time moves only when a test calls tick, so results can
// be checked to the tick. Tests set bits in g_key_matrix; the task scans them, posts keypad keys
// in g_key_event and copies machine keys to the X image. A second task empties g_key_event into
// s_events, the list the tests compare. Most tests call start() before pressing keys, to get past
// the start-up delays, while the power-on tests start the harness directly.
constexpr u32 kStartTicks = 100;   // the task's start-up with the ladder already running

// Takes key events the way the display task does, every tick.
std::vector<i32> s_events;
void consumer_task(void*) {
  for (;;) {
    // The read and the clear must not be split. An event posted between them would be overwritten
    // by -1 and lost.
    g_os_irq_enabled = 0;
    const i32 key = g_key_event;
    g_key_event = -1;
    g_os_irq_enabled = 1;
    if (key >= 0) s_events.push_back(key);
    // The delay gives up the processor. Without it this endless loop would not wait for the next
    // tick.
    os_delay(1);
  }
}

// A set bit means the key is down, with the column as the bit number: row 14, column 5 is mask
// 0x20 in g_key_matrix[14]. The other keys of the row keep their state.
void set_key(KeyPos p, bool down) {
  std::atomic<u8>& row = g_key_matrix[p.row];
  const u8 mask = static_cast<u8>(1u << p.col);
  row.store(static_cast<u8>(down ? (row.load() | mask) : (row.load() & ~mask)));
}
void press(KeyPos p) { set_key(p, true); }
void release(KeyPos p) { set_key(p, false); }
// The code must belong to a keypad key, because the result is dereferenced unchecked. Machine keys
// are pressed by position.
KeyPos pos_of(u32 code) { return kbd_keypad_key_by_code(code)->pos; }
void press(u32 code) { press(pos_of(code)); }
void release(u32 code) { release(pos_of(code)); }

bool x_bit(u32 byte, u32 bit) { return (g_plc_x_in[byte].load() >> bit & 1u) != 0; }

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the ladder marked ready the task takes its short start-up. A test that wants the long
    // one clears this before starting the kernel.
    g_nc_ready = 1;
    os_task_create(kbd_task, nullptr, KernelHarness::stack(0), 7);
    os_task_create(consumer_task, nullptr, KernelHarness::stack(1), 58);
  }
  void start() {
    h.start();
    h.tick(kStartTicks);
    // Anything posted during start-up is dropped, so each test sees only its own keys.
    s_events.clear();
  }
  KernelHarness h;
};

TEST_F(Keyboard, HoldingAKeyPostsOneEventAndKeepsItsCodeHeldUntilRelease) {
  start();
  press(KeyPos{15, 0});
  for (int i = 0; i < 250; ++i) {
    h.tick(1);
    // The held code is there after the first tick and stays for all 250, while only one event is
    // posted. The task itself makes no key repeat.
    ASSERT_EQ(g_key_held, 88u) << "tick " << i;
  }
  EXPECT_EQ(s_events, std::vector<i32>{88});
  release(KeyPos{15, 0});
  h.tick(2);
  EXPECT_EQ(g_key_held, 0u);
  press(KeyPos{15, 0});
  h.tick(2);
  release(KeyPos{15, 0});
  h.tick(2);
  EXPECT_EQ(s_events, (std::vector<i32>{88, 88}));
}

TEST_F(Keyboard, CancelHeldThenALetterMakesTheChord) {
  start();
  press(KEY_CAN);
  h.tick(5);
  press('X');
  h.tick(5);
  // CAN has already been posted when X arrives, so the chord comes as a second event and does not
  // replace the first.
  EXPECT_EQ(s_events, (std::vector<i32>{KEY_CAN, KEY_X_CAN}));
  EXPECT_EQ(g_key_held, static_cast<u32>(KEY_X_CAN));
  // Releasing one key of a chord posts nothing; all keys must go up first.
  release('X');
  h.tick(5);
  press('X');
  h.tick(5);
  EXPECT_EQ(s_events.size(), 2u);
  release('X');
  release(KEY_CAN);
  h.tick(2);
  EXPECT_EQ(g_key_held, 0u);
  press('Z');
  h.tick(2);
  EXPECT_EQ(s_events.back(), 'Z');
}

// A chord needs CAN to be down first or in the same tick. Here X was already posted as a plain
// letter, and the second key clears the held code though both are still down.
TEST_F(Keyboard, LetterHeldThenCancelIsNoChord) {
  start();
  press('X');
  h.tick(5);
  press(KEY_CAN);
  h.tick(20);
  EXPECT_EQ(s_events, std::vector<i32>{'X'});
  EXPECT_EQ(g_key_held, 0u);
}

// Neither key wins when two that form no chord arrive together: no event is posted and no code is
// held.
TEST_F(Keyboard, TwoKeysInOneTickThatAreNoChordGiveNothing) {
  start();
  press('X');
  press('Z');
  h.tick(20);
  EXPECT_TRUE(s_events.empty());
  EXPECT_EQ(g_key_held, 0u);
}

TEST_F(Keyboard, ChordKeysInOneTickMakeTheChord) {
  start();
  press(KEY_RESET);
  press(KEY_CAN);
  h.tick(3);
  EXPECT_EQ(s_events, std::vector<i32>{KEY_RESET_CAN});
}

TEST_F(Keyboard, MachineKeyReachesTheXImageWhileHeldAndAKeypadKeyStillCounts) {
  start();
  press(g_machine_key_matrix_pos[0]);   // (12, 1)
  h.tick(1);
  EXPECT_TRUE(x_bit(20, 0));
  EXPECT_TRUE(s_events.empty());
  // The machine key is still down, yet '1' is taken as a single key. Machine keys do not count as
  // the first half of a chord.
  press('1');
  h.tick(3);
  EXPECT_EQ(s_events, std::vector<i32>{'1'});
  EXPECT_EQ(g_key_held, static_cast<u32>('1'));
  EXPECT_TRUE(x_bit(20, 0));
  release('1');
  release(g_machine_key_matrix_pos[0]);
  h.tick(1);
  EXPECT_FALSE(x_bit(20, 0));
}

TEST_F(Keyboard, EveryMachineKeyHasItsXBit) {
  start();
  for (u32 key = 0; key < KBD_MACHINE_KEYS; ++key) {
    press(g_machine_key_matrix_pos[key]);
    h.tick(1);
    // Key 14 gives 20 + 1 = 21 and bit 6, so X21.6.
    const u32 byte = 20 + key / 8, bit = key % 8;
    for (u32 x = 20; x <= 25; ++x) {
      const u8 want = x == byte ? static_cast<u8>(1u << bit) : 0;
      // Forty-one keys fill X20 to X24 and one bit of X25, so only bit 0 of X25 is compared. The
      // other bytes must be zero, which shows that a key sets no bit but its own.
      ASSERT_EQ(g_plc_x_in[x].load() & (x == 25 ? 1u : 0xFFu), want) << "key " << key << " X" << x;
    }
    release(g_machine_key_matrix_pos[key]);
    h.tick(1);
  }
  EXPECT_TRUE(s_events.empty());
}

TEST_F(Keyboard, ResetKeySetsX26AndRawInputAndPostsItsEvent) {
  start();
  g_plc_x_in[26].store(0x80);   // the other bits of X26 are not the keyboard's
  press(KeyPos{14, 0});
  h.tick(2);
  EXPECT_TRUE(x_bit(26, 0));
  EXPECT_EQ(g_raw_inputs[26].load() & 1, 1);
  EXPECT_EQ(s_events, std::vector<i32>{KEY_RESET});
  release(KeyPos{14, 0});
  h.tick(1);
  // Only bit 0 is cleared on release; the 0x80 stored beforehand survives both the press and the
  // release.
  EXPECT_EQ(g_plc_x_in[26].load(), 0x80);
  EXPECT_EQ(g_raw_inputs[26].load() & 1, 0);
}

TEST_F(Keyboard, TooManyKeysFreezeTheXBitsAndTheEvents) {
  // Word parameter 104 sets how many keys may be down together, machine and keypad keys counted
  // alike. Two are still accepted.
  g_word_params[104] = 2;
  start();
  press(g_machine_key_matrix_pos[0]);
  press('1');
  h.tick(2);
  ASSERT_EQ(s_events, std::vector<i32>{'1'});
  press(g_machine_key_matrix_pos[1]);   // a third key: X20.1 would follow
  press('2');
  h.tick(10);
  EXPECT_FALSE(x_bit(20, 1));
  EXPECT_TRUE(x_bit(20, 0));
  EXPECT_EQ(g_key_held, static_cast<u32>('1'));
  EXPECT_EQ(s_events, std::vector<i32>{'1'});
  release('2');
  release(g_machine_key_matrix_pos[0]);   // two keys again: the scan goes on
  // With exactly two keys down the scan resumes and catches up in one tick: X20.1 comes on and
  // X20.0 goes off.
  h.tick(1);
  EXPECT_TRUE(x_bit(20, 1));
  EXPECT_FALSE(x_bit(20, 0));
}

TEST_F(Keyboard, LeftHeldOneSecondCountsAboutTwoHundredFiftyTicks) {
  start();
  press(KEY_LEFT);
  h.tick(251);
  EXPECT_NEAR(static_cast<double>(g_kbd_hold_ticks), 250.0, 2.0);
  release(KEY_LEFT);
  h.tick(5);
  EXPECT_NEAR(static_cast<double>(g_kbd_hold_ticks), 250.0, 2.0);   // kept after the release
  press(KEY_RIGHT);
  h.tick(11);
  // A new press starts the count again; carried on, it would be near 260 and not 10.
  EXPECT_NEAR(static_cast<double>(g_kbd_hold_ticks), 10.0, 1.0);
}

TEST_F(Keyboard, AlarmPageHoldCountsDownEverySecondPass) {
  start();
  g_alarm_page_hold = 600;
  h.tick(250);
  // 250 ticks take off 125, so 600 becomes 475. The remaining 475 need 950 ticks, and the next
  // 1000 show that the count stops at 0.
  EXPECT_NEAR(g_alarm_page_hold, 475, 1);
  h.tick(1000);
  EXPECT_EQ(g_alarm_page_hold, 0);
}

TEST_F(Keyboard, RawInputsReachX8EveryPass) {
  start();
  g_raw_inputs[8].store(0x10);
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[8].load(), 0x10);
  g_raw_inputs[8].store(0x00);
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[8].load(), 0x00);
}

TEST_F(Keyboard, PowerOnPulseShowsThePanelKeyForTwentyTicks) {
  par_put_bit(18, 4, 1);
  par_put_bit(18, 0, 1);   // choice 3: X20.0
  par_put_bit(18, 1, 1);
  // The harness is started directly, since start() would run 100 ticks and go past the pulse.
  h.start();
  h.tick(79);   // beep 50, 10, 20, the ladder already runs
  EXPECT_EQ(g_plc_x_in[20].load(), 0x00);
  // 50 + 10 + 20 makes 80, so the bit comes on at tick 80. It is still on at tick 99 and off at
  // tick 100, which is twenty ticks.
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[20].load(), 0x01);
  h.tick(19);
  EXPECT_EQ(g_plc_x_in[20].load(), 0x01);
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[20].load(), 0x00);
}

TEST_F(Keyboard, WithoutTheLadderTheStartWaitsNinetyTicksMore) {
  g_nc_ready = 0;
  h.start();
  // X is held through the whole start-up. Nothing is posted by tick 170, and the key is still
  // picked up by tick 190.
  press('X');
  h.tick(170);
  EXPECT_TRUE(s_events.empty());
  h.tick(20);
  EXPECT_EQ(s_events, std::vector<i32>{'X'});
}

}  // namespace
