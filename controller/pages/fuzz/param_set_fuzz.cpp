// Fuzz target of the parameter-set files ("nvdisk" + digit + " nvr"): any
// bytes as set file 1, restored as the backup page restores it, without and
// then with the pitch table. A file shorter than a set restores nothing; a
// whole one (the first 3088 bytes of a longer one) becomes the live
// parameters as it stands, and the backup files then hold the new tables with
// their CRC. What a restored set meets afterwards runs too: the three
// parameter pages drawn (for some inputs), and the next start's check and
// derived constants, after which every word and pitch entry lies within its
// limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/display/lcd_layers.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/bitpar_page.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "tests/support/memory_flash.h"

namespace {

TempDir* s_dir;
std::string s_sys;
std::string s_user1;

struct Tables {
  u8 bits[PAR_BIT_BYTES];
  u32 flags[PAR_BIT_BYTES][8];
  i32 words[PAR_WORDS];
  i16 pitch[PAR_PITCH_AXES][PAR_PITCH_ENTRIES];
};

Tables live() {
  Tables t;
  std::memcpy(t.bits, g_bit_params, sizeof t.bits);
  std::memcpy(t.flags, g_bit_param_bits, sizeof t.flags);
  std::memcpy(t.words, g_word_params, sizeof t.words);
  std::memcpy(t.pitch, g_pitch_comp, sizeof t.pitch);
  return t;
}

bool same(const Tables& a, const Tables& b) {
  return std::memcmp(a.bits, b.bits, sizeof a.bits) == 0 && std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 &&
         std::memcmp(a.words, b.words, sizeof a.words) == 0 && std::memcmp(a.pitch, b.pitch, sizeof a.pitch) == 0;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parameter set fault: %s\n", what);
  std::abort();
}

// The backup file holds the table and its CRC-16, high byte first.
void check_backup(const char* name, const void* table, size_t bytes) {
  const std::string file = read_file(s_user1 + name);
  const u16 crc = par_crc16(static_cast<const u8*>(table), static_cast<u32>(bytes));
  if (file.size() != bytes + 2 || std::memcmp(file.data(), table, bytes) != 0 ||
      static_cast<u8>(file[bytes]) != crc >> 8 || static_cast<u8>(file[bytes + 1]) != (crc & 0xFF))
    fail("a backup file does not hold the restored table");
}

// One screen of each page, chosen by the input. A page drawing costs a
// hundred times the rest of an input, so only inputs whose first byte is
// below 8 draw them; the fuzzer still steers into them by that byte.
void draw_pages(const uint8_t* data) {
  if (data[0] >= 8) return;
  pg_bitpar_open_row(1 + data[1] % BITPAR_ROWS);
  pg_datapar_open_row(1 + data[2] % DATAPAR_ROWS);
  g_pitch_row = 1 + data[3] % PITCH_ROWS;
  pg_pitch_draw();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_dir = mount_memory_flash();
  s_sys = s_dir->path() + "/nflash/rl270e/sys/";
  s_user1 = s_dir->path() + "/nflash/rl270e/user1/";
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  lcd_init();
  pg_param_init_maps();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input starts from the factory set.
  if (g_alm_cnc_count != 0) {  // the alarm lists' pools come from the kernel
    os_kernel_init();
    alm_init();
  }
  par_write_factory_defaults();
  par_load_defaults();
  std::memset(g_pitch_comp, 0, sizeof g_pitch_comp);
  write_file(s_sys + "nvdisk1.nvr", std::string(reinterpret_cast<const char*>(data), size));

  const Tables before = live();
  // A longer file restores its first set's worth, as a read of a set does.
  const bool whole = size >= PARAM_SET_BYTES;
  if (par_read_set_file_no_pitch(1) != whole) fail("the restore's result is wrong for the file's length");
  if (!whole) {
    if (!same(before, live())) fail("a short file changed parameters");
    return 0;
  }
  ParamSet file;
  std::memcpy(&file, data, sizeof file);
  if (std::memcmp(g_bit_params, file.bit_params, sizeof file.bit_params) != 0 ||
      std::memcmp(g_bit_param_bits, file.bit_flags, sizeof file.bit_flags) != 0 ||
      std::memcmp(g_word_params, file.word_params, sizeof file.word_params) != 0)
    fail("the restore does not hold the file's tables");
  if (std::memcmp(g_pitch_comp, before.pitch, sizeof before.pitch) != 0) fail("the restore without pitch changed it");
  check_backup("BitPara1.txt", g_bit_params, sizeof g_bit_params);
  check_backup("WordPar3.txt", g_word_params, sizeof g_word_params);

  if (!par_read_set_file(1)) fail("the second restore of a whole file failed");
  if (std::memcmp(g_pitch_comp, file.pitch, sizeof file.pitch) != 0) fail("the restore does not hold the file's pitch");

  draw_pages(data);
  par_power_on_check();
  for (u32 n = 0; n < PAR_WORDS; ++n) {
    const WordParamLimit& lim = g_word_param_limits[n];
    if (g_word_params[n] < lim.min || g_word_params[n] > lim.max) fail("a word outside its limits after the check");
  }
  for (const auto& axis : g_pitch_comp)
    for (i16 entry : axis)
      if (entry < -PAR_PITCH_MAX || entry > PAR_PITCH_MAX) fail("a pitch entry outside its range after the check");
  sup_derive_axis_constants();
  return 0;
}
