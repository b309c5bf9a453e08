// Inline waits of the firmware's tasks. See run_wait.h.
#include "controller/runtime/run_wait.h"

#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/shared_words.h"

namespace {

// A reset ends a wait whatever `ends` holds; the other reasons count only when their bit is set,
// alarms before mode.
u8 ended(u32 ends) {
  if (g_nc_reset != 0) return NC_WAIT_RESET;
  if ((ends & NC_WAIT_ON_ALARM) != 0 && alm_stops_run()) return NC_WAIT_ALARM;
  if ((ends & NC_WAIT_ON_PLC_ALARM) != 0 && g_alm_current >= static_cast<i16>(ALM_PLC_FIRST)) return NC_WAIT_ALARM;
  if ((ends & NC_WAIT_ON_MODE) != 0 && g_op_mode != MODE_AUTO && g_op_mode != MODE_MDI) return NC_WAIT_MODE;
  return NC_WAIT_GO_ON;
}

}  // namespace

// The end reasons are tested before waiting(), so a reset wins even when the condition has already
// cleared.
u8 nc_wait(bool (*waiting)(), u32 ends, u32 step, u32* counted) {
  for (;;) {
    const u8 end = ended(ends);
    if (end != NC_WAIT_GO_ON) return end;
    if (!waiting()) return NC_WAIT_GO_ON;
    os_delay(step);
    if (counted != nullptr) *counted += step;
  }
}

// Sleeps one tick at a time to recheck the end reasons: n = 3 gives three sleeps and four checks,
// n = 0 one check.
u8 nc_wait_ticks(u32 n, u32 ends, u32* counted) {
  for (u32 slept = 0;; ++slept) {
    const u8 end = ended(ends);
    if (end != NC_WAIT_GO_ON) return end;
    if (slept >= n) return NC_WAIT_GO_ON;
    os_delay(1);
    if (counted != nullptr) ++*counted;
  }
}
