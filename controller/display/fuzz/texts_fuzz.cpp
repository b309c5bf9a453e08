// Fuzz target of the language-file and ladder-text loaders: the first byte
// picks the loader, the rest is the file it reads. The loaders run on the job
// task, as the PLC texts' loaders wait ticks between their areas.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/display/texts.h"
#include "tests/support/job_task.h"

namespace {

const char* const kName = "F.ENG";
u8 s_which;

void load() {
  switch (s_which) {
    case 0: lang_load_view_texts(kName); break;
    case 1: lang_load_diag_texts(kName); break;
    case 2: lang_load_param_texts(kName); break;
    case 3: lang_load_alarm_texts(kName); break;
    case 4: plc_load_texts(kName); break;
    case 5: lang_load_plc_state_texts(kName); break;
    default: lang_load_plc_value_texts(kName); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  job_task::setup();
  if (size == 0) return 0;
  write_file(job_task::g_dir->path() + "/nflash/rl270e/sys/" + kName,
             std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  s_which = data[0] % 7;
  // The PLC texts' loaders wait 2 ticks after each of their seven areas.
  job_task::run(load, 16);
  return 0;
}
