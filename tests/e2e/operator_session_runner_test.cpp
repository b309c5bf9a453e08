// Operator sessions over the whole operator alphabet: random sequences
// (seeded) of what an operator does at the machine, each played over one
// program of a small corpus (the demo, a G71/G70 profile under G42, threads,
// M98/M99 nesting, a G65 macro, G28/G30/G50 after cuts under G42), through
// the real tasks, the shipped ladder and the machine model with the demo
// state.
//
// The alphabet: each mode key; each page key, and the program page looked
// at in EDIT; cycle start, FEED HOLD, single block, RESET, the emergency
// stop; the limit release on and off; machine lock, auxiliary lock, dry run,
// block skip, optional stop, coolant, rapid, tool skip and life reset; the
// feed, rapid and spindle overrides; the spindle keys and the chuck; jogs (in
// JOG, REF and program-zero return mode), the handwheel with its axis and
// increment keys, the turret key; cursor and page turning keys; a program
// selected by the keys or the selection step, in a run or out of it; MDI
// blocks (moves, T codes, spindle and coolant M codes, G28, G30, G50),
// now and then ended by RESET; PLC-axis commands (positioning inside and
// beyond the travel, returns); and a restart: the runner ends in the middle
// of the session (a close, a kill after the machine's save and before the
// image's, or a kill before both) and starts again on the same base folder.
//
// A pure sequence uses only holds, looks, mode changes and back, single
// block, cycle starts, RESET or the emergency stop followed by a start from
// the program's top and waits (not the overrides: they change speeds, and
// with them how far the axes' ramps round each corner a pass turns, so a
// run cut partly at one feed and partly at another lies between no two runs
// without events); every other sequence draws
// from the whole alphabet and ends with a wind-up (the stop released, the
// switches off, the overrides at 100 %, the spindle on while both axes
// return to the reference one after the other, the turret to station 1 by T
// codes) and a run of its last selected program from the top.
//
// After every step the state dump must show:
// (a) bounded: a run that is on and neither held, stopped by single block,
//     alarmed, under the emergency stop, in another mode, at feed override 0,
//     at an M00/M01 stop, stopped with its operation lamp out (a dwell that
//     ends outside AUTO and MDI ends the executor's part of the run) nor
//     cutting per revolution with the spindle standing, changes something or
//     takes a record within kStandTicks; it is held, or stopped with the
//     lamp out, only after FEED HOLD, a mode key, the emergency stop or an
//     alarm since the last cycle start; a reference return never counts
//     farther than the whole travel; the finish ends within its bound;
// (b) true end: a pure sequence ends where the same program run without its
//     events ends (positions, parts counted, turret, offset, spindle, the cut
//     section, and within kStopBand of where it stood as the run with an
//     exact stop at every block's end cuts it); the finish run from the top after a
//     wind-up ends where that run ends and counts one part;
// (c) agreement: the controller's machine position, the machine's slides and
//     the 3D slide agree (tests/e2e/slide_check.h), across restarts too;
// (d) honest completion: an axis reported at its reference point (F94) or at
//     point 2 (F96) stands there; where no T index is under way the turret,
//     the controller's station and the 3D turret agree, and the offset in
//     effect is none, the station's or the one before; an MDI T, M or G28
//     block that ended without an alarm shows its station, spindle, coolant
//     or reference point; a PLC-axis command reported complete without an
//     alarm stands on its point;
// (e) no false report: no collision is reported in a step where the program
//     drives the tool alone (nothing manual, no spindle key, no lock since
//     the sequence began, and no start from where RESET, the emergency stop
//     or the runner's end left a run standing in the part without the tool
//     taken out; the wind-up takes the tool from wherever that left it, and
//     where that crashes the finish is not checked) or in the finish: RESET
//     and the emergency stop never turn a cut into a crash.
//
// A start from the top after RESET or the emergency stop first takes the
// tool out of the part as a machinist does: REF +X and +Z one after the
// other, radially out of a groove with the spindle on (M03 by MDI; this cuts
// nothing more), or straight out of a thread with it standing (turning, the
// insert would cut a ring); the program's own G28 U0 W0 would leave
// diagonally with the spindle standing, a crash the scene rightly reports.
//
// A failure names the seed, the step and the invariant, with the steps of
// the sequence. TVX_SESSION_SEED=N replays one sequence (in block 0, with its
// scripts printed; TVX_SESSION_KEEP=DIR keeps the base folder after each
// session), TVX_SESSION_FIRST_SEED=N moves the range and TVX_SESSION_COUNT=N
// runs N sequences in each block (for a long search).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/e2e/seed_env.h"
#include "tests/e2e/slide_check.h"
#include "tests/support/stage.h"

namespace {

#ifdef TVX_DEMO_STATE

using nlohmann::json;

// ------------------------------------------------------------ randomness

// splitmix64: a seed replays the same sequence with any standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int pick(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
  // An index by weights.
  size_t weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights) total += w;
    int roll = pick(0, total - 1);
    for (size_t i = 0; i < weights.size(); ++i) {
      if (roll < weights[i]) return i;
      roll -= weights[i];
    }
    return weights.size() - 1;
  }

 private:
  std::uint64_t state_;
};

// ------------------------------------------------------------ the corpus

struct Program {
  const char* name;
  const char* what;
  bool threads;  // cuts with the thread insert only
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  // The section's u (mm, the face at -180) the thread passes run over.
  double thread_from = 0;
  double thread_to = 0;
};

std::string program_text(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\r\n";
  return text;
}

std::string shipped(const char* name) {
  std::ifstream in(std::string(TVX_SAMPLE_PROGRAMS) + "/" + name + ".CNC", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every main program starts with G28 U0 W0, so that a start from the top
// after a RESET anywhere runs it as its first run did, and ends with M30.
const std::vector<Program>& corpus() {
  static const std::vector<Program> programs = {
      {"O0001", "the demo", false, {{"O0001", shipped("O0001")}}},
      {"O0711",
       "a G71/G70 profile under G42", false,
       {{"O0711", program_text({"O0711 (G71 G42)", "G28 U0 W0", "G50 X200.161 Z564.035", "T0101", "G97 M03 S1500",
                                "G99 G00 G42 X52. Z2.", "G71 U1.5 R0.5", "G71 P10 Q20 U0.4 W0.1 F0.35",
                                "N10 G00 X36.", "G01 Z-8. F0.2", "X44. Z-16.", "Z-24.", "N20 X52.", "G70 P10 Q20",
                                "/G00 X60. Z10.", "G00 G40 X100. Z50.", "M05", "M30"})}}},
      {"O0721",
       "G92 and G76 threads", true,
       {{"O0721", program_text({"O0721 (THREAD)", "G28 U0 W0", "G50 X200.161 Z564.035", "T0303", "G97 G99 M03 S600",
                                "G00 X55. Z5.", "G92 X48.5 Z-20. F2.", "X47.8", "G76 P011060 Q100 R0.02",
                                "G76 X47. Z-20. P1500 Q500 F2.", "G00 X100. Z50.", "T0101", "M05", "M30"})}},
       -203.0,
       -175.0},
      {"O0731",
       "M98/M99 nesting", false,
       {{"O0731", program_text({"O0731 (NEST)", "G28 U0 W0", "G50 X200.161 Z564.035", "T0101", "G97 M03 S1500",
                                "G98 G00 X50. Z2.", "M98 P20732", "G00 X100. Z50.", "M05", "M30"})},
        {"O0732", program_text({"O0732 (SUB)", "G00 U-2.", "G01 W-12. F600", "M98 P0733", "G00 U1. W12.",
                                "/G04 X0.1", "M99"})},
        {"O0733", program_text({"O0733 (SUB2)", "G01 U-1. F300", "G00 U1.", "M99"})}}},
      {"O0741",
       "a G65 macro", false,
       {{"O0741", program_text({"O0741 (MACRO)", "G28 U0 W0", "G50 X200.161 Z564.035", "T0101", "G97 M03 S1500",
                                "G98 G00 X52. Z2.", "M01", "G65 P0742 A44. B-15. C2.", "G00 X100. Z50.", "M05",
                                "M30"})},
        {"O0742", program_text({"O0742 (PASSES)", "#10=50.", "WHILE(#10GT#1)DO1", "#10=#10-#3",
                                "IF(#10LT#1)THEN #10=#1", "G01 X#10 F500", "Z#2", "G00 U1.", "Z2.", "END1",
                                "M99"})}}},
      {"O0751",
       "G28, G30 and G50 after cuts under G42", false,
       {{"O0751", program_text({"O0751 (G28 G30 G50)", "G28 U0 W0", "G50 X200.161 Z564.035", "T0101",
                                "G97 M03 S1000", "G99 G00 X54. Z2.", "G42 G01 X46. Z0. F0.25", "G01 Z-10.", "G40",
                                "G28 U0 W0", "G50 X200.161 Z564.035", "G00 X54. Z2.", "G42 G01 X44. Z0. F0.25",
                                "G01 Z-6.", "G30 U0 W0", "G28 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50.",
                                "M05", "M30"})}}},
  };
  return programs;
}

// Settings every session starts with: the thread insert's offset (its tip
// on the programmed Z) and point 2 inside the travel, clear of the blank
// (machine X -60, Z -150).
const char* const kSettings = "set offset 3.Z -110000\nset word 107 -60000\nset word 108 -150000\n";
constexpr double kPoint2X = -60.0;
constexpr double kPoint2Z = -150.0;

// Bytes and rows every dump carries.
const char* const kDumpItems = " F0 F10 F94 F96 G5 G12 G14 G30 G44 G46 K1 X0 Y7 OFS1 OFS2 OFS3 OFS4";

// A run that stands this long with nothing that says why is a hang.
constexpr long kStandTicks = 2000;
// The finish's bound, and a reference run's.
constexpr long kFinishTicks = 300000;

// ------------------------------------------------------------ references

// A program's run from a fresh start without events: its end and section.
struct Reference {
  bool ok = false;
  std::string failure;
  long duration = 0;  // ticks from the cycle start to idle
  json end;
  std::string section;
};

void put_corpus(const TempDir& base) {
  for (const Program& p : corpus()) {
    for (const auto& [name, text] : p.files) put_program(base, name.c_str(), text);
  }
}

std::string select_step(const Program& p) { return std::string("program ") + p.name + "\ntick 30\n"; }
const char* const kCycleStart = "hold M40\ntick 10\nrelease M40\n";
// RESET+CAN outside the alarm pages takes every released alarm and message.
const char* const kClearAlarms = "key POS\nhold RESET\nkey CAN\nrelease RESET\ntick 40\n";

// The run, or (exact) the run with the exact stop at every block's end
// (No.6.3), which a single-block stop or a stop at a block's end makes at
// that block's corner.
const Reference& reference(size_t program, bool exact = false) {
  static std::map<std::pair<size_t, bool>, Reference> cache;
  const auto key = std::make_pair(program, exact);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  Reference& ref = cache[key];
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_corpus(base);
  const HeadlessRun run = run_headless(
      base, std::string(kSettings) + (exact ? "set bit 6.3 1\n" : "") + "scene load " + TVX_DEMO_STATE +
                "\ntick 1000\nkey M1\ntick 30\n" + select_step(corpus()[program]) + kCycleStart +
                "dump state s.json\nrun-until-idle " + std::to_string(kFinishTicks) + "\ndump state end.json" +
                kDumpItems + "\ndump section section.txt\n");
  const json s = read_json(base / "s.json");
  ref.end = read_json(base / "end.json");
  if (run.status != 0 || !ref.end.is_object()) {
    ref.failure = std::string("the run of ") + corpus()[program].name +
                  " without events does not end: the runner ended with status " + std::to_string(run.status) + ": " +
                  run.stderr_text;
    return ref;
  }
  ref.duration = ref.end["ticks"].get<long>() - s["ticks"].get<long>();
  ref.section = read_file(base / "section.txt");
  if (!ref.end["alarms"].empty() || ref.end["run"]["parts"] != 1 || !ref.end["scene"]["reports"].empty()) {
    ref.failure = std::string("the run of ") + corpus()[program].name + " without events ends with alarms " +
                  ref.end["alarms"].dump() + ", parts " + ref.end["run"]["parts"].dump() + ", reports " +
                  ref.end["scene"]["reports"].dump();
    return ref;
  }
  ref.ok = true;
  return ref;
}

// ------------------------------------------------------------ the sequences

enum class Kind {
  kTicks,
  kStart,
  kFeedHold,
  kCycleStart,
  kLook,
  kSingleBlock,
  kReset,
  kEStop,
  kWait,
  kOverride,
  kJog,
  kHandwheel,
  kTurretKey,
  kSpindleKey,
  kChuck,
  kSwitch,
  kLimitRelease,
  kSelect,
  kMdi,
  kPax,
  kCursor,
  kSessionStart,
  kTakeOut,
  kWindUp,
  kFinish,
  kCount
};

const char* const kKindNames[] = {
    "ticks", "program start", "FEED HOLD",   "cycle start",  "look",        "single block", "RESET",
    "emergency stop", "wait",       "override",     "jog",         "handwheel",    "turret key",
    "spindle key",   "chuck",       "switch",       "limit release", "selection",  "MDI block",
    "PLC axis",      "cursor keys", "session start", "take-out", "wind-up",    "finish"};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == static_cast<size_t>(Kind::kCount));

struct Step {
  Kind kind = Kind::kWait;
  std::string what;
  bool risky = false;       // the operator may drive the tool into the part from here on
  bool cycle_start = false;  // a cycle start is pressed in the step
  int start_mode = 1;        // the mode it is pressed in (kModeKeys' index)
  bool new_run = false;      // the start begins the program from its top
  bool hold_cause = false;   // FEED HOLD, a mode key or the emergency stop after the step's start (if any)
  bool cause_before = false;  // a mode key before the step's start
  // What a command reported done must show (0 or -1: none).
  int t_code = 0;     // an MDI T: station and offset row
  int m_code = -1;    // an MDI M
  bool g28 = false;   // an MDI G28 U0 W0
  int pax_group = -1;  // an absolute PLC-axis positioning: group, point in mm
  double pax_mm = 0;
  int pax_return = -1;  // a PLC-axis return (dog or point 1): its axis
};

enum class SessionEnd { kLast, kClose, kKillBetweenSaves, kKill };
const char* const kEndNames[] = {"last", "closed", "killed between the two saves", "killed before both saves"};

struct Session {
  std::string script;
  std::vector<Step> steps;  // dump k of session s is d<s>_<k>.json
  SessionEnd end = SessionEnd::kLast;
};

struct Sequence {
  std::uint64_t seed = 0;
  bool pure = false;
  size_t program = 0;        // the program started first
  size_t final_program = 0;  // the program the sequence ends with
  std::vector<Session> sessions;
};

std::string dump_name(size_t session, size_t step) {
  return "d" + std::to_string(session) + "_" + std::to_string(step) + ".json";
}

std::string fixed(double v, int places) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

// Mode keys: EDIT, AUTO, MDI, program-zero return, handwheel, JOG, REF.
const char* const kModeKeys[] = {"M0", "M1", "M2", "M3", "M4", "M5", "M6"};
const char* const kModeNames[] = {"EDIT", "AUTO", "MDI", "ZRN", "HANDWHEEL", "JOG", "REF"};
const char* const kPageKeys[] = {"POS", "PROG", "OFFSET", "ALARM", "SETTING", "PARAM", "DIAG"};
const char* const kCursorKeys[] = {"PAGE_UP", "PAGE_DOWN", "UP", "DOWN", "LEFT", "RIGHT"};
// Jog keys: -X, +X, -Z, +Z (the + keys return in REF mode, all of them to
// the program zero in ZRN mode).
const char* const kJogKeys[] = {"M19", "M25", "M21", "M23"};
const char* const kJogNames[] = {"-X", "+X", "-Z", "+Z"};

class Generator {
 public:
  Generator(std::uint64_t seed, const std::vector<long>& durations) : r_(seed), durations_(durations) {
    seq_.seed = seed;
  }

  Sequence make() {
    seq_.pure = r_.chance(0.4);
    seq_.program = static_cast<size_t>(r_.pick(0, static_cast<int>(corpus().size()) - 1));
    program_ = seq_.program;
    pax_ = !seq_.pure && r_.chance(0.3);
    begin_session(true);
    if (seq_.pure) {
      pure_events();
      pure_finish();
    } else {
      mixed_events();
      wind_up_and_finish();
    }
    seq_.final_program = program_;
    seq_.sessions.push_back(session_);
    return seq_;
  }

  // A pure sequence of the program alone with a test-only poke after `at`
  // ticks of its run, which one of the invariants must report.
  Sequence make_with_poke(size_t program, int at, const std::string& poke, const std::string& what) {
    seq_.pure = true;
    seq_.program = program_ = program;
    begin_session(true);
    start_program("");
    advance(at);
    add(poke);
    step(make_step(Kind::kWait, "test-only poke: " + what));
    pure_finish();
    seq_.final_program = program_;
    seq_.sessions.push_back(session_);
    return seq_;
  }

 private:
  // ---- script building
  void add(const std::string& lines) { session_.script += lines; }
  void step(Step s) {
    if (mode_pressed_) {
      if (s.cycle_start) {
        s.cause_before = true;
      } else {
        s.hold_cause = true;
      }
      mode_pressed_ = false;
    }
    add("dump state " + dump_name(seq_.sessions.size(), session_.steps.size()) + kDumpItems + "\n");
    session_.steps.push_back(std::move(s));
  }
  Step make_step(Kind kind, const std::string& what) {
    Step s;
    s.kind = kind;
    s.what = what;
    return s;
  }
  // A mode key: a hold cause for a run that is on.
  std::string mode_key(int mode) {
    mode_ = mode;
    mode_pressed_ = true;
    return key(kModeKeys[mode]) + ticks(30);
  }
  std::string ticks(int n) { return "tick " + std::to_string(n) + "\n"; }
  std::string key(const char* name) { return std::string("key ") + name + "\n"; }

  void begin_session(bool first) {
    session_ = Session{};
    add(kSettings);
    // The PLC's axes are taken by a parameter at the start (two axes).
    add(pax_ ? "set bit 29.0 1\nset word 46 2\n" : "set bit 29.0 0\n");
    add(std::string("scene load ") + (first || load_demo_ ? TVX_DEMO_STATE : "state.bin") + "\n" + ticks(1000) +
        "records r" + std::to_string(seq_.sessions.size()) + ".csv\n");
    // The image keeps the mode (the first-start image's is MDI).
    mode_ = -1;
    Step s = make_step(Kind::kSessionStart, first ? "start from the demo state" : "restart on the same base folder");
    step(s);
    toggle_[0] = toggle_[1] = 0;
  }

  // The selection: the runner's selection step, or the keys of the program
  // page (AUTO or EDIT).
  std::string select(size_t program) {
    const Program& p = corpus()[program];
    program_ = program;
    if (r_.chance(0.5)) return select_step(p);
    std::string s;
    if (mode_ != 0 && mode_ != 1) s += mode_key(1);  // (or not known)
    return s + "key PROG\nkey O\ntype " + std::string(p.name + 1) + "\nkey DOWN\n" + ticks(30);
  }

  std::string to_auto() {
    if (mode_ == 1) return "";
    return mode_key(1);
  }

  // ---- events of every sequence

  void start_program(const std::string& why) {
    std::string s = to_auto() + select(program_) + kCycleStart;
    const int t = r_.pick(20, 400);
    add(s + ticks(t));
    Step st = make_step(Kind::kStart, why + corpus()[program_].name + " from its top, " + std::to_string(t) + " ticks");
    st.cycle_start = true;
    st.start_mode = 1;
    st.new_run = true;
    step(st);
    spent_ = t;
    held_ = false;
  }

  void feed_hold() {
    const int down = r_.pick(10, 60);
    const int after = r_.pick(60, 400);
    add("hold M39\n" + ticks(down) + "release M39\n" + ticks(after));
    Step s = make_step(Kind::kFeedHold, "FEED HOLD " + std::to_string(down) + " ticks, then " + std::to_string(after));
    s.hold_cause = true;
    step(s);
    held_ = true;
  }

  void cycle_start() {
    const int t = r_.pick(20, 600);
    add(std::string(kCycleStart) + ticks(t));
    Step s = make_step(Kind::kCycleStart, "cycle start in " + mode_name() + ", " + std::to_string(t) + " ticks");
    s.cycle_start = true;
    s.start_mode = mode_;
    step(s);
    if (held_ && mode_ == 1) {
      held_ = false;
      spent_ += t;
    }
  }

  // A mode key and pages looked at (nothing typed, no cursor key), then
  // back; the program page in EDIT is the look of its own.
  void look() {
    int mode = 1;
    std::vector<const char*> pages;
    if (r_.chance(0.35)) {
      mode = 0;
      pages.push_back("PROG");
      if (r_.chance(0.3)) pages.push_back("PROG");
    } else {
      mode = r_.pick(0, 6);
      const int n = r_.pick(mode == 1 ? 1 : 0, 3);
      for (int i = 0; i < n; ++i) pages.push_back(kPageKeys[r_.pick(0, 6)]);
    }
    const int was = mode_ < 0 ? 1 : mode_;
    std::string s;
    std::string what = "look:";
    if (mode != mode_ || mode_ < 0) {
      s += mode_key(mode);
      what += std::string(" ") + kModeNames[mode];
    }
    for (const char* p : pages) {
      const int t = r_.pick(30, 300);
      s += key(p) + ticks(t);
      what += std::string(" ") + p;
    }
    const bool back = mode != was;
    if (back) {
      s += mode_key(was);
      what += std::string(", back to ") + kModeNames[was];
    }
    add(s);
    mode_ = was;
    Step st = make_step(Kind::kLook, what);
    st.hold_cause = back;
    step(st);
    if (back) {
      // In EDIT and MDI the run goes on to its block's end.
      if (mode == 0 || mode == 2) spent_ += 500;
      held_ = true;
    }
  }

  void single_block() {
    add(key("M7"));
    sbk_ ^= 1;
    step(make_step(Kind::kSingleBlock, std::string("single block ") + (sbk_ ? "on" : "off")));
  }

  // RESET or the emergency stop; in a pure sequence the program is started
  // again from its top.
  void reset(bool restart) {
    const int t = r_.pick(30, 300);
    add(key("RESET") + ticks(t));
    Step s = make_step(Kind::kReset, "RESET, " + std::to_string(t) + " ticks");
    s.hold_cause = true;
    step(s);
    if (restart) {
      take_out();
      start_program("after RESET, ");
    }
  }

  void estop(bool restart) {
    const int t = r_.pick(10, 300);
    add("estop on\n" + ticks(t));
    Step s = make_step(Kind::kEStop, "emergency stop " + std::to_string(t) + " ticks");
    s.hold_cause = true;
    step(s);
    // RESET with CAN takes the released PLC message 2001 too.
    add("estop off\ntick 20\n" + key("RESET") + ticks(60) + kClearAlarms);
    if (restart) {
      take_out();
      start_program("after the emergency stop and RESET, ");
    } else {
      step(make_step(Kind::kEStop, "emergency stop released, RESET"));
    }
  }

  // Ticks before an event, with a dump of their own: the check judges the
  // event's start by the state just before it.
  void advance(int t) {
    if (t <= 0) return;
    add(ticks(t));
    step(make_step(Kind::kTicks, std::to_string(t) + " ticks"));
  }

  std::string mode_name() const { return mode_ < 0 ? std::string("the mode the image kept") : kModeNames[mode_]; }

  // The tool out of the part after a stop: REF +X and +Z one after the
  // other, the spindle on (by MDI: after a restart no speed is set for the
  // spindle key) unless the tool stands in a thread.
  std::string reference_return(bool spindle) {
    return (spindle ? mode_key(2) + "mdi M03 S800\n" + kCycleStart + ticks(300) : std::string()) + mode_key(6) +
           "hold M25\n" + ticks(4000) + "release M25\n" + ticks(30) + "hold M23\n" + ticks(6000) + "release M23\n" +
           ticks(30);
  }
  // The slides to the reference from wherever the operator left them, the
  // limit release held: X first (radially out of the part), then 3.2 mm
  // back from a + travel end the slide may stand on, where a return towards
  // it could not leave it, and X again; then Z likewise, with X far out.
  // A return started past the end stops with alarm 420, which holds every
  // manual move until RESET: the operator presses it before jogging back.
  std::string wind_up_return() {
    std::string s = mode_key(2) + "mdi M03 S800\n" + kCycleStart + ticks(300);
    for (const auto& [plus, minus] : {std::pair<const char*, const char*>{"M25", "M19"}, {"M23", "M21"}}) {
      for (int pass = 0; pass < 2; ++pass) {
        s += mode_key(6) + "hold " + plus + "\n" + ticks(pass == 0 ? 4000 : 6000) + "release " + plus + "\n" + ticks(30);
        if (pass == 0) {
          s += key("RESET") + ticks(60) + mode_key(5) + "hold " + minus + "\n" + ticks(150) + "release " + minus + "\n" +
               ticks(60);
        }
      }
    }
    return s;
  }

  void take_out() {
    const bool spindle = !corpus()[program_].threads;
    add(reference_return(spindle));
    Step s = make_step(Kind::kTakeOut, std::string("the tool out of the part: ") +
                                           (spindle ? "spindle on by MDI, " : "spindle standing, ") + "REF +X, then +Z");
    s.hold_cause = true;
    step(s);
  }

  void wait(int lo, int hi) {
    const int t = r_.pick(lo, hi);
    add(ticks(t));
    step(make_step(Kind::kWait, std::to_string(t) + " ticks"));
    if (!held_) spent_ += t;
  }

  // Feed (G12: 0 is 150 %, 5 100 %, 15 0 %), rapid (100, 50, 25 %, F0) and
  // spindle (50-120 % in steps 0-7, 5 is 100 %) overrides.
  void override_key() {
    const int k = r_.pick(0, 5);
    const char* const keys[] = {"M33", "M34", "M35", "M36", "M37", "M38"};
    const char* const names[] = {"feed -", "feed +", "rapid", "spindle -", "spindle +", "spindle 100 %"};
    switch (k) {
      case 0: fov_ = std::min(15, fov_ + 1); break;
      case 1: fov_ = std::max(0, fov_ - 1); break;
      case 2: rov_ = (rov_ + 1) % 4; break;
      case 3: sov_ = std::max(0, sov_ - 1); break;
      case 4: sov_ = std::min(7, sov_ + 1); break;
      default: sov_ = 5; break;
    }
    add(key(keys[k]));
    step(make_step(Kind::kOverride, std::string("override ") + names[k] + " (feed " + std::to_string(150 - 10 * fov_) +
                                        " %)"));
  }

  std::string overrides_back() {
    std::string s;
    for (; fov_ > 5; --fov_) s += key("M34");
    for (; fov_ < 5; ++fov_) s += key("M33");
    for (; rov_ != 0; rov_ = (rov_ + 1) % 4) s += key("M35");
    if (sov_ != 5) s += key("M38");
    sov_ = 5;
    return s;
  }

  // ---- a pure sequence: holds, looks, modes, single block, starts, RESET
  // and the emergency stop with a start from the top, waits. The
  // events fall within 80 % of the run's own length, counted while it runs,
  // so that the run is still on at each.

  void pure_events() {
    const long budget = durations_[program_] * 8 / 10;
    start_program("");
    const int events = r_.pick(2, 10);
    for (int e = 0; e < events; ++e) {
      if (!held_) {
        const long left = budget - spent_;
        if (left <= 0) break;
        const int t = r_.pick(0, static_cast<int>(std::min(left, 1500L)));
        advance(t);
        spent_ += t;
      }
      switch (r_.weighted({18, held_ ? 14 : 3, 22, 7, 7, 5, 6})) {
        case 0: feed_hold(); break;
        case 1: cycle_start(); break;
        case 2: look(); break;
        case 3: single_block(); break;
        case 4: reset(true); break;
        case 5: estop(true); break;
        default: wait(200, 3000); break;
      }
    }
  }

  void pure_finish() {
    std::string s = overrides_back();
    if (sbk_) s += key("M7");
    sbk_ = 0;
    // A stop asked before takes effect first (a FEED HOLD in a thread pass
    // at its end, EDIT at the block's end): a start meanwhile is not seen.
    add(s + to_auto() + ticks(2000));
    step(make_step(Kind::kFinish, "finish: single block off, overrides at 100 %, AUTO, 2000 ticks"));
    // Two starts: the second finds the run stopped at the end of a block a
    // start during it could not go on from, or begins the program again.
    for (const char* which : {"finish: cycle start, to the end", "finish: cycle start again, to the end"}) {
      add(std::string(kCycleStart) + "run-until-idle " + std::to_string(kFinishTicks) + "\n");
      Step st = make_step(Kind::kFinish, which);
      st.cycle_start = true;
      st.start_mode = 1;
      step(st);
    }
    add("dump section section.txt\n");
  }

  // ---- a mixed sequence: the whole alphabet

  void mixed_events() {
    if (r_.chance(0.7)) start_program("");
    const int events = r_.pick(4, 14);
    const int restart_at = r_.chance(0.3) ? r_.pick(1, events - 1) : -1;
    for (int e = 0; e < events; ++e) {
      if (e == restart_at) restart();
      advance(r_.pick(0, 1500));
      switch (r_.weighted({6, 8, 8, 10, 4, 6, 3, 4, 5, 7, 4, 3, 4, 2, 8, 2, 5, 12, pax_ ? 6 : 0, 3})) {
        case 0: start_program(""); break;
        case 1: feed_hold(); break;
        case 2: cycle_start(); break;
        case 3: look(); break;
        case 4: single_block(); break;
        case 5: reset(r_.chance(0.5)); break;
        case 6: estop(r_.chance(0.5)); break;
        case 7: wait(200, 3000); break;
        case 8: override_key(); break;
        case 9: jog(); break;
        case 10: handwheel(); break;
        case 11: turret_key(); break;
        case 12: spindle_key(); break;
        case 13: chuck(); break;
        case 14: switch_key(); break;
        case 15: limit_release(); break;
        case 16: select_event(); break;
        case 17: mdi(); break;
        case 18: pax(); break;
        default: cursor(); break;
      }
    }
  }

  void jog() {
    const int modes[] = {5, 5, 5, 6, 3};
    const int mode = modes[r_.pick(0, 4)];
    std::string s;
    if (mode_ != mode) s += mode_key(mode);
    std::string what = std::string("jog in ") + kModeNames[mode];
    if (r_.chance(0.3)) {
      s += key("M22");
      rpd_ ^= 1;
      what += rpd_ ? ", rapid on" : ", rapid off";
    }
    const int k = r_.pick(0, 3);
    const int t = r_.pick(20, 1500);
    s += std::string("hold ") + kJogKeys[k] + "\n" + ticks(t) + "release " + kJogKeys[k] + "\n" + ticks(60);
    add(s);
    Step st = make_step(Kind::kJog, what + " " + kJogNames[k] + " held " + std::to_string(t) + " ticks");
    st.risky = true;
    st.hold_cause = true;
    step(st);
  }

  void handwheel() {
    std::string s;
    if (mode_ != 4) s += mode_key(4);
    const bool x = r_.chance(0.5);
    s += key(x ? "M16" : "M17");
    const int inc = r_.weighted({4, 4, 3, 1});
    s += key(std::string("M" + std::to_string(12 + inc)).c_str());
    const int n = r_.pick(-30, 30);
    s += "handwheel " + std::to_string(n) + "\n" + ticks(r_.pick(100, 400));
    add(s);
    Step st = make_step(Kind::kHandwheel, std::string("handwheel ") + (x ? "X" : "Z") + " x" +
                                              std::to_string(inc == 0 ? 1 : inc == 1 ? 10 : inc == 2 ? 100 : 1000) +
                                              ", " + std::to_string(n) + " detents");
    st.risky = true;
    st.hold_cause = true;
    step(st);
  }

  void turret_key() {
    const int mode = r_.chance(0.7) ? 5 : 4;
    std::string s;
    if (mode_ != mode) s += mode_key(mode);
    const int t = r_.pick(100, 600);
    add(s + key("M18") + ticks(t));
    Step st = make_step(Kind::kTurretKey, std::string("turret key in ") + kModeNames[mode] + ", " +
                                              std::to_string(t) + " ticks");
    st.risky = true;
    st.hold_cause = true;
    step(st);
  }

  void spindle_key() {
    const char* const keys[] = {"M27", "M28", "M29"};
    const char* const names[] = {"spindle CW", "spindle stop", "spindle CCW"};
    const int k = r_.pick(0, 2);
    add(key(keys[k]) + ticks(r_.pick(30, 300)));
    Step st = make_step(Kind::kSpindleKey, std::string(names[k]) + " in " + mode_name());
    st.risky = true;
    step(st);
  }

  // The chuck opened and closed again with the spindle stopped: a chuck left
  // open refuses every start.
  void chuck() {
    add(key("M28") + ticks(200) + key("M30") + ticks(30) + key("M30") + ticks(30));
    Step st = make_step(Kind::kChuck, "spindle stop, chuck opened and closed");
    st.risky = true;
    step(st);
  }

  void switch_key() {
    struct Switch {
      const char* key;
      const char* name;
      int* state;
      bool risky;
    };
    const Switch switches[] = {
        {"M8", "block skip", &bdt_, false},     {"M9", "dry run", &drn_, false},
        {"M10", "machine lock", &mlk_, true},   {"M11", "auxiliary lock", &afl_, true},
        {"M32", "optional stop", &ops_, false}, {"M31", "coolant", nullptr, false},
        {"M22", "rapid", &rpd_, false},         {"M20", "tool skip", nullptr, false},
        {"M24", "life reset", nullptr, false},
    };
    const Switch& sw = switches[r_.pick(0, 8)];
    if (std::string(sw.key) == "M24") {
      add("hold M24\ntick 20\nrelease M24\ntick 30\n");
    } else {
      add(key(sw.key));
    }
    std::string what = sw.name;
    if (sw.state != nullptr) {
      *sw.state ^= 1;
      what += *sw.state ? " on" : " off";
    }
    Step st = make_step(Kind::kSwitch, what);
    st.risky = sw.risky;
    step(st);
  }

  void limit_release() {
    limit_release_ = !limit_release_;
    add(std::string("limit-release ") + (limit_release_ ? "on" : "off") + "\ntick 20\n");
    step(make_step(Kind::kLimitRelease, std::string("limit release ") + (limit_release_ ? "on" : "off")));
  }

  // Another program (or the same) selected, in a run or out of it, now and
  // then started.
  void select_event() {
    const size_t p = static_cast<size_t>(r_.pick(0, static_cast<int>(corpus().size()) - 1));
    std::string s;
    if (r_.chance(0.5) && mode_ != 0) {
      s += mode_key(0);
    }
    s += select(p);
    std::string what = std::string("select ") + corpus()[p].name + " in " + mode_name();
    Step st = make_step(Kind::kSelect, what);
    if (r_.chance(0.5)) {
      s += to_auto() + kCycleStart + ticks(r_.pick(20, 600));
      st.what += ", AUTO and cycle start";
      st.cycle_start = true;
      st.start_mode = 1;
    }
    st.risky = true;
    st.hold_cause = true;
    add(s);
    step(st);
  }

  void mdi() {
    std::string s;
    if (mode_ != 2) s += mode_key(2);
    Step st = make_step(Kind::kMdi, "");
    std::string block;
    int t = 1500;
    switch (r_.weighted({5, 3, 5, 4, 3, 2, 1})) {
      case 0: {
        block = "G00";
        const int axes = r_.pick(1, 3);
        if (axes & 1) block += " U" + fixed(r_.pick(-4000, 4000) / 100.0, 2);
        if (axes & 2) block += " W" + fixed(r_.pick(-8000, 8000) / 100.0, 2);
        st.risky = true;
        break;
      }
      case 1: {
        block = "G98 G01 U" + fixed(r_.pick(-1000, 1000) / 100.0, 2) + " W" + fixed(r_.pick(-3000, 3000) / 100.0, 2) +
                " F" + std::to_string(r_.pick(5, 20) * 100);
        st.risky = true;
        t = 5000;
        break;
      }
      case 2: {
        const int station = r_.pick(1, 4);
        block = "T0" + std::to_string(station) + "0" + std::to_string(station);
        st.t_code = station;
        t = 600;
        break;
      }
      case 3: {
        const int m = r_.weighted({3, 2, 3, 1, 1});
        const char* const blocks[] = {"M03 S800", "M04 S600", "M05", "M08", "M09"};
        const int codes[] = {3, 4, 5, 8, 9};
        block = blocks[m];
        st.m_code = codes[m];
        st.risky = st.m_code == 5;
        t = 300;
        break;
      }
      case 4:
        block = "G28 U0 W0";
        st.g28 = true;
        st.risky = true;
        t = 9000;
        break;
      case 5:
        block = r_.chance(0.5) ? "G30 U0 W0" : "G28 U0";
        st.risky = true;
        t = 9000;
        break;
      default:
        block = "G50 X" + fixed(r_.pick(0, 30000) / 100.0, 2) + " Z" + fixed(r_.pick(0, 60000) / 100.0, 2);
        t = 100;
        break;
    }
    s += "mdi " + block + "\n" + kCycleStart;
    st.what = "MDI " + block;
    st.cycle_start = true;
    st.start_mode = 2;
    if (r_.chance(0.25)) {
      // Ended by RESET on its way.
      const int at = r_.pick(5, std::max(6, t / 2));
      s += ticks(at) + key("RESET") + ticks(200);
      st.what += ", RESET after " + std::to_string(at) + " ticks";
      st.t_code = 0;
      st.m_code = -1;
      st.g28 = false;
      st.hold_cause = true;
    } else {
      s += ticks(t);
    }
    add(s);
    step(st);
  }

  void pax() {
    const int g = r_.pick(0, 1);
    const int base = g == 0 ? 142 : 154;
    std::string s;
    if (mode_ != 2) s += mode_key(2);
    Step st = make_step(Kind::kPax, std::string("PLC axis ") + (g == 0 ? "X" : "Z"));
    int code = 0;
    long data = 0;
    const bool absolute = r_.chance(0.5);
    switch (r_.weighted({6, 1, 1})) {
      case 0:
        // Within the travel mostly; now and then beyond it.
        data = g == 0 ? r_.pick(-60000, 60000) : r_.pick(-120000, 120000);
        if (r_.chance(0.2)) data = (r_.chance(0.5) ? 1 : -1) * r_.pick(300000, 700000);
        st.what += std::string(absolute ? " absolute " : " incremental ") + fixed(data / 1000.0, 3);
        // An incremental command counts from where the selection found the
        // axis, which a run may still move: only absolute ones are checked.
        if (absolute) st.pax_group = g;
        st.pax_mm = data / 1000.0;
        break;
      case 1:
        code = 5;
        st.what += " dog return";
        st.pax_return = g;
        break;
      default:
        code = 7;
        st.what += " return to point 1";
        st.pax_return = g;
        break;
    }
    toggle_[g] ^= 1;
    s += "set G150 0\nset G151 5\nset G136." + std::to_string(g) + " 1\nset G141." + std::to_string(g) + " " +
         (absolute ? "1" : "0") + "\ntick 8\n" + pax_command_steps(base, code, data, toggle_[g]);
    s += ticks(r_.pick(1500, 5000));
    add(s);
    st.risky = true;
    step(st);
    add("set G136." + std::to_string(g) + " 0\ntick 8\n");
    step(make_step(Kind::kPax, "PLC axis given back to the NC"));
  }

  void cursor() {
    std::string s;
    std::string what = "cursor keys in " + mode_name() + ":";
    const int n = r_.pick(1, 3);
    for (int i = 0; i < n; ++i) {
      const char* k = kCursorKeys[r_.pick(0, 5)];
      s += key(k);
      what += std::string(" ") + k;
    }
    add(s);
    Step st = make_step(Kind::kCursor, what);
    st.risky = true;  // the cursor picks the block a start begins at
    step(st);
  }

  // The runner ends in the middle of the session and starts again on the
  // same base folder.
  void restart() {
    const int t = r_.pick(0, 300);
    if (t > 0) add(ticks(t));
    // The last dump before the saves: the next start is checked against it.
    step(make_step(Kind::kTicks, std::to_string(t) + " ticks, then the runner ends"));
    add("scene save state.bin\n");
    const int kind = r_.weighted({5, 3, 2});
    session_.end = kind == 0 ? SessionEnd::kClose : kind == 1 ? SessionEnd::kKillBetweenSaves : SessionEnd::kKill;
    // A kill before both saves leaves the machine state of the session before.
    if (session_.end != SessionEnd::kKill) load_demo_ = false;
    seq_.sessions.push_back(session_);
    limit_release_ = false;
    begin_session(false);
    sbk_ = bdt_ = drn_ = mlk_ = afl_ = ops_ = rpd_ = 0;
    fov_ = 5;
    rov_ = 0;
    sov_ = 5;
  }

  // Everything back to the ordinary state, both axes to the reference point
  // (X first, so that a tool standing in the part leaves it radially, with
  // the spindle turning), then the program from its top.
  void wind_up_and_finish() {
    std::string s = "estop off\nlimit-release on\ntick 20\n" + key("RESET") + ticks(60) + key("RESET") + ticks(60) +
                    kClearAlarms;
    limit_release_ = true;
    const std::pair<int*, const char*> switches[] = {{&sbk_, "M7"}, {&bdt_, "M8"},  {&drn_, "M9"},
                                                     {&mlk_, "M10"}, {&afl_, "M11"}, {&ops_, "M32"}};
    for (const auto& [state, k] : switches) {
      if (*state) s += key(k);
      *state = 0;
    }
    s += overrides_back();
    // The chuck clamped: the pair of presses opens it for good when the run
    // stops between them, and a start with it open is refused (the wind-up
    // stands in for the operator who sees its lamp).
    s += "set K1.0 0\ntick 30\n";
    s += wind_up_return() + key("M28") + "limit-release off\ntick 20\n" + key("RESET") + ticks(60);
    // Each T differs from the one before, so the last turns the turret to
    // station 1 wherever the controller believed it (the auxiliary lock
    // books a T's station without turning).
    s += mode_key(2);
    for (const char* t : {"T0202", "T0303", "T0404", "T0101"}) s += std::string("mdi ") + t + "\n" + kCycleStart + ticks(400);
    limit_release_ = false;
    add(s);
    step(make_step(Kind::kWindUp, "wind-up: stop released, switches off, overrides at 100 %, chuck clamped, M03 by MDI, "
                                  "REF +X, RESET, JOG -X 3.2 mm, REF +X, then Z likewise, spindle stop, RESET, T0202 T0303 T0404 "
                                  "T0101 by MDI"));
    add(to_auto() + select(program_) + kCycleStart + "run-until-idle " + std::to_string(kFinishTicks) + "\n");
    Step st = make_step(Kind::kFinish, std::string("finish: ") + corpus()[program_].name + " from its top to its end");
    st.cycle_start = true;
    st.start_mode = 1;
    st.new_run = true;
    step(st);
  }

  Random r_;
  const std::vector<long>& durations_;
  Sequence seq_;
  Session session_;
  size_t program_ = 0;
  bool pax_ = false;
  bool load_demo_ = true;  // the next session loads the demo state (no machine state saved yet)
  int mode_ = 1;
  bool mode_pressed_ = false;  // since the last step
  int toggle_[2] = {0, 0};
  int sbk_ = 0, bdt_ = 0, drn_ = 0, mlk_ = 0, afl_ = 0, ops_ = 0, rpd_ = 0;
  int fov_ = 5, rov_ = 0, sov_ = 5;
  bool limit_release_ = false;
  // Pure sequences: run ticks spent since the last start from the top.
  long spent_ = 0;
  bool held_ = false;
};

// ------------------------------------------------------------ the check

using slide_check::alarm_list;
using slide_check::num;

bool bit(const json& d, const char* byte, int b) { return ((d["plc"][byte].get<int>() >> b) & 1) != 0; }
bool run_on(const json& d) { return d["run"]["auto_running"] != 0 || d["run"]["mdi_running"] != 0; }
bool estop_on(const json& d) { return !bit(d, "X0", 5); }
bool is_collision(const json& report) { return report["caption"] == "发生碰撞"; }
double pos(const json& d, const char* kind, const char* axis) { return num(d["position"][kind][axis]); }

// No T index is under way: no M, S or T function waits, the executor is at
// no T and the 3D turret stands at its station.
bool turret_settled(const json& d) {
  if (d["nc"]["mst_fin_wait"] != 0) return false;
  // A T output (7) or its wait (13) is under way.
  const int status = d["run"]["status_text"].get<int>();
  if (status == 7 || status == 13) return false;
  const int station = d["turret"].get<int>();
  const long angle = std::lround(num(d["scene"]["angle"]));
  return ((angle + 90L * (station - 1)) % 360 + 360) % 360 == 0;
}

// Why a run that is on may stand.
// A dwell or a wait for a start that ends while the mode is neither AUTO
// nor MDI ends the executor's part of the run: the run stands at that
// block's end with the operation lamp (F0.7) out, and a start goes on.
bool stopped_lamp_out(const json& d) { return run_on(d) && d["run"]["cycle_started"] == 0 && !bit(d, "F0", 7); }

std::string standing_reason(const json& d) {
  const auto& run = d["run"];
  if (run["feed_hold"] != 0) return "feed hold";
  if (run["single_block_stop"] != 0) return "single-block stop";
  if (stopped_lamp_out(d)) return "operation stopped";
  if (!d["alarms"].empty()) return "alarm";
  if (estop_on(d)) return "emergency stop";
  const std::string mode = d["mode"].get<std::string>();
  if (run["auto_running"] != 0 && mode != "MODE_AUTO") return "mode";
  if (run["mdi_running"] != 0 && mode != "MODE_MDI") return "mode";
  if (d["plc"]["G12"].get<int>() >= 15) return "feed override 0";
  // The M code waiting (F10, its low byte) at an M00 or M01 stop.
  const int m = d["plc"]["F10"].get<int>();
  if (d["nc"]["mst_fin_wait"] != 0 && run["status_text"] == 11 && (m == 0 || m == 1)) return "M00/M01 stop";
  if (num(d["spindle"]["rpm"]) == 0 && d["mot_mode"] != 1 && d["mot_mode"] != 0) return "spindle standing";
  return "";
}

// What changes while a run makes progress.
std::string progress(const json& d) {
  json p = json::array({d["position"]["absolute"], d["position"]["to_go"], d["program"], d["call"]["level"],
                        d["cycle"], d["run"]["status_text"], d["run"]["parts"], d["nc"], d["mot_mode"], d["turret"],
                        d["spindle"]["dir"]});
  return p.dump();
}

struct Failure {
  bool failed = false;
  std::string where;
  std::string what;
};

// The cut section's outer radius at u (the greatest v where an edge crosses
// u; -1 where none does).
std::vector<std::pair<double, double>> read_section_text(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(text);
  double u = 0;
  double v = 0;
  while (in >> u >> v) out.emplace_back(u, v);
  return out;
}

double radius_at(const std::vector<std::pair<double, double>>& s, double u) {
  double best = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto& a = s[i];
    const auto& b = s[(i + 1) % s.size()];
    if ((a.first - u) * (b.first - u) > 0 || a.first == b.first) continue;
    best = std::max(best, a.second + (b.second - a.second) * (u - a.first) / (b.first - a.first));
  }
  return best;
}

// What a pure sequence's cut section is held to.
//
// The axes' ramps run on under the next block, so a run that passes a
// corner without stopping rounds it: the section is the run's without
// events (plain). Where the run stood (stands) a block's end was passed from
// a standstill, cut as the run with the exact stop at every block's end cuts
// it (exact), or between the two.
struct SectionBounds {
  std::string plain;
  std::string exact;
  std::vector<double> stands;
  std::vector<double> stops;
};

// The largest difference of a cut section's outer radii from its bounds
// along the blank (u -280 to -180), and where.
//
// The scene stamps a thread's form at the first tick past each lead of the
// pass, so where the grooves fall depends on the tick the revolution mark
// came in: two runs of the same passes put them up to a tick's travel
// apart, and the last groove before the pull-out comes or goes. Within the
// thread's passes (u from thread_from to thread_to) only the root and the
// crest, the depth the passes reached and the diameter they left, are
// compared.
//
// Where a stop left the tool in the part (u of stops), the take-out's radial
// exit shaves the corner the program's own exit would have left, so within
// kStopBand of it the cut section may have lost material, never kept more.
constexpr double kStopBand = 2.0;
constexpr double kSectionTolerance = 0.005;

std::pair<double, double> section_difference(const std::string& a, const SectionBounds& bounds, double thread_from,
                                             double thread_to) {
  const auto sa = read_section_text(a);
  const auto sb = read_section_text(bounds.plain);
  const auto exact = read_section_text(bounds.exact);
  auto near = [](const std::vector<double>& points, double u) {
    return std::any_of(points.begin(), points.end(), [u](double at) { return std::fabs(u - at) <= kStopBand; });
  };
  double worst = 0;
  double at = 0;
  auto note = [&](double d, double u) {
    if (d > worst) {
      worst = d;
      at = u;
    }
  };
  // The root and crest as the outlines' vertices give them (the samples
  // would miss a groove's tip).
  double root[2] = {1e9, 1e9};
  double crest[2] = {-1e9, -1e9};
  for (int i = 0; i < 2; ++i) {
    for (const auto& [u, v] : i == 0 ? sa : sb) {
      if (u < thread_from || u > thread_to || v <= 0.0) continue;
      root[i] = std::min(root[i], v);
      crest[i] = std::max(crest[i], v);
    }
  }
  for (double u = -279.95; u < -180.0; u += 0.1) {
    const double ra = radius_at(sa, u);
    double lo = radius_at(sb, u);
    double hi = lo;
    if (!exact.empty() && near(bounds.stands, u)) {
      lo = std::min(lo, radius_at(exact, u));
      hi = std::max(hi, radius_at(exact, u));
    }
    if (near(bounds.stops, u) && ra <= hi + kSectionTolerance) continue;
    if (u >= thread_from && u <= thread_to) continue;
    note(std::max({lo - ra, ra - hi, 0.0}), u);
  }
  if (thread_from < thread_to) {
    note(std::fabs(root[0] - root[1]), thread_from);
    note(std::fabs(crest[0] - crest[1]), thread_from);
  }
  return {worst, at};
}

// The whole travel of each axis (machine mm, X a diameter), with a margin.
constexpr double kTravelX = 600.0;
constexpr double kTravelZ = 700.0;

class SessionChecker {
 public:
  // record_ticks: the ticks at which the session's executor took its
  // records, ascending.
  void start_session(int image_from, std::vector<long> record_ticks) {
    slides_.start_session(image_from);
    first_ = true;
    prev_ = json();
    return_from_ = json();
    record_ticks_ = std::move(record_ticks);
  }
  // machine_saved: the machine's state was saved as the runner ended (a
  // kill before both saves leaves the one of the save before).
  void end_session(bool machine_saved) {
    slides_.end_session();
    if (!machine_saved) {
      stopped_in_part_ = saved_in_part_;
      return;
    }
    // A runner ending while a run moves stops it where it stands, as the
    // power going off does: the spindle stops and the tool stays where it
    // cut; a start from there is the operator's choice, as after RESET.
    if (!prev_.is_null() && run_on(prev_)) stopped_in_part_ = true;
    saved_in_part_ = stopped_in_part_;
  }

  bool check(const json& d, const Step& st, const std::string& where, Failure& f) {
    std::ostringstream what;
    what.precision(10);
    // (c) agreement.
    slide_check::Verdict v;
    if (!slides_.check(d, where, v)) what << "(c) agreement: " << v.what;

    check_bounded(d, st, what);
    check_completion(d, st, what);
    check_reports(d, st, what);
    note_cut(d);

    first_ = false;
    prev_ = d;
    const std::string text = what.str();
    if (text.empty()) return true;
    f.failed = true;
    f.where = where;
    f.what = text;
    return false;
  }

  bool wind_up_crashed() const { return wind_up_crashed_; }
  // Where (section u) the run stood.
  const std::vector<double>& stands() const { return stands_; }
  // Where (section u) stops left the tool in the part.
  const std::vector<double>& stops() const { return stops_; }

 private:
  // A start takes effect when no run is on, or the run of its mode stands
  // held, at a single-block stop or stopped with its lamp out (a start while
  // the run moves is not seen); an MDI start while an automatic run is on
  // starts nothing.
  bool start_takes(const Step& st) const {
    if (!st.cycle_start || prev_.is_null()) return false;
    const json& run = prev_["run"];
    if (!run_on(prev_)) return true;
    // A start is seen only once the cycle has stopped: a hold asked for in a
    // thread's pass waits for the pass's end with the cycle still on.
    const bool stands = run["cycle_started"] == 0 &&
                        (run["feed_hold"] != 0 || run["single_block_stop"] != 0 || stopped_lamp_out(prev_));
    if (run["auto_running"] != 0) return st.start_mode == 1 && stands;
    return st.start_mode == 2 && stands;
  }

  void check_bounded(const json& d, const Step& st, std::ostringstream& what) {
    // Hold causes since the last start that took effect.
    hold_cause_ = hold_cause_ || st.cause_before;
    if (start_takes(st)) hold_cause_ = false;
    hold_cause_ = hold_cause_ || st.hold_cause || st.kind == Kind::kSessionStart || !d["alarms"].empty() ||
                  estop_on(d);
    if (run_on(d) && d["run"]["feed_hold"] != 0 && !hold_cause_) {
      what << "(a) the run stands in feed hold, and since the last cycle start no FEED HOLD, mode key, emergency "
              "stop or alarm came\n";
    }
    if (stopped_lamp_out(d) && d["run"]["feed_hold"] == 0 && !hold_cause_) {
      what << "(a) the run stands with its operation lamp out, and since the last cycle start no FEED HOLD, mode "
              "key, emergency stop or alarm came\n";
    }
    if (prev_.is_null()) return;
    const long span = d["ticks"].get<long>() - prev_["ticks"].get<long>();
    // A run that repeats itself (the passes of a thread cycle, each started
    // on the spindle's mark) can stand at the same place at two dumps and
    // still have gone on between them: the records it took show it.
    if (span >= kStandTicks && run_on(prev_) && run_on(d) && standing_reason(prev_).empty() &&
        standing_reason(d).empty() && progress(prev_) == progress(d) &&
        !records_taken(prev_["ticks"].get<long>(), d["ticks"].get<long>())) {
      what << "(a) the run stood " << span << " ticks with nothing that says why: line " << d["program"]["line"]
           << ", mot_mode " << d["mot_mode"] << ", to go " << d["position"]["to_go"].dump() << "\n";
    }
    if (d["mot_mode"] == 10 && prev_["mot_mode"] != 10) return_from_ = prev_["position"]["absolute"];
    if (d["mot_mode"] != 10) return_from_ = json();
    if (return_from_.is_object()) {
      const double dx = std::fabs(pos(d, "absolute", "x") - num(return_from_["x"]));
      const double dz = std::fabs(pos(d, "absolute", "z") - num(return_from_["z"]));
      if (dx > kTravelX || dz > kTravelZ) {
        what << "(a) a reference return has counted X " << dx << " Z " << dz
             << " mm, farther than the whole travel, and goes on (machine lock " << bit(d, "G44", 1) << ")\n";
      }
    }
  }

  void note_cut(const json& d) {
    // In another mode the run may still go on to its block's end.
    const std::string why = run_on(d) ? standing_reason(d) : std::string();
    if (!why.empty() && why != "mode") stands_.push_back(-180.0 + pos(d, "absolute", "z"));
  }

  void check_completion(const json& d, const Step& st, std::ostringstream& what) {
    for (int axis = 0; axis < 2; ++axis) {
      const char* a = axis == 0 ? "x" : "z";
      // At its reference point the slide stands where the dog return finds
      // the marker (machine 0 on the clamp at the corner).
      const double place = axis == 0 ? slide_check::kReferenceX : slide_check::kReferenceZ;
      const slide_check::AxisReading r = slide_check::read_axis(d, axis);
      if (bit(d, "F94", axis) && (std::fabs(pos(d, "machine", a)) > 1e-4 || d["referenced"][a] != 1 ||
                                  std::fabs(r.counted - place) > 0.001 + 1e-7)) {
        what << "(d) " << a << " is reported at its reference point (F94." << axis << ") at machine "
             << pos(d, "machine", a) << ", referenced " << d["referenced"][a] << ", the slide at " << r.counted
             << " (the reference is at " << place << ")\n";
      }
      const double point2 = axis == 0 ? kPoint2X : kPoint2Z;
      if (bit(d, "F96", axis) && std::fabs(pos(d, "machine", a) - point2) > 1e-4) {
        what << "(d) " << a << " is reported at point 2 (F96." << axis << ") at machine " << pos(d, "machine", a)
             << "\n";
      }
    }
    const bool settled = turret_settled(d);
    const int station = d["turret"].get<int>();
    const int offset = d["tool"]["offset_no"].get<int>();
    const int tool_post = d["nc"]["tool_post"].get<int>();
    // A T under the auxiliary lock takes its station into the controller at
    // once and turns nothing: they differ until a T turns the turret there.
    aux_station_ = (aux_station_ || bit(d, "G5", 6)) && tool_post != station;
    if (st.pax_return >= 0) offset_cleared_[st.pax_return] = true;
    for (int a = 0; a < 2; ++a) {
      if (bit(d, "F94", a) && (prev_.is_null() || !bit(prev_, "F94", a))) offset_cleared_[a] = true;
    }
    if (settled && !aux_station_) {
      const int scene = d["scene"]["turret"].get<int>();
      if (tool_post != station || scene != station) {
        // At a start an alarm may say that they differ.
        if (!first_ || d["alarms"].empty()) {
          what << "(d) the controller's station " << tool_post << ", the turret's " << station
               << ", the 3D turret's " << scene << (first_ ? " at the start, and no alarm says so" : "") << "\n";
        }
      }
      // A T takes its offset as it starts, before the turret turns (under the
      // auxiliary lock without turning it), and the turret key keeps it: the
      // offset before is the last dump's, whether the turret stood then or
      // not; a T cut short gives back the one of before the T.
      // Under the auxiliary lock a T takes its offset and turns nothing.
      const bool aux_lock = bit(d, "G5", 6) || (!prev_.is_null() && bit(prev_, "G5", 6));
      if (!first_ && !aux_lock && offset != 0 && offset != station && offset != last_offset_ &&
          offset != settled_offset_) {
        what << "(d) the offset in effect is row " << offset << " at station " << station << "; before it was row "
             << settled_offset_;
        if (last_offset_ != settled_offset_) what << " (row " << last_offset_ << " at the last step)";
        what << "\n";
      }
      // (A run under compensation books the nose's tip shift beside it.)
      // A reference point booked on one axis (a PLC axis's return, or the
      // REF key or a G28 of that axis alone) clears the offset applied on
      // it and keeps the number, which only the return of both axes to the
      // point cancels: that axis is not compared until the number changes
      // or the row's value is applied on it again.
      // RESET or the emergency stop takes the tip shift out of the counters
      // only once the axes stand: while the stopped run's last move still
      // brakes, the compensated offset rightly stays booked.
      const int mot = d["mot_mode"].get<int>();
      const bool braking = mot == 1 || mot == 2 || mot == 3 || mot == 14 || mot == 15;
      if (offset != last_offset_) offset_cleared_[0] = offset_cleared_[1] = false;
      if (offset != 0 && !run_on(d) && !braking) {
        const json& row = d["offsets"]["OFS" + std::to_string(offset)];
        if (row.is_object()) {
          const double x = num(row["x"]) + num(row["wear"]["x"]);
          const double z = num(row["z"]) + num(row["wear"]["z"]);
          const bool x_off = std::fabs(num(d["tool"]["applied"]["x"]) - x) > 1e-4;
          const bool z_off = std::fabs(num(d["tool"]["applied"]["z"]) - z) > 1e-4;
          if (!x_off) offset_cleared_[0] = false;
          if (!z_off) offset_cleared_[1] = false;
          if ((x_off && !offset_cleared_[0]) || (z_off && !offset_cleared_[1])) {
            what << "(d) offset row " << offset << " is in effect with " << d["tool"]["applied"].dump()
                 << " applied; the row holds X " << x << " Z " << z << "\n";
          }
        }
      }
      settled_offset_ = offset;
    }
    last_offset_ = offset;
    // What an MDI block that ended without an alarm must show (under the
    // auxiliary lock M, S and T are not carried out).
    const bool done = d["run"]["mdi_running"] == 0 && d["alarms"].empty() && !estop_on(d) && !bit(d, "G5", 6) &&
                      !prev_.is_null() && prev_["run"]["auto_running"] == 0 && prev_["run"]["mdi_running"] == 0;
    if (done && st.t_code != 0 && settled && (station != st.t_code || offset != st.t_code)) {
      what << "(d) MDI T0" << st.t_code << "0" << st.t_code << " ended at station " << station << " with offset row "
           << offset << "\n";
    }
    if (done && st.m_code >= 0) {
      const int dir = d["spindle"]["dir"].get<int>();
      const bool coolant = bit(d, "Y7", 1);
      const bool ok = st.m_code == 3   ? dir == 1
                      : st.m_code == 4 ? dir == -1
                      : st.m_code == 5 ? dir == 0
                      : st.m_code == 8 ? coolant
                                       : !coolant;
      if (!ok) {
        what << "(d) MDI M" << st.m_code << " ended: spindle dir " << dir << ", coolant " << coolant << "\n";
      }
    }
    if (done && st.g28 && (d["plc"]["F94"].get<int>() & 3) != 3) {
      what << "(d) MDI G28 U0 W0 ended with F94 " << d["plc"]["F94"] << " at machine "
           << d["position"]["machine"].dump() << "\n";
    }
    if (st.pax_group >= 0) {
      const auto& p = d["pax"][st.pax_group];
      const char* a = st.pax_group == 0 ? "x" : "z";
      // (A command is read only while no alarm stands; one not read leaves
      // the command position where it was.)
      const bool taken = std::fabs(num(p["cmd_pos"]) - st.pax_mm) <= 1e-3;
      if (taken && p["selected"] != 0 && p["ready"] != 0 && p["busy"] == 0 && p["count"] == 0 &&
          d["alarms"].empty() && std::fabs(pos(d, "absolute", a) - st.pax_mm) > 1e-3) {
        what << "(d) the PLC-axis command to " << st.pax_mm << " is reported complete at absolute "
             << pos(d, "absolute", a) << " (command position " << p["cmd_pos"] << ")\n";
      }
    }
  }

  void check_reports(const json& d, const Step& st, std::ostringstream& what) {
    if (st.risky) tainted_ = true;
    // A run begun after RESET or the emergency stop stopped one, with the
    // tool not taken out first: its G28 leaves the part with the spindle
    // standing, which the operator chose.
    if (st.kind == Kind::kTakeOut || st.kind == Kind::kWindUp) stopped_in_part_ = false;
    if (start_takes(st) && !run_on(prev_) && stopped_in_part_) tainted_ = true;
    if ((st.kind == Kind::kReset || st.kind == Kind::kEStop) && !prev_.is_null() && run_on(prev_)) {
      stopped_in_part_ = true;
      // The program zero lies on the blank's face, at section u -180.
      stops_.push_back(-180.0 + pos(d, "absolute", "z"));
    }
    // The wind-up takes the tool from wherever the operator left it; where
    // that crashes, the tool may still stand in the part at the finish.
    if (st.kind == Kind::kFinish) tainted_ = wind_up_crashed_;
    const json& reports = d["scene"]["reports"];
    const size_t old = prev_.is_null() ? 0 : prev_["scene"]["reports"].size();
    for (size_t i = old; i < reports.size(); ++i) {
      if (!is_collision(reports[i])) continue;
      collided_ = true;
      if (st.kind == Kind::kWindUp) wind_up_crashed_ = true;
      if (!tainted_) {
        what << "(e) a collision is reported where nothing the operator did drives the tool into the part: "
             << reports[i]["text"].get<std::string>() << " (spindle " << d["spindle"].dump() << ")\n";
      }
    }
  }

  slide_check::Checker slides_;
  bool first_ = true;
  json prev_;
  json return_from_;
  bool hold_cause_ = true;
  int last_offset_ = 0;     // at the last dump
  int settled_offset_ = 0;  // at the last dump with the turret standing at the controller's station
  bool offset_cleared_[2] = {false, false};  // a reference point booked cleared the applied offset of X, Z
  bool tainted_ = false;
  bool collided_ = false;
  bool wind_up_crashed_ = false;
  bool stopped_in_part_ = false;
  bool saved_in_part_ = false;  // stopped_in_part_ at the machine's last save
  std::vector<double> stops_;
  bool aux_station_ = false;
  std::vector<long> record_ticks_;
  std::vector<double> stands_;

  // The executor took a record after tick `from`, up to tick `to`.
  bool records_taken(long from, long to) const {
    const auto next = std::upper_bound(record_ticks_.begin(), record_ticks_.end(), from);
    return next != record_ticks_.end() && *next <= to;
  }
};

// (b): the end against the reference, and the cut section (when given)
// against its bounds.
std::string compare_end(const json& end, const Reference& ref, const Program& program, long parts,
                        const std::string& cut, const SectionBounds* bounds) {
  std::ostringstream what;
  what.precision(10);
  for (const char* kind : {"absolute", "machine"}) {
    for (const char* a : {"x", "z"}) {
      if (std::fabs(pos(end, kind, a) - pos(ref.end, kind, a)) > 1e-4) {
        what << "(b) the run ends at " << kind << " " << a << " " << pos(end, kind, a) << ", without the events at "
             << pos(ref.end, kind, a) << "\n";
      }
    }
  }
  if (end["run"]["parts"] != parts) {
    what << "(b) parts " << end["run"]["parts"] << ", expected " << parts << "\n";
  }
  if (!end["alarms"].empty()) what << "(b) the run ends with alarms " << alarm_list(end) << "\n";
  if (run_on(end)) what << "(b) the run has not ended: line " << end["program"]["line"] << "\n";
  if (end["turret"] != ref.end["turret"] || end["tool"]["offset_no"] != ref.end["tool"]["offset_no"]) {
    what << "(b) turret " << end["turret"] << " offset " << end["tool"]["offset_no"] << ", without the events "
         << ref.end["turret"] << " " << ref.end["tool"]["offset_no"] << "\n";
  }
  if (end["spindle"]["dir"] != ref.end["spindle"]["dir"]) {
    what << "(b) spindle " << end["spindle"]["dir"] << ", without the events " << ref.end["spindle"]["dir"] << "\n";
  }
  if (bounds != nullptr) {
    const auto [worst, at] = section_difference(cut, *bounds, program.thread_from, program.thread_to);
    if (worst > kSectionTolerance) {
      what << "(b) the cut section differs from the runs without the events by " << worst << " mm in radius at u "
           << at << "\n";
    }
  }
  return what.str();
}

// What the sequences made the machine do, for the log.
struct Coverage {
  size_t sequences = 0;
  size_t pure = 0;
  size_t steps = 0;
  size_t restarts = 0;
  size_t collisions = 0;
  size_t unchecked_finishes = 0;  // the wind-up crashed or left an alarm
  size_t edited_programs = 0;     // the operator's keys changed a program
  std::map<std::string, size_t> kinds;
  std::map<int, size_t> alarms;
  std::map<std::string, size_t> programs;

  std::string text() const {
    std::ostringstream t;
    t << sequences << " sequences (" << pure << " pure), " << steps << " steps, " << restarts
      << " restarts, steps with new collisions " << collisions << ", finishes not checked after the wind-up "
      << unchecked_finishes << ", programs changed by the keys " << edited_programs << "\nsteps by kind:";
    for (const auto& [k, n] : kinds) t << " " << k << " " << n << ";";
    t << "\nsequences by program:";
    for (const auto& [p, n] : programs) t << " " << p << " " << n << ";";
    t << "\nalarms standing (steps):";
    for (const auto& [a, n] : alarms) t << " " << a << " (" << n << ")";
    return t.str();
  }
};

std::string steps_of(const Sequence& seq) {
  std::string text = std::string(seq.pure ? "pure" : "mixed") + " sequence over " + corpus()[seq.program].name + " (" +
                     corpus()[seq.program].what + ")\n";
  for (size_t s = 0; s < seq.sessions.size(); ++s) {
    const Session& session = seq.sessions[s];
    text += "  session " + std::to_string(s) + " (" + kEndNames[static_cast<int>(session.end)] + ")\n";
    for (size_t k = 0; k < session.steps.size(); ++k) {
      text += "    " + std::to_string(k) + ": " + session.steps[k].what + "\n";
    }
  }
  return text;
}

void keep_base(const TempDir& base, size_t s) {
  const char* keep = std::getenv("TVX_SESSION_KEEP");
  if (keep == nullptr || *keep == '\0') return;
  const std::filesystem::path to = std::filesystem::path(keep) / ("session" + std::to_string(s));
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  std::filesystem::copy(base.path(), to, std::filesystem::copy_options::recursive);
}

// A program of the corpus no longer holds its text.
bool program_edited(const TempDir& base) {
  for (const Program& p : corpus()) {
    for (const auto& [name, text] : p.files) {
      if (read_file(base / ("nflash/rl270e/user/" + name + ".CNC")) != text) return true;
    }
  }
  return false;
}

// The runs of a pure sequence that reached their M30, each of which counts
// one part: the executor's M30 records (a finish's second start may run the
// program once more).
long m30_records(const TempDir& base) {
  long n = 0;
  for (const RecordRow& r : read_records(base, "r0.csv")) n += r.letter == 'M' && r.code == 30 ? 1 : 0;
  return n;
}

// Runs a sequence in a fresh base folder and checks every dump in order.
Failure run_sequence(const Sequence& seq, bool print_scripts, Coverage* coverage) {
  Failure f;
  for (size_t p = 0; p < corpus().size(); ++p) {
    const Reference& ref = reference(p);
    if (!ref.ok && (p == seq.program || p == seq.final_program)) {
      f.failed = true;
      f.where = "the run without events";
      f.what = "(a) " + ref.failure;
      return f;
    }
  }
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_corpus(base);
  const std::string image = base / "nvram/rl270e/nvram.bin";
  const std::string state = base / "state.bin";
  SessionChecker checker;
  int image_from = -1;
  json last;
  for (size_t s = 0; s < seq.sessions.size(); ++s) {
    const Session& session = seq.sessions[s];
    if (print_scripts) std::printf("---- session %zu script\n%s", s, session.script.c_str());
    const std::string image_before = read_file(image);
    const bool state_existed = std::filesystem::exists(state);
    const std::string state_before = state_existed ? read_file(state) : std::string();
    const HeadlessRun run = run_headless(base, session.script);
    keep_base(base, s);
    std::vector<long> record_ticks;
    for (const RecordRow& r : read_records(base, ("r" + std::to_string(s) + ".csv").c_str())) {
      record_ticks.push_back(r.tick);
    }
    checker.start_session(image_from, std::move(record_ticks));
    for (size_t k = 0; k < session.steps.size(); ++k) {
      const Step& st = session.steps[k];
      const std::string where = "session " + std::to_string(s) + ", step " + std::to_string(k) + " (" + st.what + ")";
      const json d = read_json(base / dump_name(s, k));
      if (d.is_discarded() || !d.is_object()) {
        f.failed = true;
        f.where = where;
        f.what = "(a) no dump: the runner ended with status " + std::to_string(run.status) + ": " + run.stderr_text;
        return f;
      }
      if (!checker.check(d, st, where, f)) return f;
      if (coverage != nullptr) {
        ++coverage->steps;
        ++coverage->kinds[kKindNames[static_cast<int>(st.kind)]];
        for (const auto& a : d["alarms"]) ++coverage->alarms[a["number"].get<int>()];
        const size_t old = last.is_object() ? last["scene"]["reports"].size() : 0;
        for (size_t i = old; i < d["scene"]["reports"].size(); ++i) {
          if (is_collision(d["scene"]["reports"][i])) {
            ++coverage->collisions;
            break;
          }
        }
      }
      last = d;
    }
    if (run.status != 0) {
      f.failed = true;
      f.where = "session " + std::to_string(s);
      f.what = "(a) the runner ended with status " + std::to_string(run.status) + ": " + run.stderr_text;
      return f;
    }
    checker.end_session(session.end != SessionEnd::kKill);
    switch (session.end) {
      case SessionEnd::kLast:
      case SessionEnd::kClose: image_from = static_cast<int>(s); break;
      case SessionEnd::kKillBetweenSaves: write_file(image, image_before); break;
      case SessionEnd::kKill:
        write_file(image, image_before);
        if (state_existed) {
          write_file(state, state_before);
        } else {
          std::filesystem::remove(state);
        }
        break;
    }
    if (coverage != nullptr && session.end != SessionEnd::kLast) ++coverage->restarts;
  }

  // (b) the end.
  const Session& lastsession = seq.sessions.back();
  const size_t n = lastsession.steps.size();
  const Reference& ref = reference(seq.final_program);
  const std::string where = "the end (" + lastsession.steps.back().what + ")";
  if (seq.pure) {
    SectionBounds bounds;
    bounds.plain = ref.section;
    bounds.stands = checker.stands();
    bounds.stops = checker.stops();
    std::string failure;
    if (!bounds.stands.empty()) {
      const Reference& r = reference(seq.final_program, true);
      if (!r.ok) failure = r.failure;
      bounds.exact = r.section;
    }
    if (!failure.empty()) {
      f.failed = true;
      f.where = "the run without events";
      f.what = "(a) " + failure;
      return f;
    }
    const std::string text = compare_end(last, ref, corpus()[seq.final_program], m30_records(base),
                                         read_file(base / "section.txt"), &bounds);
    if (!text.empty()) {
      f.failed = true;
      f.where = where;
      f.what = text;
    }
  } else {
    const json before = read_json(base / dump_name(seq.sessions.size() - 1, n - 2));
    if (program_edited(base)) {
      // Keys typed on the program page in EDIT (a search begun while the
      // run still moved, which refuses the O, and its digits typed once the
      // run stood) changed the program: the run without events is not its.
      if (coverage != nullptr) ++coverage->edited_programs;
      return f;
    }
    const long parts = before["run"]["parts"].get<long>() + 1;
    std::string text;
    if (checker.wind_up_crashed() || estop_on(before) || !before["alarms"].empty()) {
      // The wind-up could not take the tool out: the finish shows nothing.
      if (coverage != nullptr) ++coverage->unchecked_finishes;
      return f;
    }
    if (before["plc"]["G12"] != 5 || bit(before, "G44", 1) || bit(before, "G5", 6) || bit(before, "K1", 0)) {
      // (a fault of the test's own bookkeeping of the switches)
      text = "the wind-up left feed override G12 " + before["plc"]["G12"].dump() + ", G44 " +
             before["plc"]["G44"].dump() + ", G5 " + before["plc"]["G5"].dump() + ", K1 " + before["plc"]["K1"].dump() +
             "\n";
    }
    text += compare_end(last, ref, corpus()[seq.final_program], parts, "", nullptr);
    if (!text.empty()) {
      f.failed = true;
      f.where = where;
      f.what = text;
    }
  }
  return f;
}

std::vector<long> durations() {
  std::vector<long> out;
  for (size_t p = 0; p < corpus().size(); ++p) out.push_back(std::max(reference(p).duration, 1000L));
  return out;
}

constexpr int kBlocks = 4;
constexpr int kPerBlock = 48;  // 192 sequences in all: under two minutes of CPU
constexpr std::uint64_t kFirstSeed = 1;

class OperatorSession : public testing::TestWithParam<int> {};

TEST_P(OperatorSession, EveryStepKeepsTheInvariants) {
  const int block = GetParam();
  const std::optional<std::uint64_t> replay = seed_env::number("TVX_SESSION_SEED");
  if (replay && block != 0) GTEST_SKIP() << "TVX_SESSION_SEED replays one sequence in block 0";
  const std::uint64_t first = seed_env::number("TVX_SESSION_FIRST_SEED").value_or(kFirstSeed);
  const std::uint64_t per_block = seed_env::number("TVX_SESSION_COUNT").value_or(kPerBlock);
  const std::vector<std::uint64_t> seeds = seed_env::block_seeds(replay, first, block, per_block);
  const std::vector<long> lengths = durations();
  Coverage coverage;
  for (std::uint64_t seed : seeds) {
    const Sequence seq = Generator(seed, lengths).make();
    ++coverage.sequences;
    if (seq.pure) ++coverage.pure;
    ++coverage.programs[corpus()[seq.program].name];
    const Failure f = run_sequence(seq, replay.has_value(), &coverage);
    if (f.failed) {
      ADD_FAILURE() << "seed " << seed << " fails at " << f.where << ":\n"
                    << f.what << "steps:\n"
                    << steps_of(seq) << "replay: TVX_SESSION_SEED=" << seed
                    << " build/tests/e2e_tests --gtest_filter='Seeds/OperatorSession.*/0'";
    }
  }
  std::printf("%s\n", coverage.text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, OperatorSession, testing::Range(0, kBlocks));

// Each invariant reports the fault a test-only poke puts into a pure run,
// at the poke or at the end, so a check that stopped looking would fail
// here.
TEST(OperatorSessionCheck, EachInvariantReportsItsPokedFault) {
  const struct {
    size_t program;
    int at;
    const char* poke;
    const char* what;
    const char* invariant;
  } rows[] = {
      // The turret never arrives: the run stands in the T's wait.
      {2, 100, "turret hold\ntick 3000\n", "the turret animation stopped", "(a)"},
      // Offset row 1 changed under the run: the part comes out 0.25 mm off.
      {0, 100, "set offset 1.X 5000\ntick 30\n", "offset 1 X changed by 0.5 mm", "(b)"},
      {0, 2500, "slide x 0.5\ntick 30\n", "the X slide moved alone", "(c)"},
      // The spindle stops under a feed per minute: the tool runs on into the
      // part with the spindle standing, and nothing the operator did says so.
      {3, 2500, "mst S 0\ntick 600\n", "the spindle speed set to 0", "(e)"},
  };
  const std::vector<long> lengths = durations();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Sequence seq = Generator(1, lengths).make_with_poke(row.program, row.at, row.poke, row.what);
    const Failure f = run_sequence(seq, false, nullptr);
    ASSERT_TRUE(f.failed) << steps_of(seq);
    EXPECT_EQ(f.what.rfind(row.invariant, 0), 0u) << f.where << "\n" << f.what;
  }
}

#endif  // TVX_DEMO_STATE

}  // namespace
