// Delays and tick counting.
#include "controller/runtime/os_kernel.h"

// Makes the running task sleep for a number of ticks, ends another task's sleep early, and reads
// or sets the tick counter. A sleeping task is out of the ready table and has a non-zero delay,
// and os_delay_cancel looks for exactly that delay.
void os_delay(u32 ticks) {
  if (ticks == 0) return;
  {
    OsCritical cs;
    os_ready_remove(g_os_cur_task);
    g_os_cur_task->delay = ticks;
  }
  os_reschedule();
}

u8 os_delay_hms(u8 hours, u8 minutes, u8 seconds, u16 milliseconds) {
  if (hours == 0 && minutes == 0 && seconds == 0 && milliseconds == 0) return OS_TIME_ZERO_DLY;
  if (minutes > 59) return OS_TIME_INVALID_MINUTES;
  if (seconds > 59) return OS_TIME_INVALID_SECONDS;
  if (milliseconds > 999) return OS_TIME_INVALID_MILLI;
  u32 ticks = (static_cast<u32>(hours) * 3600u + minutes * 60u + seconds) * OS_TICKS_PER_SEC +
              (milliseconds + 2u) * OS_TICKS_PER_SEC / 1000u;
  // The wait is split into a remainder and blocks of 65536 ticks, each slept as two halves. For
  // 150000 ticks it is 18928 first, then two blocks. A remainder of 0 makes the first call return
  // at once.
  u32 loops = ticks / 65536u;
  os_delay(ticks % 65536u);
  while (loops-- > 0) {
    os_delay(32768u);
    os_delay(32768u);
  }
  return OS_NO_ERR;
}

u8 os_delay_cancel(u8 prio) {
  if (prio > OS_STAT_PRIO) return OS_PRIO_INVALID;
  {
    OsCritical cs;
    TaskBlock* t = g_os_task_by_prio[prio];
    if (t == nullptr || t == OS_TCB_RESERVED) return OS_TASK_NOT_EXIST;
    if (t->delay == 0) return OS_TIME_NOT_DLY;
    t->delay = 0;
    // A suspended task loses its delay but stays out of the ready table; os_task_resume makes it
    // ready later.
    if (t->status & OS_STAT_SUSPEND) return OS_NO_ERR;
    os_ready_insert(t);
  }
  os_reschedule();
  return OS_NO_ERR;
}

u32 os_ticks_get() {
  OsCritical cs;
  return g_os_ticks;
}

void os_ticks_set(u32 ticks) {
  OsCritical cs;
  g_os_ticks = ticks;
}
