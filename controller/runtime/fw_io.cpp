// The host bridge's words that lower floors read, the thread-lead
// conversions, and the spindle output and raw-input mapping that the
// supervisor, the executor and the keyboard task call. See fw_io.h.
#include "controller/runtime/fw_io.h"

#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

// Holds the shared words of the host bridge and converts values between the firmware and the
// machine side: thread leads to internal units, a spindle command to PLC bytes and a DAC value,
// raw inputs to PLC inputs. The functions work on global state, apart from the two thread
// conversions, which depend on their arguments alone.
CutCycleRecord g_cut_cycle_record;
u32 g_spindle_encoder_count;
u32 g_spindle_latch_request;
u32 g_spindle_latched_count;
u32 g_spindle_latch_done;
u32 g_spindle_dac_value;
u32 g_hw_alarm_inputs;
u32 g_hw_alarm_inputs_prev;
u32 g_hw_inputs_ok;
WaitObject* g_level_sem;

namespace {

constexpr u32 kTpiFlag = 0x80000000u;
constexpr u32 kInchUnitScale = 100000;
constexpr u32 kTpiLeast = 600;

// Internal units of one inch over the threads-per-inch value's own scale.
f64 inch_units(u32 unit_scale) { return unit_scale == kInchUnitScale ? 1e10 : 2540000000.0; }

void set_bit(u8& byte, u32 bit, bool on) {
  u8 mask = static_cast<u8>(1u << bit);
  byte = on ? static_cast<u8>(byte | mask) : static_cast<u8>(byte & ~mask);
}

}  // namespace

f64 fw_thread_lead_per_rev(u32 lead_word, u32 unit_scale) {
  if ((lead_word & kTpiFlag) == 0) return static_cast<f64>(lead_word);
  // With the flag set, the rest is threads per inch: at the scale other than 100000, 10000 gives
  // 2540000000 / 10000 = 254000. Values under 600, zero included, give 0 instead of a division.
  const u32 v = lead_word & ~kTpiFlag;
  return v < kTpiLeast ? 0.0 : inch_units(unit_scale) / static_cast<f64>(v);
}

f64 fw_thread_increment_per_rev(u32 lead_word, i32 increment, u32 unit_scale) {
  // The flag of the lead word decides how the increment is read; its sign is kept.
  if ((lead_word & kTpiFlag) == 0) return static_cast<f64>(increment);
  return increment == 0 ? 0.0 : inch_units(unit_scale) / static_cast<f64>(increment);
}

void fw_spindle_output(i32 command) {
  f64 v = 0;
  if (plc_bit(g_plc_g, 29, 6)) v = command < 0 ? 0 : (command > 4095 ? 4095 : command);
  u32 value = static_cast<u32>(v);
  {
    OsCritical cs;
    g_spindle_dac_value = value;
    // The 12-bit command is split over two bytes, 2748 (0xABC) as 0xBC and 0xA; the upper half of
    // byte 37 is kept.
    g_plc_f[36] = static_cast<u8>(value & 0xFF);
    g_plc_f[37] = static_cast<u8>((g_plc_f[37] & 0xF0) | ((value >> 8) & 0x0F));
  }
  // The PLC's own 12-bit value replaces the command for the output only; the bytes stored above
  // still show the command.
  if (plc_bit(g_plc_g, 33, 7)) v = g_plc_g[32] + 256.0 * (g_plc_g[33] & 0x0F);

  f64 p6 = g_word_params[6];
  f64 p21 = g_word_params[21];
  f64 p22 = g_word_params[22];
  // With p6 and p21 both 0 this returns v unchanged.
  f32 out = static_cast<f32>((p6 + 9999.0 - p21) * v / 9999.0 + p21 * 4095.0 / 9999.0);
  if (out >= 4096.0f) out = 4095.0f;
  if (out < 0.0f) out = 0.0f;
  {
    OsCritical cs;
    set_bit(g_plc_f[1], 4, out != 0.0f);
  }
  hw_spindle_dac(static_cast<i32>(p22 * out / 4095.0));
}

void fw_map_raw_inputs() {
  u8 x8 = g_raw_inputs[8].load(std::memory_order_relaxed);
  g_plc_x_in[8].store(x8, std::memory_order_relaxed);
  if (x8 & 0x10) g_plc_x_in[0].fetch_or(0x20, std::memory_order_relaxed);
  // Reference dogs of X and Z for the reference return.
  u8 dogs = static_cast<u8>(((g_plc_x_in[0].load(std::memory_order_relaxed) >> 3) & 1) |
                            (((g_plc_x_in[1].load(std::memory_order_relaxed) >> 3) & 1) << 1));
  u8 raw9 = g_raw_inputs[9].load(std::memory_order_relaxed);
  g_raw_inputs[9].store(static_cast<u8>((raw9 & ~0x03) | dogs), std::memory_order_relaxed);
}
