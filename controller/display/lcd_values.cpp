// Values: texts that a page redraws every display loop at the same places.
// Each place keeps the text it last drew there and a copy of the pixels that
// draw left; while the text is the same and the screen still shows those
// pixels, drawing it again would change nothing, so nothing is drawn.
// Whatever drew over the place since (a cleared page, an input line, another
// text) makes the pixels differ, and the text is drawn again.
#include <cstring>

#include "controller/display/font.h"
#include "controller/display/lcd_surface.h"

namespace {

// Two sizes of place: the 8 x 16 and smaller fonts, up to 16 cells, and the
// taller ones (the position pages' 24 x 32 digits), up to 12 such cells.
constexpr u32 kSmallBytes = 16 * 8 * 16;
constexpr u32 kBigBytes = 12 * 24 * 32;
constexpr i32 kSmallPlaces = 96;
constexpr i32 kBigPlaces = 8;
constexpr i32 kPlaces = kSmallPlaces + kBigPlaces;
constexpr size_t kMaxChars = 24;
static_assert(kPlaces < 256);

struct KeptText {
  i32 x = -1;   // origin; -1 while the place is free
  i32 y = 0;
  u8 font = 0;
  const FontRecord* record = nullptr;   // the font the size chose
  u8 fg = 0;
  u8 bg = 0;
  char text[kMaxChars + 1] = {};
  i32 width = 0;    // pixels of the cells drawn
  i32 height = 0;
  u32 used = 0;     // clock of the last use, for reuse of the oldest place
};

KeptText s_places[kPlaces];
u8 s_small_pixels[kSmallPlaces][kSmallBytes];
u8 s_big_pixels[kBigPlaces][kBigBytes];
// Place + 1 of the text kept at each origin pixel; 0 for none.
u8 s_place_at[LCD_WIDTH * LCD_HEIGHT];
u32 s_clock = 0;

u8* pixels_of(i32 place) {
  return place < kSmallPlaces ? s_small_pixels[place] : s_big_pixels[place - kSmallPlaces];
}

bool plain_single_bytes(const char* text, size_t* length) {
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n >= kMaxChars || static_cast<u8>(text[n]) >= 127) return false;
  }
  *length = n;
  return true;
}

bool screen_shows(const KeptText& k, const u8* pixels) {
  for (i32 row = 0; row < k.height; ++row) {
    const u8* screen = g_lcd_screen + static_cast<i64>(k.y + row) * LCD_WIDTH + k.x;
    if (std::memcmp(screen, pixels + static_cast<i64>(row) * k.width, static_cast<size_t>(k.width)) != 0)
      return false;
  }
  return true;
}

// The place for a new text of this size: the one kept at the origin when it
// is of the right size, else the least recently used of that size.
i32 place_for(i32 at, bool big) {
  const i32 kept = s_place_at[at] - 1;
  if (kept >= 0 && (kept >= kSmallPlaces) == big) return kept;
  if (kept >= 0) {
    s_places[kept].x = -1;
    s_place_at[at] = 0;
  }
  const i32 first = big ? kSmallPlaces : 0;
  const i32 end = big ? kPlaces : kSmallPlaces;
  i32 oldest = first;
  for (i32 i = first; i < end; ++i) {
    if (s_places[i].x < 0) {
      oldest = i;
      break;
    }
    if (s_places[i].used < s_places[oldest].used) oldest = i;
  }
  KeptText& old = s_places[oldest];
  if (old.x >= 0) s_place_at[old.y * LCD_WIDTH + old.x] = 0;
  return oldest;
}

}  // namespace

void lcd_draw_value_text(i32 x, i32 y, const char* text, u8 font, u8 fg, u8 bg) {
  size_t length = 0;
  // Raster-op fonts may depend on what is below, and two-byte characters on
  // the font files: those texts are simply drawn.
  if (lcd_redraw_all() || x < 0 || y < 0 || x >= LCD_WIDTH || y >= LCD_HEIGHT || text == nullptr ||
      (font & 0xF0) != 0 || !plain_single_bytes(text, &length)) {
    lcd_draw_text_color(x, y, text, font, fg, bg);
    return;
  }
  lcd_select_fonts(font & 0x0F);
  const FontRecord* f = g_font_cur_single;
  // The cells that fit on the screen are drawn, whole; the others not at all.
  i32 cells = 0;
  if (f->bits != nullptr && f->width > 0 && y + f->height <= LCD_HEIGHT) {
    cells = (LCD_WIDTH - x) / f->width;
    if (cells > static_cast<i32>(length)) cells = static_cast<i32>(length);
  }
  const i32 width = cells * f->width;
  const i32 height = cells > 0 ? f->height : 0;
  const u32 bytes = static_cast<u32>(width * height);
  const bool big = height > 16 || bytes > kSmallBytes;
  if (bytes > kBigBytes) {
    lcd_draw_text_color(x, y, text, font, fg, bg);
    return;
  }
  const i32 at = y * LCD_WIDTH + x;
  ++s_clock;
  const i32 kept = s_place_at[at] - 1;
  if (kept >= 0) {
    KeptText& k = s_places[kept];
    if (k.font == font && k.record == f && k.fg == fg && k.bg == bg && k.width == width && k.height == height &&
        std::strcmp(k.text, text) == 0 && screen_shows(k, pixels_of(kept))) {
      k.used = s_clock;
      return;
    }
  }
  lcd_draw_text_color(x, y, text, font, fg, bg);
  const i32 place = place_for(at, big);
  KeptText& k = s_places[place];
  k.x = x;
  k.y = y;
  k.font = font;
  k.record = f;
  k.fg = fg;
  k.bg = bg;
  std::memcpy(k.text, text, length + 1);
  k.width = width;
  k.height = height;
  k.used = s_clock;
  u8* pixels = pixels_of(place);
  for (i32 row = 0; row < height; ++row)
    std::memcpy(pixels + static_cast<i64>(row) * width, g_lcd_screen + static_cast<i64>(y + row) * LCD_WIDTH + x,
                static_cast<size_t>(width));
  s_place_at[at] = static_cast<u8>(place + 1);
}
