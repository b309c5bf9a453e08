// The hardware bridge's binding: the calls that reach a machine go to the one
// bound, with their arguments and results as they are; without a machine the
// bridge answers as a controller with none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/firmware/machine_bridge.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/hw_bridge.h"

namespace {

// The log shared by the fakes and the tests. Each fake appends its name and arguments here, so one
// comparison checks which entries ran, in what order and with what values. It is global because
// the fakes are plain functions with no context to write to.
std::vector<std::string> g_calls;

void fake_update() { g_calls.push_back("update"); }
void fake_spindle_dac(i32 command) { g_calls.push_back("dac " + std::to_string(command)); }
// The count is negative and wider than one byte, so a lost sign or a cut to eight bits would show.
i32 fake_spindle_encoder() {
  g_calls.push_back("encoder");
  return -4097;
}
u32 fake_ref_switch(u32 axis) {
  g_calls.push_back("ref " + std::to_string(axis));
  return axis == 1 ? 1 : 0;
}
int fake_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp) {
  g_calls.push_back("push " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(dz) + " " +
                    std::to_string(kind) + " " + std::to_string(clamp));
  // The result follows the sign of dx, so one fake gives both answers: 7 returns 0 and -1 returns
  // 2.
  return dx < 0 ? 2 : 0;
}
u32 fake_slides(HwSlides* slides) {
  g_calls.push_back("slides");
  *slides = HwSlides{1, 2, 3, 4, 5, 6};
  // Differs from the six field values, which also differ from one another, so a swapped field or a
  // mixed-up result would show.
  return 7;
}
i32 fake_travel_to_end(u32 axis, bool positive) {
  g_calls.push_back("travel " + std::to_string(axis) + (positive ? " +" : " -"));
  return 1000 + static_cast<i32>(axis);
}
// The entries are positional and must follow the order in which HwMachine declares its members.
const HwMachine kFake = {fake_update,      fake_spindle_dac, fake_spindle_encoder, fake_ref_switch,
                         fake_push_motion, fake_slides,      fake_travel_to_end};

class HwBridge : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // The firmware's wiring bound the simulated machine before main.
  void TearDown() override { hw_bind_machine(fw_simulated_machine()); }
};

}  // namespace

TEST_F(HwBridge, CallsReachTheBoundMachineWithTheirArgumentsAndResults) {
  hw_bind_machine(&kFake);
  hw_machine_update();
  hw_spindle_dac(-5);
  EXPECT_EQ(hw_spindle_encoder(), -4097);
  EXPECT_EQ(hw_ref_switch(0), 0u);
  EXPECT_EQ(hw_ref_switch(1), 1u);
  EXPECT_EQ(hw_push_motion(7, -8, 9, 10, 1), 0);
  EXPECT_EQ(hw_push_motion(-1, 0, 0, 2, 0), 2);
  HwSlides slides{};
  EXPECT_EQ(hw_slides(&slides), 7u);
  EXPECT_EQ(slides.x, 1);
  EXPECT_EQ(slides.before_z, 6);
  EXPECT_EQ(hw_travel_to_end(1, false), 1001);
  // Comparing the whole log also shows that no call reached the machine twice or through another
  // entry.
  const std::vector<std::string> expected = {"update", "dac -5", "encoder", "ref 0", "ref 1",
                                             "push 7 -8 9 10 1", "push -1 0 0 2 0", "slides", "travel 1 -"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(HwBridge, WithoutAMachineTheSpindleStandsNoSwitchIsMadeAndPushesAreTaken) {
  hw_bind_machine(&kFake);
  // Binding the fake first shows that null takes a bound machine away; if the fake were still
  // bound, the log would not stay empty.
  hw_bind_machine(nullptr);
  hw_machine_update();
  hw_spindle_dac(1000);
  EXPECT_EQ(hw_spindle_encoder(), 0);
  EXPECT_EQ(hw_ref_switch(0), 0u);
  EXPECT_EQ(hw_ref_switch(1), 0u);
  EXPECT_EQ(hw_push_motion(-30, 0, 5, 10, 1), 0);
  // The nines make the zero checks meaningful: the bridge has to write the structure even with no
  // machine to ask.
  HwSlides slides{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(hw_slides(&slides), 0u) << "no slides were placed";
  EXPECT_EQ(slides.x, 0);
  EXPECT_EQ(slides.placed_z, 0);
  EXPECT_EQ(hw_travel_to_end(0, true), -1) << "no travel to bound a search by";
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(HwBridge, TheBridgeKeepsItsOwnWordsWhateverMachineIsBound) {
  hw_bind_machine(&kFake);
  g_handwheel_counts.store(-120);
  EXPECT_EQ(hw_handwheel_count(), -120);
  // These counts are global and may hold travel from earlier work, which would add to the amounts
  // checked below.
  for (std::atomic<i32>& l : g_hw_lost_travel) l = 0;
  hw_add_lost_travel(2, 3, 4);
  i32 travel = 0;
  u8 entry = 0;
  hw_take_lost_travel(1, &travel, &entry);
  EXPECT_EQ(travel, 40);
  EXPECT_EQ(entry, 40);
  // The fake is bound, yet nothing was logged: the handwheel count and the lost travel come from
  // the bridge's own globals.
  EXPECT_TRUE(g_calls.empty());
}
