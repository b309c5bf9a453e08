// The file a fuzz target hands its input to the readers through: a regular
// file of the temporary folder (the readers follow no link, so not
// /proc/self/fd/N of a memory file), made once and removed at exit.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_file {

inline std::string& path_ref() {
  static std::string path;
  return path;
}

inline int& fd_ref() {
  static int fd = -1;
  return fd;
}

inline void remove_at_exit() { ::unlink(path_ref().c_str()); }

// Call from LLVMFuzzerInitialize; stem names the file in the folder.
inline void make(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && dir[0] != 0 ? dir : "/tmp") + "/" + stem + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return;
  fd_ref() = fd;
  path_ref() = name;
  std::atexit(remove_at_exit);
}

// The file now holds exactly these bytes; false when it could not be made or
// written (the input is then skipped).
inline bool hold(const uint8_t* data, size_t size) {
  const int fd = fd_ref();
  return fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
}

inline const char* path() { return path_ref().c_str(); }

}  // namespace fuzz_file
