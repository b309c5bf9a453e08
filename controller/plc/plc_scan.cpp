// The PLC task, the cycle with its copies between the machine images and the
// ladder's areas, and the two-level scan within the step budget.
#include <cmath>
#include <cstring>

#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"

// Runs the compiled ladder in step with the machine. plc_task clears the areas, copies the CNC
// data, loads the ladder and then repeats plc_cycle, which takes in the machine inputs, scans and
// hands out Y. plc_scan completes level 1 in every cycle and gives the remaining steps to level 2,
// which may stop midway; g_plc_l2_resume, the saved stack and the latched inputs carry it into the
// next cycle. Once g_plc_halt is set, further cycles do no scanning.
u8 g_plc_f_latched[PLC_F_BYTES];
u8 g_plc_x_latched[PLC_X_BYTES];
u32 g_plc_area_l1[PLC_AREA_TABLE];
u32 g_plc_area_l2[PLC_AREA_TABLE];
PlcTimer g_plc_timers[PLC_TIMERS];
PlcCounter g_plc_counters[PLC_COUNTERS];

u32 g_plc_ip;
u32 g_plc_steps;
u32 g_plc_cycle_count;
u8 g_plc_logic_stack[PLC_STACK_BYTES];
u16 g_plc_sp = 1;
PlcCallFrame g_plc_call_frames[PLC_CALL_FRAMES];
u16 g_plc_call_depth = 1;
// Record index where a paused level 2 goes on; 0 means that the next scan starts a new pass. Index
// 0 is free for this because the scan starts at record 1.
u32 g_plc_l2_resume;
u32 g_plc_rung;
PlcLevel2Save g_plc_l2_saved;
u32 g_plc_l2_start_cycle;

u16 g_plc_halt;
u8 g_plc_error;
u32 g_plc_l2_cycle_ms;
u8 g_plc_l2_toggle;
u32 g_nc_ready;

// Indexed by area number, so the order must match both the PLC_AREA constants and
// g_plc_area_bytes. Entry 0 stands for no area, with no memory and length 0.
u8* const g_plc_area_mem[PLC_AREA_COUNT] = {
    nullptr,
    g_plc_x,
    g_plc_y,
    g_plc_f,
    g_plc_g_ladder,
    g_plc_r,
    g_plc_k,
    g_plc_a,
    g_plc_d,
    reinterpret_cast<u8*>(g_plc_t),
    reinterpret_cast<u8*>(g_plc_c),
    reinterpret_cast<u8*>(g_plc_dt),
    reinterpret_cast<u8*>(g_plc_dc),
    g_plc_x_latched,
    g_plc_f_latched,
};

const u32 g_plc_area_bytes[PLC_AREA_COUNT] = {
    0,
    PLC_X_BYTES,
    PLC_Y_BYTES,
    PLC_F_BYTES,
    PLC_G_BYTES,
    PLC_R_BYTES,
    PLC_K_BYTES,
    PLC_A_BYTES,
    PLC_D_BYTES,
    sizeof(g_plc_t),
    sizeof(g_plc_c),
    sizeof(g_plc_dt),
    sizeof(g_plc_dc),
    PLC_X_BYTES,
    PLC_F_BYTES,
};

bool plc_loc_fits(u32 loc, u32 width) {
  u32 area = plc_loc_area(loc);
  if (area == PLC_AREA_NONE || area >= PLC_AREA_COUNT) return false;
  // Width counts from the offset: in an area of 100 bytes a four-byte access may start at 96 but
  // not at 97.
  return plc_loc_offset(loc) + width <= g_plc_area_bytes[area];
}

namespace {

constexpr u32 kD_ClearedBytes = 300;    // D300 and up are retained
constexpr u32 kT_ClearedItems = 80;     // T80 and up are retained
constexpr u32 kReloadSettleTicks = 5;

// CNC data the ladder reads: F byte <- bit-parameter byte.
struct BitCopy {
  u8 f_byte;
  u8 param_byte;
};
constexpr BitCopy kBitCopies[] = {
    {200, 0},  {201, 3},  {202, 4},  {203, 5},  {204, 8},  {205, 10},
    {206, 11}, {208, 14}, {209, 15}, {210, 16}, {211, 17}, {214, 19},
    {176, 20}, {177, 21}, {178, 22}, {223, 26},
};
// DT0-DT13 <- these word parameters, in order.
constexpr u8 kDtWords[14] = {50, 51, 54, 61, 63, 65, 66, 67, 68, 70, 72, 74, 93, 97};

// Address letters and their areas; 't' and 'c' stand for DT and DC.
struct LetterArea {
  u8 letter;
  u32 area;
};
constexpr LetterArea kLetterAreas[] = {
    {'X', PLC_AREA_X}, {'Y', PLC_AREA_Y}, {'F', PLC_AREA_F}, {'G', PLC_AREA_G},
    {'R', PLC_AREA_R}, {'K', PLC_AREA_K}, {'A', PLC_AREA_A}, {'D', PLC_AREA_D},
    {'T', PLC_AREA_T}, {'C', PLC_AREA_C}, {'t', PLC_AREA_DT}, {'c', PLC_AREA_DC},
};

void fill_area_tables() {
  // Letters without an area keep 0 and are refused by the loader.
  std::memset(g_plc_area_l1, 0, sizeof g_plc_area_l1);
  for (const LetterArea& l : kLetterAreas) g_plc_area_l1[l.letter] = plc_loc(l.area, 0);
  // Level 2 reads F and X as latched at the start of its pass.
  std::memcpy(g_plc_area_l2, g_plc_area_l1, sizeof g_plc_area_l2);
  g_plc_area_l2[static_cast<u8>('X')] = plc_loc(PLC_AREA_X_LATCHED, 0);
  g_plc_area_l2[static_cast<u8>('F')] = plc_loc(PLC_AREA_F_LATCHED, 0);
}

// Runs records from g_plc_ip until the stop opcode or the end of the budget.
void run_level(u32 stop_opcode) {
  for (;;) {
    if (g_plc_ip >= g_plc_record_count) {
      // Only a jump out of its level gets here; the loader requires END1 and END2.
      plc_halt_run(PLC_HALT_FAULT);
      return;
    }
    // The stop record itself is not executed. Reaching it with the budget used up still counts as
    // over budget, which plc_scan tests afterwards.
    if (g_plc_program[g_plc_ip].opcode == stop_opcode || g_plc_steps >= PLC_STEP_BUDGET) return;
    g_plc_op_handlers[g_plc_program[g_plc_ip].opcode]();
    if (g_plc_halt != 0) return;
    g_plc_steps += 1;
    // The next record is the one behind wherever the handler left g_plc_ip.
    g_plc_ip += 1;
  }
}

}  // namespace

// ---------------------------------------------------------------- task

void plc_task(void*) {
  g_nc_ready = 0;
  g_plc_l2_toggle = 0;
  os_delay(10);
  // Must come before the other steps: it clears the F image that plc_copy_cnc_data fills and sets
  // up the address tables the loader needs.
  plc_init();
  os_delay(2);
  plc_copy_cnc_data();
  os_delay(10);
  plc_reload();
  if (g_plc_error != PLC_ERR_NONE) {
    // Without a ladder nothing else drives these: keep the CNC out of
    // emergency stop and its memory writable so the file can be mended.
    for (;;) {
      plc_set_bit(g_plc_g, 46, 3, true);
      plc_set_bit(g_plc_g, 8, 4, true);
      os_delay(200);
    }
  }
  os_delay(10);
  // One full cycle runs before g_nc_ready is set, so outputs have been computed once by then.
  plc_cycle();
  g_nc_ready = 1;
  for (;;) {
    os_delay(2);
    plc_cycle();
  }
}

// K, C, DT and DC are not cleared here, nor are the retained parts of D and T.
void plc_init() {
  g_plc_ip = 0;
  g_plc_cycle_count = 0;
  g_plc_halt = 0;
  std::memset(g_plc_r, 0, sizeof g_plc_r);
  std::memset(g_plc_a, 0, sizeof g_plc_a);
  std::memset(g_plc_timers, 0, sizeof g_plc_timers);
  std::memset(g_plc_counters, 0, sizeof g_plc_counters);
  std::memset(g_plc_d, 0, kD_ClearedBytes);
  std::memset(g_plc_g_ladder, 0, sizeof g_plc_g_ladder);
  std::memset(g_plc_g, 0, sizeof g_plc_g);
  std::memset(g_plc_f, 0, sizeof g_plc_f);
  std::memset(g_plc_x, 0, sizeof g_plc_x);
  std::memset(g_plc_y, 0, sizeof g_plc_y);
  for (auto& b : g_plc_x_in) b.store(0, std::memory_order_relaxed);
  for (auto& b : g_plc_y_out) b.store(0, std::memory_order_relaxed);
  std::memset(g_plc_x_latched, 0, sizeof g_plc_x_latched);
  std::memset(g_plc_f_latched, 0, sizeof g_plc_f_latched);
  std::memset(g_plc_t, 0, kT_ClearedItems * sizeof g_plc_t[0]);
  plc_reset_stacks();
  plc_init_op_handlers();
  fill_area_tables();
}

void plc_copy_cnc_data() {
  for (const BitCopy& c : kBitCopies) g_plc_f[c.f_byte] = g_bit_params[c.param_byte];
  g_plc_f[207] = static_cast<u8>(g_word_params[69] & 0xFF);
  // Scales 0-10000 to 0-4095 and splits the result over two bytes, low byte first: 5000 gives
  // 2048, so F215 is 0 and F216 is 8.
  i64 scale = std::llround(static_cast<f64>(g_word_params[52]) * 4095.0 / 10000.0);
  g_plc_f[215] = static_cast<u8>(scale & 0xFF);
  g_plc_f[216] = static_cast<u8>((scale >> 8) & 0xFF);
  // sizeof counts the entries only because each of them is one byte.
  for (u32 i = 0; i < sizeof kDtWords; ++i) g_plc_dt[i] = static_cast<u32>(g_word_params[kDtWords[i]]);
}

void plc_reload() {
  os_delay(kReloadSettleTicks);
  {
    OsCritical cs;
    plc_load_ldx();  // a refused ladder's alarm ends the section early (the alarm lists lock)
  }
  os_delay(kReloadSettleTicks);
}

// ---------------------------------------------------------------- cycle and scan

void plc_cycle() {
  g_plc_cycle_count += 1;
  // A halted ladder still counts its cycles but copies no inputs or outputs.
  if (g_plc_halt != 0) return;
  {
    OsCritical cs;
    for (u32 i = 0; i < PLC_MACHINE_X_BYTES; ++i) g_plc_x[i] = g_plc_x_in[i].load(std::memory_order_relaxed);
  }
  plc_scan();
  {
    OsCritical cs;
    for (u32 i = 0; i < PLC_MACHINE_Y_BYTES; ++i) g_plc_y_out[i].store(g_plc_y[i], std::memory_order_relaxed);
  }
  alm_scan_plc_bits();
}

void plc_scan() {
  g_plc_sp = 1;
  g_plc_rung = 0;
  g_plc_steps = 2;
  // Record 0 is the first rung mark, so execution begins right behind it.
  g_plc_ip = 1;
  g_plc_free_runs = 0;

  run_level(PLC_OP_END1);
  if (g_plc_halt != 0) return;
  // Level 1 has to finish within one cycle; unlike level 2 it cannot be continued, so running out
  // of steps halts the ladder.
  if (g_plc_steps >= PLC_STEP_BUDGET) {
    plc_halt_run(PLC_HALT_BUDGET);
    return;
  }

  if (g_plc_l2_resume != 0) {
    g_plc_ip = g_plc_l2_resume;
    // Level 1 has just used the same stack and rung number, so those of level 2 are put back
    // before it goes on.
    plc_save_level2_stack(2);
    g_plc_steps += PLC_L2_RESUME_STEPS;
  } else {
    g_plc_l2_start_cycle = g_plc_cycle_count;
    plc_latch_level2_inputs();
    g_plc_steps += PLC_L2_START_STEPS;
    // Steps over END1, where level 1 stopped.
    g_plc_ip += 1;
  }
  run_level(PLC_OP_END2);
  if (g_plc_halt != 0) return;
  if (g_plc_steps >= PLC_STEP_BUDGET) {
    // If the budget ends exactly on END2, the next cycle resumes there and completes the pass
    // without running another record.
    g_plc_l2_resume = g_plc_ip;
    plc_save_level2_stack(1);
    return;
  }
  // Counts both the first and the last cycle: a pass begun in cycle 10 and ended in cycle 12 took
  // three.
  g_plc_l2_cycle_ms = (g_plc_cycle_count - g_plc_l2_start_cycle) * PLC_CYCLE_MS + PLC_CYCLE_MS;
  g_plc_l2_toggle = g_plc_l2_toggle == 0 ? 1 : 0;
  g_plc_l2_resume = 0;
}

void plc_reset_stacks() {
  g_plc_sp = 1;
  std::memset(g_plc_logic_stack, 0, sizeof g_plc_logic_stack);
  g_plc_call_depth = 1;
  std::memset(g_plc_call_frames, 0, sizeof g_plc_call_frames);
  // A resume point from an earlier program would lead into the middle of a newly loaded one.
  g_plc_l2_resume = 0;
  std::memset(&g_plc_l2_saved, 0, sizeof g_plc_l2_saved);
  g_plc_l2_saved.sp = 1;
}

// Mode 1 saves the rung, stack pointer and stack; mode 2 restores them.
void plc_save_level2_stack(u32 mode) {
  if (mode == 1) {
    g_plc_l2_saved.rung = g_plc_rung;
    g_plc_l2_saved.sp = g_plc_sp;
    std::memcpy(g_plc_l2_saved.stack, g_plc_logic_stack, sizeof g_plc_l2_saved.stack);
  } else if (mode == 2) {
    g_plc_rung = g_plc_l2_saved.rung;
    g_plc_sp = g_plc_l2_saved.sp;
    std::memcpy(g_plc_logic_stack, g_plc_l2_saved.stack, sizeof g_plc_logic_stack);
  }
}

// Called only when a new pass starts, so a pass spread over several cycles sees the same F and X
// throughout.
void plc_latch_level2_inputs() {
  std::memcpy(g_plc_f_latched, g_plc_f, sizeof g_plc_f_latched);
  std::memcpy(g_plc_x_latched, g_plc_x, sizeof g_plc_x_latched);
}

void plc_halt_run(u16 reason) {
  // plc_init clears this again; until then plc_cycle returns early.
  g_plc_halt = reason;
  g_alm_last_number = 312;
  g_alm_present = 1;
  g_plc_error = PLC_ERR_RUN;
  alm_raise(312, 0, 3, 1, ALM_CLEAR_RESET, "PLC.LDX");
}
