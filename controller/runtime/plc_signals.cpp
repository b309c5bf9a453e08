/*
 * Defines the storage for the PLC signal areas, all of it zero until something writes it.
 */
#include "controller/runtime/plc_signals.h"

u8 g_plc_x[PLC_X_BYTES];
u8 g_plc_y[PLC_Y_BYTES];
u8 g_plc_f[PLC_F_BYTES];
u8 g_plc_g_ladder[PLC_G_BYTES];
u8 g_plc_g[PLC_G_BYTES];
u8 g_plc_a[PLC_A_BYTES];
u8 g_plc_r[PLC_R_BYTES];
u8 g_plc_k[PLC_K_BYTES];
u8 g_plc_d[PLC_D_BYTES];
u32 g_plc_t[PLC_WORD_ITEMS];
u32 g_plc_c[PLC_WORD_ITEMS];
u32 g_plc_dt[PLC_WORD_ITEMS];
u32 g_plc_dc[PLC_WORD_ITEMS];

std::atomic<u8> g_plc_x_in[PLC_X_BYTES];
std::atomic<u8> g_plc_y_out[PLC_Y_BYTES];

static_assert(sizeof(g_plc_x_in) == PLC_X_BYTES, "one byte per input byte");
// With a hidden lock, the firmware could stall behind a GUI thread holding it.
static_assert(std::atomic<u8>::is_always_lock_free);
