// The executor's words that motion shares. See exec_words.h.
#include "controller/motion/exec_words.h"

#include "controller/runtime/param.h"

// These words have static storage and no initialiser, so the plain numbers are zero before any
// code runs.
u32 g_exec_line;
u32 g_mst_fin_wait;
u8 g_motion_gcode;

u8 g_tool_post_pos;
u8 g_tool_offset_no;
u32 g_tool_offset_pending_flag[4];
i32 g_tool_offset_applied[4];
i32 g_tool_offset_pending[4];
i32 g_exec_prog_pos[4];
i32 g_exec_path_pos[4];
u32 g_g50_set[3];
i32 g_g50_coord[3];
i32 g_g50_machine_pos[3];
u8 g_g50_tool_offset_no;
u8 g_ref_return_keep_offset;
i32 g_measure_offset;
i32 g_measure_target;
i32 g_measure_start_abs;
u8 g_tap_spindle_m;
u32 g_skip_pending;
u32 g_measure_pending;

OffsetState g_offset_state;
i32 g_prog_pos[10];

MacroValue g_mac_retained[MAC_RETAINED];

namespace {

// Offset numbers index rows 1-32; 0 and anything past the table is no offset.
bool offset_row(u8 number) { return number >= 1 && number < PAR_TOOL_ROWS; }

}  // namespace

void nc_tool_offset_vector(u8 number, u32 radius, i32* x, i32* z) {
  *x = 0;
  *z = 0;
  // The outputs are already zero here, so a number without a row gives no offset instead of
  // leaving the caller's values.
  if (!offset_row(number)) return;
  const ToolOffset& o = g_tool_offset[number];
  const ToolWear& w = g_tool_wear[number];
  i32 vx = o.x + w.x;
  // Doubled before the nose radius is added, because the radius terms below already carry their
  // own factor of 2 for the X diameter.
  if (g_bit_param_bits[3][4]) vx *= 2;
  i32 vz = o.z + w.z;
  if (radius != 0) {
    i32 r = o.r + w.r;
    // Only the low byte selects the tip direction. With r = 4000, direction 3 takes 8000 from X
    // and 4000 from Z; 0, 9 and other values add nothing.
    switch (o.t & 0xFF) {
      case 1: vx += 2 * r; vz += r; break;
      case 2: vx += 2 * r; vz -= r; break;
      case 3: vx -= 2 * r; vz -= r; break;
      case 4: vx -= 2 * r; vz += r; break;
      case 5: vz += r; break;
      case 6: vx += 2 * r; break;
      case 7: vz -= r; break;
      case 8: vx -= 2 * r; break;
      default: break;
    }
  }
  *x = vx;
  *z = vz;
}
