// Feeds arbitrary bytes to the STL reader as a file.
#include <cstdint>
#include <cstdlib>

#include "meshkit/meshkit.h"
#include "tests/support/fuzz_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_file::make("stl_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_file::hold(data, size)) return 0;
  CSTLModel m;
  // Every file opens: a refusal here would leave the parser unfuzzed.
  if (m.LoadSTLFile(fuzz_file::path()) == 0) std::abort();
  CBox3D box;
  m.GetBox(box);
  return 0;
}
