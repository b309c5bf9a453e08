// First-start NVRAM image: the factory parameters as the live parameters,
// the project's first-start values on top, the operation levels initialised
// from the settings file, and the parameter-set files the backup page reads.
#pragma once

#include <string>

#include "controller/runtime/fw_types.h"

struct NvgenOptions {
  std::string settings;   // the settings file with the default passwords
  std::string nvram_dir;  // gets nvram.bin
  std::string sys_dir;    // gets nvdisk3.nvr-nvdisk5.nvr
};

// Kinds of a first-start value.
enum class FirstStartKind : u8 { BIT_BYTE, BIT, WORD, PROGRAM, TOOL_OFFSET };

struct FirstStartValue {
  FirstStartKind kind;
  u32 number;        // bit byte or word parameter number; TOOL_OFFSET: offset row
  u32 bit;           // for BIT; TOOL_OFFSET: word 0-4 (X, Z, Y, R, T)
  i32 value;         // byte, bit (0/1), word or offset value
  const char* text;  // for PROGRAM: the current program
};

// The values that differ from, or add to, the factory set.
extern const FirstStartValue g_first_start_values[];
extern const u32 g_first_start_value_count;

// Builds the first-start state in the firmware's globals: factory defaults
// loaded, first-start values applied (live and every parameter set), levels
// and passwords initialised, the current program and the turret station set. The settings must be
// loaded first. Backup files go to the current flash root.
void nvgen_build_state();

// Writes whichever of nvram.bin and nvdisk3-5.nvr is missing; existing files
// are never touched. 0 on success; otherwise a message in *error (never a
// setting's value).
int nvgen_run(const NvgenOptions& options, std::string* error);
