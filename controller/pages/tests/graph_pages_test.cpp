// The graphic settings and tool-path graphic pages, the version page and the
// soft operator panel on the running firmware: the derived factors, the
// sampler's pixels, the pages' texts and the soft panel's pulses and marks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controller/display/lcd_layers.h"
#include "controller/display/tests/display_support.h"
#include "controller/display/tests/screen_util.h"
#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/page_procs.h"
#include "tests/support/screen_text.h"

namespace {

class GraphPages : public DisplayFirmware {
 protected:
  // X 0 to 50, Z -100 to 0, plane 1.
  static void set_range() {
    // Entries 5 and 7 are the upper and lower X limits, 6 and 8 the upper and lower Z limits. The
    // expected factors and pixels in the tests below are worked out from these numbers.
    g_graph_settings[1] = 1.0;
    g_graph_settings[5] = 50.0;
    g_graph_settings[6] = 0.0;
    g_graph_settings[7] = 0.0;
    g_graph_settings[8] = -100.0;
  }
  static u8 layer_px(u32 layer, i32 x, i32 y) { return g_lcd_layers[layer][y * LCD_WIDTH + x]; }
  // Counts the non-zero bytes of the whole layer, so a count of 1 beside a matching layer_px()
  // shows that no stray pixel was set elsewhere.
  static int layer_count(u32 layer) {
    int n = 0;
    for (u32 i = 0; i < LCD_LAYER_BYTES; ++i) n += g_lcd_layers[layer][i] != 0 ? 1 : 0;
    return n;
  }
  // The text alone over its own cells.
  bool text_at(i32 x, i32 y, const char* text, u8 fg) {
    // Each byte of the text takes 8 pixels; the right edge passed to shows() is inclusive, hence
    // the - 1.
    const i32 w = 8 * static_cast<i32>(std::string(text).size());
    return shows(x, x, x + w - 1, y, text, 1, fg, 0);
  }
  void open_settings() {
    press(KEY_SETTING);
    // The first press can land on another page, so the second is sent only when it is needed.
    if (g_cur_page != PAGE_GRAPHSET) press(KEY_SETTING);
    ASSERT_EQ(g_cur_page, PAGE_GRAPHSET);
  }
};

TEST_F(GraphPages, ScaleFactorsFollowTheRange) {
  boot();
  ASSERT_EQ(g_unit_scale, 10000u);
  set_bit_param(0, 2, 0);
  call([] {
    set_range();
    pg_graph_compute_scale();
  });
  // The Z span is 100 mm, or 1000000 units at 10000 per mm, and 480 pixels over that give 0.00048.
  // The X factor is half of this, divided by 1.145.
  EXPECT_NEAR(g_graph_px.kz_h, 0.00048, 1e-12);
  EXPECT_NEAR(g_graph_px.kx_v, 0.00048 / 2 / 1.145, 1e-12);
  EXPECT_NEAR(g_graph_settings[2], 50.0 / 4.8, 1e-9);
  // Entries 3 and 4 are the middles of the limits: (50 + 0) / 2 is 25 and (0 - 100) / 2 is -50.
  EXPECT_DOUBLE_EQ(g_graph_settings[3], 25.0);
  EXPECT_DOUBLE_EQ(g_graph_settings[4], -50.0);
  open_settings();
  tick(100);
  EXPECT_EQ(screen_text_at(152, 68, 9), "   10.417");
  EXPECT_EQ(screen_text_at(176, 50 + 18 * 4, 6), "50.000");

  // Equal X limits: a span of 0.0001, finite factors. Swapped limits are
  // put in order.
  call([] {
    g_graph_settings[5] = 20.0;
    g_graph_settings[7] = 20.0;
    g_graph_settings[6] = -100.0;
    g_graph_settings[8] = 0.0;
    pg_graph_compute_scale();
  });
  // A span of 0 as the divisor would make these factors infinite.
  EXPECT_TRUE(std::isfinite(g_graph_px.kx_v) && std::isfinite(g_graph_px.kx_h));
  EXPECT_TRUE(std::isfinite(g_graph_settings[2]) && g_graph_settings[2] > 0);
  EXPECT_DOUBLE_EQ(g_graph_settings[6], 0.0);
  EXPECT_DOUBLE_EQ(g_graph_settings[8], -100.0);
}

TEST_F(GraphPages, SamplerMarksBothLayersInsideTheScreenOnly) {
  boot();
  set_bit_param(0, 2, 0);
  call([] {
    set_range();
    pg_graph_compute_scale();
    lcd_layer_clear(0);
    lcd_layer_clear(1);
    g_graph_drawing = 1;
    // Relative plus origin is X 25, Z -50.
    g_pos_relative[0] = 100000;
    g_graph_origin[0] = 150000;
    g_pos_relative[1] = -200000;
    g_graph_origin[1] = -300000;
    pg_graph_record_point();
  });
  // X 25, Z -50 is the middle of both ranges, so the point falls on the centre column, 480 / 2 =
  // 240. Layer 1 takes it one column further left.
  EXPECT_EQ(layer_px(0, 240, 117), 255);
  EXPECT_EQ(layer_px(1, 239, 117), 255);
  EXPECT_EQ(layer_count(0), 1);
  EXPECT_EQ(layer_count(1), 1);
  call([] {
    lcd_layer_clear(0);
    lcd_layer_clear(1);
    // Z 0 lies 500000 units from the middle, and 500000 x 0.00048 is 240 pixels; 240 + 240 is one
    // past the last column, 479, so the point is dropped.
    g_pos_relative[1] = 300000;   // Z 0: x 480
    pg_graph_record_point();
    g_graph_drawing = 0;
    g_pos_relative[1] = -200000;
    pg_graph_record_point();
  });
  EXPECT_EQ(layer_count(0), 0);
  EXPECT_EQ(layer_count(1), 0);
  // The keyboard task samples by itself while drawing is on.
  call([] { g_graph_drawing = 1; });
  tick(2);
  EXPECT_EQ(layer_px(0, 240, 117), 255);
  call([] { g_graph_drawing = 0; });
}

TEST_F(GraphPages, GraphicPageDrawsCrossStateAndComposesThePath) {
  boot();
  set_bit_param(0, 2, 0);
  call([] {
    set_range();
    pg_graph_compute_scale();
    lcd_layer_clear(0);
    lcd_layer_clear(1);
    // A path from the centre to the right edge, put straight into the layer. The page must bring
    // it to the screen with column 239 still blank.
    for (i32 x = 240; x < 480; ++x) lcd_layer_put_pixel(x, 117, 255, 0);
  });
  open_settings();
  press(KEY_UP);
  ASSERT_EQ(g_cur_page, PAGE_GRAPH);
  EXPECT_EQ(g_page_subpage.graphic, 2);
  EXPECT_EQ(px(4, 5), 252);
  EXPECT_EQ(px(5, 45), 252);
  EXPECT_EQ(screen_text_at(49, 0, 1), "Z");
  EXPECT_EQ(screen_text_at(4, 49, 1), "X");
  EXPECT_EQ(screen_text_at(400, 0, 1), "X");
  press('S');
  tick(100);
  EXPECT_EQ(g_graph_drawing, 1u);
  EXPECT_TRUE(text_at(420, 120, lang_view_text(PAGE_GRAPH - 1, 2), 192));
  EXPECT_EQ(px(240, 117), 255);
  EXPECT_EQ(px(479, 117), 255);
  EXPECT_EQ(px(239, 117), 0);
  press('T');
  EXPECT_EQ(g_graph_drawing, 0u);
  EXPECT_TRUE(text_at(420, 150, lang_view_text(PAGE_GRAPH - 1, 3), 192));
  // Zoom out and back in; at 800 the step would leave the range.
  const f64 s = g_graph_settings[2];
  press('M');
  EXPECT_NEAR(g_graph_settings[2], s * 1.414213562373, 1e-6);
  press('I');
  EXPECT_NEAR(g_graph_settings[2], s, 1e-6);
  call([] {
    // 800 x 1.414 is about 1131. The refused step does not stay at 800 either: the scale comes
    // back to s, the value the page had before zooming.
    g_graph_settings[2] = 800.0;
    pg_graph_zoom(1.414213562373);
  });
  EXPECT_NEAR(g_graph_settings[2], s, 1e-6);
  // R clears both layers and the path on screen.
  press('R');
  tick(60);
  EXPECT_EQ(layer_count(0), 0);
  EXPECT_EQ(px(300, 117), 0);
}

TEST_F(GraphPages, VersionPageLinesAndHardwareWord) {
  boot();
  // The number of presses is bounded, so a page that never comes up fails the assertion instead of
  // looping forever.
  for (int i = 0; i < 5 && g_cur_page != PAGE_VERSION; ++i) press(KEY_DIAG);
  ASSERT_EQ(g_cur_page, PAGE_VERSION);
  const i32 ys[7] = {38, 56, 74, 110, 128, 146, 164};
  for (u32 i = 0; i < 7; ++i) {
    const char* label = lang_view_text(PAGE_VERSION - 1, i + 1);
    EXPECT_TRUE(text_at(78, ys[i], label, 56)) << i;
  }
  // The value follows its label directly, so its column is computed from the label's length, 8
  // pixels a byte, and does not depend on the language's wording.
  const i32 x2 = 78 + 8 * static_cast<i32>(std::string(lang_view_text(PAGE_VERSION - 1, 3)).size());
  EXPECT_EQ(screen_text_at(x2, 74, 18), "0.00.000--05.00.00");
  const i32 x0 = 78 + 8 * static_cast<i32>(std::string(lang_view_text(PAGE_VERSION - 1, 1)).size());
  EXPECT_EQ(screen_text_at(x0, 38, 8), "TVXRL270");
  const Screen before = snapshot();
  press(KEY_PAGE_DOWN);
  press('X');
  EXPECT_EQ(g_cur_page, PAGE_VERSION);
  EXPECT_EQ(changed(before), 0);
}

TEST_F(GraphPages, SoftPanelPulsesAndMarks) {
  boot();
  for (int i = 0; i < 5 && g_cur_page != PAGE_SOFTPANEL; ++i) press(KEY_DIAG);
  ASSERT_EQ(g_cur_page, PAGE_SOFTPANEL);
  // The mark on the row at y 68 stands at x 260 while this bit is set and at x 212 while it is
  // clear. Both cells are read each time, to show that the old mark is erased as well as the new
  // one drawn.
  set_g(46, 1, true);
  tick(60);
  EXPECT_EQ(screen_text_at(260, 68, 1), "*");
  EXPECT_EQ(screen_text_at(212, 68, 1), " ");
  EXPECT_EQ(screen_text_at(212, 36, 1), "*");
  set_g(46, 1, false);
  tick(60);
  EXPECT_EQ(screen_text_at(212, 68, 1), "*");
  EXPECT_EQ(screen_text_at(260, 68, 1), " ");
  // The pulse of '3' lasts a few display loops; any other key ends one.
  auto until = [this](u8 value) {
    // Polls one tick at a time because the pulse starts and ends in the display loop, not at the
    // key press. After 400 ticks it returns the byte as it is, so a failure prints the actual
    // value.
    for (int i = 0; i < 400 && g_plc_f[75] != value; ++i) tick(1);
    return g_plc_f[75];
  };
  hold('3');
  tick(2);
  release('3');
  EXPECT_EQ(until(0x08), 0x08);
  EXPECT_EQ(until(0), 0);
  hold('1');
  tick(2);
  release('1');
  EXPECT_EQ(until(0x10), 0x10);
  // The byte is 0x10 from '1' here, and a key without a pulse of its own must bring it back to 0.
  hold('X');
  EXPECT_EQ(until(0), 0);
  release('X');
  EXPECT_EQ(screen_text_at(82, 157, 1), "U");
  EXPECT_EQ(screen_text_at(82, 184, 1), "W");
}

}  // namespace
