// Board stubs, the host clock and the link frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>

#include "controller/runtime/hw_stubs.h"

namespace {

// Bit-by-bit CRC-16/XMODEM, independent of the table the firmware uses.
u16 crc16_bitwise(const u8* p, u32 n) {
  u16 crc = 0;
  for (u32 i = 0; i < n; ++i) {
    // The byte enters at the high end because bits are taken from the most significant down. The
    // shift is done in int, hence the cast back to 16 bits.
    crc ^= static_cast<u16>(p[i] << 8);
    // A set top bit is shifted out and the polynomial is XORed in. A lone 0x01 enters as 0x0100,
    // reaches 0x8000 after seven shifts, and the eighth leaves 0x1021, the value expected for it
    // in KnownValues.
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<u16>((crc << 1) ^ 0x1021) : static_cast<u16>(crc << 1);
  }
  return crc;
}

// The length comes from the string's size, not from a terminator, so control bytes count like the
// others.
u16 crc_of(const std::string& s) { return hw_link_crc16(reinterpret_cast<const u8*>(s.data()), static_cast<u32>(s.size())); }

TEST(HwLinkCrc16, KnownValues) {
  EXPECT_EQ(crc_of("abc"), 0x9DD6);
  EXPECT_EQ(crc_of(""), 0);
  EXPECT_EQ(crc_of(std::string(1, '\x01')), 0x1021);
  EXPECT_EQ(crc_of("123456789"), 0x31C3);  // the XMODEM check value
  // A null pointer must give 0 even with a nonzero length, without being read.
  EXPECT_EQ(hw_link_crc16(nullptr, 5), 0);
}

TEST(HwLinkCrc16, MatchesBitwiseComputationForEveryByteValue) {
  u8 bytes[256];
  // Since 37 is odd, i * 37 + 11 modulo 256 takes each byte value exactly once, in mixed order:
  // 11, 48, 85 and so on.
  for (u32 i = 0; i < 256; ++i) bytes[i] = static_cast<u8>(i * 37 + 11);
  // The lengths run 0, 17, 34 up to 255, so the empty message and both odd and even lengths are
  // covered.
  for (u32 n = 0; n <= 256; n += 17) EXPECT_EQ(hw_link_crc16(bytes, n), crc16_bitwise(bytes, n)) << n;
  // A one-byte message depends on a single table entry, so a wrong entry is reported by its own
  // index.
  for (u32 i = 0; i < 256; ++i) {
    u8 b = static_cast<u8>(i);
    ASSERT_EQ(hw_link_crc16(&b, 1), crc16_bitwise(&b, 1)) << i;
  }
}

TEST(HwLinkFrame, InitBuildsStartMarkLengthFillAndCrcHighByteFirst) {
  // Both buffers start with a value the frame does not use, so the bytes checked below must have
  // been written by the init call.
  for (u8& b : g_link_rx_buffer) b = 0x55;
  for (u8& b : g_link_frame) b = 0x55;
  EXPECT_EQ(hw_link_frame_init(), 1u);
  const u8 body[15] = {0xA5, 0, 8, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  for (u32 i = 0; i < 15; ++i) EXPECT_EQ(g_link_frame[i], body[i]) << i;
  // The expected CRC is worked out bit by bit over the first 15 bytes, so an error in the
  // firmware's table cannot hide in both sides.
  const u16 crc = crc16_bitwise(body, 15);
  EXPECT_EQ(g_link_frame[15], crc >> 8);
  EXPECT_EQ(g_link_frame[16], crc & 0xFF);
  for (u8 b : g_link_rx_buffer) EXPECT_EQ(b, 0);

  // The frame is wiped and one receive byte made dirty, to show that the build call alone restores
  // the frame and clears the receive buffer.
  for (u8& b : g_link_frame) b = 0;
  g_link_rx_buffer[3] = 9;
  hw_link_frame_build();
  for (u32 i = 0; i < 15; ++i) EXPECT_EQ(g_link_frame[i], body[i]) << i;
  EXPECT_EQ(g_link_frame[15], crc >> 8);
  EXPECT_EQ(g_link_rx_buffer[3], 0);
}

TEST(HwStubs, ShippedAnswersAreFixed) {
  EXPECT_EQ(hw_drive_alarm_x(), 0u);
  EXPECT_EQ(hw_drive_alarm_z(), 0u);
  EXPECT_EQ(hw_drive_alarm_y(), 0u);
  for (u32 mask : {HW_INPUT_SKIP, HW_INPUT_MEASURE_X, HW_INPUT_MEASURE_Z}) EXPECT_EQ(hw_test_input_mask(mask), 0u);
  EXPECT_EQ(hw_aux_command(100, 4, 0, 0), 0u);
  EXPECT_EQ(hw_aux_command(100, 34, 0, 0), 0u);
  EXPECT_EQ(hw_link_ready(), 1u);
  EXPECT_EQ(hw_link_poll(16), 0u);
  EXPECT_EQ(hw_handwheel_count_page(), hw_handwheel_count());

  HwRtcTime t{2024, 2, 29, 4, 13, 45, 7};
  EXPECT_EQ(hw_rtc_encode(&t), 0u);
  EXPECT_EQ(hw_rtc_diff(12345, 678), 0u);
  HwRtcTime before = t;
  // Decoding must leave the caller's structure as it was, whatever the packed value; the copy
  // taken before the call is the reference.
  hw_rtc_decode(0xDEADBEEF, &t);
  EXPECT_EQ(0, std::memcmp(&t, &before, sizeof(t)));
  hw_rtc_set(&t);  // the host clock is left alone
  hw_debug_printf("%d %s\n", 1, "dropped");
}

TEST(HwStubs, TestSeamDrivesAlarmAndSkipInputs) {
  // Bit 0 stands for X, bit 1 for Z and bit 2 for Y, so the 0b101 further down raises X and Y.
  g_hw_test_drive_alarms = 1u << 1;  // Z
  EXPECT_EQ(hw_drive_alarm_x(), 0u);
  EXPECT_EQ(hw_drive_alarm_z(), 1u);
  EXPECT_EQ(hw_drive_alarm_y(), 0u);
  g_hw_test_drive_alarms = 0b101;
  EXPECT_EQ(hw_drive_alarm_x(), 1u);
  EXPECT_EQ(hw_drive_alarm_y(), 1u);

  g_hw_test_inputs = HW_INPUT_MEASURE_X;
  EXPECT_EQ(hw_test_input_mask(HW_INPUT_SKIP), 0u);
  EXPECT_EQ(hw_test_input_mask(HW_INPUT_MEASURE_X), 1u);
  EXPECT_EQ(hw_test_input_mask(HW_INPUT_MEASURE_Z), 0u);
  g_hw_test_inputs = 0;
  EXPECT_EQ(hw_test_input_mask(HW_INPUT_MEASURE_X), 0u);
}

// One instant seen in one time zone. In a POSIX TZ string a positive offset lies west of
// Greenwich, so JST-9 is nine hours ahead of UTC and EST5 five hours behind. In the expected
// fields the weekday follows the day and counts from Sunday as 0.
struct RtcCase {
  const char* tz;
  i64 when;
  HwRtcTime expected;
};

TEST(HwRtcRead, FieldsAreTheLocalTimeOfAnInjectedTime) {
  const RtcCase cases[] = {
      {"UTC0", 1709214307, {2024, 2, 29, 4, 13, 45, 7}},   // a Thursday, leap day
      {"JST-9", 1709214307, {2024, 2, 29, 4, 22, 45, 7}},  // same instant, nine hours east
      {"UTC0", 1672531200, {2023, 1, 1, 0, 0, 0, 0}},      // January, a Sunday
      {"EST5", 1672531200, {2022, 12, 31, 6, 19, 0, 0}},   // the day before, a Saturday
  };
  for (const RtcCase& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library take up the changed TZ before the time is converted.
    tzset();
    g_hw_test_rtc_time = c.when;
    HwRtcTime t{};
    hw_rtc_read(&t);
    const HwRtcTime& e = c.expected;
    EXPECT_EQ(t.year, e.year) << c.tz << " " << c.when;
    EXPECT_EQ(t.month, e.month) << c.tz << " " << c.when;
    EXPECT_EQ(t.day, e.day) << c.tz << " " << c.when;
    EXPECT_EQ(t.weekday, e.weekday) << c.tz << " " << c.when;
    EXPECT_EQ(t.hour, e.hour) << c.tz << " " << c.when;
    EXPECT_EQ(t.minute, e.minute) << c.tz << " " << c.when;
    EXPECT_EQ(t.second, e.second) << c.tz << " " << c.when;
  }
}

TEST(HwRtcRead, WithoutInjectionReadsTheHostClock) {
  // Zero means that no time is injected, so the reader falls back to the host clock.
  g_hw_test_rtc_time = 0;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  HwRtcTime t{};
  hw_rtc_read(&t);
  // The host clock may tick between the two readings; the date is the same
  // except across midnight, which the year check tolerates.
  EXPECT_GE(t.year, static_cast<u32>(local.tm_year + 1900));
  EXPECT_LE(t.year, static_cast<u32>(local.tm_year + 1901));
  EXPECT_GE(t.month, 1u);
  EXPECT_LE(t.month, 12u);
  EXPECT_LE(t.weekday, 6u);
}

}  // namespace
