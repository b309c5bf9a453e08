// Shared by the runner tests of run control: one cut (G01 W-10. F300, back
// with G00 W10.) run in each place a program can hold it, and the operator's
// and the machine's events as runner steps, so that a table of places and
// events can check that the run answers the same wherever it stands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace run_control {

// Keys and inputs as runner steps.
inline constexpr const char* kCycleStart = "hold M40\ntick 10\nrelease M40\n";
inline constexpr const char* kAuto = "key M1\n";
inline constexpr const char* kEdit = "key M0\n";
inline constexpr const char* kMdi = "key M2\n";
inline constexpr const char* kJog = "key M5\n";
inline constexpr const char* kSingleBlock = "key M7\n";  // toggles single block
inline constexpr const char* kReset = "key RESET\n";
// The X drive-alarm input turned active (its polarity bit): alarm 421, held
// while the input stays so; turned back it leaves the alarm for RESET.
inline constexpr const char* kDriveAlarmOn = "set bit 8.0 1\n";
inline constexpr const char* kDriveAlarmOff = "set bit 8.0 0\n";

// The program O0640 and the programs it calls.
using Programs = std::vector<std::pair<const char*, std::string>>;

// A place of the cut: the programs, and the program that holds the G01.
struct Place {
  const char* name;
  Programs programs;
  const char* cut_program;
};

// O0640 runs to X60 Z10, then `middle` (the cut or its call), then back to
// X100 Z50 and M30: every place ends where the main-program cut ends.
inline std::string main_program(const std::string& middle) {
  return "O0640\r\nG50 X100. Z50.\r\nG98 G00 X60. Z10.\r\n" + middle + "G00 X100. Z50.\r\nM30\r\n";
}

inline const std::vector<Place>& cut_places() {
  static const std::string cut = "G01 W-10. F300\r\nG00 W10.\r\n";
  static const std::vector<Place> places = {
      {"main program", {{"O0640", main_program(cut)}}, "O0640"},
      // The M99 is decoded while the G01 runs: the return waits for the queue.
      {"subprogram before its M99",
       {{"O0640", main_program("M98 P0643\r\n")}, {"O0643", "O0643\r\n" + cut + "M99\r\n"}},
       "O0643"},
      // The M98 after the G01 is decoded while the G01 runs: the call waits.
      {"main program before an M98",
       {{"O0640", main_program("G01 W-10. F300\r\nM98 P0644\r\n")}, {"O0644", "O0644\r\nG00 W10.\r\nM99\r\n"}},
       "O0640"},
      {"G65 macro", {{"O0640", main_program("G65 P0645\r\n")}, {"O0645", "O0645\r\n" + cut + "M99\r\n"}}, "O0645"},
  };
  return places;
}

// A fresh base with the shipped ladder, the first-start image and programs.
inline void prepare(const TempDir& base, const Programs& programs) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  for (const auto& [name, text] : programs) put_program(base, name, text);
}

// Past the display's cold start: AUTO, the program selected, a cycle start.
inline std::string start_auto(const char* program) {
  return std::string("tick 1000\n") + kAuto + "tick 30\nprogram " + program + "\ntick 30\n" + kCycleStart;
}

// Ticks after start_auto's cycle start at which the cut's G01 runs in every
// place (it starts within 220 ticks and lasts 500).
inline constexpr int kInTheCut = 300;

inline nlohmann::json dump(const TempDir& base, const std::string& name) {
  return read_json(base / (name + ".json"));
}
inline double abs_of(const nlohmann::json& d, const char* axis) { return d["position"]["absolute"][axis].get<double>(); }
inline double machine_of(const nlohmann::json& d, const char* axis) {
  return d["position"]["machine"][axis].get<double>();
}
inline int f_bit(const nlohmann::json& d, const char* byte, int bit) { return (d["plc"][byte].get<int>() >> bit) & 1; }
inline bool has_alarm(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"] == number) return true;
  }
  return false;
}

// Ticks of a trace in which a slide moved.
inline std::vector<long> moving_ticks(const std::vector<TraceRow>& rows) {
  std::vector<long> out;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].mx != rows[i - 1].mx || rows[i].mz != rows[i - 1].mz) out.push_back(rows[i].tick);
  }
  return out;
}

}  // namespace run_control
