// Fuzz target of the block decoder: the input's lines are decoded one after
// another under settings taken from its first bytes, with a few macro
// variables set so that variable words and indirect chains are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  g_word_params[69] = 8;
  g_word_params[12] = 15000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  u8 flags = data[0];
  g_unit_scale = (flags & 1) ? 100000 : 10000;
  g_op_mode = (flags & 2) ? MODE_AUTO : MODE_MDI;
  g_block_skip_on = (flags >> 2) & 1;
  g_trc_mode = (flags >> 3) & 1;
  g_g10_mode = (flags >> 4) & 1;
  g_word_params[46] = (flags & 0x20) ? 3 : 2;
  par_put_bit(0, 2, (flags >> 6) & 1);
  par_put_bit(1, 0, (flags >> 7) & 1);
  par_put_bit(0, 4, data[1] & 1);
  g_call_level = static_cast<u8>(data[1] % NC_CALL_LEVELS);
  g_modal_motion_g = data[2];
  for (int n = 0; n < 8; ++n) g_mac_locals[g_call_level][n] = mac_real(9000 + (data[3] + n) % 12);
  g_cur_line = 10;
  g_exec_line = data[3] % 12;

  char line[512];
  size_t pos = 4;
  u16 index = 1;
  while (pos < size) {
    size_t n = 0;
    while (pos < size && data[pos] != '\n' && n < sizeof line - 1) line[n++] = static_cast<char>(data[pos++]);
    ++pos;
    line[n] = 0;
    // One line queues at most one record; keep the ring from filling.
    g_exec_queue_count = 0;
    g_exec_queue_read = g_exec_queue_write;
    nc_decode_line(line, &index);
    ++index;
  }
  return 0;
}
