// Lays the controller's system files into a fresh base folder as an
// installation has them beside the executable, so that a whole-firmware test
// starts as the installed simulator does: fonts, logo and language files
// from the build.
// The ladder is the small test ladder, which leaves the signals to the test;
// a test that wants the shipped ladder stages it first (a plc.ldx already in
// the base folder is kept; so are its parameter-set files nvdisk*.nvr, and
// none is staged beside them, when it holds any).
#pragma once

#include <string>

void stage_system_files(const std::string& base);
// The build's plc.ldx into the base folder's sys partition.
void stage_shipped_ladder(const std::string& base);
// A fresh first-start NVRAM image and the parameter sets, made by the
// build's tvx_nvgen with the shipped settings file (which lands beside them
// as rl270e.conf). Fails the calling test when nvgen fails.
void stage_first_start_image(const std::string& base);
