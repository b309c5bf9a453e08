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
#include "tests/support/temp_dir.h"

namespace job_task {

inline const std::function<void()>* g_job;
inline bool g_done;
inline TempDir* g_dir;
inline u32 g_stack[4096];

inline void job_loop(void*) {
  for (;;) {
    if (g_job != nullptr && !g_done) {
      (*g_job)();
      g_done = true;
    }
    os_delay(1);
  }
}

// Once per process: a temporary flash, the kernel and the job task.
inline void setup() {
  if (g_dir != nullptr) return;
  g_dir = new TempDir();
  fs_set_base_folder(g_dir->path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  os_task_create(job_loop, nullptr, &g_stack[4095], 20);
  port_start_tick_timer();
  port_launch(os_run);
}

// Runs fn on the job task.
inline void run(const std::function<void()>& fn) {
  g_done = false;
  g_job = &fn;
  while (!g_done) port_manual_tick(1);
  g_job = nullptr;
}

inline std::string user_path(const char* name) { return g_dir->path() + "/nflash/rl270e/user/" + name; }

}  // namespace job_task
