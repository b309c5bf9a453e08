// A ladder file that loads and runs and drives nothing, for tests of
// start-up that want a healthy PLC without the shipped ladder.
#pragma once

#include <string>

// Writes plc.ldx into the sys partition below base_folder.
void write_test_ladder(const std::string& base_folder);
