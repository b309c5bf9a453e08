// The soak: random operator actions, each written as the runner's own steps
// and run through them, so that a finding replays as a script. Between the
// actions the firmware is watched from outside.
#include "tools/headless/soak.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/display/mmi_pages.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "tools/headless/runner.h"
#include "tools/headless/scene_consumer.h"
#include "tools/headless/script.h"

// The sanitizer's allocator does not answer mallinfo; it has its own count.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// ---- what the soak does

// splitmix64: the same actions for a seed on every host and library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  u32 below(u32 n) { return static_cast<u32>(next() % n); }
  u32 between(u32 lo, u32 hi) { return lo + below(hi - lo + 1); }
};

constexpr u32 kMachineModeKeys = 7;   // M0-M6: EDIT, AUTO, MDI, program zero, handwheel, JOG, reference return
constexpr u32 kJogKeys[] = {19, 21, 23, 25};
constexpr u32 kCycleStart = 40;
const char* const kPageKeys[] = {"POS", "PROG", "OFFSET", "ALARM", "SETTING", "PARAM", "DIAG",
                                 "PAGE_UP", "PAGE_DOWN", "UP", "DOWN", "LEFT", "RIGHT"};
const char* const kChords[][2] = {{"RESET", "CAN"}, {"INPUT", "P"}, {"INPUT", "CAN"}, {"X", "CAN"},
                                  {"Z", "CAN"},     {"H", "CAN"},   {"T", "CAN"},     {"N", "CAN"},
                                  {"G", "CAN"}};
const char kAddressLetters[] = "GMXZUWFSTNIKRPHLO";
const char* const kEditKeys[] = {"INSERT", "INSERT", "INSERT", "ALTER", "DELETE", "CAN"};

// A block as an operator types it: a few words and the end of block.
std::string random_block(Random& r) {
  std::string text;
  const u32 words = r.between(1, 4);
  for (u32 w = 0; w < words; ++w) {
    text += kAddressLetters[r.below(sizeof kAddressLetters - 1)];
    if (r.below(4) == 0) text += '-';
    const u32 digits = r.between(1, 4);
    for (u32 d = 0; d < digits; ++d) text += static_cast<char>('0' + r.below(10));
    if (r.below(3) == 0) {
      text += '.';
      text += static_cast<char>('0' + r.below(10));
    }
  }
  return text + ";";
}

std::string machine_press(u32 key, u32 down_ticks) {
  const std::string name = "M" + std::to_string(key);
  return "hold " + name + "\ntick " + std::to_string(down_ticks) + "\nrelease " + name + "\ntick 26\n";
}

enum Kind { KEYPAD, PAGE, MACHINE, MODE, JOG, START, HANDWHEEL, TYPING, RESET, CLEAR, ESTOP, CHORD, WAIT, KINDS };
const char* const kKindNames[KINDS] = {"keypad key", "page or cursor key", "machine key", "mode key",
                                       "jog", "cycle start", "handwheel", "typed block", "RESET",
                                       "alarm clear", "emergency stop", "two-key chord", "wait"};

// RESET+CAN outside the alarm pages takes every released alarm and message
// (a RESET alone takes only the entries under the alarm pages' cursors, as
// far as their views were last drawn).
constexpr char kClearAlarms[] = "key POS\nhold RESET\nkey CAN\nrelease RESET\ntick 40\n";

// One action as runner steps. In EDIT a third of the actions type a block.
// Every draw is a statement of its own: compilers evaluate a call's
// arguments in different orders, and a seed must replay the same run.
std::string random_action(Random& r, bool editing, Kind* kind) {
  const u32 roll = r.below(100);
  if (editing && roll < 33) {
    *kind = TYPING;
    const std::string block = random_block(r);
    return "type " + block + "\nkey " + kEditKeys[r.below(6)] + "\n";
  }
  if (roll < 40) {
    *kind = KEYPAD;
    const KeypadKey& k = g_keypad_keys[1 + r.below(KBD_KEYPAD_KEYS - 1)];  // all but RESET
    return std::string("key ") + k.name + "\n";
  }
  if (roll < 52) {
    *kind = PAGE;
    return std::string("key ") + kPageKeys[r.below(sizeof kPageKeys / sizeof kPageKeys[0])] + "\n";
  }
  if (roll < 60) {
    *kind = MACHINE;
    const u32 key = r.below(KBD_MACHINE_KEYS);
    return machine_press(key, r.between(4, 20));
  }
  if (roll < 67) {
    *kind = MODE;
    return machine_press(r.below(kMachineModeKeys), 4);
  }
  if (roll < 72) {
    *kind = JOG;
    const u32 key = kJogKeys[r.below(4)];
    return machine_press(key, r.between(10, 600));
  }
  if (roll < 76) {
    *kind = START;
    return machine_press(kCycleStart, 4);
  }
  if (roll < 79) {
    *kind = HANDWHEEL;
    return "handwheel " + std::to_string(static_cast<int>(r.below(101)) - 50) + "\ntick 100\n";
  }
  if (roll < 82) {
    *kind = RESET;
    return "key RESET\ntick 40\n";
  }
  if (roll < 84) {
    *kind = CLEAR;
    return kClearAlarms;
  }
  if (roll < 86) {
    *kind = ESTOP;
    return "estop on\ntick " + std::to_string(r.between(20, 1000)) + "\nestop off\ntick 30\n";
  }
  if (roll < 90) {
    *kind = CHORD;
    const auto& c = kChords[r.below(sizeof kChords / sizeof kChords[0])];
    return std::string("hold ") + c[0] + "\nkey " + c[1] + "\nrelease " + c[0] + "\ntick 26\n";
  }
  *kind = WAIT;  // time for a run, a jog or a turret turn to go on
  return "tick " + std::to_string(r.between(50, 1000)) + "\n";
}

// ---- what is watched

struct Memory {
  std::uint64_t heap = 0;   // bytes allocated and not freed
  std::uint64_t rss = 0;    // kB resident
  std::uint64_t peak = 0;   // kB resident at most
};

Memory memory_now() {
  Memory m;
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    m.heap = __sanitizer_get_current_allocated_bytes();
  } else {
    const struct mallinfo2 info = mallinfo2();
    m.heap = info.uordblks + info.hblkhd;
  }
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "VmRSS: %llu", &kb) == 1) m.rss = kb;
      if (std::sscanf(line, "VmHWM: %llu", &kb) == 1) m.peak = kb;
    }
    std::fclose(f);
  }
  return m;
}

struct ActiveAlarm {
  u32 number;
  bool held;
  u32 clear_mode;
  std::string text;
};

std::vector<ActiveAlarm> active_alarms() {
  std::vector<ActiveAlarm> out;
  for (AlarmNode* sentinel : {g_alm_cnc_list, g_alm_plc_list}) {
    if (sentinel == nullptr) continue;
    for (AlarmNode* n = sentinel->next; n != nullptr && n != sentinel; n = n->next) {
      const AlarmRecord& r = n->record;
      out.push_back({r.number, r.held != 0, r.clear_mode, std::string(r.text, strnlen(r.text, ALM_TEXT_LEN))});
    }
  }
  return out;
}

const char* mode_name(u8 mode) {
  switch (mode) {
    case MODE_MDI: return "MDI";
    case MODE_AUTO: return "AUTO";
    case MODE_DNC: return "DNC";
    case MODE_EDIT: return "EDIT";
    case MODE_HANDWHEEL: return "HANDWHEEL";
    case MODE_JOG: return "JOG";
    case MODE_REF_RETURN: return "REF";
    case MODE_PROG_ZERO: return "PROG_ZERO";
    default: return "?";
  }
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Clears in a row that leave a released alarm standing before it counts as
// never clearing; the key-event wait after which the display task counts as
// hung.
constexpr u32 kClearsToReport = 3;
constexpr u32 kKeyStallTicks = 5000;

class Soak {
 public:
  Soak(const SoakOptions& o, Runner& r) : options_(o), runner_(r), random_{o.seed} {}

  int run() {
    std::printf("soak: seed %llu, %llu ticks\n", static_cast<unsigned long long>(options_.seed),
                static_cast<unsigned long long>(options_.ticks));
    if (!start()) return finish(false);
    start_memory_ = memory_now();
    const std::uint64_t every = options_.ticks / 10 > 10000 ? options_.ticks / 10 : 10000;
    std::uint64_t next_report = every;
    while (ticks_ < options_.ticks) {
      Kind kind;
      const std::string text = random_action(random_, g_op_mode == MODE_EDIT, &kind);
      if (!act(text)) return finish(false);
      ++actions_[kind];
      if (kind == CLEAR) check_after_clear();
      if (!watch()) return finish(false);
      if (ticks_ >= next_report) {
        progress();
        next_report += every;
      }
    }
    // The end: no emergency stop, a reset, two clears, then what is still
    // standing.
    if (!act("estop off\ntick 100\nkey RESET\ntick 200\n")) return finish(false);
    for (int i = 0; i < 2; ++i) {
      if (!act(kClearAlarms)) return finish(false);
      check_after_clear();
    }
    return finish(true);
  }

 private:
  bool start() {
    std::string error;
    // The firmware's start is through, typing saves, and the scene (where
    // built) takes the moves as the view would.
    if (!act("tick 1000\n")) return false;
    if (!runner_.at_task_level([] { g_prog_write_switch = 1; }, error)) return fail_with("hang", error);
    if (scene_built() && !act("scene on\n")) return false;
    return true;
  }

  // Runs the steps of one action and checks that the kernel counted every
  // tick they gave.
  bool act(const std::string& text) {
    std::vector<Step> steps;
    int line = 0;
    std::string error;
    if (!parse_script(text, steps, line, error)) return fail_with("bad action", error + ": " + text);
    for (const Step& s : steps) {
      const u32 before = os_ticks_get();
      if (!s.def->run(s, runner_, error)) {
        last_action_ = text;
        return fail_with(runner_.stuck ? "hang" : "step failed", error);
      }
      const u32 given = steps_ticks(s);
      const u32 counted = os_ticks_get() - before;
      if (given > 0 && counted == 0) {
        last_action_ = text;
        return fail_with("hang", "no tick progress over " + std::to_string(given) + " ticks");
      }
      if (counted < given) lost_ticks_ += given - counted;
      // A key step waits until the display has taken the key: it may run
      // longer than its settle time.
      ticks_ += counted > given ? counted : given;
    }
    return true;
  }

  static u32 steps_ticks(const Step& s) {
    const std::string word = s.def->word;
    if (word == "tick") return static_cast<u32>(s.number);
    if (word == "key") return 30;
    if (word == "type") return 30 * static_cast<u32>(s.text.size());
    return 0;
  }

  // After each action: the display task takes keys, and what was seen.
  bool watch() {
    modes_.insert(g_op_mode);
    pages_.insert(g_cur_page);
    if (g_auto_running != 0 && !was_running_) ++runs_;
    was_running_ = g_auto_running != 0;
    for (const ActiveAlarm& a : active_alarms()) alarms_seen_.insert(a.number);
    if (g_key_event != -1) {
      if (key_waiting_since_ == 0) key_waiting_since_ = ticks_ + 1;
      if (ticks_ + 1 - key_waiting_since_ > kKeyStallTicks)
        return fail_with("hang", "the display task has not taken key event " + std::to_string(g_key_event) +
                                     " for " + std::to_string(kKeyStallTicks) + " ticks");
    } else {
      key_waiting_since_ = 0;
    }
    return true;
  }

  // A released alarm that stands after several clears in a row never clears.
  void check_after_clear() {
    std::map<u32, u32> standing;
    for (const ActiveAlarm& a : active_alarms()) {
      if (a.held) continue;
      const auto it = clears_survived_.find(a.number);
      standing[a.number] = it == clears_survived_.end() ? 1 : it->second + 1;
      if (standing[a.number] >= kClearsToReport && never_cleared_.insert(a.number).second)
        never_cleared_text_[a.number] = a.text;
    }
    clears_survived_ = standing;
  }

  void progress() {
    const Memory m = memory_now();
    std::printf("  %9llu ticks  mode %-9s page %3d  alarms %zu  parts %u  heap %.1f MB  rss %llu kB\n",
                static_cast<unsigned long long>(ticks_), mode_name(g_op_mode), g_cur_page, active_alarms().size(),
                g_parts_count, mb(m.heap), static_cast<unsigned long long>(m.rss));
    std::fflush(stdout);
  }

  bool fail_with(const char* what, const std::string& why) {
    failure_ = std::string(what) + ": " + why;
    return false;
  }

  int finish(bool completed) {
    const Memory end = memory_now();
    std::printf("soak report\n");
    std::printf("  ticks run        %llu (%llu asked, %.1f simulated minutes), %llu not counted by the kernel\n",
                static_cast<unsigned long long>(ticks_), static_cast<unsigned long long>(options_.ticks),
                static_cast<double>(ticks_) * 4.0 / 60000.0, static_cast<unsigned long long>(lost_ticks_));
    std::uint64_t total = 0;
    for (u32 k = 0; k < KINDS; ++k) total += actions_[k];
    std::printf("  actions          %llu:", static_cast<unsigned long long>(total));
    for (u32 k = 0; k < KINDS; ++k) std::printf("%s %llu %s", k ? "," : "", static_cast<unsigned long long>(actions_[k]), kKindNames[k]);
    std::printf("\n  modes visited   ");
    for (u8 m : modes_) std::printf(" %s", mode_name(m));
    std::printf("\n  pages visited    %zu:", pages_.size());
    for (i16 p : pages_) std::printf(" %d", p);
    std::printf("\n  automatic runs   %u started, parts count %u\n", runs_, g_parts_count);
    std::printf("  alarms seen      %zu numbers:", alarms_seen_.size());
    for (u32 n : alarms_seen_) std::printf(" %u", n);
    std::printf("\n  still active    ");
    const std::vector<ActiveAlarm> left = active_alarms();
    if (left.empty()) std::printf(" none");
    for (const ActiveAlarm& a : left)
      std::printf(" %u (%s%s)", a.number, a.held ? "held" : "not held",
                  a.clear_mode == ALM_CLEAR_BY_CODE ? ", cleared by its cause" : "");
    std::printf("\n  never cleared   ");
    if (never_cleared_.empty()) std::printf(" none");
    for (u32 n : never_cleared_) std::printf(" %u \"%s\"", n, never_cleared_text_[n].c_str());
    std::printf("\n  memory at start  heap %.1f MB, rss %llu kB\n", mb(start_memory_.heap),
                static_cast<unsigned long long>(start_memory_.rss));
    std::printf("  memory at end    heap %.1f MB, rss %llu kB, peak rss %llu kB\n", mb(end.heap),
                static_cast<unsigned long long>(end.rss), static_cast<unsigned long long>(end.peak));
    const bool ok = completed && never_cleared_.empty();
    if (!completed) {
      std::printf("  FAILED           %s\n", failure_.c_str());
      if (!last_action_.empty()) std::printf("  in the action:\n%s", last_action_.c_str());
    } else if (!never_cleared_.empty()) {
      std::printf("  FAILED           released alarms stood through %u clears in a row\n", kClearsToReport);
    } else {
      std::printf("  result           no hang, every alarm cleared\n");
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
  }

  const SoakOptions options_;
  Runner& runner_;
  Random random_;
  std::uint64_t ticks_ = 0;
  std::uint64_t lost_ticks_ = 0;
  std::uint64_t actions_[KINDS] = {};
  std::set<u8> modes_;
  std::set<i16> pages_;
  std::set<u32> alarms_seen_;
  u32 runs_ = 0;
  bool was_running_ = false;
  std::uint64_t key_waiting_since_ = 0;
  std::map<u32, u32> clears_survived_;
  std::set<u32> never_cleared_;
  std::map<u32, std::string> never_cleared_text_;
  Memory start_memory_;
  std::string failure_;
  std::string last_action_;
};

}  // namespace

int run_soak(const SoakOptions& options, Runner& runner) {
  Soak soak(options, runner);
  return soak.run();
}

std::string soak_random_action(std::uint64_t& state, bool editing) {
  Random r{state};
  Kind kind;
  std::string text = random_action(r, editing, &kind);
  state = r.state;
  return text;
}
