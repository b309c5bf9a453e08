// The kernel on manual ticks with one task that runs the caller's jobs, for
// fuzz targets and benchmarks (no GoogleTest): firmware code that waits ticks
// runs on that task while the caller's thread ticks. Once per process.
#pragma once

#include <functional>
#include <string>

#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/memory_flash.h"

namespace job_task {

inline const std::function<void()>* g_job;
inline bool g_done;
inline TempDir* g_dir;
inline WaitObject* g_start;
inline u32 g_stack[4096];

// Sleeps until a job is handed over, so that ticks without a job switch to
// no task.
inline void job_loop(void*) {
  for (;;) {
    u8 err = 0;
    os_sem_take(g_start, 0, &err);
    if (err == OS_NO_ERR && g_job != nullptr) (*g_job)();
    g_done = true;
  }
}

inline void give_start(void*) { os_sem_give(g_start); }

// Once per process: a temporary flash in memory, the kernel and the job task.
inline void setup() {
  if (g_dir != nullptr) return;
  g_dir = mount_memory_flash();
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  g_start = os_sem_create(0);
  os_task_create(job_loop, nullptr, &g_stack[4095], 20);
  port_start_tick_timer();
  port_launch(os_run);
}

// Runs fn on the job task: it starts at once, and the caller's thread then
// hands the firmware `batch` ticks at a time until it has ended. A hand-over
// between the threads costs far more than an idle tick, so a job that waits
// ticks runs faster in larger batches.
inline void run(const std::function<void()>& fn, u32 batch = 1) {
  g_done = false;
  g_job = &fn;
  port_manual_call(give_start, nullptr);
  while (!g_done) port_manual_tick(batch);
  g_job = nullptr;
}

inline std::string user_path(const char* name) { return g_dir->path() + "/nflash/rl270e/user/" + name; }

}  // namespace job_task
