// Block preparation without the kernel's tasks: program lines go through the
// decoder and the block executor on the caller's thread, and the record
// ring is drained after each line, so a test sees what one line queues.
// The compensation and cycle tests use it too.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controller/nc/exec_task.h"
#include "controller/runtime/fw_types.h"

class NcPrep {
 public:
  // The shipped parameters (factory set plus the first-start values),
  // metric, MDI, the preparation state reset, a private flash folder for
  // parameter backups, an empty alarm history. Firmware state is process
  // wide: a second harness in one process starts from the same reset.
  NcPrep();
  ~NcPrep();

  // The operating mode; AUTO also means a program runs (memory operation).
  // In AUTO line 0 is the program's header and is not decoded.
  void mode(u8 op_mode);

  // Decodes and executes one line as line index next_line (then advances it)
  // and takes what it queued; returns the number of records it queued.
  u32 run(const char* text);
  // Several lines, one after another.
  void run_all(const std::vector<std::string>& lines);

  // Everything taken since the last clear(), and the alarms raised since
  // then as (number, info), oldest first.
  std::vector<ExecRecord> records;
  std::vector<std::pair<u32, u32>> alarms() const;
  // records and the alarm history emptied.
  void clear();

  // The records as text, one line each.
  std::string text() const;

  u16 next_line = 1;

  NcPrep(const NcPrep&) = delete;
  NcPrep& operator=(const NcPrep&) = delete;

 private:
  std::string base_;
};

// One record as a line: line, letter, code, main argument, a, b, c, the
// conic words A and B, the ten position words (word 8 as its four state
// bytes joined by '/'), index in block, skip mark, then "side" and the
// compensation side of the record's offset snapshot (0 G40, 1 G41, 2 G42).
std::string nc_prep_record_text(const ExecRecord& r);

// Loads the shipped parameters into the live parameter store.
void nc_prep_shipped_parameters();
// The preparation side as after a power-on: positions, offsets (tables
// emptied too), modal words, compensation, calls, cycle flags and the record
// ring.
void nc_prep_reset_state();
