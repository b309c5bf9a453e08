/*
 * Holds the shared measurement window pointer, null until it is assigned.
 */
#include "scene/view/measure_window.h"

CMeasureWindow* g_measure_frame = nullptr;
