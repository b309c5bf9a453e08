// Alarm manager: the active CNC and PLC alarm lists, the history ring, the
// flags and counts the display and NC tasks test, F1 for the ladder, and the
// PLC alarms raised from the ladder's A bits.
//
// Numbers below 1000 are CNC alarms, 1000 to 1999 PLC alarms and 2000 and
// above operator messages (both kept in the PLC list). List, history, count
// and flag updates run under the nestable os_preempt_lock.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

constexpr u32 ALM_PLC_FIRST = 1000;       // first PLC alarm number
constexpr u32 ALM_MSG_FIRST = 2000;       // first operator message number
constexpr int ALM_TEXT_LEN = 12;
constexpr int ALM_POOL_BLOCKS = 100;      // one is the sentinel: 99 alarms per list
constexpr int ALM_VIEW_SIZE = 24;
constexpr int ALM_HISTORY_SIZE = 200;
constexpr u32 ALM_CNC_VIEW_EMPTY = 65535;
constexpr int ALM_PLC_BIT_BYTES = 25;

// Clear modes: which clear removes an alarm.
enum : u32 {
  ALM_CLEAR_RESET = 1,    // the reset key, once not held
  ALM_CLEAR_CANCEL = 2,   // the cancel key on the alarm page, once not held
  ALM_CLEAR_EITHER = 3,   // either key, even while held
  ALM_CLEAR_BY_CODE = 4,  // only the code that raised it, once not held
};

// One raise (36 bytes, the history's record layout).
struct AlarmRecord {
  u32 number;
  u32 info;          // program line + 1, A byte << 8 | bit, or 0
  u32 level;         // 0-15
  u32 held;          // 1 while the cause is present
  u32 clear_mode;    // ALM_CLEAR_*
  u32 time_stamp;    // host seconds since 1970; 0 marks an empty history slot
  char text[ALM_TEXT_LEN];  // not terminated when all 12 bytes are used
};
static_assert(sizeof(AlarmRecord) == 36);

// An active alarm; each list is circular around a sentinel, oldest first.
struct AlarmNode {
  AlarmRecord record;
  AlarmNode* next;
  AlarmNode* prev;
};

// The history ring as the NVRAM image keeps it (7244 bytes).
struct AlarmHistory {
  AlarmRecord records[ALM_HISTORY_SIZE];
  AlarmRecord reserved_record;   // zero
  u16 write_index;               // slot the next record takes, 0-199
  u16 reserved0;
  u16 count;                     // records held, 0-200
  u16 reserved1;
};
static_assert(sizeof(AlarmHistory) == 7244);

extern AlarmNode* g_alm_cnc_list;   // sentinel of the CNC list
extern AlarmNode* g_alm_plc_list;   // sentinel of the PLC alarm and message list
extern BlockPool* g_alm_cnc_pool;
extern BlockPool* g_alm_plc_pool;

extern u16 g_alm_cnc_count;     // active CNC alarms
extern u16 g_alm_plc_count;     // active PLC alarms and messages
extern u16 g_alm_msg_count;     // active messages
extern u16 g_alm_cnc_flag;      // 1 once a new CNC alarm was listed; the alarm page clears it
extern u16 g_alm_plc_flag;      // the same for the PLC list
extern u8 g_alm_present;        // 1 while an alarm is present
extern u16 g_alm_last_number;   // number of the latest raise
extern u16 g_alm_saved_number;  // kept in the NVRAM image for the NC start-up
extern i16 g_alm_current;       // current alarm number, -1 none (messages do not set it)

extern u32 g_alm_cnc_view[ALM_VIEW_SIZE];  // numbers, newest first, 65535 empty
extern u32 g_alm_plc_view[ALM_VIEW_SIZE];  // info << 16 | number, newest first, 0 empty

extern AlarmHistory g_alm_history;

extern u32 g_alm_plc_bit_numbers[ALM_PLC_BIT_BYTES][8];  // number per A bit, 0 none
extern u8 g_alm_plc_bits_seen[ALM_PLC_BIT_BYTES];        // A bytes as last scanned
extern u8 g_alm_plc_scan_on;                             // the A-bit scan runs while 1

void alm_init();

bool alm_raise(u32 number, u32 info, u32 level, u32 held, u32 clear_mode, const char* text);
bool alm_raise_plc(u32 number, u32 info, u32 level, u32 held, u32 clear_mode, const char* text);

bool alm_clear(u32 number, u32 mode);
// Only the low 16 bits of number are used, so a view entry may be passed as it is.
bool alm_clear_plc(u32 number, u32 mode);
void alm_clear_released();
void alm_clear_released_plc();

// True while an active alarm stops a run until RESET: a CNC alarm raised
// with a level of 1 or above, or a PLC alarm. The warnings of level 0 (the
// write switch's 301, a backup file's 307, the editor's) and the operator
// messages do not.
bool alm_stops_run();

AlarmNode* alm_find_cnc(u32 number);
AlarmNode* alm_find_plc(u32 number);
// info and the first 5 characters of the text (text holds at least 6 bytes).
bool alm_get_info(u32 number, u32* info, char* text);

void alm_snapshot_cnc();
void alm_snapshot_plc();

void alm_history_add(u32 number, u32 info, u32 level, u32 held, u32 time_stamp, u32 clear_mode,
                     const char* text);
// n = 0 is the latest record.
bool alm_history_get(u32* number, u32* info, u32* level, u32* held, u32* time_stamp, u32* clear_mode,
                     char text[ALM_TEXT_LEN], u32 n);
void alm_history_clear();

// After every PLC cycle: A bits that changed raise or refresh their alarms.
void alm_scan_plc_bits();
