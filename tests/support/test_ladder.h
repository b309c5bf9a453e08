// A small ladder for tests of start-up that want a healthy PLC without the
// shipped ladder: the emergency-stop input into G8.4, no feed hold, memory
// writable, the spindle output and every travel enabled, FIN at once for
// every strobe, turret position 1, and nothing else.
#pragma once

#include <string>

// Writes plc.ldx into the sys partition below base_folder.
void write_test_ladder(const std::string& base_folder);
