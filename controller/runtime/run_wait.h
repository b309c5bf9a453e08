// The one way a firmware task waits where it stands: inside a record (the
// executor), in a manual mode's frame, in a push into the full record ring.
//
// A task's round never waits for what the operator, the ladder or another
// task controls: the run task returns with its request pending and tests it
// again on its next round. The tasks that must wait inline wait through
// nc_wait, which ends the wait on the NC reset and, as the caller asks, on an
// alarm that stops the run, on a PLC alarm (the FIN waits) or on the mode
// leaving AUTO and MDI. Waits on the machine and the ladder (FIN, the
// spindle's arrival, busy and stopping axes) end on the reset alone: the
// handshake itself decides when they are over. After any end but NC_WAIT_GO_ON the caller sends nothing:
// no M, S or T code, no strobe, no motion start.
#pragma once

#include "controller/runtime/fw_types.h"

// How a wait ended.
enum : u8 {
  NC_WAIT_GO_ON = 0,  // what it waited for came: the caller goes on
  NC_WAIT_RESET = 1,  // the NC reset
  NC_WAIT_ALARM = 2,  // an alarm that stops the run, or a PLC alarm where asked
  NC_WAIT_MODE = 3,   // the operating mode left AUTO and MDI
};

// What ends a wait besides its own condition; the reset always does.
enum : u32 {
  NC_WAIT_ON_RESET = 0,              // the reset alone: waits on the machine and the ladder
  NC_WAIT_ON_ALARM = 1u << 0,        // an alarm that stops the run (alm_stops_run)
  NC_WAIT_ON_PLC_ALARM = 1u << 1,    // a current PLC alarm (1000-1999): the FIN waits
  NC_WAIT_ON_MODE = 1u << 2,         // the operating mode no longer AUTO or MDI
};

// Waits while waiting() holds, in sleeps of `step` ticks, adding `step` to
// *counted (the run time) after each sleep when counted is given. The ends
// are tested before the condition at every look, so a reset that comes with
// the condition's end still ends the wait. waiting() may count down a timer
// of its own: it is called once before every sleep.
u8 nc_wait(bool (*waiting)(), u32 ends, u32 step, u32* counted = nullptr);

// Sleeps n ticks, one at a time, adding each to *counted when given; the
// ends are tested before every tick and after the last.
u8 nc_wait_ticks(u32 n, u32 ends, u32* counted = nullptr);
