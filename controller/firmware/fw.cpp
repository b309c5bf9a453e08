// Firmware start-up, the root task, the interpolation output task and the
// shell's start/stop calls. See fw.h.
#include "controller/firmware/fw.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/pages/display_loop.h"
#include "controller/display/font.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/ui.h"
#include "controller/firmware/nvram_blocks.h"
#include "controller/firmware/slide_record.h"
#include "controller/motion/motion.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "controller/runtime/settings.h"
#include "platform/hostfile/host_file.h"

std::atomic<u32> g_fw_running;
std::atomic<u32> g_fw_status[2];
WaitObject* g_fw_msg_queue;
std::atomic<u32> g_fw_output_loops;

namespace {

constexpr char kModelName[] = "rl270e";
constexpr char kNvramSubfolder[] = "/nvram/rl270e";
constexpr u32 kMsgQueueEntries = 1024;
constexpr int kStackWords = 4096;

// Each task runs on a static stack of its own; the kernel gets its last word.
u32 s_root_stack[kStackWords];
u32 s_keyboard_stack[kStackWords];
u32 s_supervisor_stack[kStackWords];
u32 s_display_stack[kStackWords];
u32 s_output_stack[kStackWords];
void* s_msg_storage[kMsgQueueEntries];

bool s_started;
void (*s_stop_hook)();

// A refused NVRAM image: the number of the name it was kept under (0 when it
// could not be moved, and then it must not be saved over).
constexpr u32 kAlarmImageRefused = 305;
bool s_nv_refused;
u32 s_nv_kept_number;
bool s_nv_save_blocked;

u32* stack_top(u32 (&stack)[kStackWords]) { return &stack[kStackWords - 1]; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The NVRAM image's folder below the executable's folder; false when there
// is none (the image is then neither loaded nor saved).
bool nvram_folder(char* buffer) {
  if (!fw_exe_folder(buffer)) return false;
  size_t n = std::strlen(buffer);
  if (n + sizeof kNvramSubfolder > static_cast<size_t>(FW_PATH_MAX)) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer + n, kNvramSubfolder, sizeof kNvramSubfolder);
  return true;
}

// Runs on the idle task while every other task waits, so the image holds the
// state of one moment.
void save_in_idle() {
  char folder[FW_PATH_MAX];
  if (!s_nv_save_blocked && nvram_folder(folder)) {
    // A stop during a turret index cuts it short as a reset does: the image
    // keeps the offset of before the T, and the next start takes the
    // station the turret reports.
    nc_tcode_take_back();
    // A stop's compensation shift waits for the braking axes, which stand
    // once the firmware stops: booked now, since the image no longer holds
    // the compensation mode that would book it at the next start.
    sup_apply_idle_shift();
    fw_record_slides();
    nv_save(folder);
  }
  if (s_stop_hook != nullptr) s_stop_hook();
}

// Start-up's word on the image it found: a longer image is named with its
// size; a refused one is moved aside before anything can be saved over it.
void report_image(const char* folder) {
  const NvLoadReport& r = g_nv_load_report;
  if (r.result == NV_LOAD_OK && r.size > static_cast<i64>(NV_IMAGE_BYTES)) {
    std::fprintf(stderr,
                 "nvram: %s/%s holds %lld bytes; its first %u were loaded and the %lld after them are ignored "
                 "(the next save writes %u)\n",
                 folder, NV_FILE_NAME, static_cast<long long>(r.size), NV_IMAGE_BYTES,
                 static_cast<long long>(r.size - NV_IMAGE_BYTES), NV_IMAGE_BYTES);
    return;
  }
  if (r.result != NV_LOAD_REFUSED) return;
  char what[96];
  if (!r.regular)
    std::snprintf(what, sizeof what, "is not a file");
  else if (r.size >= 0 && r.size < static_cast<i64>(NV_IMAGE_BYTES))
    std::snprintf(what, sizeof what, "holds %lld bytes, fewer than %u", static_cast<long long>(r.size),
                  NV_IMAGE_BYTES);
  else
    std::snprintf(what, sizeof what, "cannot be read");
  s_nv_refused = true;
  if (nv_keep_refused(folder, &s_nv_kept_number)) {
    std::fprintf(stderr,
                 "nvram: %s/%s %s; the retained data was not loaded and the controller starts from its "
                 "initial values; the file is kept as %s%s%u\n",
                 folder, NV_FILE_NAME, what, NV_FILE_NAME, NV_REFUSED_SUFFIX, s_nv_kept_number);
  } else {
    s_nv_kept_number = 0;
    s_nv_save_blocked = true;
    std::fprintf(stderr,
                 "nvram: %s/%s %s; the retained data was not loaded, and as the file cannot be moved aside "
                 "this run will not save over it\n",
                 folder, NV_FILE_NAME, what);
  }
}

// The image's folder below the base is the controller's own: reached through
// a link (nvram -> elsewhere/) it is neither read, cleaned nor saved to, and
// the start says so as for a refused image that cannot be moved.
bool nvram_folder_unlinked(const char* base, const char* folder) {
  bool unlinked;
  {
    PortHostCall guard;
    unlinked = host_folders_unlinked(base, folder);
  }
  if (unlinked) return true;
  s_nv_refused = true;
  s_nv_kept_number = 0;
  s_nv_save_blocked = true;
  std::fprintf(stderr,
               "nvram: %s is reached through a link or is not a folder; the retained data was not loaded and "
               "this run will not save it\n",
               folder);
  return false;
}

// A settings file that is there but refused is named; a missing one is not
// (the runner's fresh base folders have none).
void report_settings(const char* folder, i32 result) {
  if (result == FW_SETTINGS_OK || result == FW_SETTINGS_MISSING) return;
  std::fprintf(stderr, "settings: %s/%s: %s; no default password is set\n", folder, FW_SETTINGS_FILE,
               fw_settings_result_text(result));
}

// The operator sees a refused image as an alarm (and in the history).
void raise_image_alarm() {
  if (!s_nv_refused) return;
  char text[24];  // the alarm keeps 12 characters; n is at most 4 digits
  if (s_nv_kept_number != 0)
    std::snprintf(text, sizeof text, "refused-%u", s_nv_kept_number);
  else
    std::snprintf(text, sizeof text, "%s", NV_FILE_NAME);
  alm_raise(kAlarmImageRefused, 0, 0, 0, ALM_CLEAR_RESET, text);
}

struct TaskName {
  u8 prio;
  const char* name;
};
const TaskName kTaskNames[] = {
    {5, "fw_interp_output_task"},
    {7, "kbd_task"},
    {25, "plc_task"},
    {26, "sup_task"},
    {29, "man_handwheel_task"},
    {30, "man_jog_task"},
    {31, "nc_exec_task"},
    {32, "pax_task"},
    {33, "man_ref_return_task"},
    {34, "man_prog_zero_task"},
    {35, "nc_run_task"},
    {36, "fw_root_task"},
    {58, "mmi_display_task"},
    {62, "os_load_task"},
    {63, "os_idle_task"},
};

}  // namespace

// ---------------------------------------------------------------- shell side

int fw_start() {
  assert(!s_started && "the firmware runs once per process");
  s_started = true;
  // The settings hold the default passwords that a start without an image
  // needs (and the program store's format code).
  char base[FW_PATH_MAX];
  char folder[FW_PATH_MAX];
  const bool have_base = fw_exe_folder(base);
  if (have_base)
    report_settings(base, fw_settings_load_from(base));
  else
    fw_settings_clear();
  // A missing, short or unreadable image leaves the initial state; the levels
  // then start as on a first start, never at level 0 with empty passwords.
  bool loaded = false;
  if (have_base && nvram_folder(folder) && nvram_folder_unlinked(base, folder)) {
    loaded = nv_load(folder) == 0;
    report_image(folder);
  }
  if (!loaded) lvl_init_passwords();
  fs_set_root_name(kModelName);
  port_set_task_namer(fw_task_name);
  port_launch(fw_thread_main);
  g_fw_running = 1;
  return 0;
}

void fw_stop() {
  if (!port_launched()) return;
  port_shutdown(save_in_idle);
  g_fw_running = 0;
}

u32 fw_is_running() { return g_fw_running.load(std::memory_order_relaxed); }
std::atomic<u32>* fw_status_words() { return g_fw_status; }
CutCycleRecord* fw_cycle_record() { return &g_cut_cycle_record; }

void fw_set_stop_hook(void (*hook)()) { s_stop_hook = hook; }

bool fw_folder_of(const char* path, char* buffer) {
  size_t n = std::strlen(path);
  size_t cut = n;
  for (size_t i = n; i > 0; --i) {
    if (is_separator(path[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  if (cut >= static_cast<size_t>(FW_PATH_MAX)) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, path, cut);
  buffer[cut] = '\0';
  return true;
}

bool fw_exe_folder(char* buffer) {
  buffer[0] = '\0';
  if (fs_base_folder_set()) {
    // The flash root lives under the same folder.
    const char* base = fs_base_folder();
    if (base[0] == '\0') return false;  // set, but it does not fit
    size_t n = std::strlen(base);
    while (n > 0 && is_separator(base[n - 1])) --n;
    if (n >= static_cast<size_t>(FW_PATH_MAX)) return false;
    std::memcpy(buffer, base, n);
    buffer[n] = '\0';
    return true;
  }
  char exe[4096];
  ssize_t n;
  {
    PortHostCall guard;
    n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  }
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof exe - 1)) return false;
  exe[n] = '\0';
  return fw_folder_of(exe, buffer);
}

const char* fw_task_name(u8 prio) {
  for (const TaskName& t : kTaskNames) {
    if (t.prio == prio) return t.name;
  }
  return nullptr;
}

// ---------------------------------------------------------------- firmware side

void fw_init_services() {
  ui_notice_init();
  ui_list_pool_init();
  ui_gc_pool_init();
  ui_init();
  fs_mount();
  // The flash layer reports by result only; a partition it would not mount
  // (its folder a link) is named here once.
  for (u32 p = 0; p < g_fs_partitions.count; ++p) {
    if (fs_partition_mounted(static_cast<i32>(p))) continue;
    PortHostCall guard;
    std::fprintf(stderr, "flash: %s/%s cannot be a folder of its own (a link, another kind of file, or not made); the "
                 "partition is not used\n",
                 g_fs_root, g_fs_partitions.parts[p]->name);
  }
}

void fw_init_motion() {
  nc_set_unit_scale();
  nc_init_runtime_latches();
  mot_clear_tick_output();
}

void fw_thread_main() {
  lcd_init();
  port_init_thread();
  os_kernel_init();
  hw_board_init();
  fw_init_services();
  font_load_all();
  par_power_on_check();
  g_level_sem = os_sem_create(1);
  fw_init_motion();
  alm_init();
  raise_image_alarm();
  os_task_create(fw_root_task, nullptr, stack_top(s_root_stack), FW_PRIO_ROOT);
  os_run();
}

void fw_root_task(void*) {
  port_start_tick_timer();
  os_load_calibrate();
  os_delay(10);
  g_raw_inputs[8].fetch_or(0x10, std::memory_order_relaxed);  // not emergency stop
  g_fw_msg_queue = os_queue_create(s_msg_storage, kMsgQueueEntries);
  os_task_create(kbd_task, nullptr, stack_top(s_keyboard_stack), FW_PRIO_KEYBOARD);
  os_delay(10);
  os_task_create(sup_task, nullptr, stack_top(s_supervisor_stack), FW_PRIO_SUPERVISOR);
  os_delay(10);
  os_delay(3);
  os_task_create(mmi_display_task, nullptr, stack_top(s_display_stack), FW_PRIO_DISPLAY);
  os_delay(20);
  os_delay(40);
  os_task_create(fw_interp_output_task, nullptr, stack_top(s_output_stack), FW_PRIO_OUTPUT);
  for (;;) {
    fw_poll_drive_alarms();
    fw_check_slides();
  }
}

void fw_interp_output_task(void*) {
  for (;;) {
    g_fw_output_loops.fetch_add(1, std::memory_order_relaxed);
    hw_machine_update();
    fw_machine_sync();
    const AxisTickOut* o = g_mot_out;
    if (o[0].count == 0 && o[1].count == 0 && o[2].count == 0) {
      os_delay(1);
      continue;
    }
    // Machine units: X and Y count against the flag, Z with it.
    i32 x = o[0].negative == 1 ? -o[0].count : o[0].count;
    i32 y = o[1].negative == 1 ? -o[1].count : o[1].count;
    i32 z = o[2].negative == 1 ? o[2].count : -o[2].count;
    // A full ring stalls the interpolation until the shell drains a slot.
    while (hw_push_motion(x, y, z, g_mot_mode, g_mot_clamp_axes) != 0) {
      os_delay(1);
    }
    os_delay(1);
  }
}
