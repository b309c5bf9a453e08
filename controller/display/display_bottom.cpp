// The bottom row's fields, drawn once per page refresh: prompt and error
// texts with their timer, the parameter store's backup errors, the hint, the
// pulse counters for the ladder, the emergency-stop latch, the execution
// state, feed hold, alarm state and the mode name. See display_task.h.
//
// The execution-state field (x 96-208) and the feed-hold / alarm field
// (x 128-159) share pixels, so this file works out what the shared area
// shows after each call and clears it only when that changes: a field is
// never cleared and redrawn with the same text, which the LCD window would
// catch as flicker.

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

constexpr u32 kBottomSection = 29;
constexpr u32 kModeSection = 31;
constexpr i32 kY = MMI_BOTTOM_TOP;
constexpr i32 kRowBottom = MMI_BOTTOM_BOTTOM - 1;
constexpr u8 kInverse = 81;   // font 1 drawn inverted
constexpr u8 kColourDim = 192;
constexpr u8 kColourLabel = 56;

// Field positions.
constexpr i32 kModeX = 0;
constexpr i32 kQualifierX = 40;
constexpr i32 kModeRight = 95;
constexpr i32 kStateX = 96;
constexpr i32 kStateRight = 208;
constexpr i32 kHoldX = 128;
constexpr i32 kPromptX = 209;
constexpr i32 kPromptRight = 288;
// The confirmation's wide field runs over the hint field, which starts at x 304. draw_hint
// therefore runs first, and its per-call redraw brings the hint text back on the call after the
// wide field was cleared.
constexpr i32 kPromptWideRight = 368;
constexpr i32 kHintX = 304;
constexpr i32 kHintRight = 383;

// Bottom-row entries.
constexpr u32 kEntryDwell = 5;
constexpr u32 kEntryEstop = 30;
constexpr u32 kEntryHold = 31;
constexpr u32 kEntryAlarm = 32;
constexpr u32 kEntryHint1 = 33;
constexpr u32 kEntryHint2 = 34;
constexpr u32 kEntryMessage = 52;
constexpr i16 kPromptConfirm = 16;

const char* bottom_text(u32 entry) { return lang_view_text(kBottomSection, entry); }

void clear(i32 left, i32 right, u8 colour = MMI_ROW_COLOUR) {
  lcd_fill_rect(left, kY, right, kRowBottom, colour, LCD_ROP_SET);
}

// ---- prompt and error texts
i16 s_prompt_prev;
u32 s_prompt_timer;
i32 s_prompt_shown;   // code whose text the field shows; 0 cleared

// A changed code loads the timer with 20 and an unchanged one counts it down. A code first seen in
// one call is thus dropped 20 calls later, whoever set it. Setting the same code again meanwhile
// does not extend its time.
void prompt_timer() {
  if (g_input_error != s_prompt_prev) {
    s_prompt_prev = g_input_error;
    s_prompt_timer = g_input_error != 0 ? MMI_PROMPT_LOOPS : 0;
  } else if (s_prompt_timer > 0 && --s_prompt_timer == 0) {
    g_input_error = 0;
    s_prompt_prev = 0;
  }
}

// ---- backup write errors of the parameter store, in word order
struct BackupError {
  u16* word;
  i32 partition;
};
const BackupError kBackupErrors[] = {{&g_param_save_error, FS_PART_USER1}};
constexpr u32 kBackupErrorWords = sizeof kBackupErrors / sizeof kBackupErrors[0];
u8 s_backup_counter[kBackupErrorWords];

// Keeps prompt 4 up while a backup word stays at 1. Since this runs after prompt_timer, a prompt 4
// that has just expired is set again before draw_prompt looks at it, so the text does not drop
// out. Another pending code is left alone and only delays prompt 4.
void backup_errors() {
  bool any = false;
  for (u32 i = 0; i < kBackupErrorWords; ++i) {
    const BackupError& e = kBackupErrors[i];
    if (*e.word != 1) continue;
    // The counter runs 0 to 7 over the calls that find the word at 1, so the partition is asked on
    // one call in eight. It is not reset between errors: the first error is tested on its second
    // call, but one that follows a cleared error waits eight calls.
    s_backup_counter[i] = static_cast<u8>((s_backup_counter[i] + 1) & 7u);
    if (s_backup_counter[i] == 2 && fs_block_count(e.partition) != 0) *e.word = 0;
    if (*e.word == 1) any = true;
  }
  if (any) {
    if (g_input_error == 0) g_input_error = 4;
    return;
  }
  if (g_input_error == 4) g_input_error = 0;
  // With no backup error left, alarm 307 is withdrawn if it is the last one recorded. The values
  // written are those mmi_reset_key uses for no alarm present.
  if (g_alm_last_number == 307 && g_alm_present == 1) {
    g_alm_last_number = 0xFFFF;
    g_alm_present = 0;
  }
}

// ---- hint
i32 s_hint_shown = -1;

// Only a changed hint clears the field, but the text is drawn on each call. The start value -1
// matches none of the hint codes 0 to 2, so the first call clears the field.
void draw_hint() {
  if (g_bottom_hint != s_hint_shown) {
    clear(kHintX, kHintRight);
    s_hint_shown = g_bottom_hint;
  }
  const char* text = g_bottom_hint == 1 ? bottom_text(kEntryHint1) : g_bottom_hint == 2 ? bottom_text(kEntryHint2)
                                                                                         : "    ";
  lcd_draw_text_color(kHintX, kY, text, 1, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
}

// ---- prompt field
struct PromptRow {
  i16 code;
  u32 entry;
  u8 where;   // 0 always, 1 program page, 2 PROG group, 3 MDI page, 4 DIAG group on the diagnosis page
};
// Code 16 has no row here because draw_prompt handles it before the search. Codes must stay
// unique, since a later matching row would replace the text of an earlier one.
constexpr PromptRow kPrompts[] = {
    {2, 37, 1}, {3, 38, 0}, {4, 35, 0}, {5, 36, 0}, {6, 41, 1}, {7, 46, 1},
    {8, 43, 1}, {10, 45, 2}, {11, 44, 3}, {12, 47, 4}, {13, 42, 1},
};

bool on_program_page() { return g_page_group == PAGE_GROUP_PROG && g_page_subpage.prog == 1; }

bool prompt_place_ok(u8 where) {
  switch (where) {
    case 0: return true;
    case 1: return on_program_page();
    case 2: return g_page_group == PAGE_GROUP_PROG;
    case 3: return g_page_group == PAGE_GROUP_PROG && g_page_subpage.prog == 2;
    case 4: return g_page_group == PAGE_GROUP_DIAG && g_page_subpage.diag_copy == 2;
    default: return false;
  }
}

// A code without a row, or one whose page is not on screen, counts as 0: its text is cleared once
// and nothing is drawn. The code itself stays pending, so the text appears if its page comes up
// before the timer ends.
void draw_prompt() {
  const i16 code = g_input_error;
  if (code == kPromptConfirm) {
    if (s_prompt_shown != kPromptConfirm) clear(kPromptX, kPromptWideRight);
    s_prompt_shown = kPromptConfirm;
    if (on_program_page())
      lcd_draw_text(kPromptX, kY, bottom_text(kEntryMessage), 1);
    else
      clear(kPromptX, kPromptWideRight, 0);
    return;
  }
  const char* text = nullptr;
  for (const PromptRow& p : kPrompts) {
    if (p.code == code && prompt_place_ok(p.where)) text = bottom_text(p.entry);
  }
  const i32 shown = text != nullptr ? code : 0;
  if (shown != s_prompt_shown) {
    // Leaving the confirmation also clears its wider field.
    clear(kPromptX, s_prompt_shown == kPromptConfirm ? kPromptWideRight : kPromptRight);
    s_prompt_shown = shown;
  }
  if (text != nullptr) lcd_draw_text_color(kPromptX, kY, text, 1, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
}

// ---- pulses for the ladder
void count_pulse(u8& count, int f_byte, int bit) {
  if (count > 0) --count;
  if (count == 0) plc_set_bit(g_plc_f, f_byte, bit, false);
}

void pulses() {
  count_pulse(g_plc_pulse_count, 197, 1);
  for (int i = 0; i < 5; ++i) count_pulse(g_softpanel_pulse_counts[i], 75, i + 1);
}

// ---- emergency stop
void estop_latch() {
  const bool checked = g_bit_param_bits[16][3] == 0;
  const bool raw_off = (g_raw_inputs[8].load(std::memory_order_relaxed) & 0x10u) == 0;
  // Either source alone triggers the stop, as both are active low: bit 4 of raw input byte 8, or
  // G8.4 from the ladder. A 1 in bit 3 of bit parameter 16 turns the whole check off.
  const bool active = checked && (raw_off || !plc_bit(g_plc_g, 8, 4));
  if (active) {
    // These steps run once, on the call that first sees the stop. Dropping the input error here
    // comes after draw_prompt, so its text leaves the screen on the next call.
    if (g_disp_estop_latch == 0) {
      if (g_input_error != 13 && g_disp_op_mode == MODE_EDIT) edt_cursor_home();
      mdi_request_clear();
      g_input_error = 0;
    }
    g_disp_estop_latch = MMI_ESTOP_LATCHED;
    g_prog_write_switch = 0;
  } else if (g_disp_estop_latch == MMI_ESTOP_LATCHED) {
    // The program write switch is held at 0 during the stop and worked out afresh on release. It
    // comes back on only with an operating level below 5, bit 3 of bit parameter 18 set and G46.3
    // on.
    g_prog_write_switch = g_op_level < 5 && g_bit_param_bits[18][3] == 1 && plc_bit(g_plc_g, 46, 3) ? 1 : 0;
    g_disp_estop_latch = 0;
  }
}

// ---- the shared status area (x 96-208)
enum class Status : u8 { NONE, ESTOP, STATE, HOLD, ALARM, MESSAGE };

struct StatusShown {
  Status kind;
  i32 value;   // STATE: the status code; the dwell seconds are redrawn in place
  bool operator!=(const StatusShown& o) const { return kind != o.kind || value != o.value; }
};

StatusShown s_status;                  // what the area should show after this call
StatusShown s_status_drawn{Status::NONE, 0};

// Blink phase of a field: shown in phases 0 and 1, blank in 2 and 3.
struct Blink {
  i32 source = -1;
  u8 phase = 0;
  // A new value restarts at phase 0, so a changed text shows at once instead of falling into a
  // blank phase. With a steady value, calls 1 and 2 show it, 3 and 4 blank it, and 5 shows it
  // again.
  bool step(i32 value) {
    if (value != source) {
      source = value;
      phase = 0;
    } else {
      phase = static_cast<u8>((phase + 1) & 3u);
    }
    return phase < 2;
  }
};
Blink s_state_blink, s_hold_blink, s_alarm_blink;

bool shown(u8 flag) { return (g_bottom_line_flags & flag) != 0; }
void set_flag(u8 flag, bool on) {
  g_bottom_line_flags = static_cast<u8>(on ? (g_bottom_line_flags | flag) : (g_bottom_line_flags & ~flag));
}

// Clears only when kind or value differs from what was last drawn, then draws over the same
// pixels. It must run after the three functions that settle s_status, or an intermediate choice
// would reach the screen.
void render_status() {
  if (s_status != s_status_drawn) {
    clear(kStateX, kStateRight);
    s_status_drawn = s_status;
  }
  switch (s_status.kind) {
    case Status::NONE:
      break;
    case Status::ESTOP:
      mmi_draw_state_text(bottom_text(kEntryEstop));
      break;
    case Status::STATE: {
      const char* text = bottom_text(static_cast<u32>(s_status.value));
      if (s_status.value == static_cast<i32>(kEntryDwell)) {
        char line[96];
        // The count is scaled by 4/1000 and truncated: 1250 ticks print 5, and 249 print 0.
        mmi_format(line, sizeof line, "%s%ld", text, static_cast<long>(g_dwell_ticks_left) * 4 / 1000);
        lcd_draw_text_color(kStateX, kY, line, 1, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
      } else {
        lcd_draw_text_color(kStateX, kY, text, 1, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
      }
      break;
    }
    case Status::HOLD:
      lcd_draw_text_color(kHoldX, kY, bottom_text(kEntryHold), kInverse, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
      break;
    case Status::ALARM:
      lcd_draw_text_color(kHoldX, kY, bottom_text(kEntryAlarm), 1, kColourDim, MMI_ROW_COLOUR);
      break;
    case Status::MESSAGE:
      lcd_draw_text_color(kHoldX, kY, bottom_text(kEntryMessage), kInverse, LCD_COLOR_WHITE, MMI_ROW_COLOUR);
      break;
  }
}

// ---- mode name
i32 s_mode_shown = -1;   // name entry * 256 + qualifier entry, -1 nothing drawn yet

}  // namespace

// Sets the base choice in s_status, which feed hold and alarm may then replace. The flags tested
// here are those left by the previous call, so the state text returns one call after a hold or
// alarm ends.
void mmi_draw_exec_state() {
  const bool visible = s_state_blink.step(g_mot_status_text);
  if (g_disp_estop_latch == MMI_ESTOP_LATCHED) {
    set_flag(MMI_BOTTOM_STATE_SHOWN, true);
    s_status = {Status::ESTOP, 0};
    return;
  }
  const u8 m = g_disp_op_mode;
  const bool run_mode = m == MODE_MDI || m == MODE_AUTO || m == MODE_DNC || m == MODE_EDIT;
  // The hold and alarm flags stay set through their blank phases. Without this test the execution
  // state would show up in the gaps of their blinking.
  if (!shown(MMI_BOTTOM_ALARM_SHOWN) && !shown(MMI_BOTTOM_HOLD_SHOWN) && run_mode &&
      (g_auto_running == 1 || g_mdi_running == 1)) {
    const i32 code = g_mot_status_text;
    if (code <= 0) {
      set_flag(MMI_BOTTOM_STATE_SHOWN, false);
      s_status = {Status::NONE, 0};
    } else {
      set_flag(MMI_BOTTOM_STATE_SHOWN, true);
      s_status = visible ? StatusShown{Status::STATE, code} : StatusShown{Status::NONE, 0};
    }
    return;
  }
  set_flag(MMI_BOTTOM_STATE_SHOWN, false);
  s_status = {Status::NONE, 0};
}

// In a blank phase s_status is left as mmi_draw_exec_state set it, so a latched emergency stop
// alternates with the hold text. While the alarm flag is set, the hold's flag and blink phase stay
// frozen.
void mmi_draw_feed_hold() {
  if (shown(MMI_BOTTOM_ALARM_SHOWN)) return;
  const bool visible = s_hold_blink.step(g_feed_hold != 0 ? 1 : 0);
  if (g_feed_hold != 0) {
    set_flag(MMI_BOTTOM_HOLD_SHOWN, true);
    if (visible) s_status = {Status::HOLD, 0};
  } else {
    set_flag(MMI_BOTTOM_HOLD_SHOWN, false);
  }
}

// Runs last of the three, so a visible alarm text wins over hold, state and emergency stop.
// Messages outrank CNC and PLC alarms, and going from one to the other restarts the blink with the
// new text.
void mmi_draw_alarm_state() {
  const i32 state = g_alm_msg_count >= 1 ? 2 : (g_alm_cnc_count > 0 || g_alm_plc_count > 0) ? 1 : 0;
  const bool visible = s_alarm_blink.step(state);
  if (state == 0) {
    set_flag(MMI_BOTTOM_ALARM_SHOWN, false);
    return;
  }
  set_flag(MMI_BOTTOM_ALARM_SHOWN, true);
  if (visible) s_status = {state == 2 ? Status::MESSAGE : Status::ALARM, 0};
}

void mmi_draw_mode_name() {
  i32 name = -1;
  i32 qualifier = -1;
  switch (g_disp_op_mode) {
    case MODE_MDI: name = 6; break;
    case MODE_AUTO: name = 0; qualifier = plc_bit(g_plc_f, 4, 3) ? 9 : 10; break;
    case MODE_EDIT: name = 1; break;
    case MODE_HANDWHEEL:
      if (g_bit_param_bits[0][3] == 0) {
        name = 5;   // incremental step
      } else if (g_handwheel_axis <= 2) {
        name = 3;
        qualifier = 11 + g_handwheel_axis;
      } else {
        name = 4;
      }
      break;
    case MODE_JOG: name = 2; break;
    case MODE_REF_RETURN: name = 7; break;
    case MODE_PROG_ZERO: name = 8; break;
    default: break;   // DNC and the modes without a task show no name
  }
  // Packs both entries into one number to detect a change: MDI has name 6 and no qualifier, giving
  // 6 * 256 + 255 = 1791. The largest name is 8, so 0xFFFF for no name cannot collide.
  const i32 key = name < 0 ? 0xFFFF : name * 256 + (qualifier & 0xFF);
  if (key != s_mode_shown) {
    clear(kModeX, kModeRight);
    s_mode_shown = key;
  }
  if (name < 0) return;
  lcd_draw_text_color(kModeX, kY, lang_view_text(kModeSection, static_cast<u32>(name)), 1, LCD_COLOR_WHITE,
                      MMI_ROW_COLOUR);
  if (qualifier >= 0)
    lcd_draw_text_color(kQualifierX, kY, lang_view_text(kModeSection, static_cast<u32>(qualifier)), 1,
                        kColourLabel, MMI_ROW_COLOUR);
}

// The order matters: the error code is settled before draw_prompt reads it, and estop_latch runs
// before mmi_draw_exec_state so that a new stop shows in the same call. Timers, pulses and blink
// phases advance by one step per call, so an extra call per loop would shorten them all.
void mmi_draw_bottom_state() {
  prompt_timer();
  backup_errors();
  draw_hint();
  draw_prompt();
  pulses();
  estop_latch();
  mmi_draw_exec_state();
  mmi_draw_feed_hold();
  mmi_draw_alarm_state();
  render_status();
  mmi_draw_mode_name();
}
