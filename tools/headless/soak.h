// The runner's soak mode: random keys for a number of ticks, watched for
// hangs, alarms that never clear and the memory the process holds.
#pragma once

#include <cstdint>
#include <string>

struct Runner;

struct SoakOptions {
  std::uint64_t ticks = 900000;  // one simulated hour
  std::uint64_t seed = 1;
};

// Drives the started firmware and prints the report on standard output.
// 0 when nothing was found, 1 when the firmware hung (Runner::stuck tells
// whether it can still be stopped) or an alarm never cleared.
int run_soak(const SoakOptions& options, Runner& runner);

// One random action as runner steps, drawn from the generator's state (the
// seed at first), in EDIT or not: the soak's next action from that state.
std::string soak_random_action(std::uint64_t& state, bool editing);
