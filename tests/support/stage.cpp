#include "tests/support/stage.h"

#include <filesystem>

#include "tests/support/test_ladder.h"

namespace fsys = std::filesystem;

namespace {
const fsys::path kShippedSys = fsys::path(TVX_BIN_DIR) / "nflash/rl270e/sys";
fsys::path sys_of(const std::string& base) { return fsys::path(base) / "nflash/rl270e/sys"; }
}  // namespace

void stage_system_files(const std::string& base) {
  const fsys::path to = sys_of(base);
  fsys::create_directories(to);
  const bool has_ladder = fsys::exists(to / "plc.ldx");
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(kShippedSys, ec)) {
    if (!e.is_regular_file() || e.path().filename() == "plc.ldx") continue;
    fsys::copy_file(e.path(), to / e.path().filename(), fsys::copy_options::overwrite_existing);
  }
  if (!has_ladder) write_test_ladder(base);
}

void stage_shipped_ladder(const std::string& base) {
  const fsys::path to = sys_of(base);
  fsys::create_directories(to);
  fsys::copy_file(kShippedSys / "plc.ldx", to / "plc.ldx", fsys::copy_options::overwrite_existing);
}
