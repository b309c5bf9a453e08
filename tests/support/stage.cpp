#include "tests/support/stage.h"

#include <filesystem>

#include "tests/support/test_ladder.h"

namespace fsys = std::filesystem;

void stage_system_files(const std::string& base) {
  const fsys::path from = fsys::path(TVX_BIN_DIR) / "nflash/rl270e/sys";
  const fsys::path to = fsys::path(base) / "nflash/rl270e/sys";
  fsys::create_directories(to);
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(from, ec)) {
    if (e.is_regular_file()) fsys::copy_file(e.path(), to / e.path().filename(), fsys::copy_options::overwrite_existing);
  }
  if (!fsys::exists(to / "plc.ldx")) write_test_ladder(base);
}
