// CNC alarm page (page 14) and PLC alarm and operator message page (page 15):
// the counts, a list of up to 24 active numbers with a cursor, the details of
// the entry under the cursor, and the keys that clear alarms.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_alm_page_cursor;       // page 14's list cursor, 0-23
extern i16 g_alm_page_last;         // last list index as last drawn, -1 none
extern u16 g_alm_page_phase;        // refresh phase 0-3
extern u32 g_plcalm_page_cursor;    // page 15's list cursor, 0-23
extern i16 g_plcalm_page_last;
extern u16 g_plcalm_page_phase;     // refresh phase 0-1
extern u32 g_plcalm_bit_on;         // the A bit of the entry CAN was pressed on

// The active list as three rows of eight: kind 0 the CNC list, 1 the PLC list.
void pg_alarm_draw_list(u32 kind);
// value ending at x + 8 width, padded with '0' to `digits` characters;
// nothing unless 1 <= digits <= 8 and digits <= width.
void pg_alarm_draw_number(i32 x, i32 y, i32 value, i32 digits, i32 width, u8 font, u8 colour);
// Up to five help lines of a CNC alarm number from the Alarm language file.
void pg_alarm_draw_help(u32 number);
// g_plcalm_bit_on := the A bit of an operator message from 2001 on, else 0.
void pg_plcalm_bit_set(u32 entry);

// RESET and RESET+CAN reach both handlers from every page.
int pg_alarm_key(u32 key);
int pg_plcalm_key(u32 key);
