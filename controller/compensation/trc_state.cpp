// The compensation state words and the look-ahead ring.
#include "controller/compensation/trc.h"

u8 g_trc_mode;
i32 g_trc_radius;
u8 g_trc_state[3];
TrcResult g_trc_prev_result;
u32 g_trc_have_prev;
u32 g_trc_cancel_flag;

TrcElement g_trc_ring[TRC_RING_SIZE];
u8 g_trc_ring_index;
TrcElement* g_trc_window[TRC_RING_SIZE];

void trc_set_radius(i32 radius) { g_trc_radius = radius; }
