// The motion trace. Columns: tick, g_mot_mode, machine X and Z, absolute X
// and Z (internal units, X as a diameter), dx and dz of the drained ring
// segments (0.001 mm), the spindle encoder count the tick saw. Later
// columns are appended at the end of a line.
#include "tools/headless/trace.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/runtime/port.h"

namespace {

// One CSV file being written; a row that could not be written is remembered
// until the file is closed, so the run can say so instead of ending well.
struct CsvFile {
  std::FILE* file = nullptr;
  std::string path;
  bool failed = false;
};
CsvFile s_trace;
CsvFile s_records;

bool open_csv(CsvFile& f, const std::string& path, std::string& error) {
  f.file = std::fopen(path.c_str(), "w");
  f.path = path;
  f.failed = false;
  if (f.file == nullptr) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
}

bool close_csv(CsvFile& f, const char* what, std::string& error) {
  if (f.file == nullptr) return true;
  bool ok = !f.failed && std::ferror(f.file) == 0;
  ok = std::fclose(f.file) == 0 && ok;
  f.file = nullptr;
  if (!ok) error = std::string("could not write the ") + what + " \"" + f.path + "\": rows were lost";
  return ok;
}

// The firmware's columns of one tick.
struct TickRow {
  u32 tick;
  u32 mode;
  i32 machine_x, machine_z, absolute_x, absolute_z;
  u32 encoder;
};
TickRow row_now(u32 tick) {
  return {tick,         static_cast<u32>(g_mot_mode), g_pos_machine[0], g_pos_machine[1],
          g_pos_absolute[0], g_pos_absolute[1],      g_spindle_encoder_count};
}
void write_row(const TickRow& r, i64 dx, i64 dz) {
  if (std::fprintf(s_trace.file, "%u,%u,%d,%d,%d,%d,%lld,%lld,%u\n", r.tick, r.mode, r.machine_x, r.machine_z,
                   r.absolute_x, r.absolute_z, static_cast<long long>(dx), static_cast<long long>(dz),
                   r.encoder) < 0)
    s_trace.failed = true;
}

// Real tick: rows taken on the firmware's side, in tick order, until the
// runner's thread writes them. A runner that falls far behind loses the
// oldest (the queue holds about four minutes of ticks).
constexpr size_t kMaxRows = 65536;
std::mutex s_rows_lock;
std::condition_variable s_rows_taken;
bool s_rows_on = false;   // a trace is open
u32 s_rows_last = 0;      // the last tick taken
std::deque<TickRow> s_rows;
u32 s_serving = 0;        // runner's thread: the tick served
TickRow s_last_row{};     // runner's thread: the row written last

void log_record(const ExecRecord* r) {
  std::FILE* out = s_records.file;
  if (out == nullptr) return;
  bool ok = std::fprintf(out, "%u,%u,%c,%u,%d,%d,%d,%d,%d,%d", port_ticks_counted(), static_cast<unsigned>(r->line),
                         r->letter, static_cast<unsigned>(r->code), r->arg, r->a, r->b, r->c, r->conic_a,
                         r->conic_b) > 0;
  for (i32 w : r->words) ok = std::fprintf(out, ",%d", w) > 0 && ok;
  ok = std::fprintf(out, ",%u\n", static_cast<unsigned>(r->index_in_block)) > 0 && ok;
  if (!ok) s_records.failed = true;
}

}  // namespace

bool records_open(const std::string& path, std::string& error) {
  if (!records_close(error)) return false;
  if (!open_csv(s_records, path, error)) return false;
  g_queue_take_tap = log_record;
  return true;
}

bool records_close(std::string& error) {
  g_queue_take_tap = nullptr;
  return close_csv(s_records, "record list", error);
}

bool trace_open(const std::string& path, std::string& error) {
  if (!trace_close(error)) return false;
  if (!open_csv(s_trace, path, error)) return false;
  std::lock_guard<std::mutex> lk(s_rows_lock);
  s_rows_on = true;
  s_rows_last = port_ticks_counted();
  s_rows.clear();
  s_last_row = TickRow{};
  return true;
}

bool trace_close(std::string& error) {
  {
    std::lock_guard<std::mutex> lk(s_rows_lock);
    s_rows_on = false;
    s_rows.clear();
  }
  return close_csv(s_trace, "trace", error);
}

void trace_take_rows() {
  std::lock_guard<std::mutex> lk(s_rows_lock);
  if (!s_rows_on) return;
  // A tick whose tasks ran on past the next one was never at rest: it gets
  // the columns of the tick after it.
  const u32 now = g_os_ticks;
  for (u32 t = s_rows_last + 1; static_cast<i32>(now - t) >= 0; ++t) {
    if (s_rows.size() == kMaxRows) s_rows.pop_front();
    s_rows.push_back(row_now(t));
  }
  s_rows_last = now;
  s_rows_taken.notify_all();
}

void trace_serve_tick(u32 tick) { s_serving = tick; }

void trace_after_tick(i64 dx, i64 dz) {
  if (s_trace.file == nullptr) return;
  if (port_mode() == PORT_MODE_MANUAL) {
    write_row(row_now(port_ticks_counted()), dx, dz);
    return;
  }
  // The firmware's side takes the row once the tick's tasks have run; a
  // firmware that never comes round leaves the row with the last columns.
  std::unique_lock<std::mutex> lk(s_rows_lock);
  const u32 tick = s_serving;
  auto have = [&] {
    while (!s_rows.empty() && static_cast<i32>(s_rows.front().tick - tick) < 0) s_rows.pop_front();
    return !s_rows.empty();
  };
  if (s_rows_taken.wait_for(lk, std::chrono::seconds(10), have)) {
    s_last_row = s_rows.front();
    if (s_last_row.tick == tick) s_rows.pop_front();
  }
  s_last_row.tick = tick;
  write_row(s_last_row, dx, dz);
}
