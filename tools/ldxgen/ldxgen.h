// ldxgen: turns the ladder source (data/plc/ladder.src) into the ladder file
// "plc.ldx" and checks it on the way: known instructions with their operands
// inside their areas (machine inputs X0-X29, outputs Y0-Y19), END1 and END2,
// labels, the logic stack, alarm numbers for every A bit written, and the
// worst-case step count of level 1 against the budget that leaves room for
// level 2.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/keymap/keymap.h"

namespace ldxgen {

constexpr int LEVEL1_BUDGET = 567;   // worst-case charged steps; a level-2 start (30) then still fits
constexpr int SCAN_STEPS = 600;      // per cycle, the count starting at 2
constexpr int LEVEL2_START = 30;
constexpr int LEVEL2_RESUME = 10;

struct Instr {
  int line = 0;                       // source line
  std::string mnemonic;
  std::vector<std::string> operands;  // resolved to addresses
  int level = 1;                      // 1, 2, or 3 for a subprogram
};

struct Program {
  std::vector<Instr> instrs;
  std::vector<std::string> info;                // the four information lines
  std::map<std::string, int> a_bit_numbers;     // "A0.0" -> 1000
};

struct Report {
  int level1_worst = 0;   // charged steps, rung marks and labels free
  int level2_worst = 0;
  int instructions = 0;
};

// Worst-case charge of one instruction; -1 for an unknown mnemonic.
int worst_steps(const std::string& mnemonic);

// Reads the source; names, key.SYM and lamp.SYM are resolved. Errors as
// "path:line: text".
bool parse_source(const std::string& path, const std::string& text, const keymap::Table& keys, Program* out,
                  std::vector<std::string>* errors);
// The A-bit alarm numbers of the PLC symbol table (lines "A000.0 1000").
bool read_alarm_numbers(const std::string& path, std::map<std::string, int>* out, std::vector<std::string>* errors);
// Every check; fills the report.
bool check(const std::string& path, const Program& p, Report* report, std::vector<std::string>* errors);
// The ladder file, CR LF.
std::string write_ldx(const Program& p);

}  // namespace ldxgen
