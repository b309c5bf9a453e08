// The host bridge as the firmware's subsystems see it: the words that
// start-up and the per-tick glue keep for the other floors (the spindle's
// encoder, latch and command, the drive-alarm inputs, the cut-cycle record
// the shell reads, the level page's semaphore), and the two routines the
// supervisor, the executor and the keyboard task call. Start-up and the
// tasks themselves sit on the firmware floor (controller/firmware/fw.h).
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

// The current threading move, for the shell's cutting of threads. Written by
// the threading executors with g_os_irq_enabled at 0, read by the shell
// without a lock.
struct CutCycleRecord {
  std::atomic<i32> unused;        // never written
  std::atomic<i32> args[3];       // the threading record's three argument words
  std::atomic<i32> main_arg;      // the record's main argument
  std::atomic<i32> move_dist[3];  // current move distance, internal units
};

// ---- host-bridge words (zero at process start)
extern CutCycleRecord g_cut_cycle_record;

// A thread's lead word in internal units per spindle revolution: the lead
// itself, or with bit 31 set threads per inch (the count x unit_scale), which
// give 2.54e9 / value in metric and 1e10 / value in inch units (0.0001 mm,
// 0.00001 inch). A threads-per-inch value below 600 gives 0.
f64 fw_thread_lead_per_rev(u32 lead_word, u32 unit_scale);
// G34's lead change per revolution for that lead word: the increment, or in
// the threads-per-inch form the lead of that many threads per inch, signed;
// 0 gives 0.
f64 fw_thread_increment_per_rev(u32 lead_word, i32 increment, u32 unit_scale);
extern u32 g_spindle_encoder_count;        // 4096 counts per revolution
extern u32 g_spindle_latch_request;        // 1 asks for a latched encoder count
extern u32 g_spindle_latched_count;        // encoder count latched on request
extern u32 g_spindle_latch_done;           // 1 once the latched count was taken
extern u32 g_spindle_dac_value;            // last spindle command 0-4095, unscaled
extern u32 g_hw_alarm_inputs;              // bits 0-2: X, Z, Y drive alarms, debounced
extern u32 g_hw_alarm_inputs_prev;         // the same, previous root-task pass
extern u32 g_hw_inputs_ok;                 // 1 while no drive alarm input is active
extern WaitObject* g_level_sem;            // operation-level page's semaphore

// Drives the analogue spindle output from a command 0-4095 (G29.6 enables
// it, G33.7 takes the ladder's value, parameters 6, 21, 22 scale it).
void fw_spindle_output(i32 command);
// Raw inputs into the PLC input image: X8, X0.5, and the reference dogs into
// raw input byte 9. Called by the keyboard task every tick.
void fw_map_raw_inputs();
