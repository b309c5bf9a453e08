// The run-time state other floors derive from the parameters, as the table
// the parameter store calls (par_bind_derived).
#pragma once

#include "controller/runtime/param.h"

// Bit byte 0 (constant surface speed), 9 and 12 (the supervisor's
// parameter-derived times and the motion re-init flag); the word parameters
// the supervisor derives run-time constants from, the ladder's data words
// DT0-DT13 and the F bytes of words 52 and 69; the inch/metric switch, the
// pages' write guard, the pulse class's tick limit and the current program
// as the text of a parameter's alarm.
const ParDerived* fw_param_derived();
