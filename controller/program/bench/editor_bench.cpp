// Editing at the start of a 60,000-line program: a typed character that stays
// on its line, one that makes the block need a further line (every line
// behind it moves), and an EOB. Each is undone with CAN outside the timing.
// The operations must not allocate: a counting operator new checks it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "controller/display/display_task.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/level.h"
#include "tests/support/count_allocations.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

TVX_COUNT_ALLOCATIONS([] { g_allocations.fetch_add(1, std::memory_order_relaxed); })

namespace {

constexpr i32 kLines = 60000;

// Header, a first block of 20 characters, then blocks of "G1 X1.".
void make_program(i32 first_len) {
  std::memset(g_edt_buf, 0, sizeof g_edt_buf);
  std::strcpy(g_edt_buf[0], "O0001\r");
  std::memset(g_edt_buf[1], 'A', static_cast<size_t>(first_len));
  g_edt_buf[1][first_len] = EDT_MARK_END;
  for (i32 l = 2; l <= kLines; ++l) std::strcpy(g_edt_buf[l], "G1 X1.\r");
  g_edt_last_line = kLines;
  edt_renumber_lines();
  g_op_level = 3;
  g_op_level_switch = 127;
  g_prg_loaded = 1;  // open and current: EOB does not save
  g_prg_stale = 0;
  g_edt_state = 2;
  g_auto_seq_switch = 0;
  g_key_alt_replace = 0;
}

void place(u32 line, u32 col) {
  g_edt_cursor_line = line;
  g_edt_cursor_col = col;
  g_edt_disp_col = col;
}

void check_no_allocation(benchmark::State& state, long before) {
  if (g_allocations.load() != before) state.SkipWithError("an editing operation allocated");
}

void run_typing(benchmark::State& state, i32 first_len) {
  make_program(first_len);
  for (auto _ : state) {
    place(1, static_cast<u32>(first_len));
    const long before = g_allocations.load();
    edt_insert_char('5');
    check_no_allocation(state, before);
    state.PauseTiming();
    edt_key_can();
    state.ResumeTiming();
  }
  if (g_edt_last_line != kLines || !edt_check_layout()) state.SkipWithError("the program changed");
}

void BM_TypeCharacterOnItsLine(benchmark::State& state) { run_typing(state, 20); }
void BM_TypeCharacterNeedingALine(benchmark::State& state) { run_typing(state, 39); }

void BM_Eob(benchmark::State& state) {
  make_program(20);
  for (auto _ : state) {
    place(1, 10);
    const long before = g_allocations.load();
    edt_key_eob();
    check_no_allocation(state, before);
    state.PauseTiming();
    edt_key_can();  // the cursor is at the new block's start: join it back
    state.ResumeTiming();
  }
  if (g_edt_last_line != kLines || !edt_check_layout()) state.SkipWithError("the program changed");
}

BENCHMARK(BM_TypeCharacterOnItsLine);
BENCHMARK(BM_TypeCharacterNeedingALine);
BENCHMARK(BM_Eob);

}  // namespace
