// Tool-path graphic (page 28) and graphic settings (page 27). The sampler
// in the keyboard task marks the tool position in two off-screen layers, one
// mirrored left-right; the graphic page ORs the layer that matches the axis
// orientation onto the screen.
#include "controller/pages/graph_page.h"

#include <cmath>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/display/ui.h"
#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"

// Draws the tool path with its axis cross and lets the operator set the range it covers. Both
// pages share g_graph_settings: pg_graph_compute_scale turns its X and Z limits into centres,
// pixel factors in g_graph_px and the displayed scale, so it has to run after each change of a
// limit, the plane or the unit. The page procedures pass draw, refresh and key messages to the
// functions of their page. On the graphic page a clear is only requested by the key and is carried
// out by the next refresh. On the settings page typed characters gather in the input line until
// the input key stores them.
u32 g_graph_clear_request;
// Flips between 0 and 1 at each refresh, so a point is recorded and the layer composed on every
// second one.
u8 g_graph_toggle;
u32 g_graph_row = 1;
f64 g_graph_shown_scale = 16777215.0;

namespace {

constexpr f64 kAspect = 1.145;   // pixel height over width
constexpr f64 kRoot2 = 1.414213562373;
constexpr u8 kFont = 1;
constexpr u8 kCrossColour = 252;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kValueRight = 224;
constexpr i32 kValueX = 152;
constexpr i32 kMarkX = 58;

// These values are both indexes into g_graph_settings and row numbers on page 27, so reordering
// them moves the rows and breaks the comparison with kZCentre in key_char.
enum : u32 { kPlane = 1, kScale, kXCentre, kZCentre, kXMax, kZMax, kXMin, kZMin };

bool radius() { return g_bit_param_bits[0][2] == 1; }
// Falls back to 1.0 because the factors and the readout divide by it.
f64 unit() { return g_unit_scale != 0 ? static_cast<f64>(g_unit_scale) : 1.0; }
bool plane_zx() { return g_graph_settings[kPlane] == 1.0; }
u32 orient_a() { return g_bit_param_bits[19][0]; }
u32 orient_b() { return g_bit_param_bits[19][1]; }

const char* graph_text(u32 entry) { return lang_view_text(PAGE_GRAPH - 1, entry); }
const char* set_text(u32 entry) { return lang_view_text(PAGE_GRAPHSET - 1, entry); }

// Puts a reversed pair in order within the settings themselves, then derives the centre: max 10
// and min 50 become 50 and 10 with centre 30.
void order_pair(u32 max, u32 min, u32 centre) {
  f64& hi = g_graph_settings[max];
  f64& lo = g_graph_settings[min];
  if (hi < lo) {
    const f64 t = hi;
    hi = lo;
    lo = t;
  }
  g_graph_settings[centre] = (hi + lo) / 2.0;
}

// ---- page 28

struct Corner {
  i32 lines[6][4];     // two axis lines and four arrow heads
  i32 horiz_x, horiz_y, vert_x, vert_y;
};

constexpr Corner kCorners[4] = {
    // a 0, b 0: top left
    {{{4, 5, 45, 5}, {5, 4, 5, 45}, {43, 3, 45, 5}, {43, 7, 45, 5}, {3, 43, 5, 45}, {7, 43, 5, 45}}, 49, 0, 4, 49},
    // a 1, b 0: bottom left
    {{{4, 201, 45, 201}, {5, 202, 5, 161}, {43, 203, 45, 201}, {43, 199, 45, 201}, {3, 163, 5, 161}, {7, 163, 5, 161}},
     49, 190, 4, 141},
    // a 0, b 1: top right
    {{{476, 5, 435, 5}, {475, 4, 475, 45}, {437, 3, 435, 5}, {437, 7, 435, 5}, {477, 43, 475, 45}, {473, 43, 475, 45}},
     423, 0, 468, 49},
    // a 1, b 1: bottom right
    {{{476, 201, 435, 201}, {475, 202, 475, 161}, {437, 203, 435, 201}, {437, 199, 435, 201}, {477, 163, 475, 161},
      {473, 163, 475, 161}},
     423, 190, 468, 141},
};

// The first flag counts 1 and the second 2, so a 0, b 1 gives index 2, the top right corner. Both
// flags must be 0 or 1 to stay inside the table.
const Corner& corner() { return kCorners[orient_a() + 2 * orient_b()]; }
// With the cross in the top right corner, at x 435 to 476, the readout moves to the left edge so
// that the two do not overlap.
i32 readout_x() { return orient_a() == 0 && orient_b() == 1 ? 1 : 400; }

void draw_cross() {
  const Corner& c = corner();
  for (const auto& l : c.lines) lcd_draw_line(l[0], l[1], l[2], l[3], kCrossColour, 1, LCD_ROP_SET);
  const bool zx = static_cast<i32>(g_graph_settings[kPlane]) == 1;
  lcd_draw_text(c.horiz_x, c.horiz_y, zx ? "Z" : "X", kFont);
  lcd_draw_text(c.vert_x, c.vert_y, zx ? "X" : "Z", kFont);
}

// Repaints entries 2 and 3 over the plain texts that pg_graph_draw put at the same places; the
// dimmed one changes with the drawing state.
void draw_state() {
  const bool on = g_graph_drawing == 1;
  lcd_draw_text_color(420, 120, graph_text(2), kFont, on ? MMI_DIM_TEXT : LCD_COLOR_WHITE, 0);
  lcd_draw_text_color(420, 150, graph_text(3), kFont, on ? LCD_COLOR_WHITE : MMI_DIM_TEXT, 0);
}

// Two layers serve four orientations: the second flag picks the layer, the first picks the flipped
// compose. The OR leaves the cross and texts already on screen in place.
void compose() {
  const u32 layer = orient_b();
  if (orient_a() == 0)
    lcd_layer_compose(LCD_ROP_OR, layer);
  else
    lcd_layer_compose_flipped(LCD_ROP_OR, layer);
}

void plc_pulse_key() {
  if (g_disp_op_mode == MODE_MDI) {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
  } else {
    plc_set_bit(g_plc_f, 197, 1, false);
    g_plc_pulse_count = 0;
  }
}

// ---- page 27


void input_add(char ch) {
  // Without an input line nothing is counted, which keeps g_input_count in step with the
  // characters handed to the line.
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  ++g_input_count;
}

i32 row_y(u32 row) { return static_cast<i32>(row - 1) * 18 + 50; }

// Values that would print as "-0.000" or "0.001" show as 0.
f64 shown(f64 v) { return v >= -0.0006 && v < 0.0005 ? 0.0 : v; }

void draw_value(u32 row) {
  const i32 y = row_y(row);
  lcd_fill_rect(kValueX, y, kValueRight, y + 18, 0, LCD_ROP_SET);
  const f64 v = shown(g_graph_settings[row]);
  char text[48];
  if (row == kPlane)
    mmi_format(text, sizeof text, "%d", static_cast<int>(v));
  else
    mmi_format(text, sizeof text, "%.3f", v);
  // Right-aligns at 8 pixels a character: "12.500" has 6, so it starts at 224 - 48 = 176. The fill
  // above removes what a longer earlier value would leave on the left.
  const i32 x = kValueRight - 8 * static_cast<i32>(std::strlen(text));
  lcd_draw_text(x, y, text, kFont);
}

void draw_fixed(u32 row) {
  char text[48];
  // Nine characters of 8 pixels fill the 72 pixels from kValueX to kValueRight, so these values
  // end at the same edge as those of draw_value.
  mmi_format(text, sizeof text, "%9.3f", shown(g_graph_settings[row]));
  lcd_draw_text(kValueX, row_y(row), text, kFont);
}

void move_mark(u32 row) {
  // The old mark must be erased before g_graph_row changes, as its position is computed from that
  // row.
  mmi_draw_mark(kMarkX, static_cast<i32>(g_graph_row) * 18 + 36, 0);
  g_graph_row = row;
  mmi_draw_mark(kMarkX, static_cast<i32>(g_graph_row) * 18 + 36, 1);
}

void to_graphic_page() {
  g_graph_row = 1;
  g_page_subpage.graphic = 2;
  pg_graph_draw();
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, 198, 167, 213);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

bool mdi_mode() { return g_disp_op_mode == MODE_MDI; }

// Filters characters by row. The plane takes a single 0 or 1, and only with the parameter write
// switch on; elsewhere a minus may only come first. Repeated points are let through here and left
// to the number check in key_input.
void key_char(char ch) {
  if (!mdi_mode()) return;
  const u32 n = g_input_count;
  if (g_graph_row == kPlane) {
    if (n == 0 && (ch == '0' || ch == '1') && g_param_write_switch == 1) input_add(ch);
    return;
  }
  if (ch == '-') {
    if (n == 0) input_add(ch);
    return;
  }
  const u32 limit = g_graph_row <= kZCentre ? 8 : 9;
  if (n < limit) input_add(ch);
}

void key_can() {
  // The count is unsigned, so taking one from zero would wrap to a huge value.
  if (g_input_count == 0 || g_input_line == nullptr) return;
  ui_edit_delete_char(g_input_line);
  --g_input_count;
}

void key_input() {
  if (g_input_count == 0) return;
  const char* p = mmi_input_text();
  // A text that is no number stores nothing; the parser would give 0.
  if (!mmi_entry_number_ok(p)) return;
  const f64 v = mmi_parse_double(p);
  switch (g_graph_row) {
    case kPlane:
      // Checked again here because the switch may have been turned off after the digit was typed.
      if (g_param_write_switch == 1) {
        g_graph_settings[kPlane] = v == 0.0 ? 0.0 : 1.0;
        pg_graphset_show_scale();
      }
      break;
    case kScale:
      if (v >= 0.0001 && v <= GRAPH_SCALE_MAX) {
        // Entries from 0.0001 up to the minimum are raised to the minimum; anything smaller or
        // above the maximum is dropped, though the input line is still emptied below.
        const f64 s = v < GRAPH_SCALE_MIN ? GRAPH_SCALE_MIN : v;
        const f64 old = g_graph_settings[kScale];
        // The scale follows from the ranges, so a new one is reached by stretching them: going
        // from 10 to 20 zooms by 2 and doubles both spans.
        if (old > 0.0) pg_graph_zoom(s / old);
        g_graph_settings[kScale] = s;
        pg_graphset_draw_x();
        pg_graphset_draw_z();
      }
      break;
    case kXMax:
    case kXMin:
    case kZMax:
    case kZMin: {
      const f64 limited = v > GRAPH_RANGE_MAX ? GRAPH_RANGE_MAX : v < -GRAPH_RANGE_MAX ? -GRAPH_RANGE_MAX : v;
      // A maximum below its minimum is accepted here; the redraw that follows recomputes the scale
      // first, and that swaps the pair.
      g_graph_settings[g_graph_row] = limited;
      if (g_graph_row == kXMax || g_graph_row == kXMin)
        pg_graphset_draw_x();
      else
        pg_graphset_draw_z();
      break;
    }
    default: break;   // the centres follow from the range
  }
  pg_graphset_draw_row();
  mmi_input_empty();
}

}  // namespace

// ---- factors and sampler

void pg_graph_compute_scale() {
  // The pairs are ordered first, so the spans below cannot be negative and the centres are
  // current.
  order_pair(kXMax, kXMin, kXCentre);
  order_pair(kZMax, kZMin, kZCentre);
  const f64 u = unit();
  // X counts double unless the radius setting is on: two units of X then stand for one unit of
  // length.
  const f64 d = radius() ? 1.0 : 2.0;
  GraphScreen& g = g_graph_px;
  // Limits times the unit are in the same counts as the tool position, which the readout divides
  // by that unit.
  g.x_max = g_graph_settings[kXMax] * u;
  g.x_min = g_graph_settings[kXMin] * u;
  g.z_max = g_graph_settings[kZMax] * u;
  g.z_min = g_graph_settings[kZMin] * u;
  g.cx = (g.x_max + g.x_min) / 2.0;
  g.cz = (g.z_max + g.z_min) / 2.0;
  f64 span_x = g_graph_settings[kXMax] - g_graph_settings[kXMin];
  f64 span_z = g_graph_settings[kZMax] - g_graph_settings[kZMin];
  // An empty range would otherwise divide by zero.
  if (span_x == 0.0) span_x = 0.0001;
  if (span_z == 0.0) span_z = 0.0001;
  g.kx_v = 240.0 / u / span_x;
  g.kx_h = 480.0 / u / span_x;
  g.kz_h = 480.0 / u / span_z;
  g.kz_v = 240.0 / u / span_z;
  // X and Z must share one true scale, so one factor is derived from the other, with kAspect
  // making up for pixels taller than wide. With unit 1, d 2, X span 100 and Z span 200, both
  // factors start at 2.4; as 4.8 >= 2.4, kx_v becomes 2.4 / 2 / 1.145 = 1.048. The second pair
  // does the same with X horizontal.
  if (d * g.kx_v >= g.kz_h)
    g.kx_v = g.kz_h / d / kAspect;
  else
    g.kz_h = d * g.kx_v * kAspect;
  if (d * g.kx_h >= g.kz_v)
    g.kx_h = g.kz_v * kAspect / d;
  else
    g.kz_v = d * g.kx_h / kAspect;
  // The scale is the length that 50 pixels cover along Z, which is horizontal in one plane and
  // vertical in the other. A kz_h of 2.4 with unit 1 gives 20.83.
  g_graph_settings[kScale] = plane_zx() ? 50.0 / (u * g.kz_h) : 50.0 / (u * g.kz_v);
}

// Stretches both ranges about their centres; a factor above 1 shows a larger area. Limits 100 and
// 0 with factor 1.414 become 120.7 and -20.7. If the resulting scale would leave its limits the
// ranges stay as they are, but the factors are still recomputed.
void pg_graph_zoom(f64 factor) {
  const f64 s = g_graph_settings[kScale] * factor;
  if (s >= GRAPH_SCALE_MIN && s <= GRAPH_SCALE_MAX) {
    f64* e = g_graph_settings;
    e[kXMax] = (e[kXMax] - e[kXCentre]) * factor + e[kXCentre];
    e[kXMin] = (e[kXMin] - e[kXCentre]) * factor + e[kXCentre];
    e[kZMax] = (e[kZMax] - e[kZCentre]) * factor + e[kZCentre];
    e[kZMin] = (e[kZMin] - e[kZCentre]) * factor + e[kZCentre];
  }
  pg_graph_compute_scale();
}

// ---- page 28

void pg_graph_draw_readout(i32 x, i32 y, const i32* position) {
  const f64 u = unit();
  f64 px = static_cast<f64>(position[0]);
  // With unit 1000, a position of 25000 shows as 25.000, or as 12.500 with the radius setting on.
  if (radius()) px /= 2.0;
  char text[48];
  mmi_format(text, sizeof text, "X%9.3f", px / u);
  lcd_draw_text(x, y, text, kFont);
  mmi_format(text, sizeof text, "Z%9.3f", static_cast<f64>(position[1]) / u);
  lcd_draw_text(x, y + 16, text, kFont);
}

void pg_graph_draw() {
  g_cur_page = PAGE_GRAPH;
  // A pending clear wipes only the graphic's width in the body and bottom row instead of the whole
  // page.
  if (g_graph_clear_request != 0) {
    lcd_fill_rect(0, 0, GRAPH_WIDTH, MMI_BODY_BOTTOM, 0, LCD_ROP_SET);
    lcd_fill_rect(0, MMI_BOTTOM_TOP, GRAPH_WIDTH, MMI_BOTTOM_BOTTOM, MMI_ROW_BACKGROUND, LCD_ROP_SET);
  } else {
    mmi_clear_page();
  }
  draw_cross();
  pg_graph_draw_readout(readout_x(), 0, g_pos_absolute);
  for (u32 k = 0; k < 5; ++k) lcd_draw_text(420, 60 + 30 * static_cast<i32>(k), graph_text(k), kFont);
  draw_state();
}

void pg_graph_refresh() {
  pg_graph_draw_readout(readout_x(), 0, g_pos_absolute);
  g_graph_toggle = static_cast<u8>(1 - g_graph_toggle);
  if (g_graph_drawing == 1 && g_graph_toggle == 1) {
    pg_graph_record_point();
    compose();
    os_delay(2);
  }
  if (g_graph_clear_request != 0) {
    // The request is reset only after this call, because pg_graph_draw chooses its way of clearing
    // by it. The layers must be emptied too, or the next compose would bring the old path back.
    pg_graph_draw();
    g_graph_clear_request = 0;
    lcd_layer_clear(0);
    lcd_layer_clear(1);
    pg_graph_draw_readout(readout_x(), 0, g_pos_absolute);
  }
  mmi_draw_st_fields();
}

int pg_graph_key(u32 key) {
  switch (key) {
    // The two zoom factors are reciprocal, so one key undoes the other unless a scale limit
    // stopped one of them.
    case 'M': pg_graph_zoom(kRoot2); return 1;
    case 'I': pg_graph_zoom(kRoot2 / 2.0); return 1;
    case 'S':
      g_graph_drawing = 1;
      draw_state();
      return 1;
    case 'T':
      g_graph_drawing = 0;
      draw_state();
      return 1;
    case 'R': g_graph_clear_request = 1; return 1;
    case KEY_PLC_PULSE: plc_pulse_key(); return 1;
    default: return 0;
  }
}

int pg_graph_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_graph_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_graph_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_graph_key(key);
    default: return 0;
  }
}

// ---- page 27

void pg_graphset_draw_values() {
  for (u32 row = 1; row <= 8; ++row) draw_value(row);
}

void pg_graphset_draw_row() {
  if (g_graph_row >= 1 && g_graph_row <= 8) draw_value(g_graph_row);
}

void pg_graphset_show_scale() {
  // Recomputed even when nothing is drawn, since callers rely on the ordered limits and fresh
  // centres it leaves in the settings.
  pg_graph_compute_scale();
  const f64 s = g_graph_settings[kScale];
  if (s == g_graph_shown_scale) return;
  g_graph_shown_scale = s;
  lcd_fill_rect(kValueX, 68, 312, 83, 0, LCD_ROP_SET);
  draw_fixed(kScale);
}

void pg_graphset_draw_x() {
  // Must come before the rows are drawn: it may swap the limits and it updates the centre. All
  // three rows are redrawn for that reason.
  pg_graphset_show_scale();
  for (u32 row : {kXCentre, kXMax, kXMin}) draw_fixed(row);
}

void pg_graphset_draw_z() {
  pg_graphset_show_scale();
  for (u32 row : {kZCentre, kZMax, kZMin}) draw_fixed(row);
}

// Moving past either end of the list, up from row 1 or down from row 8, leaves for the graphic
// page.
void pg_graphset_row_up() {
  if (g_graph_row <= 1) {
    to_graphic_page();
    return;
  }
  move_mark(g_graph_row - 1);
}

void pg_graphset_row_down() {
  if (g_graph_row >= 8) {
    to_graphic_page();
    return;
  }
  move_mark(g_graph_row + 1);
}

void pg_graphset_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_GRAPHSET;
  // The row indexes the settings and places the mark, so a value out of range falls back to the
  // first row.
  if (g_graph_row < 1 || g_graph_row > 8) g_graph_row = 1;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(set_text(0));
  lcd_draw_text(128, 26, set_text(1), kFont);
  mmi_draw_prog_seq();
  for (u32 row = 1; row <= 8; ++row) lcd_draw_text(80, row_y(row), set_text(row + 1), kFont);
  pg_graphset_draw_values();
  mmi_draw_mark(kMarkX, static_cast<i32>(g_graph_row) * 18 + 36, 1);
  mmi_draw_st_fields();
  open_input();
}

void pg_graphset_refresh() {
  // Picks up a scale change caused outside this page's own keys, such as a new unit; the limits
  // and centres are not redrawn here.
  pg_graphset_show_scale();
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
}

int pg_graphset_key(u32 key) {
  if ((key >= '0' && key <= '9') || key == '.' || key == '-') {
    key_char(static_cast<char>(key));
    // These keys count as handled even when key_char rejects them.
    return 1;
  }
  switch (key) {
    case KEY_UP: pg_graphset_row_up(); return 1;
    case KEY_DOWN: pg_graphset_row_down(); return 1;
    case KEY_INPUT: key_input(); return 1;
    case KEY_CAN: key_can(); return 1;
    default: return 0;
  }
}

void pg_graphset_reset(u32) {
  g_graph_row = 1;
}

int pg_graphset_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_graphset_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_graphset_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_graphset_key(key);
    default: return 0;
  }
}
