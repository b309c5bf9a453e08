// Controller settings: the default passwords of the operation levels and the
// code that formats the program store. They live in a settings file beside
// the executable ("rl270e.conf", readable by its owner only), never in the
// program, and are never printed.
//
// File format: one "key = value" per line, '#' starts a comment line, blank
// lines are ignored. Keys: level0_password ... level4_password (8, 7, 6, 5 and
// 4 decimal digits) and format_code ('-' and three digits, not "-999", which
// is the delete-all command).
#pragma once

#include "controller/runtime/fw_types.h"

constexpr char FW_SETTINGS_FILE[] = "rl270e.conf";
constexpr u32 FW_PASSWORD_LEVELS = 5;       // levels 0-4 have a password
constexpr u32 FW_PASSWORD_MAX_DIGITS = 8;   // level L takes 8 - L digits
constexpr u32 FW_FORMAT_CODE_LEN = 4;

// Settings result codes.
enum : i32 {
  FW_SETTINGS_OK = 0,
  FW_SETTINGS_MISSING = -1,    // the file cannot be opened
  FW_SETTINGS_MALFORMED = -2,  // a line is not key = value, or the file is too long
  FW_SETTINGS_UNKNOWN_KEY = -3,
  FW_SETTINGS_BAD_VALUE = -4,  // wrong length or a non-digit
  FW_SETTINGS_INCOMPLETE = -5, // a key is missing or given twice
  FW_SETTINGS_NOT_A_FILE = -6, // a link, folder, pipe or device in the file's place (never followed or waited on)
};

// Reads the settings file at path. All or nothing: on any failure every
// setting is empty (no password matches, no format code), and the line of
// the first fault is kept for fw_settings_error_line. Never echoes a value.
i32 fw_settings_load(const char* path);
// The same from a base folder: <folder>/rl270e.conf.
i32 fw_settings_load_from(const char* folder);
// Forgets every setting.
void fw_settings_clear();
// Line (from 1) of the first fault of the last load, 0 when none.
u32 fw_settings_error_line();
// A short description of a result code (no value in it).
const char* fw_settings_result_text(i32 result);

// Default password of level 0-4, "" when unset or for another level.
const char* fw_settings_password(u32 level);
// The format code, "" when unset.
const char* fw_settings_format_code();
