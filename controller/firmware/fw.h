// Firmware start-up, the first tasks and the host bridge.
//
// The shell starts the firmware with fw_start and stops it with fw_stop; the
// firmware thread initialises every service in a fixed order, creates the
// root task and starts the kernel. The root task starts the tick and creates
// the keyboard task, the supervisor, the display task and the interpolation
// output task, which hands each tick's axis increments to the machine. This
// floor sits on top of the controller and wires it; the host-bridge words
// that lower floors read are declared on the ground floor (fw_io.h).
#pragma once

#include <atomic>

#include "controller/runtime/fw_io.h"
#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

// Buffer size of folder and path texts built here, terminator included.
constexpr int FW_PATH_MAX = 1024;

// Task priorities of the task set (0 is the highest).
enum : u8 {
  FW_PRIO_OUTPUT = 5,
  FW_PRIO_KEYBOARD = 7,
  FW_PRIO_SUPERVISOR = 26,
  FW_PRIO_ROOT = 36,
  FW_PRIO_DISPLAY = 58,
};

// ---- host-bridge words (zero at process start)
extern std::atomic<u32> g_fw_running;       // 1 from fw_start until fw_stop
// [0] operating mode, [1] non-zero while a program or MDI block runs;
// rewritten every output-task loop, read by the shell.
extern std::atomic<u32> g_fw_status[2];
extern WaitObject* g_fw_msg_queue;         // 1024 entries; holds a queue record only
// Loops of the interpolation output task since start (diagnostics).
extern std::atomic<u32> g_fw_output_loops;

// ---- shell side
// Loads the NVRAM image (a refused one is moved aside, logged on standard
// error and raised as alarm 305 once the alarm manager runs), sets the flash
// root and starts the firmware thread. Always 0. The firmware runs once per process: a second call is a fault.
int fw_start();
// Stops the tick, lets every task reach a wait, saves the NVRAM image while
// the idle task runs and ends the firmware threads.
void fw_stop();
u32 fw_is_running();
std::atomic<u32>* fw_status_words();
CutCycleRecord* fw_cycle_record();
// Fills buffer (FW_PATH_MAX bytes) with the executable's folder, or with the
// base folder when one is set (fs_set_base_folder); never ends in a
// separator. False, with an empty buffer, when the folder cannot be read or
// does not fit.
bool fw_exe_folder(char* buffer);
// The folder part of path: cut at the last '\' or '/'; a path without a
// separator stays whole. False when the result does not fit FW_PATH_MAX.
bool fw_folder_of(const char* path, char* buffer);

// Runs inside fw_stop right after the NVRAM save, while the idle task is
// current (for tests and diagnostics); null for none.
void fw_set_stop_hook(void (*hook)());

// Name of the task at a priority of the firmware's task set, or null.
const char* fw_task_name(u8 prio);

// ---- firmware side
// Binds the floors below to each other: the hardware bridge to the simulated
// machine, the parameter store to the derived state of the other floors.
// Done once before main (fw_wiring.cpp); calling it again changes nothing.
void fw_wire();
void fw_thread_main();
void fw_root_task(void* arg);
void fw_interp_output_task(void* arg);
void fw_init_services();
void fw_init_motion();
// Per-tick glue between the motion generator and the machine: status words,
// spindle encoder and latch, mot_tick, pulse directions and F106.
void fw_machine_sync();
// One pass of the root task's drive-alarm loop: two samples one tick apart,
// alarms 421-423 on a change, F0.6 and g_hw_inputs_ok; 10 ticks plus 2 per
// alarm raised.
void fw_poll_drive_alarms();
