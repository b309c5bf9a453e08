// Task operations: create, delete, change priority, suspend, resume, query and
// stack check.
#include <cstring>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

namespace {
// Manages task blocks through their whole life. A task is found by priority in g_os_task_by_prio,
// is linked into the task list, and has a bit in the ready table or in a wait object's table that
// is derived from its priority. Creation and priority changes must keep these in step, so the
// updates are made inside critical sections, and os_reschedule is called after them. A slot may
// hold OS_TCB_RESERVED while its task is being built, which is why lookups test for more than
// null.
bool is_task(const TaskBlock* t) { return t != nullptr && t != OS_TCB_RESERVED; }

// Takes a waiting task out of its wait object's table.
void remove_from_wait_table(TaskBlock* t) {
  WaitObject* w = t->wait_object;
  w->wait_table[t->y] &= static_cast<u8>(~t->bit_x);
  // The group bit says that the row has a waiter, so it is cleared only when the row becomes
  // empty.
  if (w->wait_table[t->y] == 0) w->wait_group &= static_cast<u8>(~t->bit_y);
}

// Splits the priority into a row and a column of the 8 by 8 tables: 20 gives y = 2 and x = 4. A
// task in a ready or wait table must be removed before this runs, since the old masks are needed
// to find its bits.
void set_priority_bits(TaskBlock* t, u8 prio) {
  t->prio = prio;
  t->x = prio & 7;
  t->y = prio >> 3;
  t->bit_x = g_os_bit_map[t->x];
  t->bit_y = g_os_bit_map[t->y];
}

u8 create_common(OsTaskEntry entry, void* arg, u32* stack_top, u8 prio, u16 id, u32* stack_bottom,
                 u32 stack_size, void* extension, u32 options) {
  if (prio > OS_LOWEST_PRIO) return OS_PRIO_INVALID;
  {
    OsCritical cs;
    if (g_os_task_by_prio[prio] != nullptr) return OS_PRIO_EXIST;
    // Reserving the slot makes a second create at this priority fail while the stack and frame are
    // prepared outside the critical section.
    g_os_task_by_prio[prio] = OS_TCB_RESERVED;
  }

  // os_task_check_stack counts zero words, so the stack is cleared, and this must come before the
  // initial frame is written into it.
  if (stack_bottom != nullptr && (options & (OS_TASK_OPT_STK_CHK | OS_TASK_OPT_STK_CLR))) {
    std::memset(stack_bottom, 0, stack_size * sizeof(u32));
  }
  u32* sp = port_build_task_frame(entry, arg, stack_top, options);
  u8 err = os_task_block_init(prio, sp, stack_bottom, id, stack_size, extension, options);
  if (err == OS_NO_ERR) {
    {
      OsCritical cs;
      ++g_os_task_count;
    }
    // Before the scheduler runs, the new task is merely left in the ready table.
    if (g_os_running == 1) os_reschedule();
  } else {
    OsCritical cs;
    // Gives up the reservation, so that the priority can be used again after a failure.
    g_os_task_by_prio[prio] = nullptr;
  }
  return err;
}
}  // namespace

u8 os_task_block_init(u8 prio, u32* sp, u32* stack_bottom, u16 id, u32 stack_size, void* extension,
                      u32 options) {
  TaskBlock* t = nullptr;
  {
    OsCritical cs;
    t = g_os_free_tasks;
    if (t == nullptr) return OS_NO_MORE_TCB;
    g_os_free_tasks = t->next;
  }

  // The block is in neither the free list nor the task list here, so it can be filled without a
  // critical section.
  t->saved_sp = sp;
  t->extension = extension;
  t->stack_bottom = stack_bottom;
  t->stack_size = stack_size;
  t->options = options;
  t->id = id;
  t->wait_object = nullptr;
  t->message = nullptr;
  t->flag_waiter = nullptr;
  t->flags_ready = 0;
  t->delay = 0;
  t->status = OS_STAT_READY;
  t->delete_request = 0;
  set_priority_bits(t, prio);
  os_hook_tcb_init(t);
  os_hook_task_create(t);

  {
    OsCritical cs;
    // Replaces the reservation. From here on, lookups by priority find the task.
    g_os_task_by_prio[prio] = t;
    t->next = g_os_task_list;
    t->prev = nullptr;
    if (g_os_task_list != nullptr) g_os_task_list->prev = t;
    g_os_task_list = t;
    os_ready_insert(t);
  }
  return OS_NO_ERR;
}

u8 os_task_create(OsTaskEntry entry, void* arg, u32* stack_top, u8 prio) {
  return create_common(entry, arg, stack_top, prio, 0, nullptr, 0, nullptr, 0);
}

u8 os_task_create_ex(OsTaskEntry entry, void* arg, u32* stack_top, u8 prio, u16 id, u32* stack_bottom,
                     u32 stack_size, void* extension, u32 options) {
  return create_common(entry, arg, stack_top, prio, id, stack_bottom, stack_size, extension, options);
}

// Works in two critical sections. The first takes the task out of the tables that could make it
// run again, and the second unlinks its block and frees it.
u8 os_task_delete(u8 prio) {
  if (g_os_int_nesting > 0) return OS_TASK_DEL_ISR;
  if (prio == OS_LOWEST_PRIO) return OS_TASK_DEL_IDLE;
  if (prio > OS_LOWEST_PRIO && prio != OS_PRIO_SELF) return OS_PRIO_INVALID;
  TaskBlock* t = nullptr;
  {
    OsCritical cs;
    if (prio == OS_PRIO_SELF) prio = g_os_cur_prio;
    t = g_os_task_by_prio[prio];
    if (!is_task(t)) return OS_TASK_DEL_ERR;
    os_ready_remove(t);
    if (t->wait_object != nullptr) remove_from_wait_table(t);
    if (t->flag_waiter != nullptr) os_flags_unlink(t->flag_waiter);
    t->delay = 0;
    t->status = OS_STAT_READY;
    // Holding the scheduler lock keeps the half-deleted task from being switched away from in the
    // gap between the two sections. The test for 255 stops the counter from wrapping to 0.
    if (g_os_lock_nesting < 255) ++g_os_lock_nesting;
  }
  os_dummy();
  {
    OsCritical cs;
    if (g_os_lock_nesting > 0) --g_os_lock_nesting;
    os_hook_task_delete(t);
    --g_os_task_count;
    // prio holds the real number here, because OS_PRIO_SELF was replaced in the first section.
    g_os_task_by_prio[prio] = nullptr;
    if (t->prev == nullptr) {
      g_os_task_list = t->next;
      if (t->next != nullptr) t->next->prev = nullptr;
    } else {
      t->prev->next = t->next;
      if (t->next != nullptr) t->next->prev = t->prev;
    }
    t->next = g_os_free_tasks;
    g_os_free_tasks = t;
  }
  os_reschedule();
  return OS_NO_ERR;
}

// Deletes nothing itself. For another task it sets a flag; a task that passes OS_PRIO_SELF reads
// its own flag and has to act on it.
u8 os_task_delete_request(u8 prio) {
  if (prio == OS_LOWEST_PRIO) return OS_TASK_DEL_IDLE;
  if (prio > OS_STAT_PRIO && prio != OS_PRIO_SELF) return OS_PRIO_INVALID;
  if (prio == OS_PRIO_SELF) {
    OsCritical cs;
    return g_os_cur_task->delete_request;
  }
  OsCritical cs;
  TaskBlock* t = g_os_task_by_prio[prio];
  if (!is_task(t)) return OS_TASK_NOT_EXIST;
  t->delete_request = OS_TASK_DEL_REQ;
  return OS_NO_ERR;
}

u8 os_task_change_priority(u8 old_prio, u8 new_prio) {
  if ((old_prio >= OS_LOWEST_PRIO && old_prio != OS_PRIO_SELF) || new_prio >= OS_LOWEST_PRIO) {
    return OS_PRIO_INVALID;
  }
  {
    OsCritical cs;
    if (g_os_task_by_prio[new_prio] != nullptr) return OS_PRIO_EXIST;
    if (old_prio == OS_PRIO_SELF) old_prio = g_os_cur_prio;
    TaskBlock* t = g_os_task_by_prio[old_prio];
    if (!is_task(t)) return OS_PRIO_ERR;
    // Both states are noted while the old masks are valid. The bits are then removed under the old
    // priority and set again under the new one, so a waiting task keeps waiting on the same
    // object.
    bool ready = (g_os_ready_table[t->y] & t->bit_x) != 0;
    bool waiting = !ready && t->wait_object != nullptr;
    if (ready) os_ready_remove(t);
    if (waiting) remove_from_wait_table(t);
    g_os_task_by_prio[old_prio] = nullptr;
    set_priority_bits(t, new_prio);
    g_os_task_by_prio[new_prio] = t;
    if (ready) os_ready_insert(t);
    if (waiting) {
      // os_wait_wake_highest turns table bits back into a priority, so the waiter must be listed
      // under its new number.
      t->wait_object->wait_group |= t->bit_y;
      t->wait_object->wait_table[t->y] |= t->bit_x;
    }
    // The running task keeps running under its new number; without this the
    // scheduler would "switch" to it again.
    if (t == g_os_cur_task) g_os_cur_prio = new_prio;
  }
  os_reschedule();
  return OS_NO_ERR;
}

u8 os_task_suspend(u8 prio) {
  if (prio == OS_LOWEST_PRIO) return OS_TASK_SUSPEND_IDLE;
  if (prio > OS_LOWEST_PRIO && prio != OS_PRIO_SELF) return OS_PRIO_INVALID;
  bool self;
  {
    OsCritical cs;
    if (prio == OS_PRIO_SELF) {
      prio = g_os_cur_prio;
      self = true;
    } else {
      self = (prio == g_os_cur_prio);
    }
    TaskBlock* t = g_os_task_by_prio[prio];
    if (!is_task(t)) return OS_TASK_SUSPEND_PRIO;
    // The suspend bit is separate from the wait bits, so a task can be suspended and waiting at
    // once; it becomes ready only when both reasons are gone.
    os_ready_remove(t);
    t->status |= OS_STAT_SUSPEND;
  }
  if (self) os_reschedule();
  return OS_NO_ERR;
}

u8 os_task_resume(u8 prio) {
  if (prio > OS_STAT_PRIO) return OS_PRIO_INVALID;
  {
    OsCritical cs;
    TaskBlock* t = g_os_task_by_prio[prio];
    if (!is_task(t)) return OS_TASK_RESUME_PRIO;
    if (!(t->status & OS_STAT_SUSPEND)) return OS_TASK_NOT_SUSPENDED;
    t->status &= static_cast<u8>(~OS_STAT_SUSPEND);
    // The task still waits for an object or a delay, so lifting the suspension must not make it
    // ready yet.
    if (t->status != OS_STAT_READY || t->delay != 0) return OS_NO_ERR;
    os_ready_insert(t);
  }
  os_reschedule();
  return OS_NO_ERR;
}

// Tasks run on host stacks; the static arrays given at creation hold only the
// initial frame, so this reports on those arrays as the firmware sees them.
u8 os_task_check_stack(u8 prio, StackCheck* out) {
  if (prio > OS_LOWEST_PRIO && prio != OS_PRIO_SELF) return OS_PRIO_INVALID;
  u32 size = 0;
  const u32* bottom = nullptr;
  {
    OsCritical cs;
    if (prio == OS_PRIO_SELF) prio = g_os_cur_prio;
    TaskBlock* t = g_os_task_by_prio[prio];
    if (!is_task(t)) return OS_TASK_NOT_EXIST;
    if (!(t->options & OS_TASK_OPT_STK_CHK)) return OS_TASK_OPT_ERR;
    size = t->stack_size;
    bottom = t->stack_bottom;
  }
  // Counts untouched zero words up from the bottom. If the first 28 of 128 words are zero, 112
  // bytes are free and 400 are used. A zero that the task itself stored next to the untouched area
  // counts as free.
  u32 free_words = 0;
  while (free_words < size && bottom[free_words] == 0) ++free_words;
  out->free_bytes = 4 * free_words;
  out->used_bytes = 4 * (size - free_words);
  return OS_NO_ERR;
}

u8 os_task_query(u8 prio, TaskBlock* out) {
  if (prio > OS_LOWEST_PRIO && prio != OS_PRIO_SELF) return OS_PRIO_INVALID;
  OsCritical cs;
  if (prio == OS_PRIO_SELF) prio = g_os_cur_prio;
  TaskBlock* t = g_os_task_by_prio[prio];
  if (!is_task(t)) return OS_PRIO_ERR;
  *out = *t;
  return OS_NO_ERR;
}
