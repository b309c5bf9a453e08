// A temporary flash for fuzz targets and benchmarks, mounted as the
// controller's. It lies in memory where the host has such a folder: a fuzz
// target saves a file per input, and the replacing write's syncs to a disk
// would cost more than the rest of the input. Never removed: it lives as long
// as the process.
#pragma once

#include <sys/stat.h>

#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

inline TempDir* mount_memory_flash() {
  struct stat st {};
  auto* dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? new TempDir("/dev/shm") : new TempDir();
  fs_set_base_folder(dir->path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  return dir;
}
