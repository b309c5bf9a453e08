// Fixed geometry of the front-panel pictures, in pixels. The shell places its
// windows by these numbers and tools/panelgen draws the pictures to match.
#pragma once

// Controller screen: the bezel picture and the LCD opening in it.
constexpr int CRT_BEZEL_WIDTH = 540;
constexpr int CRT_BEZEL_HEIGHT = 300;
constexpr int CRT_LCD_X = 31;
constexpr int CRT_LCD_Y = 35;
constexpr int CRT_LCD_WIDTH = 480;
constexpr int CRT_LCD_HEIGHT = 234;
