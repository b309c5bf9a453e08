// The slide's travel-limit flags, 0 at start. See slide_limits.h.
#include "machine/slide_limits.h"

#include "controller/runtime/hw_bridge.h"

// Combines the reached-end flags with the signs of a move into a mask, judging X and Z separately,
// so one move can report an end on both axes.
SlideLimitFlags g_slide_limits;

u32 slide_limits_refusing(double dx, double dz) {
  const SlideLimitFlags& f = g_slide_limits;
  u32 limits = 0;
  if (dx > 0 && f.x_max.load(std::memory_order_relaxed) != 0) limits |= HW_LIMIT_X_PLUS;
  if (dx <= 0 && f.x_min.load(std::memory_order_relaxed) != 0) limits |= HW_LIMIT_X_MINUS;
  if (dz > 0 && f.z_max.load(std::memory_order_relaxed) != 0) limits |= HW_LIMIT_Z_PLUS;
  // With z_min set, dx = -20 and dz = 0 still give HW_LIMIT_Z_MINUS: a move along X alone is
  // refused too.
  if (dz <= 0 && f.z_min.load(std::memory_order_relaxed) != 0) limits |= HW_LIMIT_Z_MINUS;
  return limits;
}
