// Until the simulated machine exists there is no ring to drain and no turret
// to turn: the firmware's machine bridge drops every segment itself.
#include "tools/headless/machine_consumer.h"

void consumer_after_tick() {}
