// The runner's steps: how each is parsed and what it does.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "controller/nc/macro.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_png.h"

#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/program/editor.h"
#include "controller/pages/program_pages.h"
#include "controller/program/program_store.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/front_panel.h"
#include "machine/machine_io.h"
#include "shell/panel_layout.h"
#include "tools/headless/machine_consumer.h"
#include "tools/headless/plc_access.h"
#include "tools/headless/probe.h"
#include "tools/headless/runner.h"
#include "tools/headless/scene_consumer.h"
#include "tools/headless/script.h"
#include "tools/headless/state_dump.h"
#include "tools/headless/trace.h"
#include "tests/support/screen_text.h"

namespace {

bool want_args(const Step& s, size_t min, size_t max, std::string& error) {
  if (s.args.size() < min) {
    error = "missing argument";
    return false;
  }
  if (s.args.size() > max) {
    error = "unexpected \"" + s.args[max] + "\"";
    return false;
  }
  return true;
}

// ---- tick N
bool parse_tick(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing number of ticks";
    return false;
  }
  if (!parse_integer(s.args[0], s.number) || s.number < 0 || s.number > 0xFFFFFFFFll) {
    error = "\"" + s.args[0] + "\" is not a number of ticks";
    return false;
  }
  s.has_number = true;
  return true;
}
bool run_tick(const Step& s, Runner& r, std::string& error) {
  return r.advance(static_cast<u32>(s.number), error);
}

// ---- key NAME, hold NAME, release NAME, type TEXT
// A key step presses like a hand on the panel: the key stays down a few
// ticks; then, since the keyboard's event slot holds one key and a busy
// display loop (a save, a program opened) may leave it there for a while,
// the runner waits until the display task has taken the event, and after
// that a settle time longer than an idle display loop (24 ticks), so that
// the display has acted on the key before the next one.
constexpr u32 kKeyDownTicks = 4;
constexpr u32 kKeyGapTicks = 26;
// A display loop that keeps a key this long is stuck: the step fails.
constexpr u32 kKeyTakenMaxTicks = 5000;

bool parse_small(const std::string& word, u32 max, u32& out) {
  if (word.empty() || word.size() > 3) return false;
  u32 v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<u32>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

// NAME: a keypad key's name ("X", "RESET", "KEY_PAGE_DOWN"), a machine-panel
// key M0-M40, or a matrix position "ROW,COL".
bool key_position(const std::string& name, KeyPos& out, std::string& error) {
  if (const KeypadKey* k = kbd_keypad_key_by_name(name.c_str())) {
    out = k->pos;
    return true;
  }
  u32 index;
  if (name.size() >= 2 && (name[0] == 'M' || name[0] == 'm') &&
      parse_small(name.substr(1), KBD_MACHINE_KEYS - 1, index)) {
    out = g_machine_key_matrix_pos[index];
    return true;
  }
  const size_t comma = name.find(',');
  u32 row, col;
  if (comma != std::string::npos && parse_small(name.substr(0, comma), KBD_ROWS - 1, row) &&
      parse_small(name.substr(comma + 1), KBD_COLS - 1, col)) {
    out = KeyPos{static_cast<u8>(row), static_cast<u8>(col)};
    return true;
  }
  error = "\"" + name + "\" is no key: a keypad key's name, M0-M40 or ROW,COL";
  return false;
}

// The keypad key that types a character; ';' stands for EOB.
bool char_position(char c, KeyPos& out) {
  if (c == ';') c = static_cast<char>(KEY_EOB);
  const KeypadKey* k =
      kbd_keypad_key_by_code(static_cast<u32>(std::toupper(static_cast<unsigned char>(c))));
  if (k == nullptr) return false;
  out = k->pos;
  return true;
}

void set_matrix_bit(KeyPos p, bool down) {
  std::atomic<u8>& row = g_key_matrix[p.row];
  const u8 mask = static_cast<u8>(1u << p.col);
  if (down)
    row.fetch_or(mask, std::memory_order_relaxed);
  else
    row.fetch_and(static_cast<u8>(~mask), std::memory_order_relaxed);
}

// Read on the firmware's side, where every task waits.
bool key_slot_empty() { return g_key_event <= 0; }

bool wait_key_taken(Runner& r, std::string& error) {
  bool taken = false;
  if (!r.at_task_level([&] { taken = key_slot_empty(); }, error)) return false;
  if (taken) return true;
  if (!r.advance_until(kKeyTakenMaxTicks, [&] { return taken = key_slot_empty(); }, error)) return false;
  if (taken) return true;
  i32 event = 0;
  if (!r.at_task_level([&] { event = g_key_event; }, error)) return false;
  error = "the display task did not take key event " + std::to_string(event) + " within " +
          std::to_string(kKeyTakenMaxTicks) + " ticks";
  return false;
}

bool press_and_release(KeyPos p, Runner& r, std::string& error) {
  // A key still waiting (after hold and release steps) is taken first.
  if (!wait_key_taken(r, error)) return false;
  set_matrix_bit(p, true);
  if (!r.advance(kKeyDownTicks, error)) return false;
  set_matrix_bit(p, false);
  if (!wait_key_taken(r, error)) return false;
  return r.advance(kKeyGapTicks, error);
}

bool parse_key(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing key name";
    return false;
  }
  KeyPos p;
  if (!key_position(s.args[0], p, error)) return false;
  s.text = s.args[0];
  s.number = p.row * KBD_COLS + p.col;
  s.has_number = true;
  return true;
}
KeyPos step_key(const Step& s) {
  return KeyPos{static_cast<u8>(s.number / KBD_COLS), static_cast<u8>(s.number % KBD_COLS)};
}
bool run_key(const Step& s, Runner& r, std::string& error) { return press_and_release(step_key(s), r, error); }
bool run_hold(const Step& s, Runner&, std::string&) {
  set_matrix_bit(step_key(s), true);
  return true;
}
bool run_release(const Step& s, Runner&, std::string&) {
  set_matrix_bit(step_key(s), false);
  return true;
}

bool parse_type(Step& s, std::string& error) {
  std::string text = s.rest.substr(0, s.rest.find_last_not_of(" \t") + 1);
  if (text.empty()) {
    error = "missing text";
    return false;
  }
  for (char c : text) {
    KeyPos p;
    if (!char_position(c, p)) {
      error = std::string("no keypad key types '") + c + "'";
      return false;
    }
  }
  s.text = text;
  return true;
}
bool run_type(const Step& s, Runner& r, std::string& error) {
  for (char c : s.text) {
    KeyPos p{};
    if (!char_position(c, p)) continue;  // parse_type has refused such text already
    if (!press_and_release(p, r, error)) return false;
  }
  return true;
}

// ---- estop on|off
bool parse_estop(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) return false;
  if (s.args[0] != "on" && s.args[0] != "off") {
    error = "expected on or off, not \"" + s.args[0] + "\"";
    return false;
  }
  s.on = s.args[0] == "on";
  return true;
}
// Presses or releases the operator panel's button; the machine reads it at
// its next update.
bool run_estop(const Step& s, Runner&, std::string&) {
  SetEStopState(s.on ? 1 : 0);
  return true;
}

// ---- limit-release on|off
// Holds or lets go of the operator panel's limit release; the machine reads
// it at its next update.
bool run_limit_release(const Step& s, Runner&, std::string&) {
  g_limit_release_state.store(s.on ? 1 : 0, std::memory_order_relaxed);
  return true;
}

// ---- slide x|z MM
// Test-only: moves one of the machine's slides alone, as a slide that slipped
// would: the controller and the 3D slide are not told.
bool parse_slide(Step& s, std::string& error) {
  if (!want_args(s, 2, 2, error)) return false;
  if (s.args[0] == "x" || s.args[0] == "X") {
    s.axis = 0;
  } else if (s.args[0] == "z" || s.args[0] == "Z") {
    s.axis = 1;
  } else {
    error = "unknown slide \"" + s.args[0] + "\" (x, z)";
    return false;
  }
  if (!parse_mm(s.args[1], s.value)) {
    error = "\"" + s.args[1] + "\" is not a distance in mm";
    return false;
  }
  return true;
}
bool run_slide(const Step& s, Runner&, std::string&) {
  const i32 units = static_cast<i32>(std::lround(s.value * 1000.0));
  g_machine_io.MoveSlides(s.axis == 0 ? units : 0, 0, s.axis == 1 ? units : 0);
  return true;
}

// ---- turret hold|answer
bool parse_turret(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) return false;
  if (s.args[0] != "hold" && s.args[0] != "answer") {
    error = "expected hold or answer, not \"" + s.args[0] + "\"";
    return false;
  }
  s.on = s.args[0] == "hold";
  return true;
}
// hold: the turret animation stops answering step requests; answer: it
// answers them again at its pace.
bool run_turret(const Step& s, Runner&, std::string&) {
  consumer_hold_turret(s.on);
  return true;
}

// ---- handwheel N
constexpr std::int64_t kHandwheelMaxDetents = 1000000;
bool parse_handwheel(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing number of counts";
    return false;
  }
  // The counts must fit the panel's 32-bit counter.
  if (!parse_integer(s.args[0], s.number) || s.number < -kHandwheelMaxDetents || s.number > kHandwheelMaxDetents) {
    error = "\"" + s.args[0] + "\" is not a number of detents (at most " + std::to_string(kHandwheelMaxDetents) +
            " either way)";
    return false;
  }
  s.has_number = true;
  return true;
}
// Turns the wheel as the operator panel's click does; no tick passes.
bool run_handwheel(const Step& s, Runner&, std::string&) {
  g_handwheel_counts.fetch_add(static_cast<i32>(s.number * HANDWHEEL_COUNTS_PER_STEP), std::memory_order_relaxed);
  return true;
}

// ---- set ADDR VALUE (ADDR also "level": the operation level g_op_level)
// set #n VALUE: a macro variable, written as a program would write it.
bool parse_set_variable(Step& s, std::string& error) {
  if (s.args.size() != 2) {
    error = s.args.size() < 2 ? "missing value" : "unexpected \"" + s.args[2] + "\"";
    return false;
  }
  if (!parse_integer(s.args[0].substr(1), s.number) || s.number < 0 || s.number > 9999) {
    error = "\"" + s.args[0] + "\" is not a macro variable";
    return false;
  }
  char* end = nullptr;
  std::strtod(s.args[1].c_str(), &end);
  if (s.args[1].empty() || *end != 0) {
    error = "\"" + s.args[1] + "\" is not a number";
    return false;
  }
  s.text = s.args[1];
  return true;
}

bool parse_set(Step& s, std::string& error) {
  if (!s.args.empty() && !s.args[0].empty() && s.args[0][0] == '#') return parse_set_variable(s, error);
  size_t i = 0;
  ScriptAddress a;
  if (!parse_address(s.args, i, a, error)) return false;
  if (i >= s.args.size()) {
    error = "missing value";
    return false;
  }
  if (!parse_integer(s.args[i], s.number)) {
    error = "\"" + s.args[i] + "\" is not a number";
    return false;
  }
  if (i + 1 < s.args.size()) {
    error = "unexpected \"" + s.args[i + 1] + "\"";
    return false;
  }
  if (a.kind == ScriptAddress::LEVEL) {
    if (s.number < LVL_MIN || s.number > LVL_MAX) {
      error = "the operation level takes 0 to 5";
      return false;
    }
    s.has_number = true;
    s.addresses.push_back(a);
    return true;
  }
  bool bit = a.bit >= 0;
  if (bit && s.number != 0 && s.number != 1) {
    error = "a bit takes 0 or 1";
    return false;
  }
  const bool word = a.kind == ScriptAddress::WORD_PARAM || a.kind == ScriptAddress::TOOL_OFFSET ||
                    a.kind == ScriptAddress::TOOL_WEAR;
  if (!bit && !word && (s.number < 0 || s.number > 255)) {
    error = "a byte takes 0 to 255";
    return false;
  }
  if (word && (s.number < INT32_MIN || s.number > INT32_MAX)) {
    error = "a word parameter, offset or wear takes a 32-bit value";
    return false;
  }
  s.has_number = true;
  s.addresses.push_back(a);
  return true;
}
// Parameter pokes write the value alone: no guard, side effect or backup.
void poke_parameter(const ScriptAddress& a, std::int64_t value) {
  switch (a.kind) {
    case ScriptAddress::BIT_PARAM:
      par_put_bit(static_cast<u32>(a.number), static_cast<u32>(a.bit), static_cast<u32>(value));
      break;
    case ScriptAddress::BYTE_PARAM:
      for (u32 b = 0; b < 8; ++b) par_put_bit(static_cast<u32>(a.number), b, (value >> b) & 1);
      break;
    case ScriptAddress::WORD_PARAM:
      {
        OsCritical cs;
        g_word_params[a.number] = static_cast<i32>(value);
      }
      break;
    case ScriptAddress::LEVEL:
      g_op_level = static_cast<i8>(value);
      break;
    case ScriptAddress::TOOL_OFFSET:
      par_set_tool_offset_word(static_cast<u32>(a.number), static_cast<u32>(a.word), static_cast<i32>(value));
      break;
    case ScriptAddress::TOOL_WEAR:
      par_set_tool_wear_word(static_cast<u32>(a.number), static_cast<u32>(a.word), static_cast<i32>(value));
      break;
    case ScriptAddress::MACRO:  // `set #n` writes through the macro store
      break;
    case ScriptAddress::OFFSET_ROW:  // dump items only
    case ScriptAddress::PLC_WORD:
    case ScriptAddress::PITCH:
    case ScriptAddress::TOOL_LIFE:
    case ScriptAddress::PLC:
      break;
  }
}

bool run_set(const Step& s, Runner& r, std::string& error) {
  if (s.addresses.empty()) {
    const i32 number = static_cast<i32>(s.number);
    const f64 value = std::strtod(s.text.c_str(), nullptr);
    u32 written = 0;
    if (!r.at_task_level([&] { written = mac_write_var(number, value, 1); }, error)) return false;
    if (written == 0) error = "#" + std::to_string(number) + " cannot be written";
    return written != 0;
  }
  const ScriptAddress& a = s.addresses[0];
  std::int64_t value = s.number;
  if (a.kind != ScriptAddress::PLC) return r.at_task_level([&a, value] { poke_parameter(a, value); }, error);
  return r.at_task_level([&a, value] { plc_write(a, static_cast<u8>(value)); }, error);
}

// ---- expect-text X Y TEXT
// TEXT is the rest of the line, blanks inside and at its end kept, so that a
// field's padding can be checked too. It reads in the 8 x 16 font or in the
// 24 x 32 digits (font code 11). A text of blanks only follows Y after one
// blank.
bool parse_expect_text(Step& s, std::string& error) {
  // A text of blanks only: everything after the one blank that follows Y.
  const bool blanks = s.args.size() == 2 && s.rest.size() > s.rest.rfind(s.args[1]) + s.args[1].size() + 1;
  if (s.args.size() < 3 && !blanks) {
    error = s.args.size() < 2 ? "missing position" : "missing text";
    return false;
  }
  std::int64_t x = 0, y = 0;
  if (!parse_integer(s.args[0], x) || x < 0 || x >= LCD_WIDTH) {
    error = "\"" + s.args[0] + "\" is not an x position (0 to 479)";
    return false;
  }
  if (!parse_integer(s.args[1], y) || y < 0 || y >= LCD_HEIGHT) {
    error = "\"" + s.args[1] + "\" is not a y position (0 to 233)";
    return false;
  }
  // The text starts after the blanks that follow Y.
  size_t p = s.rest.find(s.args[0]) + s.args[0].size();
  p = s.rest.find(s.args[1], p) + s.args[1].size();
  if (blanks) {
    s.text = s.rest.substr(p + 1);
  } else {
    p = s.rest.find_first_not_of(" \t", p);
    s.text = s.rest.substr(p);
  }
  s.number = x;
  s.has_number = true;
  return true;
}
bool run_expect_text(const Step& s, Runner& r, std::string& error) {
  const i32 x = static_cast<i32>(s.number);
  std::int64_t y = 0;
  parse_integer(s.args[1], y);   // checked by parse_expect_text
  std::vector<u8> pixels(static_cast<size_t>(LCD_WIDTH) * LCD_HEIGHT);
  auto take = [&pixels] { std::memcpy(pixels.data(), g_lcd_screen, pixels.size()); };
  if (!r.at_task_level(take, error)) return false;
  std::string found;
  if (screen_text_matches(pixels.data(), x, static_cast<i32>(y), s.text, &found)) return true;
  // The position pages' 24 x 32 digits read as well.
  const std::string big =
      screen_text_big_read(pixels.data(), x, static_cast<i32>(y), static_cast<i32>(s.text.size()));
  if (big == s.text) return true;
  error = "expected \"" + s.text + "\" at (" + std::to_string(x) + ", " + std::to_string(y) +
          "), the screen shows \"" + found + "\" (in the 24 x 32 digits \"" + big + "\")";
  return false;
}

// ---- mst M|S|T CODE
// What the executor does for an M, S or T function, without its waits: M
// and a T code go to the PLC with their strobe and the FIN wait that the
// supervisor completes; an S code becomes the commanded speed and goes to
// the PLC or, with No.0.4, to the analogue spindle output.
bool parse_mst(Step& s, std::string& error) {
  if (!want_args(s, 2, 2, error)) return false;
  if (s.args[0] != "M" && s.args[0] != "S" && s.args[0] != "T") {
    error = "expected M, S or T, not \"" + s.args[0] + "\"";
    return false;
  }
  if (!parse_integer(s.args[1], s.number) || s.number < 0 || s.number > 0xFFFFFFFFll ||
      (s.args[0] == "S" && s.number > 0xFFFE)) {
    error = "\"" + s.args[1] + "\" is not a code";
    return false;
  }
  s.has_number = true;
  s.text = s.args[0];
  return true;
}
bool run_mst(const Step& s, Runner& r, std::string& error) {
  const char letter = s.text[0];
  const u32 code = static_cast<u32>(s.number);
  return r.at_task_level(
      [letter, code] {
        if (letter == 'M') {
          nc_output_m(code);
        } else if (letter == 'S') {
          // Under G97, as an S word of an MDI block.
          nc_output_s(static_cast<u16>(code > 0xFFFF ? 0xFFFF : code), 0xFFFF);
        } else {
          // As the T executor hands a code to the PLC: the code, its strobe and
          // the FIN wait, without the turret wait.
          for (int i = 0; i < 4; ++i) g_plc_f[26 + i] = static_cast<u8>(code >> (8 * i));
          {
            OsCritical cs;
            plc_set_bit(g_plc_f, 7, 3, true);
          }
          g_mst_fin_wait = 1;
        }
      },
      error);
}

// ---- run-until-idle [MAX_TICKS]
bool parse_run_until_idle(Step& s, std::string& error) {
  if (!want_args(s, 0, 1, error)) return false;
  if (!s.args.empty()) {
    if (!parse_integer(s.args[0], s.number) || s.number <= 0 || s.number > 0xFFFFFFFFll) {
      error = "\"" + s.args[0] + "\" is not a number of ticks";
      return false;
    }
    s.has_number = true;
  }
  return true;
}
// Idle: no run in progress (no cycle start executing, no MDI run, the
// executor between blocks), no FIN awaited, motion mode 0 and no axis busy
// or stopping.
bool nc_idle() {
  if (g_cycle_started != 0 || g_mdi_running != 0 || g_block_done == 0 || g_mst_fin_wait != 0) return false;
  if (g_mot_mode != MOT_MODE_IDLE) return false;
  for (u32 i = 0; i < 3; ++i) {
    if (g_mot_axis_busy[i] != 0 || g_mot_axis_stopping[i] != 0) return false;
  }
  return true;
}

// Stopped by an alarm: a CNC alarm is current, no cycle start executes, no
// FIN is awaited and no axis brakes. A move the alarm held stays held until
// RESET, so the run would never become idle.
bool nc_alarm_stopped() {
  if (g_alm_current < 0 || g_cycle_started != 0 || g_mst_fin_wait != 0) return false;
  for (u32 i = 0; i < 3; ++i) {
    if (g_mot_axis_stopping[i] != 0) return false;
  }
  return true;
}

constexpr u32 kRunStartTicks = 16;          // a start released just before has begun the run
constexpr std::int64_t kIdleMaxTicks = 150000;
constexpr std::int64_t kStandstillTicks = 16;  // an alarm stop counts once the axes stood this long

bool run_run_until_idle(const Step& s, Runner& r, std::string& error) {
  const std::int64_t max = s.has_number ? s.number : kIdleMaxTicks;
  if (!r.advance(kRunStartTicks, error)) return false;
  std::int64_t standing = 0;
  i32 last[4] = {};
  // Asked on the firmware's side, where every task waits.
  auto stopped = [&] {
    if (nc_idle()) return true;
    const bool same = std::memcmp(last, g_pos_machine, sizeof last) == 0;
    standing = nc_alarm_stopped() && same ? standing + 1 : 0;
    if (standing >= kStandstillTicks) return true;
    std::memcpy(last, g_pos_machine, sizeof last);
    return false;
  };
  bool at_once = false;
  if (!r.at_task_level([&] { at_once = stopped(); }, error)) return false;
  if (at_once) return true;
  // The state after the last tick allowed is not looked at: MAX_TICKS ticks
  // without idle before them fail.
  std::int64_t taken = 0;
  bool idle = false;
  auto after = [&] {
    if (++taken == max) return false;
    idle = stopped();
    return idle;
  };
  if (!r.advance_until(static_cast<u32>(max), after, error)) return false;
  if (idle) return true;
  error = "the NC was not idle after " + std::to_string(max) + " ticks";
  return false;
}

// ---- mdi TEXT
// The MDI block text, as the MDI page leaves it for the run task.
bool parse_mdi(Step& s, std::string& error) {
  std::string text = s.rest;
  const size_t first = text.find_first_not_of(" \t");
  text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.empty()) {
    error = "missing block text";
    return false;
  }
  if (text.size() >= MDI_BLOCK_TEXT_BYTES) {
    error = "the MDI text takes at most " + std::to_string(MDI_BLOCK_TEXT_BYTES - 1) + " characters";
    return false;
  }
  s.text = text;
  return true;
}
bool run_mdi(const Step& s, Runner& r, std::string& error) {
  const std::string text = s.text;
  return r.at_task_level(
      [&text] {
        std::memset(g_mdi_block_text, 0, sizeof g_mdi_block_text);
        std::memcpy(g_mdi_block_text, text.data(), text.size());
      },
      error);
}

// ---- program NAME
// Makes NAME ("O" and four digits) the current program, as the program
// page's selection does: an existing program is opened in the editor by the
// display's next loop; a missing one stays the current name (a run refuses
// it with alarm 1).
bool parse_program(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing program name";
    return false;
  }
  const std::string& n = s.args[0];
  bool ok = n.size() == 5 && (n[0] == 'O' || n[0] == 'o');
  for (size_t i = 1; ok && i < n.size(); ++i) ok = n[i] >= '0' && n[i] <= '9';
  if (!ok) {
    error = "\"" + n + "\" is no program name (O and four digits)";
    return false;
  }
  s.text = "O" + n.substr(1);
  return true;
}
bool run_program(const Step& s, Runner& r, std::string& error) {
  const std::string name = s.text;
  return r.at_task_level(
      [&name] {
        {
          OsCritical cs;
          std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
          std::memcpy(g_cur_prog_name, name.data(), name.size());
        }
        // The editor opens an existing program once it has none open; it
        // would step past a missing one to the next program.
        char flash[PRG_NAME_BYTES];
        std::snprintf(flash, sizeof flash, "%-8.8sCNC", name.c_str());
        if (fs_exists(FS_PART_USER, flash)) {
          g_edt_file_loaded = 0;
          g_prg_loaded = 0;
        }
      },
      error);
}

// ---- dump state FILE [PLC bytes...], dump section FILE, dump segments FILE
// T0-T99, C0-C99, DT0-DT99 and DC0-DC99: the ladder's word items. DT and
// DC are tried before the byte area D.
bool parse_plc_word(const std::string& word, ScriptAddress& a) {
  char area = 0;
  size_t digits = 0;
  if (word.size() > 2 && word[0] == 'D' && (word[1] == 'T' || word[1] == 'C')) {
    area = word[1] == 'T' ? 't' : 'c';
    digits = 2;
  } else if (word.size() > 1 && (word[0] == 'T' || word[0] == 'C')) {
    area = word[0];
    digits = 1;
  } else {
    return false;
  }
  std::int64_t n = 0;
  const std::string number = word.substr(digits);
  if (number.empty() || number[0] == '-' || number[0] == '+' || !parse_integer(number, n) || n < 0 || n >= 100)
    return false;
  a = ScriptAddress{};
  a.kind = ScriptAddress::PLC_WORD;
  a.area = area;
  a.number = static_cast<int>(n);
  a.text = word;
  return true;
}

bool parse_dump(Step& s, std::string& error) {
  if (s.args.empty() || (s.args[0] != "state" && s.args[0] != "section" && s.args[0] != "segments")) {
    error = "expected \"state\", \"section\" or \"segments\"";
    return false;
  }
  if (s.args.size() < 2) {
    error = "missing file name";
    return false;
  }
  s.text = s.args[1];
  s.on = s.args[0] != "state";
  if (s.on) return want_args(s, 2, 2, error);
  for (size_t i = 2; i < s.args.size(); ++i) {
    ScriptAddress a;
    if (!s.args[i].empty() && s.args[i][0] == '#') {
      std::int64_t n = 0;
      if (!parse_integer(s.args[i].substr(1), n) || n < 0 || n > 9999) {
        error = "\"" + s.args[i] + "\" is not a macro variable";
        return false;
      }
      a.kind = ScriptAddress::MACRO;
      a.number = static_cast<int>(n);
      a.text = s.args[i];
      s.addresses.push_back(a);
      continue;
    }
    if (s.args[i].size() > 3 && (s.args[i].compare(0, 3, "OFS") == 0 || s.args[i].compare(0, 3, "ofs") == 0)) {
      std::int64_t n = 0;
      if (!parse_integer(s.args[i].substr(3), n) || n < 0 || n >= static_cast<std::int64_t>(PAR_TOOL_ROWS)) {
        error = "\"" + s.args[i] + "\" is not a tool offset row (OFS0-OFS32)";
        return false;
      }
      a.kind = ScriptAddress::OFFSET_ROW;
      a.number = static_cast<int>(n);
      a.text = s.args[i];
      s.addresses.push_back(a);
      continue;
    }
    if (s.args[i].size() > 8 && s.args[i].compare(0, 8, "toollife") == 0) {
      std::int64_t n = 0;
      if (!parse_integer(s.args[i].substr(8), n) || n < 1 || n > 32) {
        error = "\"" + s.args[i] + "\" is not a tool-life group (toollife1-toollife32)";
        return false;
      }
      a.kind = ScriptAddress::TOOL_LIFE;
      a.number = static_cast<int>(n);
      a.text = s.args[i];
      s.addresses.push_back(a);
      continue;
    }
    if (parse_plc_word(s.args[i], a)) {
      s.addresses.push_back(a);
      continue;
    }
    const std::string& item = s.args[i];
    if (item.size() > 2 && item[0] == 'P' && (item[1] == 'X' || item[1] == 'Z' || item[1] == 'Y')) {
      std::int64_t n = 0;
      if (!std::isdigit(static_cast<unsigned char>(item[2])) || !parse_integer(item.substr(2), n) || n < 0 ||
          n >= static_cast<std::int64_t>(PAR_PITCH_ENTRIES)) {
        error = "\"" + item + "\" is not a pitch entry (PX0-PX255, PZ, PY)";
        return false;
      }
      a.kind = ScriptAddress::PITCH;
      a.area = item[1];
      a.number = static_cast<int>(n);
      a.text = item;
      s.addresses.push_back(a);
      continue;
    }
    if (!parse_plc_address(s.args[i], a, error)) return false;
    if (a.bit >= 0) {
      error = "\"" + s.args[i] + "\": the dump lists whole bytes";
      return false;
    }
    s.addresses.push_back(a);
  }
  return true;
}
bool run_dump(const Step& s, Runner& r, std::string& error) {
  if (s.on && s.args[0] == "segments") return scene_dump_segments(s.text, error);
  if (s.on) return scene_dump_section(s.text, error);
  return write_state_dump(r, s.text, s.addresses, error);
}

// ---- scene on, scene load FILE, scene save FILE
// The steps run between ticks on the runner's thread, where the consumers
// run too, so the model needs no hand-over to the firmware's side.
bool parse_scene(Step& s, std::string& error) {
  if (s.args.empty()) {
    error = "expected on, load FILE or save FILE";
    return false;
  }
  const std::string& what = s.args[0];
  if (what == "on") return want_args(s, 1, 1, error);
  if (what != "load" && what != "save") {
    error = "expected on, load or save, not \"" + what + "\"";
    return false;
  }
  if (s.args.size() < 2) {
    error = "missing file name";
    return false;
  }
  if (!want_args(s, 2, 2, error)) return false;
  s.text = s.args[1];
  return true;
}
bool run_scene(const Step& s, Runner&, std::string& error) {
  const std::string& what = s.args[0];
  if (what == "on") return scene_switch_on(nullptr, error);
  if (what == "load") return scene_switch_on(&s.text, error);
  return scene_save(s.text, error);
}

// ---- trace FILE, trace off
bool parse_trace(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing file name or \"off\"";
    return false;
  }
  s.text = s.args[0];
  s.on = s.text != "off";
  return true;
}
bool run_trace(const Step& s, Runner&, std::string& error) {
  if (!s.on) return trace_close(error);
  return trace_open(s.text, error);
}

// ---- records FILE, records off
// The execution task writes the lines: the log is switched on its side.
bool run_records(const Step& s, Runner& r, std::string& error) {
  bool done = false;
  std::string why;
  auto on_its_side = [&] { done = s.on ? records_open(s.text, why) : records_close(why); };
  if (!r.at_task_level(on_its_side, error)) return false;
  if (!done) error = why;
  return done;
}

// ---- lcd FILE.png
bool parse_lcd(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing file name";
    return false;
  }
  s.text = s.args[0];
  return true;
}
bool run_lcd(const Step& s, Runner& r, std::string& error) {
  std::vector<u8> pixels(static_cast<size_t>(LCD_WIDTH) * LCD_HEIGHT);
  auto take = [&pixels] { std::memcpy(pixels.data(), g_lcd_screen, pixels.size()); };
  if (!r.at_task_level(take, error)) return false;
  if (!lcd_png_write(s.text.c_str(), pixels.data())) {
    error = "cannot write \"" + s.text + "\"";
    return false;
  }
  return true;
}

// ---- probe skip|x|z on|off, probe skip|x|z at x|z|y VALUE
bool parse_probe(Step& s, std::string& error) {
  if (s.args.size() != 2 && s.args.size() != 4) {
    error = "expected probe NAME on|off or probe NAME at AXIS VALUE";
    return false;
  }
  if (probe_input_of(s.args[0].c_str()) == 0) {
    error = "unknown input \"" + s.args[0] + "\" (skip, x, z)";
    return false;
  }
  s.text = s.args[0];
  if (s.args.size() == 2) {
    if (s.args[1] != "on" && s.args[1] != "off") {
      error = "expected on or off, not \"" + s.args[1] + "\"";
      return false;
    }
    s.on = s.args[1] == "on";
    return true;
  }
  if (s.args[1] != "at") {
    error = "expected at, not \"" + s.args[1] + "\"";
    return false;
  }
  const std::string& axis = s.args[2];
  if (axis == "x" || axis == "X") {
    s.axis = 0;
  } else if (axis == "z" || axis == "Z") {
    s.axis = 1;
  } else if (axis == "y" || axis == "Y") {
    s.axis = 2;
  } else {
    error = "unknown axis \"" + axis + "\" (x, z, y)";
    return false;
  }
  if (!parse_mm(s.args[3], s.value)) {
    error = "\"" + s.args[3] + "\" is not a position in mm";
    return false;
  }
  return true;
}
// Written between ticks, where the firmware's tick reads the seam.
bool run_probe(const Step& s, Runner& r, std::string& error) {
  const u32 input = probe_input_of(s.text.c_str());
  if (s.axis < 0) return r.at_task_level([&] { probe_set(input, s.on); }, error);
  return r.at_task_level([&] { probe_arm_at(input, static_cast<u8>(s.axis), s.value); }, error);
}

const StepDef kSteps[] = {
    {"tick", "tick N", parse_tick, run_tick},
    {"key", "key NAME", parse_key, run_key},
    {"hold", "hold NAME", parse_key, run_hold},
    {"release", "release NAME", parse_key, run_release},
    {"type", "type TEXT", parse_type, run_type},
    {"estop", "estop on|off", parse_estop, run_estop},
    {"limit-release", "limit-release on|off", parse_estop, run_limit_release},
    {"slide", "slide x|z MM", parse_slide, run_slide},
    {"probe", "probe skip|x|z on|off | probe skip|x|z at x|z|y MM", parse_probe, run_probe},
    {"turret", "turret hold|answer", parse_turret, run_turret},
    {"mst", "mst M|S|T CODE", parse_mst, run_mst},
    {"handwheel", "handwheel N", parse_handwheel, run_handwheel},
    {"set", "set ADDR VALUE | set #n VALUE", parse_set, run_set},
    {"run-until-idle", "run-until-idle [MAX_TICKS]", parse_run_until_idle, run_run_until_idle},
    {"mdi", "mdi TEXT", parse_mdi, run_mdi},
    {"program", "program NAME", parse_program, run_program},
    {"dump", "dump state FILE [X8 G43 #101 ...] | dump section FILE | dump segments FILE", parse_dump, run_dump},
    {"scene", "scene on | scene load FILE | scene save FILE", parse_scene, run_scene},
    {"lcd", "lcd FILE.png", parse_lcd, run_lcd},
    {"trace", "trace FILE|off", parse_trace, run_trace},
    {"records", "records FILE|off", parse_trace, run_records},
    {"expect-text", "expect-text X Y TEXT", parse_expect_text, run_expect_text},
};

}  // namespace

const StepDef* find_step(const std::string& word) {
  for (const StepDef& d : kSteps) {
    if (word == d.word) return &d;
  }
  return nullptr;
}
