// The runner's steps: how each is parsed and what it does. A step whose
// subsystem is not built yet parses as usual but fails when it runs, naming
// what is missing.
#include <cstring>
#include <string>
#include <vector>

#include "controller/display/lcd.h"
#include "controller/display/lcd_png.h"

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "shell/front_panel.h"
#include "tools/headless/machine_consumer.h"
#include "tools/headless/plc_access.h"
#include "tools/headless/runner.h"
#include "tools/headless/script.h"
#include "tools/headless/state_dump.h"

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

bool not_built(const char* what, std::string& error) {
  error = std::string(what) + " not built yet";
  return false;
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

// ---- key NAME, hold NAME, release NAME
bool parse_key(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing key name";
    return false;
  }
  s.text = s.args[0];
  return true;
}
bool run_key(const Step&, Runner&, std::string& error) { return not_built("the keyboard is", error); }

// ---- type TEXT
bool parse_type(Step& s, std::string& error) {
  if (s.rest.empty()) {
    error = "missing text";
    return false;
  }
  s.text = s.rest;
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
bool parse_handwheel(Step& s, std::string& error) {
  if (!want_args(s, 1, 1, error)) {
    if (s.args.empty()) error = "missing number of counts";
    return false;
  }
  if (!parse_integer(s.args[0], s.number)) {
    error = "\"" + s.args[0] + "\" is not a number";
    return false;
  }
  s.has_number = true;
  return true;
}
bool run_handwheel(const Step&, Runner&, std::string& error) {
  return not_built("the handwheel input is", error);
}

// ---- set ADDR VALUE
bool parse_set(Step& s, std::string& error) {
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
  bool bit = a.bit >= 0;
  if (bit && s.number != 0 && s.number != 1) {
    error = "a bit takes 0 or 1";
    return false;
  }
  if (!bit && a.kind != ScriptAddress::WORD_PARAM && (s.number < 0 || s.number > 255)) {
    error = "a byte takes 0 to 255";
    return false;
  }
  if (a.kind == ScriptAddress::WORD_PARAM && (s.number < INT32_MIN || s.number > INT32_MAX)) {
    error = "a word parameter takes a 32-bit value";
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
      g_os_irq_enabled = 0;
      g_word_params[a.number] = static_cast<i32>(value);
      g_os_irq_enabled = 1;
      break;
    case ScriptAddress::PLC:
      break;
  }
}

bool run_set(const Step& s, Runner& r, std::string& error) {
  const ScriptAddress& a = s.addresses[0];
  std::int64_t value = s.number;
  if (a.kind != ScriptAddress::PLC) return r.at_task_level([&a, value] { poke_parameter(a, value); }, error);
  return r.at_task_level([&a, value] { plc_write(a, static_cast<u8>(value)); }, error);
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
bool run_run_until_idle(const Step&, Runner&, std::string& error) {
  return not_built("NC execution is", error);
}

// ---- dump state FILE [PLC bytes...]
bool parse_dump(Step& s, std::string& error) {
  if (s.args.empty() || s.args[0] != "state") {
    error = "expected \"state\"";
    return false;
  }
  if (s.args.size() < 2) {
    error = "missing file name";
    return false;
  }
  s.text = s.args[1];
  for (size_t i = 2; i < s.args.size(); ++i) {
    ScriptAddress a;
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
  return write_state_dump(r, s.text, s.addresses, error);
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

const StepDef kSteps[] = {
    {"tick", "tick N", parse_tick, run_tick},
    {"key", "key NAME", parse_key, run_key},
    {"hold", "hold NAME", parse_key, run_key},
    {"release", "release NAME", parse_key, run_key},
    {"type", "type TEXT", parse_type, run_key},
    {"estop", "estop on|off", parse_estop, run_estop},
    {"turret", "turret hold|answer", parse_turret, run_turret},
    {"handwheel", "handwheel N", parse_handwheel, run_handwheel},
    {"set", "set ADDR VALUE", parse_set, run_set},
    {"run-until-idle", "run-until-idle [MAX_TICKS]", parse_run_until_idle, run_run_until_idle},
    {"dump", "dump state FILE [X8 G43 ...]", parse_dump, run_dump},
    {"lcd", "lcd FILE.png", parse_lcd, run_lcd},
};

}  // namespace

const StepDef* find_step(const std::string& word) {
  for (const StepDef& d : kSteps) {
    if (word == d.word) return &d;
  }
  return nullptr;
}
