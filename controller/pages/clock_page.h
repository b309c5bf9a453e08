// Clock page (page 26) and the controller's copy of the host clock, which the
// status block's date and time row shows too.
#pragma once

#include "controller/runtime/fw_types.h"

// Fields of g_clock_now, also the page's edited field numbers.
enum : u32 {
  CLOCK_YEAR = 0,     // two digits, 0-99 (the century is 2000)
  CLOCK_MONTH = 1,    // 1-12
  CLOCK_DAY = 2,      // 1-31
  CLOCK_HOUR = 3,     // 0-23
  CLOCK_MINUTE = 4,   // 0-59
  CLOCK_SECOND = 5,   // 0-59
  CLOCK_FIELDS = 6,
};
constexpr u32 CLOCK_READ_TICKS = 249;   // least ticks between two host readings
constexpr u32 CLOCK_YEAR_MAX = 63;      // 2063

extern u32 g_clock_now[CLOCK_FIELDS];
extern u32 g_clock_read_tick;    // tick count of the last host reading
extern i8 g_clock_field;         // edited field, CLOCK_YEAR to CLOCK_SECOND
extern u8 g_clock_edit;          // 1 while the fields are being edited

// Hand end points around the face's centre (380, 120), screen pixels.
struct ClockPoint {
  u16 x;
  u16 y;
};
constexpr u32 CLOCK_HOUR_POINTS = 144;   // 12 hours x 12 five-minute steps
extern ClockPoint g_clock_second_points[60];
extern ClockPoint g_clock_minute_points[60];
extern ClockPoint g_clock_hour_points[CLOCK_HOUR_POINTS];   // index 12 h + m / 5

// One-bit pictures (continuous bit strings, most significant bit first).
constexpr i32 CLOCK_FACE_SIZE = 192;
constexpr i32 CLOCK_HUB_SIZE = 12;
extern const u8 g_clock_face_bits[CLOCK_FACE_SIZE * CLOCK_FACE_SIZE / 8];
extern const u8 g_clock_hub_bits[CLOCK_HUB_SIZE * CLOCK_HUB_SIZE / 8];

// Reads the host clock into g_clock_now when force is 1, when the tick count
// went back, or when CLOCK_READ_TICKS have passed since the last reading;
// true when it read.
bool pg_clock_read_host(u32 force);
// The status block's date and time row (y 196), drawn when a reading was taken.
void pg_draw_date_time(u32 force);
// Clamps g_clock_now to valid values and hands it to the clock-setting hook.
void pg_clock_set();
u32 pg_clock_days_in_month(u32 year, u32 month);   // year as two digits from 2000
// Weekday column 1 (Sunday) to 7 (Saturday) of the 1st of the month.
u32 pg_clock_first_column(u32 year, u32 month);
int pg_clock_key(u32 key);
