// Stands in for the NVRAM image until it is built: nothing is loaded or saved.
#include "controller/runtime/nvram.h"

int nv_load(const char*) { return -1; }
int nv_save(const char*) { return -1; }
