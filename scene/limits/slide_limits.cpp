// The slide's travel-limit state, process-wide: written by the slide's moves
// on the motion thread, read by the simulated machine on the firmware tick.
#include "scene/model_workbench.h"

std::atomic<u32> CModelWorkBench::s_x_max{0};
std::atomic<u32> CModelWorkBench::s_x_min{0};
std::atomic<u32> CModelWorkBench::s_z_min{0};
std::atomic<u32> CModelWorkBench::s_z_max{0};
std::atomic<u32> CModelWorkBench::s_limit{0};

u32 CModelWorkBench::IsLimitReached() { return s_limit.load(std::memory_order_relaxed); }

int CModelWorkBench::Move(double dx, double dz) {
  if ((dx > 0 && s_x_max.load(std::memory_order_relaxed) != 0) ||
      (dx <= 0 && s_x_min.load(std::memory_order_relaxed) != 0) ||
      (dz > 0 && s_z_max.load(std::memory_order_relaxed) != 0) ||
      (dz <= 0 && s_z_min.load(std::memory_order_relaxed) != 0))
    return 0;
  // A move is carried out whole even when it crosses a limit; the flags then stop the next one in
  // that direction. From x 119.5, a dx of 1 stores 120.5 and sets s_x_max.
  double x = m_slide_x.load(std::memory_order_relaxed) + dx;
  double z = m_slide_z.load(std::memory_order_relaxed) + dz;
  m_slide_x.store(x, std::memory_order_relaxed);
  m_slide_z.store(z, std::memory_order_relaxed);
  // Recomputed from the new position on every accepted move, so backing off from 120.5 to 119.5
  // clears the flag again.
  u32 xmax = x >= 120 ? 1 : 0;
  u32 xmin = x <= -150 ? 1 : 0;
  u32 zmin = z <= 55 ? 1 : 0;
  u32 zmax = z >= 700 ? 1 : 0;
  s_x_max.store(xmax, std::memory_order_relaxed);
  s_x_min.store(xmin, std::memory_order_relaxed);
  s_z_min.store(zmin, std::memory_order_relaxed);
  s_z_max.store(zmax, std::memory_order_relaxed);
  // Joins the four flags so that IsLimitReached needs a single load.
  s_limit.store(xmax | xmin | zmin | zmax, std::memory_order_relaxed);
  return 1;
}
