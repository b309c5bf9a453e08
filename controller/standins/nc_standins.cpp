// Stand-in for the one NC word not built yet: the executors' G96 modal
// word `g_css_modal`, which the supervisor reads and resets.
#include "controller/nc/executors.h"

// Executors.
u32 g_css_modal;


