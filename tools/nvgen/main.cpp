// tvx_nvgen: writes the first-start NVRAM image and the shipped parameter-set
// files where they are missing. Existing files are never overwritten.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/nvgen/nvgen.h"

int main(int argc, char** argv) {
  NvgenOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--settings") == 0) options.settings = argv[i + 1];
    else if (std::strcmp(argv[i], "--nvram") == 0) options.nvram_dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--sys") == 0) options.sys_dir = argv[i + 1];
  }
  if (options.settings.empty() || options.nvram_dir.empty() || options.sys_dir.empty() || argc != 7) {
    std::fprintf(stderr, "usage: tvx_nvgen --settings FILE --nvram DIR --sys DIR\n");
    return 2;
  }
  std::string error;
  int r = nvgen_run(options, &error);
  if (r != 0) std::fprintf(stderr, "tvx_nvgen: %s\n", error.c_str());
  return r;
}
