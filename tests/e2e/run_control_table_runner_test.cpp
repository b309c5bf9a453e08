// The run-control table: the operator's and the machine's events at several
// points of every kind of block a program can be in, with single block off
// and on, each through the real tasks, the shipped ladder and the machine.
//
// Rows (one CTest test each): a block kind with single block off or on.
//
//   block kind                  points (the record the event falls in)
//   main program                its rapid, its G01, the way home (its last move)
//   subprogram before its M99   its G01, its G00 with the M99 decoded
//   main program before an M98  the G01 with the M98 decoded, the called G00
//   G65 macro                   its G01, its G00 with the M99 decoded
//   G71/G70                     a roughing cut, a roughing pass's rapid back,
//                               the semi-finishing row, a G70 row
//   G74/G75                     a G74 peck, a G75 peck
//   G76/G92                     a G76 thread pass, a G92 thread pass, a G92
//                               rapid leg
//   dwell                       a G04 in its middle and near its end
//
// Columns: the event, then what brings the run back.
//
//   FEED HOLD      the key; then cycle start
//   a look         FEED HOLD, then EDIT and PROG (the program page, no key
//                  that edits or moves the cursor) and AUTO again; then cycle
//                  start: the run stays held through the look
//   alarm          the X drive-alarm input (alarm 421); a start under it does
//                  nothing; then the input back, RESET, the program selected
//                  again (its top) and cycle start
//   EDIT           the mode; then AUTO and cycle start
//   JOG and back   the mode; then AUTO and cycle start
//   RESET          the key; then the program selected again and cycle start
//   EDIT, RESET    the mode (its stop at the block's end asked), RESET before
//   MDI, RESET     that end; then AUTO and as RESET: the stop asked of the
//                  ended run never holds the next one
//
// Where the slides come to rest, by what the point is doing:
//
//   event          a move            a thread (G32 of G76, G92)   a dwell
//   FEED HOLD      on its ramp       at the thread's end          nothing moves
//   a look         as FEED HOLD
//   alarm          on its ramp       at once                      nothing moves
//   EDIT           at its block's end (a G76 or G92 pass is one    the dwell ends
//                  block: the pass ends at its start point)
//   JOG and back   on its ramp       at the thread's end          nothing moves
//   RESET          on its ramp       at once                      nothing moves
//   EDIT, RESET    as RESET, counted from the RESET (the mode key's step and
//   MDI, RESET     kReachTicks before it)
//
// "On its ramp": within the event's way to the run task (the key's scan, a
// ladder pass, the supervisor's copy, a round: kReachTicks) and three of the
// longest acceleration times (word parameters 9, 10 and 14), and short of
// the move's end when the move had longer than that to run. A thread is not
// held inside its pass: FEED HOLD and JOG take effect at its end (pull-out
// included) and the next move of the pass never starts; an alarm and RESET
// stop it at once, without a ramp.
//
// Then, in every cell: nothing moves until the start (nor on a start under
// the alarm); the hold shows (feed hold, lamp F0.4 on, F0.5 off; after
// RESET no run and all lamps out); with single block on the resumed run stops
// at the next block end, and with it off one more start runs to the end; the
// run ends where the unheld run ends (positions, distance to go), with the
// same records (alarm and RESET: the whole program again after the restart),
// one part, no alarm and the lamps out.
//
// Where the firmware's own rules decide a cell against a first guess:
// - EDIT and JOG during a dwell: the dwell runs out, and the executor then
//   leaves the run because the mode is no longer AUTO (the dwell's own rule):
//   the lamps go out while the run stays on; back in AUTO one start goes on
//   with the next block.
// - The alarm's and RESET's recovery is a new start from the top: the run
//   ended, and the next start would begin at the block of the cursor (inside
//   a cycle's pass); selecting the program again puts the cursor at its top.
//   Every program starts with G28 U0 W0, so that its second run is its first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/run_control.h"

namespace {

using namespace run_control;

// The ticks an event takes to reach the run task: the keyboard's scan, a
// ladder pass, the supervisor's copy of the G area and a round of 4 ticks.
constexpr long kReachTicks = 16;
// The ticks the hold is watched for nothing moving.
constexpr long kStillTicks = 200;
// Past a record's unheld end, the ticks before the held state is taken.
constexpr long kSettleTicks = 120;
constexpr const char* kTopProgram = "O0640";

enum class Motion { kMove, kThread, kDwell };

struct Point {
  const char* name;
  int line;        // the record's program line (0 is the header line)
  char letter;
  int code;
  int occurrence;  // which such record of the run (from 0)
  double at;       // where in the record's motion, or in the dwell, the event comes (0 to 1)
  Motion motion;
};

struct Kind {
  const char* name;
  const char* id;  // the row's name in the test's name
  Programs programs;
  std::vector<Point> points;
};

enum class Event { kFeedHold, kLook, kAlarm, kEdit, kJog, kReset, kEditReset, kMdiReset };

struct EventColumn {
  Event event;
  const char* name;
};

const EventColumn kEvents[] = {
    {Event::kFeedHold, "FEED HOLD"},   {Event::kLook, "a look at the program"},
    {Event::kAlarm, "alarm 421"},      {Event::kEdit, "EDIT"},
    {Event::kJog, "JOG and back"},     {Event::kReset, "RESET"},
    {Event::kEditReset, "EDIT, RESET"}, {Event::kMdiReset, "MDI, RESET"},
};

// The events that end the run with RESET.
bool reset_event(Event e) { return e == Event::kReset || e == Event::kEditReset || e == Event::kMdiReset; }

enum class Stop { kOnTheRamp, kAtThreadEnd, kAtOnce, kAtBlockEnd, kNothingMoves };

Stop stop_rule(Motion m, Event e) {
  if (m == Motion::kDwell) return Stop::kNothingMoves;
  if (e == Event::kLook) e = Event::kFeedHold;
  if (reset_event(e)) e = Event::kReset;
  if (e == Event::kEdit) return Stop::kAtBlockEnd;
  if (m == Motion::kThread) return (e == Event::kFeedHold || e == Event::kJog) ? Stop::kAtThreadEnd : Stop::kAtOnce;
  return Stop::kOnTheRamp;
}

// O0640 from the reference point: a RESET anywhere and a start from the top
// run the same program again. The way home has a block after it (M05), for
// the start after a stop at its end with single block on.
std::string top(const std::string& head, const std::string& middle) {
  return std::string("O0640\r\nG28 U0 W0\r\nG50 X100. Z50.\r\n") + head + middle + "G00 X100. Z50.\r\nM05\r\nM30\r\n";
}

const std::vector<Kind>& kinds() {
  static const std::string near = "G98 G00 X60. Z10.\r\n";
  static const std::string cut = "G01 W-10. F300\r\nG00 W10.\r\n";
  static const std::vector<Kind> table = {
      {"main program",
       "MainProgram",
       {{"O0640", top(near, cut)}},
       {{"its rapid", 3, 'G', 0, 0, 0.5, Motion::kMove},
        {"its G01", 4, 'G', 1, 0, 0.5, Motion::kMove},
        {"the way home", 6, 'G', 0, 0, 0.5, Motion::kMove}}},
      {"subprogram before its M99",
       "SubprogramBeforeItsM99",
       {{"O0640", top(near, "M98 P0643\r\n")}, {"O0643", "O0643\r\n" + cut + "M99\r\n"}},
       {{"its G01", 1, 'G', 1, 0, 0.5, Motion::kMove}, {"its G00, the M99 decoded", 2, 'G', 0, 0, 0.5, Motion::kMove}}},
      {"main program before an M98",
       "MainProgramBeforeAnM98",
       {{"O0640", top(near, "G01 W-10. F300\r\nM98 P0644\r\n")}, {"O0644", "O0644\r\nG00 W10.\r\nM99\r\n"}},
       {{"the G01, the M98 decoded", 4, 'G', 1, 0, 0.5, Motion::kMove},
        {"the called G00", 1, 'G', 0, 0, 0.5, Motion::kMove}}},
      {"G65 macro",
       "G65Macro",
       {{"O0640", top(near, "G65 P0645\r\n")}, {"O0645", "O0645\r\n" + cut + "M99\r\n"}},
       {{"its G01", 1, 'G', 1, 0, 0.5, Motion::kMove}, {"its G00, the M99 decoded", 2, 'G', 0, 0, 0.5, Motion::kMove}}},
      // Lines: 5 the G71 parameters, 6 G71, 7-10 the profile, 11 G70.
      {"G71/G70",
       "G71G70",
       {{"O0640", top("M03 S1000\r\nG98 G00 X62. Z2.\r\n",
                      "G71 U1. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F600\r\nN10 G00 X50.\r\nG01 Z-10.\r\nX60. Z-15.\r\n"
                      "N20 X62.\r\nG70 P10 Q20\r\n")}},
       {{"a roughing cut", 6, 'G', 1, 2, 0.5, Motion::kMove},
        {"a roughing pass's rapid back", 6, 'G', 0, 4, 0.5, Motion::kMove},
        {"the semi-finishing row", 8, 'G', 1, 0, 0.5, Motion::kMove},
        {"a G70 row", 8, 'G', 1, 1, 0.5, Motion::kMove}}},
      // Lines: 6 G74, 8 G75.
      {"G74/G75",
       "G74G75",
       {{"O0640",
         top("M03 S500\r\nG98 G00 X30. Z0\r\n",
             "G74 R0.5\r\nG74 X27. Z-6. P3000 Q3000 F100\r\nG00 X40. Z0\r\nG75 X34. Z-5. P3000 Q3000 F100\r\n")}},
       {{"a G74 peck", 6, 'G', 1, 1, 0.5, Motion::kMove}, {"a G75 peck", 8, 'G', 1, 1, 0.5, Motion::kMove}}},
      // Lines: 6 G76, 7 G92 (its thread legs are code 220, its rapid legs 92).
      {"G76/G92",
       "G76G92",
       {{"O0640", top("M03 S500\r\nG99 G00 X25. Z5.\r\n",
                      "G76 P011060 Q100 R0.02\r\nG76 X17. Z-20. P1500 Q500 F2.5\r\nG92 X19.2 Z-20. F2.5 L2\r\n")}},
       {{"a G76 thread pass", 6, 'G', 32, 1, 0.5, Motion::kThread},
        {"a G92 thread pass", 7, 'G', 220, 0, 0.5, Motion::kThread},
        {"a G92 rapid leg", 7, 'G', 92, 1, 0.5, Motion::kMove}}},
      {"dwell",
       "Dwell",
       {{"O0640", top(near, "G01 W-2. F300\r\nG04 X1.\r\nG01 W-2.\r\n")}},
       {{"its middle", 5, 'G', 4, 0, 0.5, Motion::kDwell}, {"near its end", 5, 'G', 4, 0, 0.9, Motion::kDwell}}},
  };
  return table;
}

bool motion_record(const RecordRow& r) {
  static const int codes[] = {0, 1, 2, 3, 7, 8, 32, 33, 34, 90, 92, 94, 124, 126, 144, 146, 218, 220, 222};
  return r.letter == 'G' && std::find(std::begin(codes), std::end(codes), r.code) != std::end(codes);
}

// One run of a row's programs without an event: what it took and did.
struct Reference {
  std::vector<RecordRow> records;
  std::map<long, TraceRow> trace;  // by tick
  std::vector<long> starts;        // the tick after each cycle start
  nlohmann::json end;
};

// Where a point lies in a reference run.
struct At {
  size_t record = 0;     // its record
  long tick = 0;         // the event's tick
  long last_move = 0;    // the record's last moving tick (its take for a dwell)
  long next = 0;         // the next record's take: a thread's last pulses are in its tick
  size_t start = 0;      // the cycle start the event follows
};

// Fails the test and returns false when the point is not in the run.
bool locate(const Reference& ref, const Point& p, At& at) {
  int seen = 0;
  size_t m = ref.records.size();
  for (size_t i = 0; i < ref.records.size(); ++i) {
    const RecordRow& r = ref.records[i];
    if (r.line == p.line && r.letter == p.letter && r.code == p.code && seen++ == p.occurrence) {
      m = i;
      break;
    }
  }
  if (m + 1 >= ref.records.size()) {
    ADD_FAILURE() << "no record for " << p.name;
    return false;
  }
  at.record = m;
  at.next = ref.records[m + 1].tick;
  const long t0 = ref.records[m].tick;
  const long t1 = ref.records[m + 1].tick;
  if (p.motion == Motion::kDwell) {
    at.tick = t0 + std::lround(p.at * static_cast<double>(ref.records[m].arg / 4));
    at.last_move = t0;
  } else {
    long first = 0;
    for (long t = t0 + 1; t < t1; ++t) {
      auto now = ref.trace.find(t);
      auto before = ref.trace.find(t - 1);
      if (now == ref.trace.end() || before == ref.trace.end()) continue;
      if (now->second.mx == before->second.mx && now->second.mz == before->second.mz) continue;
      if (first == 0) first = t;
      at.last_move = t;
    }
    if (first == 0) {
      ADD_FAILURE() << p.name << ": the record moves nothing";
      return false;
    }
    at.tick = first + std::lround(p.at * static_cast<double>(at.last_move - first));
  }
  for (size_t s = 0; s < ref.starts.size(); ++s) {
    if (ref.starts[s] <= at.tick) at.start = s;
  }
  return true;
}

// The end point (absolute, 0.0001 mm) of the block that holds record m.
std::pair<long, long> block_end(const std::vector<RecordRow>& records, size_t m) {
  size_t first = m;
  while (first > 0 && records[first].index_in_block != 1) --first;
  size_t after = m + 1;
  while (after < records.size() && records[after].index_in_block != 1) ++after;
  std::pair<long, long> end{0, 0};
  for (size_t i = first; i < after; ++i) {
    if (motion_record(records[i])) end = {records[i].words[4], records[i].words[5]};
  }
  return end;
}

struct Row {
  size_t kind;
  bool single_block;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << kinds()[r.kind].name << (r.single_block ? ", single block on" : ", single block off");
}

std::string head_steps(bool single_block) {
  return std::string("tick 1000\n") + kAuto + "tick 30\nprogram " + kTopProgram + "\ntick 30\n" +
         (single_block ? std::string(kSingleBlock) + "tick 30\n" : "") + "records r.csv\ntrace t.csv\n";
}

void copy_base(const TempDir& from, const TempDir& to) {
  std::filesystem::copy(from.path(), to.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

Reference read_reference(const TempDir& base) {
  Reference ref;
  ref.records = read_records(base, "r.csv");
  for (const TraceRow& t : read_trace(base, "t.csv")) ref.trace[t.tick] = t;
  return ref;
}

long mm_units(const nlohmann::json& v) { return std::lround(v.get<double>() * 10000.0); }

bool same_machine(const nlohmann::json& d, const TraceRow& t) {
  return mm_units(d["position"]["machine"]["x"]) == t.mx && mm_units(d["position"]["machine"]["z"]) == t.mz;
}

// Records as the run's path: what was taken, in order, without the ticks. A
// G00 carries the modal feed, which a run before may have left.
std::vector<std::string> path_of(const std::vector<RecordRow>& records) {
  std::vector<std::string> out;
  for (const RecordRow& r : records) {
    const bool rapid = r.letter == 'G' && r.code == 0;
    out.push_back(std::to_string(r.line) + r.letter + std::to_string(r.code) + " " +
                  (rapid ? std::string("-") : std::to_string(r.arg)) + " " + std::to_string(r.words[4]) + "," +
                  std::to_string(r.words[5]));
  }
  return out;
}

// A row's shared runs: its programs' base folder and the unheld run (and,
// with single block on, the same run start by start).
struct RowRuns {
  const TempDir* base;
  bool single_block;
  const Reference* ref;  // the run the points are located in
  const Reference* unheld;
  std::vector<std::string> unheld_path;
  long on_the_ramp;  // ticks
};

// One cell: the event at the point, what follows it, and the checks.
void check_cell(const RowRuns& row, const Point& p, const At& at, Event e) {
  const bool sb = row.single_block;
  const Reference& ref = *row.ref;
  const Stop stop = stop_rule(p.motion, e);
  const TraceRow& at_event = ref.trace.at(at.tick);
  const TraceRow& at_last_move = ref.trace.at(std::max(at.last_move, at.tick));
  const TraceRow& at_next = ref.trace.at(at.next);
  const long left = std::max(at.last_move - at.tick, 0L);

  TempDir b;
  copy_base(*row.base, b);
  std::string script = head_steps(sb);
  for (size_t s = 0; s < at.start; ++s) script += std::string(kCycleStart) + "run-until-idle 200000\n";
  script += std::string(kCycleStart) + "tick " + std::to_string(at.tick - ref.starts[at.start]) +
            "\ndump state event.json\n";
  const std::string wait = "tick " + std::to_string(left + kSettleTicks) + "\ndump state held.json F0\n";
  const std::string still = "tick " + std::to_string(kStillTicks) + "\ndump state still.json F0\n";
  const std::string resume = std::string(kCycleStart) + "run-until-idle 200000\n" +
                             (sb ? std::string("dump state stop.json\n") + kSingleBlock + "tick 30\n" + kCycleStart +
                                       "run-until-idle 200000\n"
                                 : "");
  const std::string from_top = std::string("program ") + kTopProgram + "\ntick 30\n" +
                               (sb ? std::string(kSingleBlock) + "tick 30\n" : "") + kCycleStart +
                               "run-until-idle 200000\n";
  const std::string feed_hold = "hold M39\ntick 10\nrelease M39\n";
  switch (e) {
    case Event::kFeedHold: script += feed_hold + wait + still + resume; break;
    case Event::kLook:
      script += feed_hold + wait + kEdit + "tick 100\nkey PROG\ntick 60\n" + kAuto + "tick 100\n" + still + resume;
      break;
    case Event::kAlarm:
      script += std::string(kDriveAlarmOn) + wait + kCycleStart + still + kDriveAlarmOff + "tick 20\n" + kReset +
                "tick 100\n" + from_top;
      break;
    case Event::kEdit:
      script += std::string(kEdit) + "run-until-idle 20000\ndump state held.json F0\n" + still + kAuto + "tick 30\n" +
                resume;
      break;
    case Event::kJog: script += std::string(kJog) + wait + still + kAuto + "tick 100\n" + resume; break;
    case Event::kReset: script += std::string(kReset) + wait + still + from_top; break;
    case Event::kEditReset:
    case Event::kMdiReset:
      // The RESET once the run task has taken the mode (and its stop request).
      script += std::string(e == Event::kEditReset ? kEdit : kMdi) + "tick " + std::to_string(kReachTicks) +
                "\ndump state reset.json\n" + kReset + wait + still + kAuto + "tick 30\n" + from_top;
      break;
  }
  script += "dump state end.json F0\n";
  HeadlessRun run = run_headless(b, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  // The cell ran as the reference up to the event.
  const nlohmann::json event = dump(b, "event");
  ASSERT_TRUE(same_machine(event, at_event)) << "at the event " << event["position"]["machine"].dump();
  // Where a mode key comes before the RESET, the slides stop from the RESET.
  const long lead = e == Event::kEditReset || e == Event::kMdiReset
                        ? dump(b, "reset")["ticks"].get<long>() - event["ticks"].get<long>()
                        : 0;

  // Where the slides came to rest, and that they stood until the start.
  const nlohmann::json held = dump(b, "held");
  const nlohmann::json later = dump(b, "still");
  const long still_tick = later["ticks"].get<long>();
  long last = 0;
  const std::vector<TraceRow> trace = read_trace(b, "t.csv");
  for (size_t i = 1; i < trace.size() && trace[i].tick <= still_tick; ++i) {
    const bool moved = trace[i].mx != trace[i - 1].mx || trace[i].mz != trace[i - 1].mz;
    if (trace[i].tick > at.tick && moved) last = trace[i].tick;
  }
  const long moved_for = last == 0 ? 0 : last - at.tick - lead;
  EXPECT_EQ(later["position"]["machine"], held["position"]["machine"]) << "nothing moves while held";
  switch (stop) {
    case Stop::kOnTheRamp:
      EXPECT_LE(moved_for, row.on_the_ramp) << "the slides stand on the move's ramp";
      if (left > row.on_the_ramp + lead) {
        EXPECT_FALSE(same_machine(held, at_last_move)) << "short of the move's end";
      }
      break;
    case Stop::kAtThreadEnd:
      EXPECT_TRUE(same_machine(held, at_next)) << "at the thread's end " << held["position"]["machine"].dump()
                                               << ", the thread ends at " << at_next.mx << "," << at_next.mz;
      break;
    case Stop::kAtOnce: EXPECT_LE(moved_for, kReachTicks) << "the thread stops at once"; break;
    case Stop::kAtBlockEnd: {
      const auto [x, z] = block_end(ref.records, at.record);
      EXPECT_EQ(mm_units(held["position"]["absolute"]["x"]), x) << "at the block's end";
      EXPECT_EQ(mm_units(held["position"]["absolute"]["z"]), z) << "at the block's end";
      break;
    }
    case Stop::kNothingMoves: EXPECT_EQ(moved_for, 0) << "nothing moves from the event on"; break;
  }

  // The held state.
  const bool lamps_out = p.motion == Motion::kDwell && (e == Event::kEdit || e == Event::kJog);
  if (reset_event(e)) {
    EXPECT_EQ(held["run"]["auto_running"], 0);
    EXPECT_EQ(held["run"]["feed_hold"], 0);
    EXPECT_EQ(held["mot_mode"], 0);
    EXPECT_EQ(held["plc"]["F0"].get<int>() & 0xB0, 0) << "lamps F0.4, F0.5, F0.7 out";
  } else if (lamps_out) {
    EXPECT_EQ(held["run"]["auto_running"], 1);
    EXPECT_EQ(held["plc"]["F0"].get<int>() & 0xB0, 0) << "the executor left the run at the dwell's end";
  } else {
    EXPECT_EQ(held["run"]["feed_hold"], 1);
    EXPECT_EQ(f_bit(held, "F0", 4), 1) << "the hold lamp";
    EXPECT_EQ(f_bit(held, "F0", 5), 0) << "the start lamp";
  }
  if (e == Event::kAlarm) {
    EXPECT_TRUE(has_alarm(held, 421)) << held["alarms"].dump();
  }
  if (e == Event::kLook) {
    EXPECT_EQ(later["run"]["auto_running"], 1) << "the look leaves the run on";
    EXPECT_EQ(later["run"]["feed_hold"], 1);
    EXPECT_EQ(f_bit(later, "F0", 4), 1) << "the hold lamp";
  }

  // The start resumes; with single block on the run stops at the next block end.
  if (sb && e != Event::kAlarm && !reset_event(e)) {
    const nlohmann::json stopped = dump(b, "stop");
    EXPECT_EQ(stopped["run"]["single_block_stop"], 1) << stopped["run"].dump();
    EXPECT_EQ(stopped["run"]["auto_running"], 1);
  }

  // The run ends where the unheld run ends, along the same records.
  const nlohmann::json end = dump(b, "end");
  EXPECT_EQ(end["position"], row.unheld->end["position"]);
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["run"]["auto_running"], 0);
  EXPECT_EQ(end["program"]["name"], row.unheld->end["program"]["name"]);
  EXPECT_EQ(end["plc"]["F0"].get<int>() & 0xB0, 0) << "lamps F0.4, F0.5, F0.7 out";
  std::vector<std::string> path = path_of(read_records(b, "r.csv"));
  if (e == Event::kAlarm || reset_event(e)) {
    // The program again from its top, after what ran before the event.
    ASSERT_GE(path.size(), row.unheld_path.size());
    path.erase(path.begin(), path.end() - static_cast<long>(row.unheld_path.size()));
  }
  EXPECT_EQ(path, row.unheld_path);
}

class RunControlTable : public testing::TestWithParam<Row> {};

TEST_P(RunControlTable, EveryEventHoldsAndTheRunEndsAsUnheld) {
  const Row param = GetParam();
  const Kind& kind = kinds()[param.kind];
  const bool sb = param.single_block;
  TempDir base;
  prepare(base, kind.programs);

  // The unheld run, and with single block on, the same one start by start.
  Reference unheld;
  {
    TempDir b;
    copy_base(base, b);
    HeadlessRun run = run_headless(b, head_steps(false) + kCycleStart +
                                          "dump state s0.json\nrun-until-idle 200000\ndump state end.json F0\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    unheld = read_reference(b);
    unheld.starts = {dump(b, "s0")["ticks"].get<long>()};
    unheld.end = dump(b, "end");
    ASSERT_TRUE(unheld.end["alarms"].empty()) << unheld.end["alarms"].dump();
    ASSERT_EQ(unheld.end["run"]["parts"], 1);
  }
  Reference stepped;
  if (sb) {
    TempDir b;
    copy_base(base, b);
    // One start per block, and a few more (a start after the end runs the
    // program again, which is not looked at).
    const long starts = 3 + std::count_if(unheld.records.begin(), unheld.records.end(),
                                          [](const RecordRow& r) { return r.index_in_block == 1; });
    std::string script = head_steps(true);
    for (long s = 0; s < starts; ++s)
      script += std::string(kCycleStart) + "dump state s" + std::to_string(s) + ".json\nrun-until-idle 200000\n";
    HeadlessRun run = run_headless(b, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    stepped = read_reference(b);
    for (long s = 0; s < starts; ++s) stepped.starts.push_back(dump(b, "s" + std::to_string(s))["ticks"].get<long>());
  }
  const nlohmann::json& words = unheld.end["params"]["words"];
  const long ramp = std::max({words[9].get<long>(), words[10].get<long>(), words[14].get<long>()}) / 4;
  const RowRuns row{&base, sb, sb ? &stepped : &unheld, &unheld, path_of(unheld.records), kReachTicks + 3 * ramp};

  for (const Point& p : kind.points) {
    At at;
    if (!locate(*row.ref, p, at)) continue;
    for (const EventColumn& col : kEvents) {
      SCOPED_TRACE(std::string(kind.name) + ", " + p.name + ", " + col.name + (sb ? ", single block" : ""));
      check_cell(row, p, at, col.event);
    }
  }
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (size_t k = 0; k < kinds().size(); ++k) {
    out.push_back({k, false});
    out.push_back({k, true});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(, RunControlTable, testing::ValuesIn(rows()), [](const testing::TestParamInfo<Row>& info) {
  return std::string(kinds()[info.param.kind].id) + (info.param.single_block ? "_SingleBlockOn" : "_SingleBlockOff");
});

}  // namespace
