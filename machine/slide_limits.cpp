// The slide's travel-limit flags, 0 at start. See slide_limits.h.
#include "machine/slide_limits.h"

SlideLimitFlags g_slide_limits;
