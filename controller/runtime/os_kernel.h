// Real-time kernel: 64 priorities (0 highest), one task per priority, a 4 ms
// tick, fixed record pools and no heap. Every service guards its own updates
// with g_os_irq_enabled and returns one of the OS_ERR_* codes (0 = success).
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_irq.h"

// ---------------------------------------------------------------- result codes
enum : u8 {
  OS_NO_ERR = 0,
  OS_ERR_EVENT_TYPE = 1,         // object has the wrong type
  OS_ERR_PEND_ISR = 2,           // wait called from interrupt level
  OS_ERR_POST_NULL_PTR = 3,      // null message
  OS_ERR_PEVENT_NULL = 4,        // null queue or semaphore
  OS_ERR_INVALID_OPT = 7,        // invalid delete option
  OS_ERR_TASK_WAITING = 8,       // tasks are waiting (delete option 0)
  OS_TIMEOUT = 10,
  OS_TASK_NOT_EXIST = 11,
  OS_Q_FULL = 30,
  OS_PRIO_EXIST = 40,
  OS_PRIO_ERR = 41,              // no task at the old priority
  OS_PRIO_INVALID = 42,
  OS_SEM_OVF = 50,
  OS_TASK_DEL_ERR = 60,
  OS_TASK_DEL_IDLE = 61,
  OS_TASK_DEL_REQ = 62,
  OS_TASK_DEL_ISR = 63,
  OS_NO_MORE_TCB = 70,
  OS_TIME_NOT_DLY = 80,
  OS_TIME_INVALID_MINUTES = 81,
  OS_TIME_INVALID_SECONDS = 82,
  OS_TIME_INVALID_MILLI = 83,
  OS_TIME_ZERO_DLY = 84,
  OS_TASK_SUSPEND_PRIO = 90,
  OS_TASK_SUSPEND_IDLE = 91,
  OS_TASK_RESUME_PRIO = 100,
  OS_TASK_NOT_SUSPENDED = 101,
  OS_MEM_INVALID_PART = 110,
  OS_MEM_INVALID_BLKS = 111,
  OS_MEM_INVALID_SIZE = 112,
  OS_MEM_NO_FREE_BLKS = 113,
  OS_MEM_FULL = 114,
  OS_MEM_INVALID_PBLK = 115,
  OS_MEM_INVALID_PMEM = 116,
  OS_MEM_INVALID_PDATA = 117,
  OS_MEM_INVALID_ADDR = 118,
  OS_TASK_OPT_ERR = 130,
  OS_ERR_DEL_ISR = 140,
  OS_ERR_CREATE_ISR = 141,
  OS_FLAG_INVALID_PGRP = 150,
  OS_FLAG_ERR_WAIT_TYPE = 151,
  OS_FLAG_ERR_NOT_RDY = 152,
  OS_FLAG_INVALID_OPT = 153,
  OS_FLAG_GRP_DEPLETED = 154,
};

// ---------------------------------------------------------------- limits
constexpr u8 OS_LOWEST_PRIO = 63;      // the idle task
constexpr u8 OS_STAT_PRIO = 62;
constexpr u8 OS_PRIO_SELF = 255;
constexpr int OS_MAX_TASKS = 62;
constexpr int OS_MAX_WAITS = 10;
constexpr int OS_MAX_QUEUES = 2;
constexpr int OS_MAX_FLAG_GROUPS = 10;
constexpr int OS_MAX_POOLS = 255;
constexpr u32 OS_TICKS_PER_SEC = 250;
constexpr u32 OS_KERNEL_STACK_WORDS = 512;
constexpr u16 OS_IDLE_ID = 65535;
constexpr u16 OS_STAT_ID = 65534;

// Task status bits.
enum : u8 {
  OS_STAT_READY = 0x00,
  OS_STAT_SEM = 0x01,
  OS_STAT_Q = 0x04,
  OS_STAT_SUSPEND = 0x08,
  OS_STAT_FLAG = 0x20,
};

// Task options.
enum : u32 {
  OS_TASK_OPT_STK_CHK = 0x0001,
  OS_TASK_OPT_STK_CLR = 0x0002,
};

// Wait-object types.
enum : u8 {
  OS_EVENT_TYPE_UNUSED = 0,
  OS_EVENT_TYPE_Q = 2,
  OS_EVENT_TYPE_SEM = 3,
  OS_EVENT_TYPE_FLAG = 5,
};

// Event-flag wait types; OS_FLAG_CONSUME added to a type consumes the flags.
enum : u8 {
  OS_FLAG_WAIT_CLR_ALL = 0,
  OS_FLAG_WAIT_CLR_ANY = 1,
  OS_FLAG_WAIT_SET_ALL = 2,
  OS_FLAG_WAIT_SET_ANY = 3,
  OS_FLAG_CONSUME = 0x80,
};
enum : u8 { OS_FLAG_CLR = 0, OS_FLAG_SET = 1 };

// Delete options of queues, semaphores and flag groups.
enum : u8 { OS_DEL_NO_PEND = 0, OS_DEL_ALWAYS = 1 };
// Options of os_queue_put_ex.
enum : u8 { OS_POST_OPT_BROADCAST = 0x01, OS_POST_OPT_FRONT = 0x02 };

using OsTaskEntry = void (*)(void* arg);

struct WaitObject;
struct FlagGroup;
struct FlagWaiter;

// One record per created task (field order as the kernel's records keep it).
struct TaskBlock {
  u32* saved_sp;          // where the task's saved context lies (port)
  void* extension;        // caller's data, unused by the kernel
  u32* stack_bottom;      // lowest stack word; null for os_task_create
  u32 stack_size;         // in 32-bit words
  u32 options;            // OS_TASK_OPT_*
  u32 id;                 // 65535 idle, 65534 statistics, 0 for os_task_create
  TaskBlock* next;        // next older task; free-list link
  TaskBlock* prev;        // next newer task
  WaitObject* wait_object;
  void* message;          // handed over by a queue post
  FlagWaiter* flag_waiter;
  u32 flags_ready;        // flags that readied the task from a flag wait
  u32 delay;              // ticks still to wait, 0 = none
  u8 status;              // OS_STAT_* bits, 0 = ready
  u8 prio;
  u8 x;                   // prio % 8
  u8 y;                   // prio / 8
  u8 bit_x;
  u8 bit_y;
  u8 delete_request;      // OS_TASK_DEL_REQ when asked to delete itself
};

// Queue or semaphore.
struct WaitObject {
  u8 type;                // OS_EVENT_TYPE_Q, OS_EVENT_TYPE_SEM, 0 free
  u8 wait_group;          // bit y set while a task of priority row y waits
  u32 count;              // semaphore count, 0..65535
  void* link;             // the queue's QueueRing; next free record while free
  u8 wait_table[8];       // row y bit x: the task of priority 8y + x waits
};

struct QueueRing {
  QueueRing* link;        // next free ring
  void** start;           // first slot
  void** end;             // one past the last slot
  void** in;              // next slot to write
  void** out;             // next slot to read
  u32 size;               // entries
  u32 count;              // entries in use
};

struct QueueInfo {
  void* message;          // the message at out, null when empty
  u32 count;
  u32 size;
  u8 wait_group;
  u8 wait_table[8];
};

struct SemInfo {
  u32 count;
  u8 wait_group;
  u8 wait_table[8];
};

struct FlagGroup {
  u8 type;                // OS_EVENT_TYPE_FLAG, 0 free
  void* first_waiter;     // FlagWaiter*, or the next free FlagGroup while free
  u32 flags;
};

// Lives on the waiting task's stack for the duration of its wait.
struct FlagWaiter {
  FlagWaiter* next;
  FlagWaiter* prev;
  TaskBlock* task;
  FlagGroup* group;
  u32 wanted;
  u8 wait_type;
};

struct BlockPool {
  void* start;            // storage
  void* free_list;        // first free block; while the record is free, the next free record
  u32 block_size;         // bytes
  u32 block_count;
  u32 free_count;
};

struct PoolInfo {
  void* start;
  void* free_list;
  u32 block_size;
  u32 block_count;
  u32 free_count;
  u32 used_count;
};

struct StackCheck {
  u32 free_bytes;
  u32 used_bytes;
};

// ---------------------------------------------------------------- kernel state
extern TaskBlock g_os_tasks[OS_MAX_TASKS];
extern TaskBlock* g_os_task_by_prio[OS_LOWEST_PRIO + 1];
extern TaskBlock* g_os_task_list;
extern TaskBlock* g_os_free_tasks;
extern u8 g_os_ready_group;
extern u8 g_os_ready_table[8];
extern TaskBlock* g_os_cur_task;
extern u8 g_os_cur_prio;
extern TaskBlock* g_os_next_task;
extern u8 g_os_next_prio;
extern u8 g_os_int_nesting;
extern u8 g_os_lock_nesting;
extern u8 g_os_running;
extern u8 g_os_task_count;
extern u32 g_os_ticks;
extern u32 g_os_switch_count;
extern u32 g_os_idle_count;
extern u32 g_os_idle_count_max;
extern u32 g_os_idle_count_run;
extern u8 g_os_cpu_usage;        // percent
extern u8 g_os_stat_ready;
extern const u8 g_os_bit_map[8];
extern const u8 g_os_lowest_bit[256];

extern WaitObject g_os_waits[OS_MAX_WAITS];
extern WaitObject* g_os_free_waits;
extern QueueRing g_os_queues[OS_MAX_QUEUES];
extern QueueRing* g_os_free_queues;
extern FlagGroup g_os_flag_groups[OS_MAX_FLAG_GROUPS];
extern FlagGroup* g_os_free_flag_groups;
extern BlockPool g_os_pools[OS_MAX_POOLS];
extern BlockPool* g_os_free_pools;

// A task reserved while it is being created.
#define OS_TCB_RESERVED (reinterpret_cast<TaskBlock*>(1))

// ---------------------------------------------------------------- start-up
void os_kernel_init();
void os_run();
void os_load_calibrate();
u16 os_version();

// ---------------------------------------------------------------- tasks
u8 os_task_create(OsTaskEntry entry, void* arg, u32* stack_top, u8 prio);
u8 os_task_create_ex(OsTaskEntry entry, void* arg, u32* stack_top, u8 prio, u16 id,
                     u32* stack_bottom, u32 stack_size, void* extension, u32 options);
u8 os_task_delete(u8 prio);
u8 os_task_delete_request(u8 prio);
u8 os_task_change_priority(u8 old_prio, u8 new_prio);
u8 os_task_suspend(u8 prio);
u8 os_task_resume(u8 prio);
u8 os_task_check_stack(u8 prio, StackCheck* out);
u8 os_task_query(u8 prio, TaskBlock* out);
u8 os_task_block_init(u8 prio, u32* sp, u32* stack_bottom, u16 id, u32 stack_size,
                      void* extension, u32 options);

// ---------------------------------------------------------------- time
void os_delay(u32 ticks);
u8 os_delay_hms(u8 hours, u8 minutes, u8 seconds, u16 milliseconds);
u8 os_delay_cancel(u8 prio);
u32 os_ticks_get();
void os_ticks_set(u32 ticks);

// ---------------------------------------------------------------- scheduling
void os_reschedule();
void os_preempt_lock();
void os_preempt_unlock();
void os_irq_begin();
void os_irq_end();
void os_tick();
u8 os_highest_ready_prio();
void os_ready_insert(TaskBlock* task);   // with g_os_irq_enabled at 0
void os_ready_remove(TaskBlock* task);   // with g_os_irq_enabled at 0

void os_idle_task(void* arg);
void os_load_task(void* arg);
void os_dummy();

// Hooks. All are empty except os_hook_idle, which hands the host processor to
// the port (a 1 ms sleep, or a wait for the next manual tick).
void os_hook_init_begin();
void os_hook_init_end();
void os_hook_task_create(TaskBlock* task);
void os_hook_task_delete(TaskBlock* task);
void os_hook_switch();
void os_hook_stat();
void os_hook_tcb_init(TaskBlock* task);
void os_hook_tick();
void os_hook_idle();

// ---------------------------------------------------------------- wait lists
void os_wait_list_init(WaitObject* object);
void os_wait_block_current(WaitObject* object);
u8 os_wait_wake_highest(WaitObject* object, void* message, u8 status_bit);
void os_wait_timeout(WaitObject* object);
void os_wait_init_objects();
WaitObject* os_wait_alloc();            // with g_os_irq_enabled at 0
void os_wait_free(WaitObject* object);  // with g_os_irq_enabled at 0

// ---------------------------------------------------------------- queues
void os_queue_init_blocks();
WaitObject* os_queue_create(void** storage, u32 entries);
void* os_queue_get(WaitObject* queue, u32 timeout, u8* err);
void* os_queue_try_get(WaitObject* queue);
u8 os_queue_put(WaitObject* queue, void* message);
u8 os_queue_put_front(WaitObject* queue, void* message);
u8 os_queue_put_ex(WaitObject* queue, void* message, u8 options);
u8 os_queue_flush(WaitObject* queue);
WaitObject* os_queue_delete(WaitObject* queue, u8 option, u8* err);
u8 os_queue_query(WaitObject* queue, QueueInfo* out);

// ---------------------------------------------------------------- semaphores
WaitObject* os_sem_create(u16 count);
void os_sem_take(WaitObject* sem, u32 timeout, u8* err);
u16 os_sem_try_take(WaitObject* sem);
u8 os_sem_give(WaitObject* sem);
WaitObject* os_sem_delete(WaitObject* sem, u8 option, u8* err);
u8 os_sem_query(WaitObject* sem, SemInfo* out);

// ---------------------------------------------------------------- event flags
void os_flags_init_groups();
FlagGroup* os_flags_create(u32 flags, u8* err);
u32 os_flags_wait(FlagGroup* group, u32 wanted, u8 wait_type, u32 timeout, u8* err);
u32 os_flags_try_wait(FlagGroup* group, u32 wanted, u8 wait_type, u8* err);
u32 os_flags_change(FlagGroup* group, u32 flags, u8 operation, u8* err);
FlagGroup* os_flags_delete(FlagGroup* group, u8 option, u8* err);
u32 os_flags_query(FlagGroup* group, u8* err);
void os_flags_block_task(FlagGroup* group, FlagWaiter* node, u32 wanted, u8 wait_type, u32 timeout);
u8 os_flags_ready_task(FlagWaiter* node, u32 flags);
void os_flags_unlink(FlagWaiter* node);

// ---------------------------------------------------------------- block pools
void os_pool_init();
BlockPool* os_pool_create(void* storage, u32 block_count, u32 block_size, u8* err);
void* os_pool_get(BlockPool* pool, u8* err);
u8 os_pool_put(BlockPool* pool, void* block);
u8 os_pool_query(BlockPool* pool, PoolInfo* out);
