// Board entry points with their fixed answers, the host clock and the link
// frame to the I/O board.
#include "controller/runtime/hw_stubs.h"

#include <cstdio>
#include <ctime>

#include "controller/runtime/port.h"

// Stands in for the controller's board. Most calls do nothing or return a constant, and the rest
// work through plain globals: the g_hw_test_ words feed the drive alarms, skip inputs and clock,
// and record what the servo, parameter, export and clock-set calls were given. The link code fills
// g_link_frame and closes it with a table-driven CRC, but its start call sends nothing.
std::atomic<u32> g_hw_test_drive_alarms{0};
std::atomic<u32> g_hw_test_inputs{0};
std::atomic<i64> g_hw_test_rtc_time{0};
HwRtcTime g_hw_test_rtc_set;
std::atomic<u32> g_hw_test_rtc_set_count{0};
char g_hw_test_export_name[HW_XFER_NAME_BYTES];
u32 g_hw_test_export_kind;
std::atomic<u32> g_hw_test_export_count{0};
i32 g_hw_test_param_hook_value;
std::atomic<u32> g_hw_test_param_hook_count{0};
std::atomic<i32> g_hw_test_servo_on[3] = {-1, -1, -1};
XferFile g_xfer_file;
u8 g_xfer_state;
u16 g_hw_ident_word;
u16 g_hw_counter_word;

u8 g_link_rx_buffer[HW_LINK_RX_BYTES];
u8 g_link_frame[HW_LINK_FRAME_BYTES];

// ---------------------------------------------------------------- drives and axes

static u32 drive_alarm(u32 bit) {
  return (g_hw_test_drive_alarms.load(std::memory_order_relaxed) & bit) != 0 ? 1 : 0;
}

u32 hw_drive_alarm_x() { return drive_alarm(1u << 0); }
u32 hw_drive_alarm_z() { return drive_alarm(1u << 1); }
u32 hw_drive_alarm_y() { return drive_alarm(1u << 2); }

void hw_servo_on_x(u32 on) { g_hw_test_servo_on[0].store(static_cast<i32>(on), std::memory_order_relaxed); }
void hw_servo_on_z(u32 on) { g_hw_test_servo_on[1].store(static_cast<i32>(on), std::memory_order_relaxed); }
void hw_servo_on_y(u32 on) { g_hw_test_servo_on[2].store(static_cast<i32>(on), std::memory_order_relaxed); }
void hw_axis_idle_x(u32) {}
void hw_axis_idle_z(u32) {}
void hw_axis_idle_y(u32) {}
void hw_pulse_out_x(u32, u32, i32, u32) {}
void hw_pulse_out_z(u32, u32, i32, u32) {}
void hw_pulse_out_y(u32, u32, i32, u32) {}

// One active bit of the mask is enough: with 0x4000 set, mask 0xC000 gives 1. A mask of 0 gives 0.
u32 hw_test_input_mask(u32 mask) {
  return (g_hw_test_inputs.load(std::memory_order_relaxed) & mask) != 0 ? 1 : 0;
}
void hw_arm_input_mask(u32) {}
void hw_ref_poll() {}

// ---------------------------------------------------------------- other hooks

void hw_thread_sync_start() {}
void hw_thread_sync_end() {}
void hw_encoder_setup() {}
void hw_param_hook(u32, u32, i32 value) {
  g_hw_test_param_hook_value = value;
  g_hw_test_param_hook_count.fetch_add(1, std::memory_order_relaxed);
}
void hw_debug_printf(const char*, ...) {}
void hw_export_file(const char* name, u32 kind) {
  {
    PortHostCall guard;
    // A longer name is cut to 15 characters and its terminator; a null name is recorded as an
    // empty one.
    std::snprintf(g_hw_test_export_name, sizeof g_hw_test_export_name, "%s", name != nullptr ? name : "");
  }
  g_hw_test_export_kind = kind;
  g_hw_test_export_count.fetch_add(1, std::memory_order_relaxed);
}
u32 hw_aux_command(u32, u32, u32, u32) { return 0; }
void hw_display_enable(u32) {}
void hw_reset_hook() {}
void hw_lcd_contrast_dir(u32) {}
void hw_lcd_contrast_pulse() {}
i32 hw_handwheel_count_page() { return hw_handwheel_count(); }
void hw_board_init() {}

// ---------------------------------------------------------------- clock

void hw_rtc_read(HwRtcTime* out) {
  if (out == nullptr) return;
  std::tm local{};
  {
    PortHostCall guard;
    std::time_t now = static_cast<std::time_t>(g_hw_test_rtc_time.load(std::memory_order_relaxed));
    // 0 selects the host clock, so the epoch second itself cannot be simulated. A simulated time
    // still passes through the local time zone below.
    if (now == 0) now = std::time(nullptr);
    // On failure the caller's record keeps its old contents.
    if (localtime_r(&now, &local) == nullptr) return;
  }
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out->year = static_cast<u32>(local.tm_year + 1900);
  out->month = static_cast<u32>(local.tm_mon + 1);
  out->day = static_cast<u32>(local.tm_mday);
  out->weekday = static_cast<u32>(local.tm_wday);
  out->hour = static_cast<u32>(local.tm_hour);
  out->minute = static_cast<u32>(local.tm_min);
  out->second = static_cast<u32>(local.tm_sec);
}

void hw_rtc_set(const HwRtcTime* time) {
  if (time == nullptr) return;
  // Only recorded: a later hw_rtc_read does not return this time.
  g_hw_test_rtc_set = *time;
  g_hw_test_rtc_set_count.fetch_add(1, std::memory_order_relaxed);
}
u32 hw_rtc_encode(const HwRtcTime*) { return 0; }
void hw_rtc_decode(u32, HwRtcTime*) {}
u32 hw_rtc_diff(u32, u32) { return 0; }

// ---------------------------------------------------------------- link frame

namespace {

constexpr u16 CRC16_POLY = 0x1021;

struct Crc16Table {
  u16 entry[256];
};

// Entry i is the CRC of the byte i shifted into the high byte.
constexpr Crc16Table make_crc16_table() {
  Crc16Table t{};
  for (u32 i = 0; i < 256; ++i) {
    u16 crc = static_cast<u16>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the top
      // bit and leaves 0x1021.
      crc = (crc & 0x8000) != 0 ? static_cast<u16>((crc << 1) ^ CRC16_POLY) : static_cast<u16>(crc << 1);
    }
    t.entry[i] = crc;
  }
  return t;
}

constexpr Crc16Table CRC16_TABLE = make_crc16_table();

constexpr u8 LINK_START_MARK = 0xA5;
constexpr u8 LINK_FILL = 0xF0;
// The CRC goes into bytes 15 and 16, so this length, those two indices and HW_LINK_FRAME_BYTES
// must change together.
constexpr u32 LINK_BODY_BYTES = 15;
constexpr u32 LINK_SPIN_COUNT = 200;  // the board needed a short settling pause

void link_spin() {
  // Volatile, so that the compiler cannot remove the loop.
  volatile u32 sink = 0;
  for (u32 i = 0; i < LINK_SPIN_COUNT; ++i) sink = i;
  (void)sink;
}

void link_build() {
  for (u8& b : g_link_rx_buffer) b = 0;
  g_link_frame[0] = LINK_START_MARK;
  g_link_frame[1] = 0;
  g_link_frame[2] = 8;
  for (u32 i = 3; i < LINK_BODY_BYTES; ++i) g_link_frame[i] = LINK_FILL;
  // Must follow the last write to bytes 0-14, since it covers all of them.
  u16 crc = hw_link_crc16(g_link_frame, LINK_BODY_BYTES);
  // High byte first, so that the CRC over all 17 bytes comes to 0.
  g_link_frame[15] = static_cast<u8>(crc >> 8);
  g_link_frame[16] = static_cast<u8>(crc & 0xFF);
}

}  // namespace

u16 hw_link_crc16(const u8* bytes, u32 length) {
  u16 crc = 0;
  if (bytes == nullptr) return crc;
  for (u32 i = 0; i < length; ++i) {
    // The register's high byte and the input byte together pick the entry: from 0, byte 0x01 gives
    // 0x1021. Leading zero bytes leave the register at 0.
    crc = static_cast<u16>((crc << 8) ^ CRC16_TABLE.entry[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

u32 hw_link_frame_init() {
  link_build();
  link_spin();
  return 1;
}

void hw_link_frame_build() {
  // Here the pause comes before the buffers are overwritten; hw_link_frame_init pauses after
  // building.
  link_spin();
  link_build();
}

void hw_link_start(u32) {}
u32 hw_link_ready() { return 1; }
u32 hw_link_poll(u32) { return 0; }
