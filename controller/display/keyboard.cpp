// The keyboard task and its scan.
#include "controller/display/keyboard.h"

#include <bit>

#include "controller/display/display_task.h"
#include "controller/display/graph_sampler.h"
#include "controller/plc/plc.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

i32 g_key_event = -1;
u32 g_key_held;
u8 g_kbd_state = KBD_STATE_IDLE;
u32 g_kbd_first_key;
u32 g_kbd_down_list[KBD_DOWN_LIST_SIZE];
i16 g_kbd_down_count;
u32 g_kbd_hold_ticks;
u32 g_kbd_prev_held;

namespace {

constexpr u32 kRawResetByte = 26;   // raw input byte that carries the reset key
constexpr u32 kResetXByte = 26;     // X26.0
constexpr u32 kLastMachineXByte = KBD_MACHINE_X_FIRST + 5;   // X25: only bit 0 (machine key 40)
constexpr u32 kReadyPolls = 30;
constexpr u32 kLinkPollBytes = 16;
constexpr u32 kLinkStart = 0xF1;

u32 s_left_start;       // tick the current LEFT hold began
u32 s_right_start;      // tick the current RIGHT hold began
bool s_hold_timing;     // a cursor hold is being timed
bool s_scan_due;        // the link reported a frame: scan this pass
u32 s_half_rate;        // toggles every pass

bool key_down(KeyPos p) {
  return (g_key_matrix[p.row].load(std::memory_order_relaxed) >> p.col & 1u) != 0;
}

// Lists the keypad keys down, rows 0-15 and columns 0-7 in order; returns
// how many. Machine-panel positions never count.
u32 list_keys(bool post_first) {
  u32 n = 0;
  for (u32 row = 0; row < KBD_ROWS; ++row) {
    const u8 bits = g_key_matrix[row].load(std::memory_order_relaxed);
    if (bits == 0) continue;
    for (u32 col = 0; col < KBD_COLS; ++col) {
      if ((bits >> col & 1u) == 0) continue;
      const u32 code = g_matrix_keycode[row][col];
      if (code == KBD_NO_KEY || code == 0) continue;
      if (n == 0 && post_first) {
        g_kbd_state = KBD_STATE_ONE;
        g_key_held = code;
        g_key_event = static_cast<i32>(code);
        g_kbd_first_key = code;
      }
      g_kbd_down_list[++n] = code;
    }
  }
  return n;
}

// A chord of the two listed keys: state 2 and the chord's event.
bool take_chord(u32 n) {
  if (n != 2) return false;
  const u32 chord = kbd_chord_of(g_kbd_down_list[1], g_kbd_down_list[2]);
  if (chord == 0) return false;
  g_kbd_state = KBD_STATE_CHORD;
  g_key_held = chord;
  g_key_event = static_cast<i32>(chord);
  return true;
}

u8 machine_byte(u32 x_byte) {
  u8 v = 0;
  for (u32 bit = 0; bit < 8; ++bit) {
    const u32 key = (x_byte - KBD_MACHINE_X_FIRST) * 8 + bit;
    if (key < KBD_MACHINE_KEYS && key_down(g_machine_key_matrix_pos[key])) v = static_cast<u8>(v | 1u << bit);
  }
  return v;
}

// Bit 0 alone: the machine sets other bits of these bytes from its own thread.
void set_bit0(std::atomic<u8>& b, bool on) {
  if (on)
    b.fetch_or(1u, std::memory_order_relaxed);
  else
    b.fetch_and(static_cast<u8>(~1u), std::memory_order_relaxed);
}

// The machine panel into X20-X24 and X25.0, the reset key into X26.0 and raw
// input 26.0, all in one section so the PLC never copies them half written.
void copy_panel_to_x() {
  const bool reset = key_down(g_keycode_pos[KEY_RESET]);
  OsCritical cs;
  for (u32 x = KBD_MACHINE_X_FIRST; x < kLastMachineXByte; ++x) {
    g_plc_x_in[x].store(machine_byte(x), std::memory_order_relaxed);
  }
  set_bit0(g_plc_x_in[kLastMachineXByte], (machine_byte(kLastMachineXByte) & 1u) != 0);
  set_bit0(g_plc_x_in[kResetXByte], reset);
  set_bit0(g_raw_inputs[kRawResetByte], reset);
}

// Machine keys down as the X image shows them: X20-X24 and X25.0.
i32 machine_keys_down() {
  i32 m = 0;
  for (u32 x = KBD_MACHINE_X_FIRST; x < kLastMachineXByte; ++x) {
    m += std::popcount(g_plc_x_in[x].load(std::memory_order_relaxed));
  }
  return m + (g_plc_x_in[kLastMachineXByte].load(std::memory_order_relaxed) & 1);
}

i16 count_matrix_bits() {
  i32 n = 0;
  for (const std::atomic<u8>& row : g_key_matrix) n += std::popcount(row.load(std::memory_order_relaxed));
  return static_cast<i16>(n);
}

void time_cursor_hold() {
  const u32 t = os_ticks_get();
  if (g_kbd_prev_held == 0 && g_key_held == KEY_LEFT) {
    s_left_start = t;
    g_kbd_hold_ticks = 0;
    s_hold_timing = true;
  } else if (g_kbd_prev_held == 0 && g_key_held == KEY_RIGHT) {
    s_right_start = t;
    g_kbd_hold_ticks = 0;
    s_hold_timing = true;
  } else if (s_hold_timing && g_key_held == g_kbd_prev_held) {
    g_kbd_hold_ticks = t - (g_kbd_prev_held == KEY_LEFT ? s_left_start : s_right_start);
  } else if (g_key_held == 0 && (g_kbd_prev_held == KEY_LEFT || g_kbd_prev_held == KEY_RIGHT)) {
    s_hold_timing = false;
  }
}

// The ladder sees a press of one panel key for 20 ticks at power-on when bit
// parameter 18 bit 4 asks for it; bits 0-2 choose the key.
void power_on_pulse() {
  if ((g_bit_params[18] & 0x10) == 0) return;
  static constexpr i8 kPulseBit[8] = {2, 1, 3, 0, 4, 5, -1, -1};
  const i8 bit = kPulseBit[g_bit_params[18] & 0x07];
  std::atomic<u8>& x20 = g_plc_x_in[KBD_MACHINE_X_FIRST];
  if (bit >= 0) x20.store(static_cast<u8>(1u << bit), std::memory_order_relaxed);
  os_delay(20);
  x20.store(0, std::memory_order_relaxed);
}

// One pass of the task's loop after its first wait.
void scan_pass() {
  g_kbd_down_count = count_matrix_bits();
  const i32 limit = g_word_params[104] & 0x0F;
  if (limit != 0 && g_kbd_down_count > limit) return;   // too many keys: the pass ignores them
  copy_panel_to_x();
  g_kbd_prev_held = g_key_held;
  kbd_scan();
  if (g_kbd_down_count > 1) {
    const i32 m = machine_keys_down();
    if (g_key_held < KEY_X_CAN && (m == 0 || g_kbd_down_count - m >= 2)) {
      g_key_held = 0;
      g_key_event = -1;
    }
  }
  time_cursor_hold();
  s_scan_due = false;
}

}  // namespace

void kbd_beep() { os_delay(50); }

void kbd_scan() {
  switch (g_kbd_state) {
    case KBD_STATE_ONE:
      if (!key_down(g_keycode_pos[g_kbd_first_key & 0xFF])) {
        g_kbd_state = KBD_STATE_RELEASED;
        g_key_held = 0;
      } else if (g_kbd_down_count == 2 && (g_kbd_first_key == KEY_CAN || g_kbd_first_key == KEY_INPUT)) {
        take_chord(list_keys(false));
      }
      return;
    case KBD_STATE_CHORD:
      if (g_kbd_down_count == 0) {
        g_kbd_state = KBD_STATE_IDLE;
        g_key_held = 0;
      }
      return;
    default: {
      if (g_kbd_down_count == 0) {
        g_kbd_state = KBD_STATE_IDLE;
        g_key_held = 0;
        return;
      }
      const u32 held_before = g_key_held;
      g_key_held = 0;
      g_kbd_state = KBD_STATE_IDLE;
      const u32 n = list_keys(true);
      if (n >= 2 && !take_chord(n)) {
        // The first key's event stays posted; the task withdraws it.
        g_kbd_state = KBD_STATE_SEVERAL;
        g_key_held = held_before;
      }
      return;
    }
  }
}

void kbd_task(void*) {
  kbd_beep();
  os_delay(10);
  s_scan_due = false;
  kbd_init_key_table();
  os_delay(20);
  for (u32 i = 0; i < kReadyPolls && g_nc_ready == 0; ++i) os_delay(3);
  power_on_pulse();
  os_delay(10);
  hw_link_frame_init();
  os_delay(3);
  fw_map_raw_inputs();

  bool first_pass = true;
  for (;;) {
    s_half_rate ^= 1u;
    if (s_half_rate != 0) {
      pg_graph_record_point();
      if (g_alarm_page_hold > 0) --g_alarm_page_hold;
    }
    os_delay(1);
    if (first_pass) {
      first_pass = false;
      hw_link_start(kLinkStart);
    } else if (hw_link_ready() != 0) {
      if (hw_link_poll(kLinkPollBytes) == 0) s_scan_due = true;
      if (s_scan_due) scan_pass();
    }
    fw_map_raw_inputs();
    // The panels' view of this pass; the count last, so a panel that sees it
    // sees the slot as this pass left it.
    g_kbd_event_waiting.store(g_key_event > 0 ? 1u : 0u, std::memory_order_relaxed);
    g_kbd_passes.fetch_add(1, std::memory_order_release);
  }
}
