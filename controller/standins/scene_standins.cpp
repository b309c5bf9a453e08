// Stands in for the 3D lathe scene until it is built: without a slide model
// no travel limit is ever reached.
#include "scene/model_workbench.h"

u32 CModelWorkBench::IsLimitReached() { return 0; }
