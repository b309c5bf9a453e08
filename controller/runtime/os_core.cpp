// Kernel core: ready set, scheduler, tick, interrupt entry and exit, kernel
// start, idle and statistics tasks.
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

// Decides which task runs. The ready set is a two-level bitmap, one group byte over eight row
// bytes, which services and ticks edit inside an OsCritical section. The switch itself goes
// through switch_to_highest, from os_reschedule or os_irq_end, so os_tick only marks tasks ready.
// os_kernel_init must come first, then task creation, then os_run. The idle task counts its loops,
// and the statistics task turns that count into a load percentage.
OsIrqWord g_os_irq_enabled{1};

TaskBlock g_os_tasks[OS_MAX_TASKS];
TaskBlock* g_os_task_by_prio[OS_LOWEST_PRIO + 1];
TaskBlock* g_os_task_list;
TaskBlock* g_os_free_tasks;
u8 g_os_ready_group;
u8 g_os_ready_table[8];
TaskBlock* g_os_cur_task;
u8 g_os_cur_prio;
TaskBlock* g_os_next_task;
u8 g_os_next_prio;
u8 g_os_int_nesting;
u8 g_os_lock_nesting;
u8 g_os_running;
u8 g_os_task_count;
u32 g_os_ticks;
u32 g_os_switch_count;
u32 g_os_idle_count;
u32 g_os_idle_count_max;
u32 g_os_idle_count_run;
u8 g_os_cpu_usage;
u8 g_os_stat_ready;

const u8 g_os_bit_map[8] = {1, 2, 4, 8, 16, 32, 64, 128};

namespace {
// Zero gives 0, the same answer as bit 0, so a table lookup means something only for a nonzero
// byte. Without the test the loop would find no bit to stop at.
constexpr u8 lowest_bit_of(int v) {
  if (v == 0) return 0;
  u8 i = 0;
  while (!(v & (1 << i))) ++i;
  return i;
}
// The kernel's own tasks run on these (the host thread has its own stack; the
// arrays hold the initial frame and are what the stack check inspects).
u32 s_idle_stack[OS_KERNEL_STACK_WORDS];
u32 s_stat_stack[OS_KERNEL_STACK_WORDS];
}  // namespace

const u8 g_os_lowest_bit[256] = {
#define B(n) lowest_bit_of(n)
#define R16(b) B(b), B(b + 1), B(b + 2), B(b + 3), B(b + 4), B(b + 5), B(b + 6), B(b + 7), \
    B(b + 8), B(b + 9), B(b + 10), B(b + 11), B(b + 12), B(b + 13), B(b + 14), B(b + 15)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef B
};

// ---------------------------------------------------------------- ready set

u8 os_highest_ready_prio() {
  // The lowest set bit is the highest priority. With group 0x84 and row 2 holding 0x08, y is 2 and
  // x is 3, giving priority 19.
  u8 y = g_os_lowest_bit[g_os_ready_group];
  u8 x = g_os_lowest_bit[g_os_ready_table[y]];
  return static_cast<u8>((y << 3) + x);
}

void os_ready_insert(TaskBlock* task) {
  g_os_ready_group |= task->bit_y;
  g_os_ready_table[task->y] |= task->bit_x;
}

void os_ready_remove(TaskBlock* task) {
  g_os_ready_table[task->y] &= static_cast<u8>(~task->bit_x);
  // The group bit goes only when the whole row is empty; otherwise ready tasks sharing the row
  // would no longer be found.
  if (g_os_ready_table[task->y] == 0) g_os_ready_group &= static_cast<u8>(~task->bit_y);
}

// ---------------------------------------------------------------- scheduling

namespace {
// With g_os_irq_enabled at 0: switches to the highest ready task when it is
// not the running one and neither an interrupt nor the lock holds switches off.
void switch_to_highest() {
  if (g_os_int_nesting != 0 || g_os_lock_nesting != 0) return;
  u8 prio = os_highest_ready_prio();
  if (prio == g_os_cur_prio) return;
  // Only the next-task pair is set here; the current pair still names the outgoing task when
  // port_switch_task is entered.
  g_os_next_prio = prio;
  g_os_next_task = g_os_task_by_prio[prio];
  ++g_os_switch_count;
  port_switch_task();
}
}  // namespace

void os_reschedule() {
  OsCritical cs;
  switch_to_highest();
}

void os_preempt_lock() {
  if (g_os_running != 1) return;
  OsCritical cs;
  // Stops at 255 because a wrap to 0 would allow switches again.
  if (g_os_lock_nesting < 255) ++g_os_lock_nesting;
}

void os_preempt_unlock() {
  if (g_os_running != 1) return;
  {
    OsCritical cs;
    if (g_os_lock_nesting == 0) return;
    --g_os_lock_nesting;
    if (g_os_lock_nesting != 0 || g_os_int_nesting != 0) return;
  }
  // Called after the block has closed its section, since os_reschedule opens its own and sections
  // do not nest.
  os_reschedule();
}

void os_irq_begin() {
  if (g_os_int_nesting < 255) ++g_os_int_nesting;
}

void os_irq_end() {
  OsCritical cs;
  if (g_os_int_nesting > 0) --g_os_int_nesting;
  // With nesting at 2 the inner exit leaves 1 and no switch happens; the outermost exit reaches 0
  // and may switch.
  switch_to_highest();
}

void os_tick() {
  os_hook_tick();
  {
    OsCritical cs;
    ++g_os_ticks;
  }
  // New tasks go in front of older ones, so the idle task, created first, ends the list and the
  // walk.
  for (TaskBlock* t = g_os_task_list; t != nullptr && t->prio != OS_LOWEST_PRIO; t = t->next) {
    OsCritical cs;
    // A delay of 3 runs out on the third tick. The wait bits in status stay set, which is how a
    // timed-out waiter such as os_flags_wait recognises the timeout. A delay of 0 is skipped, so
    // it never expires.
    if (t->delay != 0 && --t->delay == 0) {
      if (t->status & OS_STAT_SUSPEND) {
        t->delay = 1;  // becomes ready on the first tick after its resume
      } else {
        os_ready_insert(t);
      }
    }
  }
}

// ---------------------------------------------------------------- start-up

void os_kernel_init() {
  os_hook_init_begin();
  g_os_ticks = 0;
  g_os_int_nesting = 0;
  g_os_lock_nesting = 0;
  g_os_running = 0;
  g_os_task_count = 0;
  g_os_idle_count = 0;
  g_os_idle_count_max = 0;
  g_os_idle_count_run = 0;
  g_os_cpu_usage = 0;
  g_os_switch_count = 0;
  g_os_stat_ready = 0;
  g_os_ready_group = 0;
  for (u8& row : g_os_ready_table) row = 0;
  g_os_cur_task = g_os_next_task = nullptr;
  g_os_cur_prio = g_os_next_prio = 0;
  g_os_task_list = nullptr;
  for (TaskBlock*& slot : g_os_task_by_prio) slot = nullptr;

  for (int i = 0; i < OS_MAX_TASKS; ++i) {
    g_os_tasks[i] = TaskBlock{};
    g_os_tasks[i].next = (i + 1 < OS_MAX_TASKS) ? &g_os_tasks[i + 1] : nullptr;
  }
  g_os_free_tasks = &g_os_tasks[0];
  os_wait_init_objects();
  os_queue_init_blocks();
  os_flags_init_groups();
  os_pool_init();

  // Runs after the free lists are built, as task creation needs a free record. The idle task also
  // keeps the ready set from being empty when os_run looks for a priority.
  os_task_create_ex(os_idle_task, nullptr, &s_idle_stack[OS_KERNEL_STACK_WORDS - 1], OS_LOWEST_PRIO,
                    OS_IDLE_ID, &s_idle_stack[0], OS_KERNEL_STACK_WORDS, nullptr,
                    OS_TASK_OPT_STK_CHK | OS_TASK_OPT_STK_CLR);
  os_task_create_ex(os_load_task, nullptr, &s_stat_stack[OS_KERNEL_STACK_WORDS - 1], OS_STAT_PRIO,
                    OS_STAT_ID, &s_stat_stack[0], OS_KERNEL_STACK_WORDS, nullptr,
                    OS_TASK_OPT_STK_CHK | OS_TASK_OPT_STK_CLR);
  os_hook_init_end();
}

void os_run() {
  if (g_os_running == 0) {
    u8 prio = os_highest_ready_prio();
    // Current and next start out equal because no earlier task has a context to save.
    g_os_cur_prio = g_os_next_prio = prio;
    g_os_cur_task = g_os_next_task = g_os_task_by_prio[prio];
    port_start_first_task();
  }
}

u16 os_version() { return 251; }

// ---------------------------------------------------------------- idle and statistics

void os_idle_task(void*) {
  for (;;) {
    {
      // Guarded because the statistics task resets the counter, and a half-done increment could
      // write the old count back. The section closes before os_hook_idle, as ticks arriving during
      // its sleep would be lost.
      OsCritical cs;
      ++g_os_idle_count;
    }
    os_hook_idle();
  }
}

void os_load_calibrate() {
  // The short delay lines the count up with a tick, then one second of idling sets the 100 percent
  // reference. Other tasks busy in that second would lower the reference and make later load
  // readings too small.
  os_delay(2);
  {
    OsCritical cs;
    g_os_idle_count = 0;
  }
  os_delay(OS_TICKS_PER_SEC);
  OsCritical cs;
  g_os_idle_count_max = g_os_idle_count;
  g_os_stat_ready = 1;
}

void os_load_task(void*) {
  while (g_os_stat_ready == 0) os_delay(2 * OS_TICKS_PER_SEC);
  for (;;) {
    {
      OsCritical cs;
      g_os_idle_count_run = g_os_idle_count;
      g_os_idle_count = 0;
    }
    if (g_os_idle_count_max == 0) {
      g_os_cpu_usage = 0;
    } else {
      // With a reference of 1000 and a count of 250, usage is 25 and the load 75 percent. A count
      // of 1100 gives 110, the difference becomes -10 as i8, and the load is held at 0.
      u32 usage = g_os_idle_count_run * 100u / g_os_idle_count_max;
      i8 busy = static_cast<i8>(100u - usage);
      g_os_cpu_usage = busy >= 0 ? static_cast<u8>(busy) : 0;
    }
    os_hook_stat();
    os_delay(OS_TICKS_PER_SEC);
  }
}

void os_dummy() {}

// ---------------------------------------------------------------- hooks

void os_hook_init_begin() {}
void os_hook_init_end() {}
void os_hook_task_create(TaskBlock*) {}
void os_hook_task_delete(TaskBlock*) {}
void os_hook_switch() {}
void os_hook_stat() {}
void os_hook_tcb_init(TaskBlock*) {}
void os_hook_tick() {}
void os_hook_idle() { port_idle(); }
