// The cross slide of the 3D lathe: what the simulated machine reads of it.
#pragma once

#include "controller/runtime/fw_types.h"

class CModelWorkBench {
 public:
  // 1 while the slide model has reached a travel limit.
  static u32 IsLimitReached();
};
