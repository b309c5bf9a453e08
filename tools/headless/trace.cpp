// The motion trace. Columns: tick, g_mot_mode, machine X and Z, absolute X
// and Z (internal units, X as a diameter), dx and dz of the drained ring
// segments (0.001 mm), the spindle encoder count the tick saw. Later
// columns are appended at the end of a line.
#include "tools/headless/trace.h"

#include <cstdio>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/runtime/port.h"

namespace {
std::FILE* s_trace;
std::FILE* s_records;

void log_record(const ExecRecord* r) {
  if (s_records == nullptr) return;
  std::fprintf(s_records, "%u,%u,%c,%u,%d,%d,%d,%d,%d,%d", port_ticks_counted(), static_cast<unsigned>(r->line),
               r->letter, static_cast<unsigned>(r->code), r->arg, r->a, r->b, r->c, r->conic_a, r->conic_b);
  for (i32 w : r->words) std::fprintf(s_records, ",%d", w);
  std::fprintf(s_records, ",%u\n", static_cast<unsigned>(r->index_in_block));
}
}  // namespace

bool records_open(const std::string& path, std::string& error) {
  records_close();
  s_records = std::fopen(path.c_str(), "w");
  if (s_records == nullptr) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  g_queue_take_tap = log_record;
  return true;
}

void records_close() {
  g_queue_take_tap = nullptr;
  if (s_records == nullptr) return;
  std::fclose(s_records);
  s_records = nullptr;
}

bool trace_open(const std::string& path, std::string& error) {
  trace_close();
  s_trace = std::fopen(path.c_str(), "w");
  if (s_trace == nullptr) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
}

void trace_close() {
  if (s_trace == nullptr) return;
  std::fclose(s_trace);
  s_trace = nullptr;
}

void trace_after_tick(i64 dx, i64 dz) {
  if (s_trace == nullptr) return;
  std::fprintf(s_trace, "%u,%u,%d,%d,%d,%d,%lld,%lld,%u\n", port_ticks_counted(), static_cast<unsigned>(g_mot_mode),
               g_pos_machine[0], g_pos_machine[1], g_pos_absolute[0], g_pos_absolute[1],
               static_cast<long long>(dx), static_cast<long long>(dz), g_spindle_encoder_count);
}
