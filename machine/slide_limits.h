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
