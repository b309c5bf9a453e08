/*
 * Fills a base folder for a test with shipped files from the build, a ladder and, on request, a
 * first-start NVRAM image. What the sys folder already holds decides what stage_system_files adds,
 * so a test lays its own ladder or parameter sets there first. Other files of the same name are
 * overwritten.
 */
#include "tests/support/stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/test_ladder.h"

namespace fsys = std::filesystem;

namespace {
const fsys::path kShippedSys = fsys::path(TVX_BIN_DIR) / "nflash/rl270e/sys";
fsys::path sys_of(const std::string& base) { return fsys::path(base) / "nflash/rl270e/sys"; }
bool is_set_file(const fsys::path& p) { return p.filename().string().rfind("nvdisk", 0) == 0; }
}  // namespace

void stage_system_files(const std::string& base) {
  const fsys::path to = sys_of(base);
  fsys::create_directories(to);
  const bool has_ladder = fsys::exists(to / "plc.ldx");
  std::error_code ec;
  // Settled before the copying starts: otherwise the first shipped set copied would count as the
  // test's own and keep out the rest.
  bool has_sets = false;
  for (const auto& e : fsys::directory_iterator(to, ec)) has_sets = has_sets || is_set_file(e.path());
  for (const auto& e : fsys::directory_iterator(kShippedSys, ec)) {
    if (!e.is_regular_file() || e.path().filename() == "plc.ldx") continue;
    // Parameter sets the test laid there itself stay as they are, so that a
    // removed or cut set file is not staged again.
    if (has_sets && is_set_file(e.path())) continue;
    fsys::copy_file(e.path(), to / e.path().filename(), fsys::copy_options::overwrite_existing);
  }
  if (!has_ladder) write_test_ladder(base);
}

void stage_shipped_ladder(const std::string& base) {
  const fsys::path to = sys_of(base);
  fsys::create_directories(to);
  fsys::copy_file(kShippedSys / "plc.ldx", to / "plc.ldx", fsys::copy_options::overwrite_existing);
}

void stage_first_start_image(const std::string& base) {
  fsys::create_directories(fsys::path(base) / "nvram/rl270e");
  const std::string conf = base + "/rl270e.conf";
  write_file(conf, read_file(TVX_SOURCE_DIR "/data/rl270e.conf"));
  const std::string cmd = std::string(TVX_NVGEN) + " --settings '" + conf + "' --nvram '" + base +
                          "/nvram/rl270e' --sys '" + sys_of(base).string() + "' > /dev/null";
  // ASSERT_EQ returns from this function alone, so the caller runs on after a failure.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
