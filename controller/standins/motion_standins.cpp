// Stand-ins for the parts of the motion subsystem not built yet: the
// generators of the conic modes, which refuse their move with alarm 7 in
// their first tick, and the set-ups of those moves, which prepare nothing.
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"

namespace {

// The executors start these modes for real records; a generator that never
// ended the record would leave the run waiting without an alarm. It stops
// on alarm 7 instead, as any other alarm stops it.
void refuse_mode() {
  alm_raise(7, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET, g_cur_prog_name);
  g_os_irq_enabled = 0;
  g_mot_mode = MOT_MODE_IDLE;
  g_motion_done = 1;
  g_os_irq_enabled = 1;
}

}  // namespace

void mot_mode_ellipse() { refuse_mode(); }
void mot_mode_parabola() { refuse_mode(); }

void mot_setup_ellipse(u16) {}
void mot_setup_parabola() {}

