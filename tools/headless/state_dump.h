// The `dump state` step: one JSON object describing the firmware's state.
#pragma once

#include <string>
#include <vector>

#include "tools/headless/runner.h"
#include "tools/headless/script.h"

// Takes a snapshot at task level and writes it to file. plc lists the PLC
// bytes asked for.
bool write_state_dump(Runner& runner, const std::string& file,
                      const std::vector<ScriptAddress>& plc, std::string& error);
