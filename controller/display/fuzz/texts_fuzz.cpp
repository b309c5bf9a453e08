// Fuzz target of the language-file and ladder-text loaders: the first byte
// picks the loader, the rest is the file it reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/display/texts.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/temp_dir.h"

namespace {

TempDir* s_dir;

void setup() {
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  s_dir = new TempDir();
  fs_set_base_folder(s_dir->path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir == nullptr) setup();
  if (size == 0) return 0;
  const char* name = "F.ENG";
  write_file(s_dir->path() + "/nflash/rl270e/sys/" + name,
             std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  switch (data[0] % 5) {
    case 0: lang_load_view_texts(name); break;
    case 1: lang_load_diag_texts(name); break;
    case 2: lang_load_param_texts(name); break;
    case 3: lang_load_alarm_texts(name); break;
    default: plc_load_texts(name); break;
  }
  return 0;
}
