// PLC signal areas shared by the ladder and the rest of the firmware.
//
// Addresses are written letter, byte and bit: G46.3 is bit 3 of G byte 46.
// The CNC writes F and reads G only through its own copy g_plc_g, which the
// supervisor takes from the ladder's G area once per pass. The machine sees
// X0-X29 through g_plc_x_in and Y0-Y19 through g_plc_y_out.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

constexpr int PLC_X_BYTES = 256;
constexpr int PLC_Y_BYTES = 256;
constexpr int PLC_F_BYTES = 256;
constexpr int PLC_G_BYTES = 256;
constexpr int PLC_A_BYTES = 25;     // 200 alarm and message request bits
constexpr int PLC_R_BYTES = 1000;
constexpr int PLC_K_BYTES = 40;
constexpr int PLC_D_BYTES = 1000;
constexpr int PLC_WORD_ITEMS = 100; // T, C, DT and DC

extern u8 g_plc_x[PLC_X_BYTES];         // inputs as the ladder sees them
extern u8 g_plc_y[PLC_Y_BYTES];         // outputs as the ladder writes them
extern u8 g_plc_f[PLC_F_BYTES];         // CNC to PLC
extern u8 g_plc_g_ladder[PLC_G_BYTES];  // PLC to CNC, as the ladder writes them
extern u8 g_plc_g[PLC_G_BYTES];         // PLC to CNC, the CNC's copy
extern u8 g_plc_a[PLC_A_BYTES];         // alarm and message requests
extern u8 g_plc_r[PLC_R_BYTES];         // internal relays
extern u8 g_plc_k[PLC_K_BYTES];         // keep relays (retained)
extern u8 g_plc_d[PLC_D_BYTES];         // data table (D300 and up retained)
extern u32 g_plc_t[PLC_WORD_ITEMS];     // timer elapsed time, ms
extern u32 g_plc_c[PLC_WORD_ITEMS];     // counter values
extern u32 g_plc_dt[PLC_WORD_ITEMS];    // timer presets, ms; DT0-DT13 come from the CNC
extern u32 g_plc_dc[PLC_WORD_ITEMS];    // counter presets

// The machine-side images are touched by the shell's panels on the GUI thread
// as well as by the firmware, so each byte is atomic (relaxed order).
extern std::atomic<u8> g_plc_x_in[PLC_X_BYTES];   // inputs from the machine
extern std::atomic<u8> g_plc_y_out[PLC_Y_BYTES];  // outputs to the machine

// Bit helpers for the byte areas.
inline bool plc_bit(const u8* area, int byte, int bit) { return ((area[byte] >> bit) & 1u) != 0; }
inline void plc_set_bit(u8* area, int byte, int bit, bool on) {
  if (on)
    area[byte] = static_cast<u8>(area[byte] | (1u << bit));
  else
    area[byte] = static_cast<u8>(area[byte] & ~(1u << bit));
}
