// Feeds arbitrary bytes to the STL reader as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshkit/meshkit.h"

namespace {

// A regular file of the temporary folder (the reader follows no link, so
// not /proc/self/fd/N of a memory file), removed at exit.
std::string s_path;
int s_fd = -1;

void remove_file() { ::unlink(s_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && dir[0] != 0 ? dir : "/tmp") + "/stl_fuzz.XXXXXX";
  s_fd = ::mkstemp(name.data());
  if (s_fd >= 0) {
    s_path = name;
    std::atexit(remove_file);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_fd < 0) return 0;
  if (ftruncate(s_fd, 0) != 0 || pwrite(s_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  CSTLModel m;
  // Every file opens: a refusal here would leave the parser unfuzzed.
  if (m.LoadSTLFile(s_path.c_str()) == 0) std::abort();
  CBox3D box;
  m.GetBox(box);
  return 0;
}
