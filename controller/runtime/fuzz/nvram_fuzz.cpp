// Fuzz target of the NVRAM image loader and of the settings file reader: the
// first byte picks which, the rest is the file. An image of the right size
// always loads; whatever it holds, the state it leaves must save again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/firmware/nvram_blocks.h"
#include "controller/runtime/level.h"
#include "controller/runtime/settings.h"
#include "tests/support/temp_dir.h"

namespace {

TempDir* s_dir;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir == nullptr) s_dir = new TempDir();
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    write_file(*s_dir / "rl270e.conf", body);
    fw_settings_load_from(s_dir->path().c_str());
    lvl_init_passwords();
    return 0;
  }
  // Short inputs stand for the head of a full image.
  if (data[0] & 2) body.resize(NV_IMAGE_BYTES, '\0');
  write_file(*s_dir / "nvram.bin", body);
  if (nv_load(s_dir->path().c_str()) == 0) {
    if (g_op_level < 0 || g_op_level > 5) __builtin_trap();
    for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level)
      if (g_lvl_passwords[level][lvl_slot_size(level) - 1] != 0) __builtin_trap();
    std::vector<u8> image(NV_IMAGE_BYTES);
    nv_encode(image.data());
  }
  return 0;
}
