// The slides' record in the NVRAM image: the stop records where the slides
// stand with the travel still in the ring, and the start checks the first
// placement of the slides against it, whether the machine state is loaded
// before the firmware starts (the window does so) or after (the runner).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/firmware/slide_record.h"
#include "controller/motion/motion.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"

namespace {

constexpr u32 kRecordOffset = 15168;  // block 86

i32 le32(const std::string& image, u32 at) {
  u32 v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<u8>(image[at + i]);
  return static_cast<i32>(v);
}

struct PlacementCase {
  const char* name;
  u32 mark;                 // the image's record
  bool before_start;        // placed before fw_start, as the window does
  f64 x, z;                 // placed at (mm); the record holds X -50, Z 540
  const char* alarm_text;   // of alarm 306, or null: none
};
// Named by its case in test lists.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }


class SlidePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(SlidePlacement, TheFirstPlacementIsCheckedAgainstTheImagesRecord) {
  const PlacementCase& c = GetParam();
  FirmwareHarness h;
  g_slide_record = SlideRecord{c.mark, -50000, 540000};
  ASSERT_EQ(nv_save((h.base() / "nvram/rl270e").c_str()), 0);
  g_slide_record = SlideRecord{};
  if (c.before_start) g_machine_io.SetSlidePosition(c.x, 0, c.z);
  h.start();
  h.tick(500);
  if (!c.before_start) {
    g_machine_io.SetSlidePosition(c.x, 0, c.z);
    h.tick(50);
  }
  h.call([&c] {
    AlarmNode* a = alm_find_cnc(FW_ALARM_SLIDES_MOVED);
    if (c.alarm_text == nullptr) {
      EXPECT_EQ(a, nullptr);
      return;
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->record.text, strnlen(a->record.text, ALM_TEXT_LEN)), c.alarm_text);
    EXPECT_EQ(g_axis_referenced[0] | g_axis_referenced[1], 0u);
    EXPECT_EQ(g_plc_f[94] & 3, 0);
    EXPECT_EQ(g_plc_f[120] & 3, 0);
  });
  // A later placement is the runner's own business: no second check.
  g_machine_io.SetSlidePosition(0, 0, 0);
  h.tick(50);
  h.call([&c] {
    u32 raised = 0;
    u32 number = 0;
    char text[ALM_TEXT_LEN];
    for (u32 n = 0; alm_history_get(&number, nullptr, nullptr, nullptr, nullptr, nullptr, text, n); ++n)
      raised += number == FW_ALARM_SLIDES_MOVED ? 1 : 0;
    EXPECT_EQ(raised, c.alarm_text != nullptr ? 1u : 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Placements, SlidePlacement,
    testing::Values(PlacementCase{"WhereSavedBeforeTheStart", FW_SLIDE_RECORD_MARK, true, -50.0, 540.0, nullptr},
                    PlacementCase{"ZElsewhereBeforeTheStart", FW_SLIDE_RECORD_MARK, true, -50.0, 590.0, "Z"},
                    PlacementCase{"BothElsewhereAfterTheStart", FW_SLIDE_RECORD_MARK, false, 20.0, 450.0, "X Z"},
                    PlacementCase{"XAMicrometreOffIsWhereSaved", FW_SLIDE_RECORD_MARK, false, -50.001, 540.0, nullptr},
                    PlacementCase{"XTwoMicrometresOff", FW_SLIDE_RECORD_MARK, false, -50.002, 540.0, "X"},
                    // An image from before the record: nothing to check.
                    PlacementCase{"ImageWithoutARecord", 0, true, 20.0, 450.0, nullptr}),
    [](const testing::TestParamInfo<PlacementCase>& i) { return std::string(i.param.name); });

// The stop records the slides where the travel the controller counted
// leaves them: made, still in the ring, or refused and not yet taken back.
TEST(SlideRecord, TheStopRecordsTheSlidesWithThePendingAndRefusedTravel) {
  FirmwareHarness h;
  g_machine_io.SetSlidePosition(-12.5, 0, 300.0);
  h.start();
  h.tick(500);
  ASSERT_EQ(g_machine_io.PushSegment({-70, 0, 900, 1}), CMachineIO::PUSH_OK);
  hw_add_refused_travel(5, -40);
  h.stop();
  const std::string image = read_file(h.base() / "nvram/rl270e/nvram.bin");
  ASSERT_EQ(image.size(), NV_IMAGE_BYTES);
  EXPECT_EQ(static_cast<u32>(le32(image, kRecordOffset)), FW_SLIDE_RECORD_MARK);
  EXPECT_EQ(le32(image, kRecordOffset + 4), -12500 - 70 + 5);
  EXPECT_EQ(le32(image, kRecordOffset + 8), 300000 + 900 - 40);
}

// A stop while a reference return's clamp holds travel the controller has
// counted (the return braking into the corner): the record has the slides
// where that count puts them, so the next start finds them elsewhere and
// says so instead of trusting the count.
TEST(SlideRecord, TheStopRecordsTheTravelTheReturnsClampHeld) {
  FirmwareHarness h;
  g_machine_io.SetSlidePosition(-139.99, 0, 689.99);
  h.start();
  h.tick(500);
  // X pushed 30 towards its clamp and 10 made; Z 50, 10 made.
  hw_add_lost_travel(20, 0, 40);
  h.stop();
  const std::string image = read_file(h.base() / "nvram/rl270e/nvram.bin");
  ASSERT_EQ(image.size(), NV_IMAGE_BYTES);
  EXPECT_EQ(le32(image, kRecordOffset + 4), -139990 - 20);
  EXPECT_EQ(le32(image, kRecordOffset + 8), 689990 + 40);
}

}  // namespace
