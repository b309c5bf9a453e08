// The compensation state words.
#include "controller/compensation/trc.h"

u8 g_trc_mode;
i32 g_trc_radius;
