// Drawing speed of the common page operations: area fills (word-wide), a text
// line, and composing a layer over the screen.
#include <benchmark/benchmark.h>

#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"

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
