// Wait lists shared by queues and semaphores. All helpers run with
// g_os_irq_enabled at 0.
#include "controller/runtime/os_kernel.h"

// Keeps the pool of wait objects and the table of waiting tasks in each of them. A task blocks by
// setting its row and column bits and leaving the ready table; a wake finds the lowest-numbered
// waiter from those bits and undoes this. These helpers do not switch tasks, so callers reschedule
// after leaving their critical section.
WaitObject g_os_waits[OS_MAX_WAITS];
WaitObject* g_os_free_waits;

void os_wait_init_objects() {
  for (int i = 0; i < OS_MAX_WAITS; ++i) {
    g_os_waits[i] = WaitObject{};
    g_os_waits[i].link = (i + 1 < OS_MAX_WAITS) ? &g_os_waits[i + 1] : nullptr;
  }
  g_os_free_waits = &g_os_waits[0];
}

void os_wait_list_init(WaitObject* object) {
  object->wait_group = 0;
  for (u8& row : object->wait_table) row = 0;
}

void os_wait_block_current(WaitObject* object) {
  TaskBlock* t = g_os_cur_task;
  t->wait_object = object;
  object->wait_table[t->y] |= t->bit_x;
  object->wait_group |= t->bit_y;
  os_ready_remove(t);
}

// At least one task must be waiting, so callers test wait_group first. The lowest set bit of the
// group picks the row and the lowest bit of that row the column: row 2 and column 4 give priority
// (2 << 3) + 4 = 20.
u8 os_wait_wake_highest(WaitObject* object, void* message, u8 status_bit) {
  u8 y = g_os_lowest_bit[object->wait_group];
  u8 x = g_os_lowest_bit[object->wait_table[y]];
  u8 prio = static_cast<u8>((y << 3) + x);
  object->wait_table[y] &= static_cast<u8>(~g_os_bit_map[x]);
  if (object->wait_table[y] == 0) object->wait_group &= static_cast<u8>(~g_os_bit_map[y]);
  TaskBlock* t = g_os_task_by_prio[prio];
  t->delay = 0;
  t->wait_object = nullptr;
  t->message = message;
  t->status &= static_cast<u8>(~status_bit);
  // Another bit, such as the suspend bit, keeps the task out of the ready table even though its
  // wait is over.
  if (t->status == OS_STAT_READY) os_ready_insert(t);
  return prio;
}

// The task that gave up runs this itself, to remove the bits that no wake has cleared.
void os_wait_timeout(WaitObject* object) {
  TaskBlock* t = g_os_cur_task;
  object->wait_table[t->y] &= static_cast<u8>(~t->bit_x);
  if (object->wait_table[t->y] == 0) object->wait_group &= static_cast<u8>(~t->bit_y);
  t->status = OS_STAT_READY;
  t->wait_object = nullptr;
}

// Gives a wait object back to the free list.
void os_wait_free(WaitObject* object) {
  object->type = OS_EVENT_TYPE_UNUSED;
  // The link now chains free objects, so whatever the owner kept there must be saved beforehand.
  object->link = g_os_free_waits;
  object->count = 0;
  g_os_free_waits = object;
}

// Takes a wait object from the free list, or null.
WaitObject* os_wait_alloc() {
  WaitObject* w = g_os_free_waits;
  if (w != nullptr) g_os_free_waits = static_cast<WaitObject*>(w->link);
  return w;
}
