// Keyboard task: every tick the key matrix becomes key codes for the display
// task (one event per press, the code of the key being held, nine two-key
// chords), machine-panel keys become the ladder's inputs X20-X26, and the
// cursor keys' hold time is measured. The same task maps the raw machine
// inputs into X8 and samples the tool path for the graphic page.
#pragma once

#include "controller/display/key_codes.h"
#include "controller/runtime/fw_types.h"

// Scan states (g_kbd_state).
enum : u8 {
  KBD_STATE_IDLE = 1,
  KBD_STATE_CHORD = 2,      // a chord is held
  KBD_STATE_SEVERAL = 3,    // several keys that are not a chord
  KBD_STATE_ONE = 4,        // one key held
  KBD_STATE_RELEASED = 5,   // lasts one pass, then as idle
};

constexpr u32 KBD_DOWN_LIST_SIZE = KBD_ROWS * KBD_COLS + 1;   // numbered from 1

// The one-shot event for the display task, -1 when empty; the display task
// takes it and writes -1 back. An event not yet taken is overwritten.
extern i32 g_key_event;
extern u32 g_key_held;        // code of the key or chord held, 0 when none
extern u8 g_kbd_state;        // KBD_STATE_*
extern u32 g_kbd_first_key;   // code of the key that opened the press
extern u32 g_kbd_down_list[KBD_DOWN_LIST_SIZE];  // keypad codes found down by the last listing, from 1
extern i16 g_kbd_down_count;  // matrix bits set (keypad and machine keys), this pass
extern u32 g_kbd_hold_ticks;  // ticks LEFT or RIGHT has been held so far
extern u32 g_kbd_prev_held;   // g_key_held before this pass's scan

// Task entry, priority 7; never returns.
void kbd_task(void* arg);
// One step of the scan state machine (g_kbd_down_count must be counted).
void kbd_scan();
// Start-up beep: 50 ticks.
void kbd_beep();
