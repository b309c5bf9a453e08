// Drawing speed of the common page operations: area fills (word-wide), a text
// line, and composing a layer over the screen; and the display task's work
// per loop.
#include <benchmark/benchmark.h>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/pages/display_loop.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/page_table.h"
#include "controller/pages/plc_pages.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/plc_signals.h"

namespace {

void BM_FillRect(benchmark::State& state) {
  for (auto _ : state) {
    lcd_fill_rect(1, 18, 478, 215, 7, LCD_ROP_SET);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillRect);

void BM_SlopedThickLine(benchmark::State& state) {
  for (auto _ : state) {
    lcd_draw_line(0, 0, 479, 233, 9, 3, LCD_ROP_XOR | LCD_LINE_CENTRED);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SlopedThickLine);

void BM_TextLine(benchmark::State& state) {
  lcd_init();
  for (auto _ : state) {
    lcd_draw_text(0, 100, "X  -123.456  Z  87.500  F 150  S 1200  T0101", 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextLine);

void BM_ComposeLayer(benchmark::State& state) {
  lcd_init();
  for (auto _ : state) {
    lcd_layer_compose(LCD_ROP_OR, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComposeLayer);

}  // namespace

// ---- the display task's work per loop, for comparing pages with it

namespace {

int probe_proc(u32, u32 msg, u32, u32) { return msg >= 1 && msg <= 4 ? 1 : 0; }

// The shipped texts and fonts (the build's system partition), the page table
// with the probe as the page on screen, and the display in its started state.
void display_setup() {
  static bool done = false;
  if (!done) {
    done = true;
    fs_set_base_folder(TVX_BIN_DIR);
    fs_set_root_name("rl270e");
    fs_mount();
    font_load_gb16();
    lang_load_view_texts("ViewLang.CHI");
  }
  lcd_clear_screen();
  mmi_build_page_table();
  g_page_table[PAGE_POS_REL].proc = probe_proc;
  g_cur_page = PAGE_POS_REL;
  g_prev_page = PAGE_POS_REL;
  g_page_group = PAGE_GROUP_POS;
  g_page_subpage.pos = 1;
  g_key_event = -1;
  g_key_held = 0;
}

// One idle loop's work: key intake, program open, mode follow, the bottom
// row and the refresh of the probe page (what every page costs on top of it).
void BM_DisplayLoopIdleProbePage(benchmark::State& state) {
  display_setup();
  DisplayLoop loop;
  mmi_loop_init(&loop);
  for (auto _ : state) {
    const i32 key = mmi_loop_take_key(&loop);
    prg_open_current();
    mmi_follow_mode();
    mmi_take_key(key);
    benchmark::DoNotOptimize(mmi_refresh_page(key));
  }
}
BENCHMARK(BM_DisplayLoopIdleProbePage);

// A page key in the POS group: the page turn with the position pages' draws
// and refreshes (page 4, whose program window waits on the kernel, is the
// probe here).
void BM_DisplayLoopPageKey(benchmark::State& state) {
  display_setup();
  g_page_table[PAGE_POS_REL].proc = pg_pos_rel_proc;
  g_page_table[PAGE_POS_PROG].proc = probe_proc;
  for (auto _ : state) {
    mmi_dispatch_key(static_cast<i32>(KEY_PAGE_DOWN));
    benchmark::DoNotOptimize(mmi_refresh_page(static_cast<i32>(KEY_PAGE_DOWN)));
  }
}
BENCHMARK(BM_DisplayLoopPageKey);

// One refresh of the absolute position page in the two-axis layout: the
// title-row program line, the big program line and values, the spindle lines
// and the status block; with one value changing every refresh (changing:1)
// or none, and with every text drawn afresh (redraw_all:1) or as shipped.
void BM_PosAbsRefresh(benchmark::State& state) {
  display_setup();
  lcd_set_redraw_all(state.range(0) != 0);
  const bool changing = state.range(1) != 0;
  g_page_table[PAGE_POS_REL].proc = pg_pos_rel_proc;
  g_page_subpage.pos = 2;
  pg_pos_abs_draw();
  i32 n = 0;
  for (auto _ : state) {
    if (changing) g_pos_absolute[0] = 200000 + (n++ & 0xFF);
    pg_pos_abs_refresh();
  }
  lcd_set_redraw_all(false);
}
BENCHMARK(BM_PosAbsRefresh)->ArgNames({"redraw_all", "changing"})->ArgsProduct({{1, 0}, {1, 0}});

// One refresh of the PLC state page on an R screen whose 24 bytes all
// changed since the last one.
void BM_PlcStateRefreshRScreen(benchmark::State& state) {
  display_setup();
  g_plcst_area = 6;
  g_plcst_cursor = 0;
  g_plcst_bit = 0;
  pg_plcstate_draw();
  u8 v = 0;
  for (auto _ : state) {
    ++v;
    for (u32 i = 0; i < 24; ++i) g_plc_r[i] = static_cast<u8>(v + i);
    pg_plcstate_refresh();
  }
}
BENCHMARK(BM_PlcStateRefreshRScreen);

// One refresh of the PLC data page on a DT screen, one value changed.
void BM_PlcDataRefreshDtScreen(benchmark::State& state) {
  display_setup();
  g_plcdt_table = 2;
  g_plcdt_cursor = 16;
  pg_plcdata_draw();
  u32 n = 0;
  for (auto _ : state) {
    g_plc_dt[17] = ++n;
    pg_plcdata_refresh();
  }
}
BENCHMARK(BM_PlcDataRefreshDtScreen);

// One refresh of the diagnosis page on screen 1: composition and the bytes
// that changed.
void BM_DiagRefreshScreen1(benchmark::State& state) {
  display_setup();
  g_diag_cursor = 1;
  pg_diag_draw();
  u8 v = 0;
  for (auto _ : state) {
    g_plc_f[40] = ++v;
    pg_diag_refresh();
  }
}
BENCHMARK(BM_DiagRefreshScreen1);

// The tool-path graphic: X 0..50, Z -100..0, drawing on, the page on screen.
void graph_setup() {
  display_setup();
  g_graph_settings[1] = 1.0;
  g_graph_settings[5] = 50.0;
  g_graph_settings[6] = 0.0;
  g_graph_settings[7] = 0.0;
  g_graph_settings[8] = -100.0;
  pg_graph_compute_scale();
  g_page_table[PAGE_GRAPH].proc = pg_graph_proc;
  pg_graph_proc(0, PAGE_MSG_DRAW, 0, 0);
  g_graph_drawing = 1;
  g_pos_relative[0] = 250000;
  g_pos_relative[1] = -500000;
  g_graph_origin[0] = 0;
  g_graph_origin[1] = 0;
}

// One sampler call: both layer pixels of the current position.
void BM_GraphSample(benchmark::State& state) {
  graph_setup();
  i32 n = 0;
  for (auto _ : state) {
    g_pos_relative[1] = -500000 + (n++ & 0xFFFF);
    pg_graph_record_point();
  }
  g_graph_drawing = 0;
}
BENCHMARK(BM_GraphSample);

// One refresh of page 28 that samples and composes its layer over the
// screen (every second refresh does). Its two-tick wait is no work: a task
// block of its own with switching locked lets the wait return at once.
void BM_GraphRefreshWithCompose(benchmark::State& state) {
  graph_setup();
  TaskBlock self{};
  TaskBlock* const was = g_os_cur_task;
  g_os_cur_task = &self;
  ++g_os_lock_nesting;
  i32 n = 0;
  for (auto _ : state) {
    g_pos_relative[1] = -500000 + (n++ & 0xFFFF);
    g_graph_toggle = 0;
    pg_graph_refresh();
  }
  --g_os_lock_nesting;
  g_os_cur_task = was;
  g_graph_drawing = 0;
}
BENCHMARK(BM_GraphRefreshWithCompose);

}  // namespace
