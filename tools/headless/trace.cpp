// The motion trace. Columns: tick, g_mot_mode, machine X and Z, absolute X
// and Z (internal units, X as a diameter), dx and dz of the drained ring
// segments (0.001 mm). Later columns are appended at the end of a line.
#include "tools/headless/trace.h"

#include <cstdio>

#include "controller/motion/motion.h"
#include "controller/runtime/port.h"

namespace {
std::FILE* s_trace;
}  // namespace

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
  std::fprintf(s_trace, "%u,%u,%d,%d,%d,%d,%lld,%lld\n", port_ticks_counted(), static_cast<unsigned>(g_mot_mode),
               g_pos_machine[0], g_pos_machine[1], g_pos_absolute[0], g_pos_absolute[1],
               static_cast<long long>(dx), static_cast<long long>(dz));
}
