// Modal words of the block executor that every queued record is stamped with.
#include "controller/nc/block_exec.h"

u32 g_css_on;
u16 g_css_speed;         // records carry 0xFFFF until a G96 runs
u32 g_feed_per_min = 1;  // G98 at start, as the executor's own copy
