// The clock page: the calendar arithmetic, the face's point tables, the page
// on the running firmware with a fixed host time, and editing the fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "controller/display/tests/display_support.h"
#include "controller/display/tests/screen_util.h"
#include "controller/display/mmi_input.h"
#include "controller/pages/clock_page.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"

namespace {

TEST(ClockCalendar, MonthLengthsAndTheFirstDaysColumn) {
  struct Case {
    u32 year, month, days, column;
  };
  const Case cases[] = {
      {0, 1, 31, 7},    // 1 January 2000 was a Saturday
      {0, 2, 29, 3},    // 2000 is a leap year (divisible by 400)
      {24, 2, 29, 5},   // 2024
      {23, 2, 28, 4},   // 2023
      {26, 3, 31, 1},   // 1 March 2026 is a Sunday
      {26, 4, 30, 4},
      {63, 12, 31, 7},  // 1 December 2063, a Saturday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << 2000 + c.year << "-" << c.month);
    EXPECT_EQ(pg_clock_days_in_month(c.year, c.month), c.days);
    EXPECT_EQ(pg_clock_first_column(c.year, c.month), c.column);
  }
}

TEST(ClockFace, HandPointsAreTruncatedAfterTheCentreIsAdded) {
  pg_clock_init_face();
  // 03:00: 120 - 37 cos(a) truncates to 119; 380 + 37 sin(a) is 417.
  EXPECT_EQ(g_clock_hour_points[36].x, 417);
  EXPECT_EQ(g_clock_hour_points[36].y, 119);
  // 12:30 takes hour index 6, half-way between 12 and 1.
  EXPECT_GT(g_clock_hour_points[6].x, 380);
  EXPECT_LT(g_clock_hour_points[6].x, g_clock_hour_points[12].x);
  EXPECT_EQ(g_clock_second_points[0].x, 380);
  EXPECT_EQ(g_clock_second_points[0].y, 58);
  // With pi taken as 3.1415926, 120 - 50 cos(a) at 30 minutes stays below 170.
  EXPECT_EQ(g_clock_minute_points[30].y, 169);
}

i64 local_epoch(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<i64>(std::mktime(&t));
}

class ClockPage : public DisplayFirmware {
 protected:
  // The host clock at a fixed local time in a fixed time zone, and page 26
  // on screen.
  void open(i64 epoch, u32 language = 0) {
    g_hw_test_rtc_time = epoch;
    h_.start();
    call([language] {
      set_bit_param(28, 0, language);
      set_bit_param(1, 7, 1);
    });
    tick(kPlcStarted);
    release_estop();
    tick(kStarted - kPlcStarted);
    press(KEY_SETTING);
    press(KEY_PAGE_DOWN);
    press(KEY_PAGE_DOWN);
    press(KEY_PAGE_DOWN);
    ASSERT_EQ(g_cur_page, PAGE_CLOCK);
  }
  static void SetUpTestSuite() {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  bool reads(i32 x, i32 y, const char* text, u8 font = 1) { return shows(x, x, x + 8 * 4 - 1, y, text, font, 252, 0); }
};

TEST_F(ClockPage, ShowsTheHostTimeTheCalendarAndTheHands) {
  open(local_epoch(2026, 3, 1, 3, 0, 0));
  EXPECT_TRUE(shows(140, 140, 203, 192, "03:00:00", 1, 252, 0));
  EXPECT_TRUE(reads(12, 192, "2026"));
  // Day 1 in column 1 (Sunday), drawn inverse; day 2 beside it normal.
  EXPECT_TRUE(shows(12, 12, 27, 52, " 1", 81, 252, 0));
  EXPECT_NE(g_lcd_screen[52 * LCD_WIDTH + 12], 0);
  EXPECT_TRUE(shows(44, 44, 59, 52, " 2", 1, 252, 0));
  // 31 days: the 31st in column 3 of the fifth row.
  EXPECT_TRUE(shows(76, 76, 91, 132, "31", 1, 252, 0));
  // The hour hand ends at its table point, drawn in colour 255.
  EXPECT_EQ(g_clock_hour_points[36].x, 417);
  EXPECT_EQ(g_clock_hour_points[36].y, 119);
  EXPECT_EQ(g_lcd_screen[119 * LCD_WIDTH + 417], 255);
}

// The date row reads as a date in both languages: the page text's
// separators stand between the year, month and day fields drawn over it.
struct DateRow {
  u32 language;  // bits 0-2 of bit parameter 28
  int month, day;
  const char* row;  // UTF-8
};
void PrintTo(const DateRow& r, std::ostream* os) { *os << r.row; }

class ClockDateRow : public ClockPage, public ::testing::WithParamInterface<DateRow> {};

TEST_P(ClockDateRow, ReadsAsADate) {
  const DateRow& c = GetParam();
  open(local_epoch(2026, c.month, c.day, 9, 30, 0), c.language);
  const std::string row = gb(c.row);
  EXPECT_TRUE(shows(12, 12, 12 + 8 * static_cast<i32>(row.size()) - 1, 192, row, 1, 252, 0));
}

INSTANTIATE_TEST_SUITE_P(Languages, ClockDateRow,
                         ::testing::Values(DateRow{1, 12, 17, "2026 /12 /17"}, DateRow{1, 3, 1, "2026 / 3 / 1"},
                                           DateRow{0, 12, 17, "2026年12月17日"}, DateRow{0, 3, 1, "2026年 3月 1日"}),
                         [](const ::testing::TestParamInfo<DateRow>& i) {
                           return std::string(i.param.language == 1 ? "Eng" : "Chi") + "_" +
                                  std::to_string(i.param.month) + "_" + std::to_string(i.param.day);
                         });

TEST_F(ClockPage, EditingStepsAndTypesFieldsAndTheHostClockReturns) {
  open(local_epoch(2026, 4, 30, 10, 20, 30));
  const u32 calls = g_hw_test_rtc_set_count;
  press(KEY_INSERT);
  ASSERT_EQ(g_clock_edit, 1);
  press(KEY_RIGHT);
  press(KEY_RIGHT);
  ASSERT_EQ(g_clock_field, 2);
  // 31 does not fit April: dropped, nothing handed to the clock.
  press('3');
  press('1');
  press(KEY_INPUT);
  EXPECT_EQ(g_clock_now[CLOCK_DAY], 30u);
  EXPECT_EQ(g_hw_test_rtc_set_count, calls);
  EXPECT_EQ(g_input_count, 0u);
  // Day 30 stepped on gives 1, and the clamped record goes to the clock.
  // (A host reading replaces set values; none is due in the next steps.)
  call([] { g_clock_read_tick = g_os_ticks; });
  press(KEY_DOWN);
  EXPECT_EQ(g_clock_now[CLOCK_DAY], 1u);
  EXPECT_EQ(g_hw_test_rtc_set_count, calls + 1);
  EXPECT_EQ(g_hw_test_rtc_set.day, 1u);
  EXPECT_EQ(g_hw_test_rtc_set.month, 4u);
  EXPECT_EQ(g_hw_test_rtc_set.year, 2026u);
  EXPECT_TRUE(shows(92, 92, 107, 192, " 1", 81, 252, 0));   // the edited field inverse
  // Year 2000 (typed 0) stepped back gives 2063.
  press(KEY_LEFT);
  press(KEY_LEFT);
  call([] { g_clock_read_tick = g_os_ticks; });
  press('0');
  press(KEY_INPUT);
  EXPECT_EQ(g_clock_now[CLOCK_YEAR], 0u);
  EXPECT_EQ(g_hw_test_rtc_set.year, 2000u);
  press(KEY_UP);
  EXPECT_EQ(g_clock_now[CLOCK_YEAR], 63u);
  EXPECT_EQ(g_hw_test_rtc_set.year, 2063u);
  EXPECT_EQ(g_hw_test_rtc_set_count, calls + 3);
  EXPECT_TRUE(reads(12, 192, "2063", 81));
  // The next host reading brings the host's time back.
  tick(CLOCK_READ_TICKS + 30);
  EXPECT_EQ(g_clock_now[CLOCK_YEAR], 26u);
  EXPECT_EQ(g_clock_now[CLOCK_DAY], 30u);
  EXPECT_TRUE(reads(12, 192, "2026", 81));
  // At level 5 a key is refused and editing ends.
  call([] { g_op_level = 5; });
  call([] { EXPECT_EQ(pg_clock_key(KEY_DOWN), 0); });
  EXPECT_EQ(g_clock_edit, 0);
  EXPECT_EQ(g_hw_test_rtc_set_count, calls + 3);
}

}  // namespace
