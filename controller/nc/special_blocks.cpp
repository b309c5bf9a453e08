// Block handlers of the special G codes.
#include "controller/nc/special_blocks.h"

#include "controller/compensation/trc.h"
#include "controller/nc/offsets.h"

void nc_g40() {
  g_trc_state[0] = 1;  // compensation ends at the next element
  g_offset_state_saved.comp_mode = 0;
  g_offset_state = g_offset_state_saved;
  g_offset_eval_pending = 1;
}
