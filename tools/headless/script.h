// The runner's step script: one step per line, a step word and its
// arguments separated by blanks. Blank lines and lines whose first
// non-blank character is '#' are skipped. The whole script is parsed before
// the firmware starts, so a malformed line stops the runner before anything
// ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An address of the `set` and `dump state` steps.
struct ScriptAddress {
  enum Kind { PLC, BIT_PARAM, BYTE_PARAM, WORD_PARAM, LEVEL, TOOL_OFFSET, TOOL_WEAR, MACRO, OFFSET_ROW, PLC_WORD, PITCH, TOOL_LIFE } kind = PLC;
  char area = 0;        // PLC area letter: X Y F G A R K D; for PLC_WORD T, C, t (DT) or c (DC);
                        // for PITCH the row X, Z or Y
  int number = 0;       // byte, parameter, macro variable or offset row number
  int bit = -1;         // bit 0-7, -1 for a byte or word
  int word = 0;         // offset or wear word: 0 X, 1 Z, 2 Y, 3 R, 4 T
  std::string text;     // as written, e.g. "X20.1", "bit 28.0"
};

struct StepDef;

struct Step {
  int line = 0;                    // 1-based line in the script
  const StepDef* def = nullptr;
  std::vector<std::string> args;   // words after the step word
  std::string rest;                // the line after the step word, as typed
  // Filled by the step's parser:
  std::int64_t number = 0;         // tick count, handwheel counts, set value, tick limit
  bool has_number = false;
  std::string text;                // file, key name or text to type
  bool on = false;                 // estop on/off
  int axis = -1;                   // probe ... at AXIS VALUE: 0 X, 1 Z, 2 Y
  double value = 0;                // probe ... at AXIS VALUE: mm
  std::vector<ScriptAddress> addresses;
};

struct Runner;

struct StepDef {
  const char* word;
  const char* usage;
  // Checks and takes the arguments; false with a message on a malformed step.
  bool (*parse)(Step& step, std::string& error);
  // Runs the step; false with a message when it cannot.
  bool (*run)(const Step& step, Runner& runner, std::string& error);
};

// The table of steps (steps.cpp); null when the word is unknown.
const StepDef* find_step(const std::string& word);

// Parses a whole script. On a malformed line returns false and sets
// error_line and error.
bool parse_script(const std::string& text, std::vector<Step>& steps, int& error_line,
                  std::string& error);

// Argument helpers for step parsers.
// A decimal integer with an optional sign, or 0x followed by hex digits.
bool parse_integer(const std::string& word, std::int64_t& out);
// A finite distance or position in mm, at most 100 m either way.
bool parse_mm(const std::string& word, double& out);
// A PLC address: area letter, byte number and an optional ".bit".
bool parse_plc_address(const std::string& word, ScriptAddress& out, std::string& error);
// An address of `set`: a PLC address, or "bit N.B", "byte N", "word N" (the
// parameter forms take two words), or "level" (the operation level, one
// word). Consumes words from args starting at i.
bool parse_address(const std::vector<std::string>& args, size_t& i, ScriptAddress& out,
                   std::string& error);
