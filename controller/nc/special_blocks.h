// Block handlers of the special G codes: data setting, reference return,
// skip, threads and tapping, measuring, tool-nose compensation and the
// coordinate setting; and the subprogram call, return and tool-life
// registration blocks.
#pragma once

#include "controller/runtime/fw_types.h"

// Alarms of the handlers.
enum : u32 {
  NC_ALM_G30_POINT = 5,  // G30 with a P other than 2, 3 or 4
};

void nc_g10();
void nc_g11();
// G28/G30: the intermediate move (the cancel move under compensation), then
// the return record; decoding waits until the return has ended.
void nc_g28_g30_return();
void nc_g31_skip();
void nc_g32_thread();
void nc_g33_tap();
void nc_g34_var_thread();
void nc_g36_g37_measure();
// G40: radius compensation ends at the next element; the saved offset state
// loses its side and becomes the current one, to be evaluated again.
void nc_g40();
void nc_g41();
void nc_g42();
void nc_g50_set_coord();

// M98 with P; M99.
void nc_m98_call();
void nc_m99_return();
// A block between G10 L3 and G11: one tool-life registration line.
void nc_tlf_register_block();
