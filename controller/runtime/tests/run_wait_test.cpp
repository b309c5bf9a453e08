// The inline wait of the firmware's tasks: what ends it, and what does not.
#include <gtest/gtest.h>

#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/run_wait.h"
#include "controller/runtime/shared_words.h"
#include "tests/support/kernel_harness.h"

namespace {

// Stands among the NC_WAIT_ results in a case's end field, so its value must differ from each of
// them; the test branches on it before comparing s_end.
constexpr u8 kKeepsWaiting = 0xFF;

// One waiter task, started once per case.
bool s_waiting;
u32 s_ends;
// Set by the test after the case's other words and cleared by the waiter before it waits, so one
// setting starts one wait.
bool s_go;
bool s_done;
u8 s_end;
u32 s_counted;

// Polls s_go once a tick, and stores the wait's result before it raises s_done. A new s_go goes
// unseen while a wait is still running, so the test must let each wait end before the next case.
void waiter(void*) {
  for (;;) {
    if (!s_go) {
      os_delay(1);
      continue;
    }
    s_go = false;
    s_end = nc_wait([] { return s_waiting; }, s_ends, 2, &s_counted);
    s_done = true;
  }
}

struct Case {
  const char* name;
  u32 ends;
  void (*event)();
  u8 end;  // kKeepsWaiting: the event does not end it
};

TEST(RunWait, EndsOnItsConditionTheResetAndTheAlarmsAndModesItIsAskedFor) {
  const Case cases[] = {
      {"its condition ends", NC_WAIT_ON_RESET, [] { s_waiting = false; }, NC_WAIT_GO_ON},
      {"reset", NC_WAIT_ON_RESET, [] { g_nc_reset = 1; }, NC_WAIT_RESET},
      {"reset as its condition ends",
       NC_WAIT_ON_ALARM,
       [] {
         // Both changes land in one event, so the waiter finds them together: reset must win over
         // the ended condition, although the case passes only NC_WAIT_ON_ALARM.
         g_nc_reset = 1;
         s_waiting = false;
       },
       NC_WAIT_RESET},
      {"NC alarm (level 1)", NC_WAIT_ON_ALARM, [] { alm_raise(13, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); },
       NC_WAIT_ALARM},
      {"drive alarm (level 3, held)", NC_WAIT_ON_ALARM, [] { alm_raise(421, 0, 3, 1, ALM_CLEAR_RESET, "O0001"); },
       NC_WAIT_ALARM},
      {"PLC alarm", NC_WAIT_ON_ALARM, [] { alm_raise_plc(1000, 0, 3, 1, ALM_CLEAR_RESET, "PLC.LDX"); },
       NC_WAIT_ALARM},
      {"NC alarm, a wait on the machine", NC_WAIT_ON_RESET, [] { alm_raise(13, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); },
       kKeepsWaiting},
      {"write-switch warning 301 (level 0)", NC_WAIT_ON_ALARM,
       [] { alm_raise(301, 0, 0, 0, ALM_CLEAR_BY_CODE, "O0001"); }, kKeepsWaiting},
      {"operator message", NC_WAIT_ON_ALARM | NC_WAIT_ON_PLC_ALARM,
       [] { alm_raise_plc(2001, 0, 0, 1, ALM_CLEAR_EITHER, "PLC.LDX"); }, kKeepsWaiting},
      {"PLC alarm, a FIN wait", NC_WAIT_ON_PLC_ALARM, [] { alm_raise_plc(1000, 0, 3, 1, ALM_CLEAR_RESET, "PLC.LDX"); },
       NC_WAIT_ALARM},
      {"NC alarm, a FIN wait", NC_WAIT_ON_PLC_ALARM, [] { alm_raise(13, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); },
       kKeepsWaiting},
      {"JOG", NC_WAIT_ON_MODE, [] { g_op_mode = MODE_JOG; }, NC_WAIT_MODE},
      {"MDI", NC_WAIT_ON_MODE, [] { g_op_mode = MODE_MDI; }, kKeepsWaiting},
      {"JOG, no mode end asked", NC_WAIT_ON_ALARM, [] { g_op_mode = MODE_JOG; }, kKeepsWaiting},
  };
  KernelHarness h;
  os_task_create(waiter, nullptr, KernelHarness::stack(0), 20);
  h.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's event may have left an alarm, a reset or another mode behind, which
    // could end the next wait early.
    alm_init();
    g_nc_reset = 0;
    g_op_mode = MODE_AUTO;
    s_waiting = true;
    s_ends = c.ends;
    s_done = false;
    s_counted = 0;
    s_go = true;
    // The waiter sees s_go on the first tick, then sleeps two ticks at a time, to ticks 3 and 5;
    // hence the count of at least 4 below.
    h.tick(5);
    ASSERT_FALSE(s_done);
    h.call(c.event);
    h.tick(4);
    if (c.end == kKeepsWaiting) {
      EXPECT_FALSE(s_done) << "ended with " << int(s_end);
      // Ending the wait by its condition shows that the event was ignored, and returns the waiter
      // to polling for the next case.
      s_waiting = false;
      h.tick(4);
      ASSERT_TRUE(s_done);
      EXPECT_EQ(s_end, NC_WAIT_GO_ON);
    } else {
      ASSERT_TRUE(s_done);
      EXPECT_EQ(s_end, c.end);
    }
    EXPECT_EQ(s_counted % 2, 0u) << "two ticks counted for each sleep";
    EXPECT_GE(s_counted, 4u);
  }
}

TEST(RunWait, ATimedWaitSleepsItsTicksAndEndsEarlyOnAnAlarm) {
  static u8 end[2];
  static u32 counted[2];
  static int done;
  KernelHarness h;
  alm_init();
  os_task_create(
      [](void*) {
        for (int i = 0; i < 2; ++i) {
          end[i] = nc_wait_ticks(10, NC_WAIT_ON_ALARM, &counted[i]);
          done = i + 1;
        }
        for (;;) os_delay(1000);
      },
      nullptr, KernelHarness::stack(0), 20);
  h.start();
  h.tick(9);
  EXPECT_EQ(done, 0);
  h.tick(1);
  ASSERT_EQ(done, 1);
  EXPECT_EQ(end[0], NC_WAIT_GO_ON);
  EXPECT_EQ(counted[0], 10u);
  // The second wait began within tick 10, as soon as the first returned, so these are its first
  // three ticks.
  h.tick(3);
  h.call([] { alm_raise(421, 0, 3, 1, ALM_CLEAR_RESET, "O0001"); });
  h.tick(1);
  ASSERT_EQ(done, 2);
  EXPECT_EQ(end[1], NC_WAIT_ALARM);
  EXPECT_EQ(counted[1], 4u) << "raised after three ticks, seen after the fourth";
}

}  // namespace
