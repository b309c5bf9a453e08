// The DIAG group's pages: the diagnosis bytes' composition table, and the
// PLC state page's ladder export through the recording seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/plc_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc.h"
#include "controller/runtime/plc_signals.h"
#include "controller/firmware/fw.h"
#include "tests/support/screen_text.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/fs_host.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/param.h"

namespace {

// Zeroes the inputs the composition cases draw on, so that each case sees only the bits it sets
// itself.
void clear_sources() {
  for (auto& b : g_plc_x_in) b.store(0);
  for (auto& b : g_plc_y_out) b.store(0);
  for (auto& b : g_raw_inputs) b.store(0);
  for (auto& b : g_key_matrix) b.store(0);
  std::memset(g_plc_f, 0, PLC_F_BYTES);
  std::memset(g_plc_g, 0, PLC_G_BYTES);
  std::memset(g_word_params, 0, sizeof(i32) * PAR_WORDS);
  std::memset(g_bit_params, 0, PAR_BIT_BYTES);
  g_handwheel_delta_view = 0;
  g_spindle_dac_out = 0;
  g_hw_ident_word = 0;
}

// Collects screens 1 to 5, the whole range; other screen numbers compose nothing.
void all_screens() {
  for (u32 s = 1; s <= 5; ++s) pg_diag_collect(s);
}

// One rule of the table: set prepares the sources, number indexes g_diag_bytes. The setter is a
// function because it has to run after clear_sources, which would wipe anything set earlier.
struct Composition {
  const char* what;
  std::function<void()> set;
  u32 number;
  u8 expected;
};

TEST(DiagCollect, ComposesEveryRowFromItsSources) {
  const Composition cases[] = {
      {"X1.6", [] { g_plc_x_in[1].store(0x40); }, 0, 0x01},
      {"X0.5", [] { g_plc_x_in[0].store(0x20); }, 1, 0x10},
      {"Y1.2", [] { g_plc_y_out[1].store(0x04); }, 4, 0x01},
      {"raw 11.3", [] { g_raw_inputs[11].store(0x08); }, 8, 0x01},
      {"handwheel word", [] { g_handwheel_delta_view = 25000; }, 10, 250},
      {"spindle low", [] { g_spindle_dac_out = 4095; }, 13, 255},
      {"spindle high", [] { g_spindle_dac_out = 4095; }, 14, 15},
      {"key 2.2", [] { g_key_matrix[2].store(0x04); }, 16, 0x01},
      {"key 3.1", [] { g_key_matrix[3].store(0x02); }, 22, 0x80},
      {"X20 reversed", [] { g_plc_x_in[20].store(0x01); }, 24, 0x80},
      {"G18.0 with F3.1", [] { plc_set_bit(g_plc_f, 3, 1, true); plc_set_bit(g_plc_g, 18, 0, true); }, 32, 0x80},
      {"G18.0 without F3.1", [] { plc_set_bit(g_plc_g, 18, 0, true); }, 32, 0x00},
      {"G14.0 without F3.1", [] { plc_set_bit(g_plc_g, 14, 0, true); }, 32, 0x80},
      {"G14.0 with F3.1", [] { plc_set_bit(g_plc_f, 3, 1, true); plc_set_bit(g_plc_g, 14, 0, true); }, 32, 0x00},
      {"G43 038", [] { g_plc_g[43] = 5; plc_set_bit(g_plc_g, 46, 3, true); }, 38, 0x0D},
      {"G43 094", [] { g_plc_g[43] = 5; plc_set_bit(g_plc_g, 46, 3, true); }, 94, 0x0D},
      {"W61 low", [] { g_word_params[61] = 1000; }, 76, 62},
      {"W61 high", [] { g_word_params[61] = 1000; }, 77, 0},
      {"W63 low", [] { g_word_params[63] = 15000; }, 78, 169},
      {"W63 high", [] { g_word_params[63] = 15000; }, 79, 3},
      {"W65 negative truncates toward zero", [] { g_word_params[65] = -200; }, 80, 0xFF},
      {"bit byte 18", [] { g_bit_params[18] = 0xA5; }, 74, 0xA5},
      {"F208", [] { g_plc_f[208] = 0x5A; }, 64, 0x5A},
      {"nothing 046", [] {}, 46, 0xFF},
      {"nothing 047", [] {}, 47, 0xFF},
      {"nothing 062", [] {}, 62, 0xFF},
      {"nothing 063", [] {}, 63, 0xFF},
      {"nothing 096", [] {}, 96, 0x41},
      {"G8.4 alone", [] { plc_set_bit(g_plc_g, 8, 4, true); }, 100, 0x40},
      {"raw 26.0", [] { g_raw_inputs[26].store(0x01); }, 100, 0xC8},
  };
  for (const Composition& c : cases) {
    clear_sources();
    // No case expects 0xEE, so a byte the collection failed to write cannot pass by accident.
    std::memset(g_diag_bytes, 0xEE, sizeof g_diag_bytes);
    c.set();
    all_screens();
    EXPECT_EQ(g_diag_bytes[c.number], c.expected) << c.what;
    // Number 3 has no source, yet it must be overwritten with 0 and not keep the 0xEE fill.
    EXPECT_EQ(g_diag_bytes[3], 0) << c.what << ": a number no rule names";
  }
  // The sources are globals shared with the other tests in this program, so none of the last
  // case's bits stay behind.
  clear_sources();
}

// Screens 0, 6 and 7 leave the fill untouched. Screen 2 covers numbers 24 to 47, so its neighbours
// 23 and 48 must keep 0xEE.
TEST(DiagCollect, ComposesOnlyTheScreenAskedFor) {
  clear_sources();
  std::memset(g_diag_bytes, 0xEE, sizeof g_diag_bytes);
  pg_diag_collect(6);
  pg_diag_collect(7);
  pg_diag_collect(0);
  for (u8 b : g_diag_bytes) EXPECT_EQ(b, 0xEE);
  pg_diag_collect(2);
  EXPECT_EQ(g_diag_bytes[23], 0xEE);
  EXPECT_EQ(g_diag_bytes[24], 0x00);
  EXPECT_EQ(g_diag_bytes[46], 0xFF);
  EXPECT_EQ(g_diag_bytes[48], 0xEE);
  // The init has to reach the last screen too: 103 still held 0xEE and becomes 0, while 46 keeps
  // its fixed 0xFF and is not just cleared.
  pg_diag_init();
  EXPECT_EQ(g_diag_bytes[46], 0xFF);
  EXPECT_EQ(g_diag_bytes[103], 0);
  EXPECT_EQ(g_diag_bit, 7u);
}

class PlcStatePage : public DisplayFirmware {
 protected:
  // Draws the PLC state page directly as subpage 2 of the DIAG group; the mode is set first
  // because it decides what the pulse key does.
  void open(u8 mode) {
    boot();
    set_mode(mode);
    tick(100);
    call([] {
      g_param_write_switch = 1;
      g_page_group = PAGE_GROUP_DIAG;
      g_page_subpage.diag = 2;
      pg_plcstate_draw();
    });
    tick(60);
    ASSERT_EQ(g_cur_page, PAGE_PLCSTATE);
  }
  // Keeps the write switch on, so that the level alone decides whether the ladder may go out.
  void set_level(i32 level) {
    call([level] {
      g_op_level = level;
      g_param_write_switch = 1;
    });
  }
};

TEST_F(PlcStatePage, AtLevelThreeTheExportRaisesAlarm309AndSendsNothing) {
  open(MODE_EDIT);
  set_level(3);
  const u32 before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  // Waits only until the number is latched, because the next checks look at the moment between
  // raising the alarm and its entry in the CNC list.
  for (int i = 0; i < 60 && g_alm_last_number != 309; ++i) tick(1);
  release(KEY_PLC_PULSE);
  EXPECT_EQ(g_alm_present, 1);
  EXPECT_EQ(g_alm_last_number, 309);
  // The list gets its node a little later than g_alm_last_number changes; two more ticks are
  // enough.
  EXPECT_EQ(alm_find_cnc(309), nullptr);
  tick(2);
  const AlarmNode* node = alm_find_cnc(309);
  ASSERT_NE(node, nullptr);
  // The text is read with a length bound, so the check does not rely on a terminating zero in the
  // record.
  EXPECT_EQ(std::string(node->record.text, strnlen(node->record.text, ALM_TEXT_LEN)), "PLC.ldx");
  EXPECT_STREQ(g_xfer_file.name, "PLC.ldx");
  EXPECT_EQ(g_xfer_file.partition, 0u);
  // Leaves time for a late export before the counter is compared.
  tick(40);
  EXPECT_EQ(g_hw_test_export_count.load(), before);
}

TEST_F(PlcStatePage, BelowLevelThreeTheLadderFileGoesOutWhenItExists) {
  open(MODE_EDIT);
  set_level(2);
  {
    // The block closes the stream before the key is pressed, so the file is complete on disk when
    // the export looks for it.
    char path[FS_PATH_MAX];
    ASSERT_TRUE(fs_host_path(path, sizeof path, FS_PART_SYS, "PLC.ldx"));
    std::ofstream f(path);
    f << "ladder";
  }
  const u32 before = g_hw_test_export_count.load();
  press(KEY_PLC_PULSE);
  EXPECT_EQ(g_hw_test_export_count.load() - before, 1u);
  EXPECT_STREQ(g_hw_test_export_name, "PLC.ldx");
  EXPECT_EQ(g_hw_test_export_kind, 0u);
  EXPECT_EQ(g_xfer_file.partition, 0u);
  EXPECT_EQ(g_xfer_state, 0u);
}

TEST_F(PlcStatePage, AMissingFileIsInputError10AndTheSwitchOffDoesNothing) {
  open(MODE_EDIT);
  set_level(2);
  const u32 before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  i16 seen = 0;
  // Samples the message after every tick and keeps the first one, so it counts even if the display
  // takes it away again.
  for (int i = 0; i < 60 && seen == 0; ++i) {
    tick(1);
    seen = g_input_error;
  }
  release(KEY_PLC_PULSE);
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(g_hw_test_export_count.load(), before);

  tick(200);
  // Level 3 would raise alarm 309 if the key got as far as the level check. With the write switch
  // off it must stop earlier: no alarm, and the emptied request name stays empty.
  call([] {
    g_param_write_switch = 0;
    g_op_level = 3;
    g_alm_present = 0;
    g_alm_last_number = 0;
    std::memset(g_xfer_file.name, 0, sizeof g_xfer_file.name);
  });
  press(KEY_PLC_PULSE);
  tick(10);
  EXPECT_EQ(g_alm_last_number, 0);
  EXPECT_EQ(g_xfer_file.name[0], 0);
  EXPECT_EQ(alm_find_cnc(309), nullptr);
}

// The same key that exports the ladder in edit mode only pulses the F bit here, and the export
// counter must not move.
TEST_F(PlcStatePage, InMdiModeThePulseKeySetsF197ForFourLoops) {
  open(MODE_MDI);
  const u32 before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  tick(2);
  release(KEY_PLC_PULSE);
  for (int i = 0; i < 40 && g_plc_pulse_count == 0; ++i) tick(1);
  EXPECT_TRUE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_plc_pulse_count, MMI_PULSE_LOOPS);
  tick(24 * 6);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_hw_test_export_count.load(), before);
}

class PlcDataStore : public DisplayFirmware {};

// The table number selects the array, 2 for g_plc_dt, 3 for g_plc_dc and 4 for g_plc_d, and the
// cursor is the index itself. The limits are symmetrical, so the lowest value is -2147483647 and
// not -2147483648. Table 4 holds bytes, so 999 becomes 255.
TEST_F(PlcDataStore, ValuesBeyondTheLineAreClampedToThe32BitLimit) {
  boot();
  call([] {
    g_plcdt_table = 2;
    g_plcdt_cursor = 16;
    pg_plcdata_store_text("-9999999999");
  });
  EXPECT_EQ(static_cast<i32>(g_plc_dt[16]), -2147483647);
  call([] {
    g_plcdt_table = 3;
    g_plcdt_cursor = 5;
    pg_plcdata_store_text("99999999999");
  });
  EXPECT_EQ(static_cast<i32>(g_plc_dc[5]), 2147483647);
  call([] {
    g_plcdt_table = 4;
    g_plcdt_cursor = 7;
    pg_plcdata_store_text("999");
  });
  EXPECT_EQ(g_plc_d[7], 255);
  // A lone minus is no number: prompt 3, nothing stored.
  call([] {
    g_plcdt_table = 3;
    g_plcdt_cursor = 4;
    // 77 marks the cell, so a store of 0 for the lone minus would show.
    g_plc_dc[4] = 77;
    g_input_error = 0;
    pg_plcdata_store_text("-");
  });
  EXPECT_EQ(g_plc_dc[4], 77u);
  EXPECT_EQ(g_input_error, MMI_INPUT_ERR_NUMBER);
}

class DiagPage : public DisplayFirmware {
 protected:
  // The cursor is set before the draw, which derives the screen from it. It counts from 1: cursor
  // 104 stands on number 103, on screen 5.
  void open_on(u32 cursor) {
    boot();
    call([cursor] {
      g_page_group = PAGE_GROUP_DIAG;
      g_page_subpage.diag = 1;
      g_diag_cursor = cursor;
      pg_diag_draw();
    });
    tick(60);
    ASSERT_EQ(g_cur_page, PAGE_DIAG);
  }
};

// Formats a value as the counters appear on the screen, right-aligned in nine cells: 0 becomes
// eight spaces and a 0.
std::string nine(i64 v) {
  char field[24];
  std::snprintf(field, sizeof field, "%9ld", static_cast<long>(v));
  return field;
}

TEST_F(DiagPage, ScreenFiveShowsTheCountersAndAChangedByteAtTheNextRefresh) {
  open_on(104);
  EXPECT_EQ(g_diag_screen, 5u);
  EXPECT_EQ(screen_text_at(24, 146, 3), "103");
  // The counters as they stand at a refresh (the machine writes the encoder
  // count every tick, the ladder the pass time).
  u32 encoder = 0;
  u32 pass = 0;
  // The values are copied in the same call as the refresh, so they are the ones just drawn.
  call([&] {
    pg_diag_refresh();
    encoder = g_spindle_encoder_count;
    pass = g_plc_l2_cycle_ms;
  });
  EXPECT_EQ(screen_text_at(224, 50, 9), nine(encoder));
  EXPECT_EQ(screen_text_at(64, 146, 9), nine(pass));
  EXPECT_EQ(screen_text_at(224, 34, 9), nine(0));
  // 100 with G8.4 and raw 8.4 (the released emergency stop); a byte that changes
  // is redrawn by the refresh.
  EXPECT_EQ(screen_text_at(72, 98, 8), "11000001");
  // G8.7 shows as bit 5 of number 100, the third digit from the left: 0xC1 becomes 0xE1.
  call([] { set_g(8, 7, true); });
  tick(60);
  EXPECT_EQ(screen_text_at(72, 98, 8), "11100001");
  // Page keys wrap 5 to 1; L and W wrap the cursor bit.
  press(KEY_PAGE_DOWN);
  EXPECT_EQ(g_diag_screen, 1u);
  EXPECT_EQ(g_diag_cursor, 1u);
  EXPECT_EQ(screen_text_at(41, 198, 3), "000");
  call([] { g_diag_bit = 0; });
  press('L');
  EXPECT_EQ(g_diag_bit, 7u);
  press('W');
  EXPECT_EQ(g_diag_bit, 0u);
  // RIGHT and LEFT move the cursor by eight numbers, from 000 to 008 and back.
  press(KEY_RIGHT);
  EXPECT_EQ(screen_text_at(41, 198, 3), "008");
  press(KEY_LEFT);
  EXPECT_EQ(screen_text_at(41, 198, 3), "000");
}

}  // namespace
