// The words several floors share. See shared_words.h.
#include "controller/runtime/shared_words.h"

#include <cstring>

#include "controller/runtime/alarm.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"

// Defines the state words that the layers of the controller share, with a few small functions that
// keep related words consistent. The functions latch the first alarm, convert feeds and lengths,
// map a program block to its editor line and move the cursor together with its anchor. Most words
// are plain globals without a lock of their own.
u8 g_op_mode;
u8 g_mode_request_changed;
u32 g_dry_run;
u32 g_machine_lock;
u32 g_nc_reset;
u32 g_feed_hold;

u32 g_auto_running;
u32 g_mdi_running;
u32 g_single_block_stop;

i32 g_dwell_ticks_left;
u8 g_mot_status_text;
// Starts at 1: before the first block runs, none is pending.
u32 g_block_done = 1;

u32 g_unit_scale = 10000;

char g_cur_prog_name[PRG_NAME_BYTES];

u32 g_param_write_switch;
u32 g_prog_write_switch;
u32 g_auto_seq_switch;
u32 g_auto_seq_kept;
i16 g_alarm301_silenced;

u32 g_edt_line_block[EDT_BUFFER_LINES];
i32 g_edt_last_line;
u32 g_edt_cursor_line = 1;
u32 g_edt_anchor_line = 1;
u32 g_edt_cursor_row = 1;
u32 g_edt_cursor_col;
u32 g_edt_disp_col;
u8 g_edt_program_changed;

u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];
char g_mdi_block_text[MDI_BLOCK_TEXT_BYTES];
u32 g_mdi_clear_request;

namespace {

// Metric input on an inch machine divides by 2.54, inch input on a metric
// machine multiplies.
f64 to_machine_units(f64 v) {
  const bool inch_input = g_bit_param_bits[0][0] != 0;
  const bool inch_machine = g_bit_param_bits[3][0] != 0;
  if (inch_input && !inch_machine) return v / 2.54;
  if (!inch_input && inch_machine) return v * 2.54;
  return v;
}

}  // namespace

// Once g_alm_present is 1, later alarms leave the number alone until the flag is cleared again.
void nc_latch_stop_alarm(u16 number, u32) {
  if (g_alm_present == 1) return;
  g_alm_present = 1;
  g_alm_last_number = number;
}

// With both unit bits equal, 600 mm/min is 0.04 mm in 4 ms, and 600 * 4 / 6 gives 400 units of
// 0.0001 mm.
f64 nc_feed_to_tick_units(f64 v) { return to_machine_units(v * 4.0 / 6.0); }
f64 nc_len_to_internal(f64 v) { return to_machine_units(v * 10.0); }

bool alm_raise_prog(u32 number, u32 info, u32 level, u32 held, u32 clear_mode) {
  return alm_raise(number, info, level, held, clear_mode, g_cur_prog_name);
}

u16 edt_line_of_block(u16 block) {
  const i32 last = g_edt_last_line < EDT_LAST_LINE_MAX ? g_edt_last_line : EDT_LAST_LINE_MAX;
  i32 found = last;
  for (i32 line = 1; line <= last; ++line) {
    if (g_edt_line_block[line] == block) {
      found = line;
      break;
    }
  }
  // Lines past 65,535 cannot be given in the 16-bit result.
  if (found < 0) found = 0;
  return static_cast<u16>(found < 0xFFFF ? found : 0xFFFF);
}

void edt_cursor_follow_run(u32 line) {
  g_edt_cursor_line = line;
  g_edt_anchor_line = line;
}

bool edt_cursor_moved() {
  // The run may move both between the two reads.
  OsCritical cs;
  return g_edt_cursor_line != g_edt_anchor_line;
}

// The anchor moves too, so going home does not count as a cursor move in edt_cursor_moved.
void edt_cursor_home() {
  g_edt_cursor_line = 1;
  g_edt_anchor_line = 1;
  g_edt_cursor_row = 1;
  g_edt_cursor_col = 0;
  g_edt_disp_col = 0;
}

// A byte-wise fill is enough because each slot is a single byte.
void mdi_clear_modal_g() { std::memset(g_mdi_modal_g, MDI_MODAL_G_NONE, sizeof g_mdi_modal_g); }

void mdi_request_clear() { g_mdi_clear_request = 1; }
