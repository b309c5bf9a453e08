// Fuzz target of the texture reader (GlauxDecodeDib, and GlauxLoadDib over
// the same bytes as a file): an image it returns has a size within its bounds
// and three bytes for every pixel, and both entry points agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/glaux/glaux.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "texture fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("texture_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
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
