// The 3D slide's travel-limit flags, process-wide: written by the slide
// model's moves on the view's motion thread, read by the machine's update on
// the firmware tick, where a reached limit acts as an emergency stop. They
// live with the machine, below the scene, because the machine reads them.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

struct SlideLimitFlags {
  std::atomic<u32> x_max{0};  // X at its maximum
  std::atomic<u32> x_min{0};  // X at its minimum
  std::atomic<u32> z_min{0};  // Z at its minimum
  std::atomic<u32> z_max{0};  // Z at its maximum
  std::atomic<u32> any{0};    // the combined limit flag
};

extern SlideLimitFlags g_slide_limits;

// The slide's travel ends, mm (X as a radius): a move that reaches or
// passes one is made, and the end counts as reached from then on.
constexpr double SLIDE_X_MAX = 120.0;
constexpr double SLIDE_X_MIN = -150.0;
constexpr double SLIDE_Z_MAX = 700.0;
constexpr double SLIDE_Z_MIN = 55.0;

// The reached limits that refuse a move of dx, dz (only the signs count):
// further toward a reached maximum, or not away from a reached minimum (a
// zero part included). The HW_LIMIT_* bits of hw_bridge.h; 0 when the move
// is free.
u32 slide_limits_refusing(double dx, double dz);
