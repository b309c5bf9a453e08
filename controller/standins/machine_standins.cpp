// Stands in for the machine bridge until it is built: the operator panel's
// handwheel has not been turned, no input changes, the spindle stands, and
// every motion segment is taken and dropped.
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/machine/machine_io.h"

i32 hw_handwheel_count() { return 0; }

std::atomic<u8> g_raw_inputs[256];

void hw_machine_update() {}
int hw_push_motion(i32, i32, i32, u8, u32) { return 0; }
i32 hw_spindle_encoder() { return 0; }
void hw_spindle_dac(i32) {}
