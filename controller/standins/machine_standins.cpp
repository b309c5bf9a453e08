// Stands in for the machine bridge until it is built: the operator panel's
// handwheel has not been turned.
#include "controller/runtime/hw_stubs.h"

i32 hw_handwheel_count() { return 0; }
