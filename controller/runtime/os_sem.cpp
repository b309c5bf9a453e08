// Counting semaphores (0..65535) on the shared wait-object records.
#include "controller/runtime/os_kernel.h"

namespace {
// Counts available units and blocks tasks that find none. os_sem_take lowers the count or puts the
// caller on the wait list, and os_sem_give wakes the most urgent waiter or, with nobody waiting,
// raises the count. A unit given to a waiter never passes through the count. Both leave their
// critical section before calling os_reschedule.
u8 check_sem(WaitObject* s) {
  if (s == nullptr) return OS_ERR_PEVENT_NULL;
  if (s->type != OS_EVENT_TYPE_SEM) return OS_ERR_EVENT_TYPE;
  return OS_NO_ERR;
}
}  // namespace

WaitObject* os_sem_create(u16 count) {
  if (g_os_int_nesting > 0) return nullptr;
  WaitObject* s = nullptr;
  {
    OsCritical cs;
    s = os_wait_alloc();
  }
  if (s == nullptr) return nullptr;
  s->type = OS_EVENT_TYPE_SEM;
  s->count = count;
  s->link = nullptr;
  os_wait_list_init(s);
  return s;
}

void os_sem_take(WaitObject* s, u32 timeout, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_PEND_ISR;
    return;
  }
  if ((*err = check_sem(s)) != OS_NO_ERR) return;
  {
    OsCritical cs;
    if (s->count > 0) {
      --s->count;
      *err = OS_NO_ERR;
      return;
    }
    g_os_cur_task->status |= OS_STAT_SEM;
    g_os_cur_task->delay = timeout;
    os_wait_block_current(s);
  }
  os_reschedule();

  OsCritical cs;
  // os_wait_wake_highest clears this bit when it grants a unit, so a bit still set means that the
  // wait ended without one.
  if (g_os_cur_task->status & OS_STAT_SEM) {
    os_wait_timeout(s);
    *err = OS_TIMEOUT;
    return;
  }
  g_os_cur_task->wait_object = nullptr;
  *err = OS_NO_ERR;
}

// Returns the count from before the take: 5 means that a unit was taken and 4 remain, while 0
// means that none was taken. A bad handle also gives 0.
u16 os_sem_try_take(WaitObject* s) {
  if (check_sem(s) != OS_NO_ERR) return 0;
  OsCritical cs;
  u32 count = s->count;
  if (count > 0) --s->count;
  return static_cast<u16>(count);
}

u8 os_sem_give(WaitObject* s) {
  if (u8 e = check_sem(s)) return e;
  {
    OsCritical cs;
    if (s->wait_group == 0) {
      // A count of 65534 can still rise to 65535; one more give returns OS_SEM_OVF and leaves the
      // count alone.
      if (s->count >= 65535u) return OS_SEM_OVF;
      ++s->count;
      return OS_NO_ERR;
    }
    os_wait_wake_highest(s, nullptr, OS_STAT_SEM);
  }
  os_reschedule();
  return OS_NO_ERR;
}

// Returns null once the semaphore is gone and the unchanged handle on failure. OS_DEL_NO_PEND
// refuses while tasks wait, whereas OS_DEL_ALWAYS wakes them before the object is freed.
WaitObject* os_sem_delete(WaitObject* s, u8 option, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_DEL_ISR;
    return s;
  }
  if ((*err = check_sem(s)) != OS_NO_ERR) return s;
  bool waiting = false;
  {
    OsCritical cs;
    waiting = s->wait_group != 0;
    switch (option) {
      case OS_DEL_NO_PEND:
        if (waiting) {
          *err = OS_ERR_TASK_WAITING;
          return s;
        }
        os_wait_free(s);
        *err = OS_NO_ERR;
        return nullptr;
      case OS_DEL_ALWAYS:
        while (s->wait_group != 0) os_wait_wake_highest(s, nullptr, OS_STAT_SEM);
        os_wait_free(s);
        break;
      default:
        *err = OS_ERR_INVALID_OPT;
        return s;
    }
  }
  if (waiting) os_reschedule();
  *err = OS_NO_ERR;
  return nullptr;
}

u8 os_sem_query(WaitObject* s, SemInfo* out) {
  if (u8 e = check_sem(s)) return e;
  {
    OsCritical cs;
    out->count = s->count;
    out->wait_group = s->wait_group;
    for (int i = 0; i < 8; ++i) out->wait_table[i] = s->wait_table[i];
  }
  return OS_NO_ERR;
}
