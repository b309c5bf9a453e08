// The host bridge: drive-alarm inputs, the analogue spindle output and the
// raw-input mapping.
#include <gtest/gtest.h>

#include "controller/firmware/fw.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/test_ladder.h"

namespace {

// The root task's first drive-alarm pass starts on tick 345 and takes its
// second sample on 346; without alarm changes a pass takes 10 ticks.
constexpr u32 kFirstPass = 345;

// In these tests the bit is set once the inputs read healthy and clear while a counted input reads
// alarm.
bool f0_6() { return plc_bit(g_plc_f, 0, 6); }

// True for a released alarm too, because an alarm stays in the list after its input clears; held()
// tells the two apart.
bool listed(u32 number) { return alm_find_cnc(number) != nullptr; }

// False both for an alarm that is not listed and for one that is listed but released, so a test
// for a release checks listed() as well.
bool held(u32 number) {
  AlarmNode* n = alm_find_cnc(number);
  return n != nullptr && n->record.held == 1;
}

TEST(FwDriveAlarms, HealthyInputsRaiseNothingFromTheFirstPass) {
  FirmwareHarness h;
  write_test_ladder(h.base().path());  // or the PLC task raises 310
  h.start();
  h.tick(kFirstPass + 5);
  EXPECT_EQ(g_hw_alarm_inputs, 0u);
  EXPECT_TRUE(f0_6());
  EXPECT_EQ(g_hw_inputs_ok, 1u);
  EXPECT_EQ(g_alm_cnc_count, 0u);
}

TEST(FwDriveAlarms, ActiveLowInputRaisesAHeldAlarmUntilItClears) {
  FirmwareHarness h;
  g_bit_param_bits[8][0] = 1;  // X reads 0 = alarm
  h.start();
  h.tick(kFirstPass + 5);
  EXPECT_TRUE(held(421));
  EXPECT_EQ(g_alm_last_number, 421u);
  EXPECT_FALSE(f0_6());
  EXPECT_EQ(g_hw_inputs_ok, 0u);

  h.call([] { g_hw_test_drive_alarms = 1; });  // X reads 1: healthy
  h.tick(25);
  // The input's return to healthy only drops the hold. The entry stays listed, while F0.6 and
  // g_hw_inputs_ok follow the input and recover.
  EXPECT_TRUE(listed(421));
  EXPECT_FALSE(held(421));
  EXPECT_TRUE(f0_6());
  EXPECT_EQ(g_hw_inputs_ok, 1u);
}

TEST(FwDriveAlarms, XAndZTogetherRaiseBothAndReport451) {
  FirmwareHarness h;
  g_hw_test_drive_alarms = 3;
  h.start();
  h.tick(kFirstPass + 30);
  EXPECT_TRUE(held(421));
  EXPECT_TRUE(held(422));
  EXPECT_FALSE(listed(423));
  // With bits 0 and 1 both in alarm, each axis keeps its own held entry, but the last number
  // reported is the combined 451 and not 421 or 422.
  EXPECT_EQ(g_alm_last_number, 451u);
  EXPECT_EQ(g_hw_alarm_inputs, 3u);
}

struct ThirdAxisCase {
  i32 p46;
  bool alarm;
};

class FwDriveAlarmsThirdAxis : public testing::TestWithParam<ThirdAxisCase> {};

// Input bit 2 is in alarm in each case. With parameter 46 at 0 or 2 it must leave the alarm list,
// g_hw_inputs_ok and F0.6 untouched; only the case with 3 raises 423.
TEST_P(FwDriveAlarmsThirdAxis, CountsOnlyWithWordParameter46At3) {
  const ThirdAxisCase& c = GetParam();
  FirmwareHarness h;
  g_word_params[46] = c.p46;
  g_hw_test_drive_alarms = 4;  // Y reads 1
  h.start();
  h.tick(kFirstPass + 30);
  EXPECT_EQ(listed(423), c.alarm);
  EXPECT_EQ(g_hw_inputs_ok, c.alarm ? 0u : 1u);
  EXPECT_EQ(f0_6(), !c.alarm);
}

INSTANTIATE_TEST_SUITE_P(P46, FwDriveAlarmsThirdAxis,
                         testing::Values(ThirdAxisCase{0, false}, ThirdAxisCase{2, false},
                                         ThirdAxisCase{3, true}),
                         [](const testing::TestParamInfo<ThirdAxisCase>& i) {
                           return "Is" + std::to_string(i.param.p46);
                         });

TEST(FwDriveAlarms, TwoDifferingSamplesLeaveTheInputAsItWas) {
  FirmwareHarness h;
  h.start();
  // Pass 2 samples on ticks 355 and 356.
  h.tick(kFirstPass + 9);
  // The clock stands at 354, so the first sample on 355 reads 1 and the second on 356 reads 0. The
  // pair disagrees and the input keeps its old state, 0.
  h.call([] { g_hw_test_drive_alarms = 1; });
  h.tick();
  h.call([] { g_hw_test_drive_alarms = 0; });
  h.tick(10);
  EXPECT_FALSE(listed(421));
  EXPECT_EQ(g_hw_alarm_inputs, 0u);

  h.call([] { g_hw_test_drive_alarms = 1; });
  // From tick 366 this runs to 386, which covers the pass on 375 and 376; both of its samples read
  // 1, so the change is accepted.
  h.tick(20);
  EXPECT_TRUE(held(421));
}

struct SpindleCase {
  const char* what;
  bool enabled;        // G29.6
  bool ladder_value;   // G33.7
  i32 p21;
  i32 command;
  u32 dac_value;       // g_spindle_dac_value, also F36 and F37 bits 0-3
  bool nonzero;        // F1.4
};

// The last case has a command of 0 and yet expects F1.4, so that bit must come from the ladder's
// own value, while g_spindle_dac_value, F36 and F37 still record the command. Likewise an offset
// in parameter 21 sets F1.4 with the output disabled.
TEST(FwSpindleOutput, ClampsRecordsAndFlagsTheCommand) {
  const SpindleCase cases[] = {
      {"over range", true, false, 0, 5000, 4095, true},
      {"disabled", false, false, 0, 5000, 0, false},
      {"disabled with an offset", false, false, 100, 5000, 0, true},
      {"negative", true, false, 0, -5, 0, false},
      {"in range", true, false, 0, 0x123, 0x123, true},
      {"ladder supplies the value", true, true, 0, 0, 0, true},
  };
  for (const SpindleCase& c : cases) {
    plc_set_bit(g_plc_g, 29, 6, c.enabled);
    plc_set_bit(g_plc_g, 33, 7, c.ladder_value);
    g_plc_g[32] = 0x34;
    // Low byte 0x34 and low nibble 2 make the ladder's value 0x234. The mask keeps the upper bits,
    // or the G33.7 set just above would be lost.
    g_plc_g[33] = static_cast<u8>((g_plc_g[33] & 0xF0) | 0x02);
    // The upper nibble must survive the write: 5000 is clamped to 4095 (0xFFF), which gives F36 =
    // 0xFF and F37 = 0xAF.
    g_plc_f[37] = 0xA0;
    g_word_params[6] = 0;
    g_word_params[21] = c.p21;
    g_word_params[22] = 3000;
    fw_spindle_output(c.command);
    EXPECT_EQ(g_spindle_dac_value, c.dac_value) << c.what;
    EXPECT_EQ(g_plc_f[36], c.dac_value & 0xFF) << c.what;
    EXPECT_EQ(g_plc_f[37], 0xA0 | (c.dac_value >> 8)) << c.what;
    EXPECT_EQ(plc_bit(g_plc_f, 1, 4), c.nonzero) << c.what;
  }
}

TEST(FwRawInputs, EmergencyStopInputAndReferenceDogs) {
  g_raw_inputs[8] = 0x10;
  g_raw_inputs[9] = 0xF0;
  g_plc_x_in[0] = 0x08;  // X reference dog
  g_plc_x_in[1] = 0x00;
  fw_map_raw_inputs();
  EXPECT_EQ(g_plc_x_in[8].load(), 0x10);
  EXPECT_EQ(g_plc_x_in[0].load() & 0x20, 0x20);
  // Bit 0 follows the X dog (X0.3) and bit 1 the Z dog (X1.3); the upper nibble is kept. Here 0xF0
  // becomes 0xF1, and the second mapping turns that into 0xF2, clearing bit 0 again.
  EXPECT_EQ(g_raw_inputs[9].load(), 0xF1);

  // X0.5 is only ever set here; the machine clears it.
  g_raw_inputs[8] = 0x00;
  g_plc_x_in[0] = 0x20;
  g_plc_x_in[1] = 0x08;  // Z reference dog
  fw_map_raw_inputs();
  EXPECT_EQ(g_plc_x_in[8].load(), 0x00);
  EXPECT_EQ(g_plc_x_in[0].load() & 0x20, 0x20);
  EXPECT_EQ(g_raw_inputs[9].load(), 0xF2);
}

}  // namespace
