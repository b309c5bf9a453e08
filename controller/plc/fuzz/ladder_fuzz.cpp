// Fuzz target of the ladder loader: any bytes as the ladder file, with the
// initial-value sections read; a ladder that is accepted is then scanned for
// a few cycles with inputs taken from the same bytes, so that the run-time
// bounds are exercised on whatever the loader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char empty[1];
  plc_init();
  g_plc_load_init_data = 1;
  std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(empty, 1, "rb");
  if (file == nullptr) return 0;
  bool loaded = plc_load_stream(file);
  std::fclose(file);
  if (!loaded || g_plc_record_count == 0) return 0;
  for (u32 cycle = 0; cycle < 4 && g_plc_halt == 0; ++cycle) {
    for (u32 i = 0; i < PLC_MACHINE_X_BYTES; ++i)
      g_plc_x_in[i].store(size > 0 ? data[(i * 7 + cycle) % size] : 0, std::memory_order_relaxed);
    plc_cycle();
  }
  return 0;
}
