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
  return open_csv(s_trace, path, error);
}

bool trace_close(std::string& error) { return close_csv(s_trace, "trace", error); }

void trace_after_tick(i64 dx, i64 dz) {
  if (s_trace.file == nullptr) return;
  if (std::fprintf(s_trace.file, "%u,%u,%d,%d,%d,%d,%lld,%lld,%u\n", port_ticks_counted(),
                   static_cast<unsigned>(g_mot_mode), g_pos_machine[0], g_pos_machine[1], g_pos_absolute[0],
                   g_pos_absolute[1], static_cast<long long>(dx), static_cast<long long>(dz),
                   g_spindle_encoder_count) < 0)
    s_trace.failed = true;
}
