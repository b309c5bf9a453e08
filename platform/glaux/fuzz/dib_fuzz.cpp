// Fuzz target of the texture reader (GlauxDecodeDib, and GlauxLoadDib over
// the same bytes as a file): an image it returns has a size within its bounds
// and three bytes for every pixel, and both entry points agree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/glaux/glaux.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "texture fault: %s\n", what);
  std::abort();
}

// A regular file of the temporary folder (the loader follows no link, so
// not /proc/self/fd/N of a memory file), removed at exit.
std::string s_path;
int s_fd = -1;

void remove_file() { ::unlink(s_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && dir[0] != 0 ? dir : "/tmp") + "/texture_fuzz.XXXXXX";
  s_fd = ::mkstemp(name.data());
  if (s_fd >= 0) {
    s_path = name;
    std::atexit(remove_file);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = s_fd;
  const std::string& path = s_path;
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  const std::unique_ptr<GlauxImage> img = GlauxDecodeDib(data, size);
  const std::unique_ptr<GlauxImage> loaded = GlauxLoadDib(path.c_str());
  if ((img == nullptr) != (loaded == nullptr)) fail("the file and the bytes are judged differently");
  if (img == nullptr) return 0;
  if (img->width < 1 || img->height < 1 || img->width > 16384 || img->height > 16384)
    fail("an image outside the size bounds");
  if (img->rgb.size() != static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 3)
    fail("an image without three bytes a pixel");
  if (loaded->width != img->width || loaded->height != img->height || loaded->rgb != img->rgb)
    fail("the file and the bytes decode differently");
  return 0;
}
