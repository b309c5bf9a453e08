// Stand-in for the program store's current program until it is built.
#include "controller/program/program_store.h"

char g_cur_prog_name[12];
