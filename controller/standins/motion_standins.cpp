// Stand-ins for the parts of the motion subsystem not built yet: the
// generators of the skip, threading and conic modes, which move nothing and
// never finish (a mode set to one of them stays until a reset clears it);
// the threading flags the manual modes wait on (never set yet); the PLC
// axes' tick, which adds no pulses; and the PLC-axis task, which only holds
// its priority.
#include "controller/motion/motion.h"
#include "controller/runtime/os_kernel.h"

u32 g_thread_active;
u32 g_tap_active;

u32 g_thread_chainable;

u32 g_pax_enabled;
AxisStep g_pax_axis_step[3];

void mot_mode_skip() {}
void mot_mode_thread() {}
void mot_mode_tap() {}
void mot_mode_var_lead_thread() {}
void mot_mode_measure() {}
void mot_mode_ellipse() {}
void mot_mode_parabola() {}

void pax_tick() {}

void pax_task(void*) {
  for (;;) os_delay(2);
}
