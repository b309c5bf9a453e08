// The parameter pages: the number-to-row map, the output key's exports
// through the recording seam, and the baud rate's hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/display/display_task.h"
#include "controller/display/key_codes.h"
#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/bitpar_page.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

namespace {

// The parameter numbers have gaps, and a number inside a gap maps to the last row before it: 15 to
// 163 stay on row 14, and 186 up to 999 stay on row 30. The second table checks the way back from
// row to number, where 172 on row 17 plus 13 rows gives 185 on row 30.
TEST(ParamNumbering, RowMapAndShownNumbers) {
  pg_param_init_maps();
  const struct {
    u32 n;
    u8 row;
  } cases[] = {{0, 1},    {1, 1},    {14, 14},  {15, 14},  {163, 14}, {164, 15}, {167, 15},
               {168, 16}, {171, 16}, {172, 17}, {185, 30}, {186, 30}, {999, 30}};
  for (const auto& c : cases) EXPECT_EQ(g_param_row_map[c.n], c.row) << c.n;
  const struct {
    u32 row;
    u16 number;
  } shown[] = {{1, 1}, {14, 14}, {15, 164}, {16, 168}, {17, 172}, {30, 185}};
  for (const auto& s : shown) EXPECT_EQ(g_bitpar_numbers[s.row], s.number) << s.row;
}

class ParamPages : public DisplayFirmware {
 protected:
  // Boots, lets the mode settle for 100 ticks, then draws the page directly instead of reaching it
  // by keys. The write switch and the page group are set before the draw, in the same call.
  void open(u8 mode, void (*draw)()) {
    boot();
    set_mode(mode);
    tick(100);
    call([draw] {
      g_param_write_switch = 1;
      g_page_group = PAGE_GROUP_PARAM;
      draw();
    });
    tick(60);
  }
};

// The export counter is compared with a reading taken just before each key, so one boot serves all
// three pages.
TEST_F(ParamPages, TheOutputKeyExportsEachPagesFileInEditMode) {
  const struct {
    void (*draw)();
    i16 page;
    const char* name;
    u32 kind;
  } cases[] = {{pg_bitpar_draw, PAGE_BITPAR, "ParaB.par", 1},
               {pg_datapar_draw, PAGE_DATAPAR, "ParaW.par", 2},
               {pg_pitch_draw, PAGE_PITCH, "Wcomp.wmp", 4}};
  open(MODE_EDIT, pg_bitpar_draw);
  for (const auto& c : cases) {
    call([&c] { c.draw(); });
    tick(30);
    ASSERT_EQ(g_cur_page, c.page);
    const u32 before = g_hw_test_export_count.load();
    press(KEY_PLC_PULSE);
    tick(20);
    EXPECT_EQ(g_hw_test_export_count.load() - before, 1u) << c.name;
    EXPECT_STREQ(g_hw_test_export_name, c.name);
    EXPECT_EQ(g_hw_test_export_kind, c.kind);
    EXPECT_EQ(g_xfer_file.partition, 1u);
  }
}

TEST_F(ParamPages, InMdiModeTheOutputKeySetsF197AndExportsNothing) {
  open(MODE_MDI, pg_datapar_draw);
  const u32 before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  tick(2);
  release(KEY_PLC_PULSE);
  // Polling stops at the first tick that shows the pulse, while its loop counter still holds the
  // full MMI_PULSE_LOOPS.
  for (int i = 0; i < 40 && g_plc_pulse_count == 0; ++i) tick(1);
  EXPECT_TRUE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_plc_pulse_count, MMI_PULSE_LOOPS);
  // These 144 ticks outlast the pulse, so the bit must have dropped by itself.
  tick(24 * 6);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_hw_test_export_count.load(), before);
}

TEST_F(ParamPages, TheBaudRateCallsTheHookOnce) {
  open(MODE_MDI, pg_datapar_draw);
  call([] {
    // Rows count from 1 and words from 0, so row 30 edits g_word_params[29].
    g_datapar_row = 30;
    pg_datapar_draw();
  });
  tick(30);
  const u32 before = g_hw_test_param_hook_count.load();
  for (char c : std::string("9600")) press(static_cast<u32>(c));
  press(KEY_INPUT);
  EXPECT_EQ(g_word_params[29], 9600);
  // One call for the whole entry: the four digit keys alone do not reach the hook.
  EXPECT_EQ(g_hw_test_param_hook_count.load() - before, 1u);
  EXPECT_EQ(g_hw_test_param_hook_value, 9600);
  // The same value again only clears the input.
  for (char c : std::string("9600")) press(static_cast<u32>(c));
  press(KEY_INPUT);
  EXPECT_EQ(g_hw_test_param_hook_count.load() - before, 1u);
}

}  // namespace
