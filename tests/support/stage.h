// Lays the controller's system files into a fresh base folder as an
// installation has them beside the executable, so that a whole-firmware test
// starts like the product: fonts, logo and language files from the build,
// and the test ladder that drives nothing while the build ships no ladder.
#pragma once

#include <string>

void stage_system_files(const std::string& base);
