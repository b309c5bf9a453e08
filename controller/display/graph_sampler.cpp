// The tool path's sampler. See graph_sampler.h.
#include "controller/display/graph_sampler.h"

#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/motion/motion.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"

f64 g_graph_settings[9];
GraphScreen g_graph_px;
u32 g_graph_drawing;
i32 g_graph_origin[3];

namespace {

constexpr u32 kPlane = 1;   // settings entry of the plane

bool radius() { return g_bit_param_bits[0][2] == 1; }
bool plane_zx() { return g_graph_settings[kPlane] == 1.0; }

}  // namespace

void pg_graph_record_point() {
  if (g_graph_drawing != 1) return;
  f64 x = 0.0;
  f64 z = 0.0;
  {
    // Position and origin are read in one critical section so that both coordinates belong to the
    // same moment; the scaling and drawing stay outside to keep it short.
    OsCritical cs;
    x = static_cast<f64>(g_pos_relative[0]) + static_cast<f64>(g_graph_origin[0]);
    if (radius()) x /= 2.0;
    z = static_cast<f64>(g_pos_relative[1]) + static_cast<f64>(g_graph_origin[1]);
  }
  const GraphScreen& g = g_graph_px;
  i32 px;
  i32 py;
  if (plane_zx()) {
    // 240 and 117 are the middle of the 480 x 234 area, so a tool at the centre (cx, cz) lands
    // there in either plane.
    px = static_cast<i32>((z - g.cz) * g.kz_h + 240.0);
    py = static_cast<i32>((x - g.cx) * g.kx_v + 117.0);
  } else {
    px = static_cast<i32>((x - g.cx) * g.kx_h + 240.0);
    py = static_cast<i32>((z - g.cz) * g.kz_v + 117.0);
  }
  if (px < 0 || px >= GRAPH_WIDTH || py < 0 || py >= GRAPH_HEIGHT) return;
  lcd_layer_put_pixel(px, py, LCD_COLOR_WHITE, 0);
  // Layer 1 holds the picture mirrored left to right: px 0 goes to column 479, px 240 to 239.
  lcd_layer_put_pixel(GRAPH_WIDTH - 1 - px, py, LCD_COLOR_WHITE, 1);
}
