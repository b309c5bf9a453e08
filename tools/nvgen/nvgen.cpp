// First-start NVRAM image and parameter-set files. See nvgen.h.
#include "tools/nvgen/nvgen.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "controller/firmware/nvram_blocks.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/graph_page.h"
#include "controller/program/program_store.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/settings.h"

namespace fs = std::filesystem;

// Each value says why the simulated machine needs it.
const FirstStartValue g_first_start_values[] = {
    // The stubs report every drive healthy (input 0); set bits make those
    // inputs active low, so alarms 421/422 would be held for ever and F0.6
    // would block jog.
    {FirstStartKind::BIT_BYTE, 8, 0, 0x00, nullptr},
    // Analogue spindle: with 0 the S code goes to the PLC, S100 and above
    // raise alarm 13 and the spindle is never driven.
    {FirstStartKind::BIT, 0, 4, 1, nullptr},
    // X gear = P0 / P2 / 10 output pulses per internal unit. One machine X
    // unit (0.001 mm of radius) is 20 internal units, so 0.05; the factory
    // 0.1 would move X twice as far. Z's factory 0.1 (10 units) is right.
    {FirstStartKind::WORD, 0, 0, 1, nullptr},
    {FirstStartKind::WORD, 2, 0, 2, nullptr},
    // Axis directions: clear bits make +X enlarge the diameter and +Z leave
    // the chuck, which puts the reference dogs at the + ends that the
    // factory's positive reference search looks for.
    {FirstStartKind::BIT, 7, 0, 0, nullptr},
    {FirstStartKind::BIT, 7, 1, 0, nullptr},
    // The operator panel has a handwheel; with 0, mode 4 is incremental step
    // and the wheel does nothing.
    {FirstStartKind::BIT, 0, 3, 1, nullptr},
    // Spindle top speed of every gear: the machine takes 0-4095 rpm and
    // rpm = P22 x output / 4095, so S500 turns at 500 rpm.
    {FirstStartKind::WORD, 22, 0, 4095, nullptr},
    {FirstStartKind::WORD, 23, 0, 4095, nullptr},
    {FirstStartKind::WORD, 24, 0, 4095, nullptr},
    {FirstStartKind::WORD, 25, 0, 4095, nullptr},
    // Puts the clock page into its page cycle.
    {FirstStartKind::BIT, 1, 7, 1, nullptr},
    // Tool-life management stays off: it changes what T codes ending in 88
    // and 99 mean, so turning it on is the user's choice.
    {FirstStartKind::BIT, 1, 0, 0, nullptr},
    // Arc tolerance 10 x value units accepts I/K with three decimals (the
    // factory value, stated because a start without an image clamps it to 1,
    // which refuses rounded arcs).
    {FirstStartKind::WORD, 139, 0, 10, nullptr},
    // G71/G72 depth of cut 1.000 mm and retract 0.500 mm: with the factory
    // 1 and 0 a cycle without a parameter block roughs 0.002 mm passes.
    {FirstStartKind::WORD, 36, 0, 1000, nullptr},
    {FirstStartKind::WORD, 37, 0, 500, nullptr},
    // G74/G75 peck retract 0.500 mm: with the factory 0 every peck feeds on
    // without clearing the chip.
    {FirstStartKind::WORD, 41, 0, 500, nullptr},
    // G76 tool angle 60 degrees, minimum cut 0.100 mm and finishing
    // allowance 0.020 mm for a metric thread; the factory zeros cut a square
    // flank and let the passes shrink without limit.
    {FirstStartKind::WORD, 43, 0, 60, nullptr},
    {FirstStartKind::WORD, 44, 0, 100, nullptr},
    {FirstStartKind::WORD, 45, 0, 20, nullptr},
    // Offset row 1 is the demo turning insert of station 1 (CCMT 120308):
    // nose radius 0.8 mm, tip 3 (an outer turning tool cutting towards the
    // chuck), so that G41/G42 with T0101 compensate without any setting.
    {FirstStartKind::TOOL_OFFSET, 1, 3, 8000, nullptr},
    {FirstStartKind::TOOL_OFFSET, 1, 4, 3, nullptr},
    // The sample program that ships in the user partition.
    {FirstStartKind::PROGRAM, 0, 0, 0, "O0001"},
};
const u32 g_first_start_value_count = sizeof(g_first_start_values) / sizeof(g_first_start_values[0]);

namespace {

constexpr u32 FIRST_SHIPPED_SET = 3;  // sets 3-5 are read by the backup page from outside
constexpr u32 LAST_SHIPPED_SET = 5;

void apply(const FirstStartValue& v) {
  switch (v.kind) {
    case FirstStartKind::BIT_BYTE:
      for (u32 bit = 0; bit < 8; ++bit) par_put_bit(v.number, bit, (static_cast<u32>(v.value) >> bit) & 1u);
      break;
    case FirstStartKind::BIT:
      par_put_bit(v.number, v.bit, static_cast<u32>(v.value));
      break;
    case FirstStartKind::WORD:
      g_word_params[v.number] = v.value;
      break;
    case FirstStartKind::TOOL_OFFSET:
      par_set_tool_offset_word(v.number, v.bit, v.value);
      break;
    case FirstStartKind::PROGRAM:
      std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
      std::strncpy(g_cur_prog_name, v.text, sizeof g_cur_prog_name - 1);
      break;
  }
}

std::string set_file(u32 n) { return "nvdisk" + std::to_string(n) + ".nvr"; }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A private flash root for the backup and set files the parameter store
// writes while the state is built.
struct ScratchBase {
  std::string path;
  ScratchBase() {
    std::string tmpl = (fs::temp_directory_path() / "tvx-nvgen-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~ScratchBase() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
    fs_set_base_folder(nullptr);
  }
};

}  // namespace

void nvgen_build_state() {
  par_write_factory_defaults();
  par_load_defaults();
  for (u32 i = 0; i < g_first_start_value_count; ++i) apply(g_first_start_values[i]);
  // A new machine's turret stands at station 1, as the NC records it; with 0
  // the first one-step index would ask for station 1 and not turn.
  g_tool_post_pos = 1;
  // The graphic page opens in plane 1 (Z across the screen) on a window that
  // holds the demo program's whole path: the Ø50 x 100 blank with program
  // zero at its free face, the approach along X54 and the return to X100
  // Z50. The axis lies a little above the middle, so that the rapids to and
  // from the reference point (X200, Z564) leave the screen between the
  // page's legends (X54) and below them (X100 onwards) instead of over them.
  // With zeros the page would start in plane 0 with equal limits and nothing
  // to see. The scale and centres follow from the range at every display
  // start.
  g_graph_settings[1] = 1.0;
  g_graph_settings[5] = 100.0;
  g_graph_settings[6] = 100.0;
  g_graph_settings[7] = -50.0;
  g_graph_settings[8] = -120.0;
  // Every set, the factory set 0 included, holds the shipped parameters, so
  // that loading any of them leaves a working machine.
  for (u32 n = 0; n < PAR_SETS; ++n) par_save_set(n);
  lvl_init_passwords();
}

int nvgen_run(const NvgenOptions& options, std::string* error) {
  const fs::path image = fs::path(options.nvram_dir) / NV_FILE_NAME;
  bool need_image = !present(image);
  bool need_sets = false;
  for (u32 n = FIRST_SHIPPED_SET; n <= LAST_SHIPPED_SET; ++n)
    need_sets = need_sets || !present(fs::path(options.sys_dir) / set_file(n));
  if (!need_image && !need_sets) return 0;

  i32 r = fw_settings_load(options.settings.c_str());
  if (r != FW_SETTINGS_OK) {
    *error = "settings file " + options.settings + ": " + fw_settings_result_text(r);
    if (fw_settings_error_line() != 0) *error += " (line " + std::to_string(fw_settings_error_line()) + ")";
    return 1;
  }

  ScratchBase scratch;
  if (scratch.path.empty()) {
    *error = "cannot make a temporary folder";
    return 1;
  }
  fs_set_base_folder(scratch.path.c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  nvgen_build_state();
  fw_settings_clear();

  if (need_image) {
    if (nv_save(options.nvram_dir.c_str()) != 0) {
      *error = "cannot write " + image.string();
      return 1;
    }
    // The folder may predate the image (made by the build); it holds secrets.
    ::chmod(options.nvram_dir.c_str(), 0700);
  }
  std::error_code ec;
  fs::create_directories(options.sys_dir, ec);
  for (u32 n = FIRST_SHIPPED_SET; n <= LAST_SHIPPED_SET; ++n) {
    fs::path to = fs::path(options.sys_dir) / set_file(n);
    if (present(to)) continue;
    fs::path from = fs::path(scratch.path) / "nflash/rl270e/sys" / set_file(n);
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
      *error = "cannot write " + to.string();
      return 1;
    }
  }
  return 0;
}
