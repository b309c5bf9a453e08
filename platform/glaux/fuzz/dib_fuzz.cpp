// Fuzz target of the texture reader (GlauxDecodeDib, and GlauxLoadDib over
// the same bytes as a file): an image it returns has a size within its bounds
// and three bytes for every pixel, and both entry points agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/glaux/glaux.h"
#include "tests/support/fuzz_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "texture fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_file::make("texture_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_file::hold(data, size)) return 0;

  const std::unique_ptr<GlauxImage> img = GlauxDecodeDib(data, size);
  const std::unique_ptr<GlauxImage> loaded = GlauxLoadDib(fuzz_file::path());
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
