// A small ladder for whole-firmware tests that want a healthy PLC without the
// shipped ladder. Its first scan reports what the CNC needs to run (no
// emergency stop, no feed hold, memory writable, spindle output and travel
// enabled, turret at 1) and leaves those signals to the test afterwards;
// every scan it answers each M, S and T strobe with FIN at once. It drives no
// machine output.
#pragma once

#include <string>

// Writes plc.ldx into the sys partition below base_folder.
void write_test_ladder(const std::string& base_folder);
