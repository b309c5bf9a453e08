/*
 * Maps a script address to the PLC's byte arrays for reading and writing. Both calls first single
 * out the X bytes held in the machine's atomic input image, then let plain_area pick the array for
 * the rest. Writes pass through with_bit, and low Y bytes are copied on to the machine's output
 * image.
 */
#include "tools/headless/plc_access.h"

#include "controller/runtime/plc_signals.h"

namespace {

constexpr int kMachineXBytes = 30;  // X bytes the ladder takes from the machine
constexpr int kMachineYBytes = 20;  // Y bytes the machine sees

u8* plain_area(char letter) {
  switch (letter) {
    case 'X': return g_plc_x;
    case 'Y': return g_plc_y;
    case 'F': return g_plc_f;
    case 'G': return g_plc_g_ladder;
    case 'A': return g_plc_a;
    case 'R': return g_plc_r;
    case 'K': return g_plc_k;
    case 'D': return g_plc_d;
    default: return nullptr;
  }
}

// A negative bit replaces the whole byte. Otherwise any nonzero value sets the bit: old 5, bit 1,
// value 1 gives 7.
u8 with_bit(u8 old, int bit, u8 value) {
  if (bit < 0) return value;
  u8 mask = static_cast<u8>(1u << bit);
  return value ? static_cast<u8>(old | mask) : static_cast<u8>(old & ~mask);
}

}  // namespace

u8 plc_read_byte(const ScriptAddress& a) {
  if (a.area == 'X' && a.number < kMachineXBytes) return g_plc_x_in[a.number].load(std::memory_order_relaxed);
  u8* area = plain_area(a.area);
  return area != nullptr ? area[a.number] : 0;
}

void plc_write(const ScriptAddress& a, u8 value) {
  if (a.area == 'X' && a.number < kMachineXBytes) {
    std::atomic<u8>& b = g_plc_x_in[a.number];
    b.store(with_bit(b.load(std::memory_order_relaxed), a.bit, value), std::memory_order_relaxed);
    return;
  }
  u8* area = plain_area(a.area);
  if (area == nullptr) return;
  area[a.number] = with_bit(area[a.number], a.bit, value);
  // Copies the merged byte, so the machine also sees the bits this write left alone.
  if (a.area == 'Y' && a.number < kMachineYBytes) {
    g_plc_y_out[a.number].store(area[a.number], std::memory_order_relaxed);
  }
}
