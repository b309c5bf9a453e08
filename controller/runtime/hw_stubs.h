// Board entry points of the controller hardware that the simulator does not
// have: servo drives, pulse outputs, skip inputs, the LCD controller, the
// serial link to the I/O board, the real-time clock and the file-transfer
// port. Almost all answer with fixed values; the clock reads the host's local
// time. The machine bridge (the slides, spindle, handwheel and reference
// switches) has its own header.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

// ---- drives and axis outputs
u32 hw_drive_alarm_x();  // 1 while the drive reports an alarm; always 0 here
u32 hw_drive_alarm_z();
u32 hw_drive_alarm_y();
void hw_servo_on_x(u32 on);  // 1 on, 0 off
void hw_servo_on_z(u32 on);
void hw_servo_on_y(u32 on);
void hw_axis_idle_x(u32 idle);  // 1 idle after 3 idle ticks, 0 moving
void hw_axis_idle_z(u32 idle);
void hw_axis_idle_y(u32 idle);
// dir: direction flag; count: pulses of this tick; the other two words are 0.
void hw_pulse_out_x(u32 dir, u32 reserved_a, i32 count, u32 reserved_b);
void hw_pulse_out_z(u32 dir, u32 reserved_a, i32 count, u32 reserved_b);
void hw_pulse_out_y(u32 dir, u32 reserved_a, i32 count, u32 reserved_b);

// ---- skip and measuring inputs
constexpr u32 HW_INPUT_SKIP = 0x2000;
constexpr u32 HW_INPUT_MEASURE_X = 0x4000;
constexpr u32 HW_INPUT_MEASURE_Z = 0x8000;
u32 hw_test_input_mask(u32 mask);  // 1 while an input of the mask is active; always 0 here
void hw_arm_input_mask(u32 mask);
void hw_ref_poll();

// ---- threading, encoder, parameters, debug output, file export
void hw_thread_sync_start();
void hw_thread_sync_end();
void hw_encoder_setup();
void hw_param_hook(u32 reserved_a, u32 reserved_b, i32 value);
void hw_debug_printf(const char* format, ...);  // the output is dropped
// The file-transfer request of the screen pages: the file name from its
// start, the kind of the request and the partition the file lies in.
constexpr u32 HW_XFER_NAME_BYTES = 16;
struct XferFile {
  char name[HW_XFER_NAME_BYTES];
  u8 kind;
  u8 partition;
};
extern XferFile g_xfer_file;
// 0 while no transfer is in progress; nothing sets it in this system.
extern u8 g_xfer_state;
// name: the file-transfer request's file name; kind 0-5. Nothing leaves the system.
void hw_export_file(const char* name, u32 kind);
u32 hw_aux_command(u32 target, u32 code, u32 arg_a, u32 arg_b);  // always 0

// ---- board words the diagnosis and version pages show; nothing writes them
extern u16 g_hw_ident_word;
extern u16 g_hw_counter_word;

// ---- display and keys
void hw_display_enable(u32 on);
void hw_reset_hook();
void hw_lcd_contrast_dir(u32 up);  // 0 down, 1 up
void hw_lcd_contrast_pulse();
// The handwheel counter as the diagnosis page shows it.
i32 hw_handwheel_count_page();
// The operator panel's handwheel counter (defined with the hardware bridge).
i32 hw_handwheel_count();

// Empty board hook of the firmware start-up (between kernel and services).
void hw_board_init();

// ---- real-time clock
struct HwRtcTime {
  u32 year;     // four digits
  u32 month;    // 1-12
  u32 day;      // day of month, 1-31
  u32 weekday;  // 0 = Sunday
  u32 hour;     // 0-23
  u32 minute;   // 0-59
  u32 second;   // 0-59 (60 on a leap second)
};
void hw_rtc_read(HwRtcTime* out);  // the host's local time
void hw_rtc_set(const HwRtcTime* time);  // the host clock is not changed
u32 hw_rtc_encode(const HwRtcTime* time);  // always 0
void hw_rtc_decode(u32 value, HwRtcTime* out);  // leaves the record as it was
u32 hw_rtc_diff(u32 a, u32 b);  // always 0

// ---- link to the I/O board
constexpr u32 HW_LINK_RX_BYTES = 18;
constexpr u32 HW_LINK_FRAME_BYTES = 17;  // 15 bytes and their CRC, high byte first
extern u8 g_link_rx_buffer[HW_LINK_RX_BYTES];
extern u8 g_link_frame[HW_LINK_FRAME_BYTES];
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final xor.
// Also the checksum of the parameter backup files.
u16 hw_link_crc16(const u8* bytes, u32 length);
u32 hw_link_frame_init();  // 1
void hw_link_frame_build();
void hw_link_start(u32 command);
u32 hw_link_ready();  // always 1
u32 hw_link_poll(u32 count);  // bytes received: always 0

// ---- test seam
// Inputs the shipped stubs never see. Tests (and the headless runner) write
// them to drive alarms and skips; nothing in the system writes them.
extern std::atomic<u32> g_hw_test_drive_alarms;  // bit 0 X, bit 1 Z, bit 2 Y
extern std::atomic<u32> g_hw_test_inputs;        // HW_INPUT_* bits
// Seconds since the epoch that hw_rtc_read reports instead of the host clock;
// 0 reads the host clock.
extern std::atomic<i64> g_hw_test_rtc_time;
// The last record handed to hw_rtc_set and the number of calls, for tests
// only; nothing in the system reads them.
extern HwRtcTime g_hw_test_rtc_set;
extern std::atomic<u32> g_hw_test_rtc_set_count;
// The calls of hw_export_file: their number and the last name and kind, for
// tests only; nothing in the system reads them.
extern char g_hw_test_export_name[HW_XFER_NAME_BYTES];
extern u32 g_hw_test_export_kind;
extern std::atomic<u32> g_hw_test_export_count;
// The calls of hw_param_hook: their number and the last value, likewise.
extern i32 g_hw_test_param_hook_value;
extern std::atomic<u32> g_hw_test_param_hook_count;
// The last value handed to hw_servo_on_x, _z and _y (-1 before any call),
// likewise.
extern std::atomic<i32> g_hw_test_servo_on[3];
