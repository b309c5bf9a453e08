// Alarm manager: lists, clear rules, history, views, F1 and the A-bit scan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/runtime/alarm.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/kernel_harness.h"

namespace {

// Exercises the alarm manager through its raise, clear, find, snapshot, history and scan calls,
// then checks the global words they leave behind. The fixture builds a kernel harness and
// initialises the alarm manager before each test, so its tests start from empty lists. CNC alarms
// (numbers below 1000) and PLC alarms are kept in two lists with separate counts, flags and views,
// while the history, the present flag and the PLC signal byte F1 are shared. The last test makes
// the same calls from a running task instead of the test's own thread.
bool f1(int bit) { return plc_bit(g_plc_f, 1, bit); }

// A text may fill all its bytes without a terminator, so the length is bounded by ALM_TEXT_LEN.
std::string text_of(const AlarmRecord& r) { return std::string(r.text, strnlen(r.text, ALM_TEXT_LEN)); }

// Receives the out-parameters of alm_history_get, so that a test can look at one field without
// declaring them all.
struct History {
  u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, mode = 0;
  char text[ALM_TEXT_LEN] = {};
};
// n counts back from the newest entry: 0 is the latest raise. False means there is no such entry.
bool history(u32 n, History& h) {
  return alm_history_get(&h.number, &h.info, &h.level, &h.held, &h.stamp, &h.mode, h.text, n);
}

// GoogleTest builds a new fixture object for each test, and members are constructed before SetUp,
// so alm_init runs with the harness already in place.
class Alarms : public ::testing::Test {
 protected:
  void SetUp() override { alm_init(); }
  KernelHarness harness_;
};

// The numbers sit right at the border: 1000 is one too high for the CNC call and 999 one too low
// for the PLC call. A refused raise must not reach the history either.
TEST_F(Alarms, NumbersOutsideTheCallsRangeChangeNothing) {
  EXPECT_FALSE(alm_raise(1000, 1, 1, 0, 1, "O0001"));
  EXPECT_FALSE(alm_raise_plc(999, 1, 1, 0, 1, "O0001"));
  EXPECT_EQ(g_alm_history.count, 0);
  EXPECT_EQ(g_alm_present, 0);
  EXPECT_EQ(g_alm_last_number, 0);
  EXPECT_EQ(g_alm_cnc_count, 0);
  EXPECT_EQ(g_alm_plc_count, 0);
  EXPECT_EQ(g_plc_f[1], 0);
}

TEST_F(Alarms, ARaiseOfAnActiveNumberRefreshesItInPlace) {
  ASSERT_TRUE(alm_raise(151, 11, 1, 0, 1, "O0001"));
  ASSERT_TRUE(alm_raise(151, 22, 2, 1, 3, "O0002"));
  EXPECT_EQ(g_alm_cnc_count, 1);
  // The list holds one node for 151, but the history records each raise, refreshes included.
  EXPECT_EQ(g_alm_history.count, 2);
  AlarmNode* n = alm_find_cnc(151);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->record.info, 22u);
  EXPECT_EQ(n->record.level, 2u);
  EXPECT_EQ(n->record.held, 1u);
  EXPECT_EQ(n->record.clear_mode, 3u);
  EXPECT_EQ(text_of(n->record), "O0002");
  History h;
  ASSERT_TRUE(history(0, h));
  EXPECT_EQ(h.info, 22u);
  ASSERT_TRUE(history(1, h));
  EXPECT_EQ(h.info, 11u);

  // A refresh links nothing new, keeps the node's place and the current alarm.
  ASSERT_TRUE(alm_raise(152, 0, 1, 0, 1, "O0001"));
  // Zeroed by hand, so that a refresh which set the flag again would show.
  g_alm_cnc_flag = 0;
  ASSERT_TRUE(alm_raise(151, 33, 1, 0, 1, "O0001"));
  EXPECT_EQ(g_alm_cnc_count, 2);
  EXPECT_EQ(g_alm_cnc_flag, 0);
  EXPECT_EQ(g_alm_current, 152);
  // next of the list head is the oldest node; the refresh of 151 must not move it behind 152.
  EXPECT_EQ(g_alm_cnc_list->next, n) << "151 is still the oldest";
}

TEST_F(Alarms, ARaiseSetsTheFlagsAndTheRecordFields) {
  // 0x31 & 0x0F = 1, the level expected below.
  ASSERT_TRUE(alm_raise(12, 5, 0x31, 0, 1, "O0001"));
  EXPECT_EQ(g_alm_present, 1);
  EXPECT_EQ(g_alm_last_number, 12);
  EXPECT_EQ(g_alm_current, 12);
  EXPECT_EQ(g_alm_cnc_flag, 1);
  EXPECT_EQ(g_alm_plc_flag, 0);
  EXPECT_EQ(alm_find_cnc(12)->record.level, 1u) << "only the low 4 bits of the level are kept";
  EXPECT_EQ(alm_find_plc(12), nullptr);
}

// Rule: removed when (not held, its mode equals m, m is 1, 2 or 4) or (its mode
// is 3 and m is 1 or 2); the released clear removes whatever is not held.
TEST_F(Alarms, ClearModeMatrix) {
  // One row gives an alarm's clear mode and held state, then whether each of the four kinds of
  // clear should remove it.
  struct Case {
    u32 mode, held;
    bool by_reset, by_cancel, by_code, by_released;
  };
  const Case cases[] = {
      {1, 0, true, false, false, true},  {1, 1, false, false, false, false},
      {2, 0, false, true, false, true},  {2, 1, false, false, false, false},
      {3, 0, true, true, false, true},   {3, 1, true, true, false, false},
      {4, 0, false, false, true, true},  {4, 1, false, false, false, false},
  };
  for (bool plc : {false, true}) {
    for (const Case& c : cases) {
      for (int kind = 0; kind < 4; ++kind) {
        // Gives each row a number of its own in either list: mode 3, held 1 is 331 as a CNC alarm
        // and 1331 as a PLC alarm.
        const u32 number = (plc ? 1000 : 0) + 300 + c.mode * 10 + c.held;
        auto raise = [&] {
          return plc ? alm_raise_plc(number, 0, 1, c.held, c.mode, "x") : alm_raise(number, 0, 1, c.held, c.mode, "x");
        };
        // A second, unrelated alarm keeps the lists from emptying.
        ASSERT_TRUE(alm_raise(999, 0, 1, 1, 1, "keep"));
        ASSERT_TRUE(raise());
        bool expected = false;
        const char* how = "";
        switch (kind) {
          case 0: how = "reset"; expected = c.by_reset;
            // The return value tells that the number was active, not that it was removed, so it is
            // true for held alarms as well.
            EXPECT_TRUE(plc ? alm_clear_plc(number, 1) : alm_clear(number, 1)); break;
          case 1: how = "cancel"; expected = c.by_cancel;
            EXPECT_TRUE(plc ? alm_clear_plc(number, 2) : alm_clear(number, 2)); break;
          case 2: how = "own clear"; expected = c.by_code;
            EXPECT_TRUE(plc ? alm_clear_plc(number, 4) : alm_clear(number, 4)); break;
          case 3: how = "released"; expected = c.by_released;
            if (plc) alm_clear_released_plc(); else alm_clear_released(); break;
        }
        bool still = (plc ? alm_find_plc(number) : alm_find_cnc(number)) != nullptr;
        EXPECT_EQ(!still, expected) << (plc ? "PLC " : "CNC ") << "mode " << c.mode << " held " << c.held
                                    << " by " << how;
        // Empty the list for the next case.
        if (still) {
          // Raising it again overwrites the held state and the mode in place. Mode 3 without hold
          // goes with the reset clear, whatever the row had set.
          if (plc) { alm_raise_plc(number, 0, 1, 0, 3, "x"); alm_clear_plc(number, 1); }
          else { alm_raise(number, 0, 1, 0, 3, "x"); alm_clear(number, 1); }
        }
        ASSERT_EQ(plc ? alm_find_plc(number) : alm_find_cnc(number), nullptr);
      }
    }
  }
  EXPECT_EQ(g_alm_plc_count, 0);
  // The one left is the alarm 999 that was kept throughout.
  EXPECT_EQ(g_alm_cnc_count, 1);
}

TEST_F(Alarms, ClearModeAskedForMustMatchExactly) {
  // Mode 3 is a property of the alarm, not a clear kind: clearing with 3 removes nothing.
  ASSERT_TRUE(alm_raise(307, 0, 0, 0, 3, "BitPara1.txt"));
  // True although nothing is removed: 307 was found, but 3 matches no kind of clear.
  EXPECT_TRUE(alm_clear(307, 3));
  EXPECT_NE(alm_find_cnc(307), nullptr);
  ASSERT_TRUE(alm_raise(301, 0, 0, 0, 4, "O0001"));
  EXPECT_TRUE(alm_clear(301, 1));
  EXPECT_TRUE(alm_clear(301, 2));
  EXPECT_NE(alm_find_cnc(301), nullptr);
  EXPECT_TRUE(alm_clear(301, 4));
  EXPECT_EQ(alm_find_cnc(301), nullptr);
  EXPECT_FALSE(alm_clear(301, 4)) << "no longer active";
}

TEST_F(Alarms, HistoryKeepsThe200LatestNewestFirst) {
  // Each raise is cleared at once, so the list never fills up and only the history grows. info
  // carries the raise's index to identify the entry later.
  for (u32 i = 0; i < 250; ++i) {
    u32 number = i % 900;
    alm_raise(number, i, 0, 0, 1, "O0001");
    alm_clear(number, 1);
  }
  EXPECT_EQ(g_alm_history.count, 200);
  // The ring has 200 places, so after 250 raises the next write goes to 250 - 200 = 50.
  EXPECT_EQ(g_alm_history.write_index, 50);
  History h;
  ASSERT_TRUE(history(0, h));
  EXPECT_EQ(h.info, 249u);
  ASSERT_TRUE(history(199, h));
  // Raises 50 to 249 remain, which makes the oldest entry, n = 199, number 249 - 199 = 50.
  EXPECT_EQ(h.info, 50u) << "the 201st raise and later replaced the oldest";
  EXPECT_FALSE(history(200, h));
  for (u32 n = 0; n < 200; ++n) {
    ASSERT_TRUE(history(n, h)) << n;
    EXPECT_EQ(h.info, 249u - n);
    // A stamp of 0 marks an empty slot, so every recorded entry needs another value.
    EXPECT_NE(h.stamp, 0u) << n;
  }
}

TEST_F(Alarms, HistoryReadsNothingFromAnEmptyOrClearedRing) {
  History h;
  EXPECT_FALSE(history(0, h));
  alm_raise(5, 0, 1, 0, 1, "O0001");
  ASSERT_TRUE(history(0, h));
  EXPECT_FALSE(history(1, h)) << "a slot with time stamp 0 is empty";
  alm_history_clear();
  EXPECT_FALSE(history(0, h));
  EXPECT_EQ(g_alm_history.write_index, 0);
  EXPECT_EQ(g_alm_history.count, 0);
}

TEST_F(Alarms, The100thAlarmOfAListIsRecordedButNotListed) {
  // Fills the list with the numbers 0 to 98, the last of which becomes the current alarm.
  for (u32 i = 0; i < 99; ++i) ASSERT_TRUE(alm_raise(i, 0, 1, 0, 1, "O0001")) << i;
  EXPECT_EQ(g_alm_cnc_count, 99);
  // Cleared by hand to show that the refused raise below still sets it.
  g_alm_present = 0;
  EXPECT_FALSE(alm_raise(500, 7, 1, 0, 1, "O0001"));
  EXPECT_EQ(g_alm_cnc_count, 99);
  EXPECT_EQ(alm_find_cnc(500), nullptr);
  EXPECT_EQ(g_alm_present, 1);
  EXPECT_EQ(g_alm_last_number, 500);
  // An alarm that found no place in the list does not become the current one.
  EXPECT_EQ(g_alm_current, 98);
  History h;
  ASSERT_TRUE(history(0, h));
  EXPECT_EQ(h.number, 500u);
  // The PLC list has its own 99 places.
  EXPECT_TRUE(alm_raise_plc(1500, 0, 3, 0, 1, "PLC.LDX"));
  // Room again after a clear.
  EXPECT_TRUE(alm_clear(0, 1));
  EXPECT_TRUE(alm_raise(500, 7, 1, 0, 1, "O0001"));
}

TEST_F(Alarms, ViewsHoldThe24NewestNewestFirst) {
  for (u32 i = 0; i < 30; ++i) ASSERT_TRUE(alm_raise(100 + i, 0, 1, 0, 1, "O0001"));
  alm_snapshot_cnc();
  // Of the raises 100 to 129 the view keeps 129 down to 106.
  for (int i = 0; i < ALM_VIEW_SIZE; ++i) EXPECT_EQ(g_alm_cnc_view[i], 129u - i) << i;

  // None of the 30 is held, so this empties the list, and the next snapshot must overwrite the old
  // entries with the empty mark.
  alm_clear_released();
  for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(alm_raise(10 + i, 0, 1, 0, 1, "O0001"));
  alm_snapshot_cnc();
  EXPECT_EQ(g_alm_cnc_view[0], 12u);
  EXPECT_EQ(g_alm_cnc_view[2], 10u);
  for (int i = 3; i < ALM_VIEW_SIZE; ++i) EXPECT_EQ(g_alm_cnc_view[i], ALM_CNC_VIEW_EMPTY) << i;

  ASSERT_TRUE(alm_raise_plc(1003, 0x0102, 3, 1, 1, "PLC.LDX"));
  ASSERT_TRUE(alm_raise_plc(2004, 0x0203, 0, 1, 3, "PLC.LDX"));
  alm_snapshot_plc();
  // A PLC view entry packs the info into the high 16 bits and the number into the low 16. The
  // shift binds tighter than the OR.
  EXPECT_EQ(g_alm_plc_view[0], 0x0203u << 16 | 2004u);
  EXPECT_EQ(g_alm_plc_view[1], 0x0102u << 16 | 1003u);
  for (int i = 2; i < ALM_VIEW_SIZE; ++i) EXPECT_EQ(g_alm_plc_view[i], 0u) << i;
}

TEST_F(Alarms, ClearRefreshesTheViewOfAFoundNumber) {
  ASSERT_TRUE(alm_raise(20, 0, 1, 0, 1, "O0001"));
  ASSERT_TRUE(alm_raise(21, 0, 1, 0, 1, "O0001"));
  alm_snapshot_cnc();
  // No snapshot follows: the clear itself has to bring the view up to date.
  ASSERT_TRUE(alm_clear(21, 1));
  EXPECT_EQ(g_alm_cnc_view[0], 20u);
  EXPECT_EQ(g_alm_cnc_view[1], ALM_CNC_VIEW_EMPTY);
}

TEST_F(Alarms, F1FollowsLevelledRaisesAndTheLastClear) {
  // 0x80 is bit 7, set while no alarm is active; bit 0 is its opposite.
  g_plc_f[1] = 0x80;  // no alarm
  ASSERT_TRUE(alm_raise(307, 0, 0, 0, 3, "BitPara1.txt"));
  EXPECT_EQ(g_plc_f[1], 0x80) << "a level-0 raise leaves F1";
  ASSERT_TRUE(alm_raise(10, 1, 1, 0, 1, "O0001"));
  EXPECT_FALSE(f1(7));
  EXPECT_TRUE(f1(0));
  ASSERT_TRUE(alm_raise_plc(1001, 0, 3, 0, 1, "PLC.LDX"));
  alm_clear(10, 1);
  // Empties the CNC list, yet F1 must keep showing an alarm until the PLC list is empty as well.
  alm_clear(307, 1);
  EXPECT_TRUE(f1(0)) << "the PLC alarm is still active";
  alm_clear_plc(1001, 1);
  EXPECT_TRUE(f1(7));
  EXPECT_FALSE(f1(0));
  EXPECT_EQ(g_alm_present, 0);
  EXPECT_EQ(g_alm_current, -1);
  EXPECT_EQ(g_alm_cnc_flag, 0);
  EXPECT_EQ(g_alm_plc_flag, 0);
}

TEST_F(Alarms, AClearOfAnInactiveNumberStillRunsTheAllClearStep) {
  // Both words are set with empty lists, so only the step that runs when no alarm is left can
  // reset them. The clear returns false because 55 was not found.
  g_alm_present = 1;
  g_alm_cnc_flag = 1;
  EXPECT_FALSE(alm_clear(55, 1));
  EXPECT_EQ(g_alm_present, 0);
  EXPECT_EQ(g_alm_cnc_flag, 0);
  EXPECT_TRUE(f1(7));
}

TEST_F(Alarms, MessagesLeaveTheCurrentAlarmAndThePresentFlag) {
  // Numbers from 2000 are messages: they count in the PLC list and also in g_alm_msg_count, but do
  // not stop anything.
  ASSERT_TRUE(alm_raise_plc(2001, 0, 0, 1, 3, "PLC.LDX"));
  EXPECT_EQ(g_alm_present, 0);
  EXPECT_EQ(g_alm_current, -1);
  EXPECT_EQ(g_alm_msg_count, 1);
  EXPECT_EQ(g_alm_plc_count, 1);
  EXPECT_EQ(g_alm_plc_flag, 1);

  ASSERT_TRUE(alm_raise_plc(1002, 0, 3, 0, 1, "PLC.LDX"));
  EXPECT_EQ(g_alm_present, 1);
  EXPECT_EQ(g_alm_current, 1002);
  ASSERT_TRUE(alm_clear_plc(1002, 1));
  EXPECT_EQ(g_alm_current, -1) << "only messages remain";
  EXPECT_EQ(g_alm_msg_count, 1);
  // The message is held, but its mode 3 lets the cancel clear remove it all the same.
  ASSERT_TRUE(alm_clear_plc(2001, 2));
  EXPECT_EQ(g_alm_msg_count, 0);
  EXPECT_EQ(g_alm_plc_count, 0);
}

TEST_F(Alarms, ReleasedClearOfThePlcListCountsMessages) {
  ASSERT_TRUE(alm_raise_plc(2001, 0, 0, 0, 3, "PLC.LDX"));
  ASSERT_TRUE(alm_raise_plc(2002, 0, 0, 1, 3, "PLC.LDX"));
  ASSERT_TRUE(alm_raise_plc(1001, 0, 3, 0, 1, "PLC.LDX"));
  // Removes 2001 and 1001, which are not held. The message count must drop with them, from 2 to 1.
  alm_clear_released_plc();
  EXPECT_EQ(g_alm_plc_count, 1);
  EXPECT_EQ(g_alm_msg_count, 1);
  EXPECT_NE(alm_find_plc(2002), nullptr);
}

TEST_F(Alarms, TextIsCutAtTwelveBytesAtAZeroOrAtATopBitByte) {
  alm_raise(1, 0, 0, 0, 1, "ABCDEFGHIJKLMNOP");
  // The literal is split after \xB0 because a hex escape would otherwise take the digits 4 and 5
  // as part of itself.
  alm_raise(2, 0, 0, 0, 1, "O12\xB0" "45");
  alm_raise(3, 0, 0, 0, 1, nullptr);
  const AlarmRecord& full = alm_find_cnc(1)->record;
  EXPECT_EQ(std::string(full.text, 12), "ABCDEFGHIJKL") << "all 12 bytes, no terminator";
  EXPECT_EQ(text_of(alm_find_cnc(2)->record), "O12");
  EXPECT_EQ(text_of(alm_find_cnc(3)->record), "");
  u32 info = 0;
  char five[6];
  ASSERT_TRUE(alm_get_info(1, &info, five));
  // alm_get_info gives the first five characters and a terminator, so the buffer needs six bytes.
  EXPECT_STREQ(five, "ABCDE");
  EXPECT_FALSE(alm_get_info(999, &info, five));
}

TEST_F(Alarms, ABitsRaiseAndReleasePlcAlarms) {
  // The table is indexed by A byte and bit: bit 3.2 stands for alarm 1005 and bit 4.0 for message
  // 2003.
  g_alm_plc_bit_numbers[3][2] = 1005;
  g_alm_plc_bit_numbers[4][0] = 2003;
  g_plc_a[3] = 0x04;
  alm_scan_plc_bits();
  EXPECT_EQ(g_alm_plc_count, 0) << "the scan is off";

  g_alm_plc_scan_on = 1;
  g_plc_a[3] = 0x04 | 0x01;  // bit 3.0 has no number
  alm_scan_plc_bits();
  EXPECT_EQ(g_alm_plc_count, 1);
  AlarmNode* n = alm_find_plc(1005);
  ASSERT_NE(n, nullptr);
  // The info names the bit that raised the alarm: byte 3 in the high half, bit 2 in the low one,
  // 0x0302.
  EXPECT_EQ(n->record.info, 3u << 8 | 2u);
  EXPECT_EQ(n->record.level, 3u);
  EXPECT_EQ(n->record.held, 1u);
  EXPECT_EQ(n->record.clear_mode, 1u);
  EXPECT_EQ(text_of(n->record), "PLC.LDX");
  EXPECT_EQ(g_alm_current, 1005);
  // The scan remembers the whole byte, including bit 0, which has no number; the next scan
  // compares against it.
  EXPECT_EQ(g_alm_plc_bits_seen[3], 0x05);

  alm_scan_plc_bits();
  EXPECT_EQ(g_alm_history.count, 1) << "no change, no raise";

  alm_snapshot_plc();
  // The entry still carries the info in its upper half; the clear uses only the low 16 bits, here
  // 1005.
  EXPECT_TRUE(alm_clear_plc(g_alm_plc_view[0], 1));
  EXPECT_NE(alm_find_plc(1005), nullptr) << "held: the reset does not remove it";

  // Bit 2 falls. The scan does not remove the alarm but raises it again with held = 0, so the node
  // stays the same, the history gains an entry and a reset can now clear it.
  g_plc_a[3] = 0x01;
  alm_scan_plc_bits();
  ASSERT_EQ(alm_find_plc(1005), n);
  EXPECT_EQ(n->record.held, 0u);
  EXPECT_EQ(g_alm_history.count, 2);
  alm_snapshot_plc();
  EXPECT_TRUE(alm_clear_plc(g_alm_plc_view[0], 1)) << "a view entry is taken by its low 16 bits";
  EXPECT_EQ(alm_find_plc(1005), nullptr);

  // A number from 2000 gets level 0 and clear mode 3 from the scan, where 1005 got level 3 and
  // mode 1.
  g_plc_a[4] = 0x01;
  alm_scan_plc_bits();
  n = alm_find_plc(2003);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->record.level, 0u);
  EXPECT_EQ(n->record.clear_mode, 3u);
  EXPECT_EQ(n->record.info, 4u << 8);
}

// At task level the lists run under the preemption lock.
TEST(AlarmsInTasks, RaiseAndClearFromATask) {
  KernelHarness h;
  alm_init();
  // Static, because the task body must be a lambda without captures to convert to a plain function
  // pointer, and such a lambda cannot use a local variable.
  static bool done;
  os_task_create(
      [](void*) {
        alm_raise(33, 1, 1, 0, 1, "O0001");
        alm_raise_plc(1010, 0, 3, 0, 1, "PLC.LDX");
        alm_clear(33, 1);
        alm_snapshot_plc();
        done = true;
        // The task sleeps on instead of returning from its entry function.
        for (;;) os_delay(1000);
      },
      nullptr, KernelHarness::stack(0), 20);
  h.start();
  h.tick(2);
  ASSERT_TRUE(done);
  // Every lock taken by the calls has been released again; a count left above 0 would show a
  // missed unlock.
  EXPECT_EQ(g_os_lock_nesting, 0);
  EXPECT_EQ(g_alm_cnc_count, 0);
  // The info is 0, so the packed entry equals the plain number.
  EXPECT_EQ(g_alm_plc_view[0], 1010u);
  EXPECT_EQ(g_alm_present, 1);
}

}  // namespace
