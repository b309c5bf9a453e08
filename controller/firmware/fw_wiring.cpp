// One place wires the system: the floors below offer a binding each and call
// nothing above them; this file fills the bindings: the hardware bridge's
// machine and the parameters' derived state. It runs before main in every
// program that links the firmware (the build links this library whole), so
// the simulator, the runner and a test that never starts the firmware all
// call the same routines.
#include "controller/firmware/fw.h"
#include "controller/firmware/machine_bridge.h"
#include "controller/firmware/param_derived.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/param.h"

void fw_wire() {
  hw_bind_machine(fw_simulated_machine());
  par_bind_derived(fw_param_derived());
}

namespace {

const bool s_wired = (fw_wire(), true);

}  // namespace
