// Block preparation harness. See nc_prep.h.
#include "tests/support/nc_prep.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "tools/nvgen/nvgen.h"

void nc_prep_shipped_parameters() {
  par_write_factory_defaults();
  par_load_defaults();
  for (u32 n = 0; n < g_first_start_value_count; ++n) {
    const FirstStartValue& v = g_first_start_values[n];
    if (v.kind == FirstStartKind::BIT) par_put_bit(v.number, v.bit, static_cast<u32>(v.value));
    if (v.kind == FirstStartKind::BIT_BYTE)
      for (u32 bit = 0; bit < 8; ++bit) par_put_bit(v.number, bit, (static_cast<u32>(v.value) >> bit) & 1u);
    if (v.kind == FirstStartKind::WORD) g_word_params[v.number] = v.value;
  }
  nc_set_unit_scale();
  sup_derive_axis_constants();
}

NcPrep::NcPrep() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tvx-ncprep-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) != nullptr) base_ = tmpl;
  fs_set_base_folder(base_.empty() ? nullptr : base_.c_str());
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  nc_prep_shipped_parameters();
  mode(MODE_MDI);
  clear();
}

NcPrep::~NcPrep() {
  fs_set_base_folder(nullptr);
  std::error_code ec;
  if (!base_.empty()) std::filesystem::remove_all(base_, ec);
}

void NcPrep::mode(u8 op_mode) {
  g_op_mode = op_mode;
  g_auto_running = op_mode == MODE_AUTO ? 1 : 0;
  g_mdi_running = op_mode == MODE_MDI ? 1 : 0;
}

u32 NcPrep::run(const char* text) {
  u16 index = next_line;
  g_cur_line = static_cast<u16>(index + 1);  // the run task's line after the block
  nc_decode_line(text, &index);
  nc_exec_block();
  next_line = static_cast<u16>(index + 1);
  u32 n = 0;
  ExecRecord r;
  while (nc_queue_take(&r)) {
    records.push_back(r);
    ++n;
  }
  return n;
}

void NcPrep::run_all(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) run(l.c_str());
}

std::vector<std::pair<u32, u32>> NcPrep::alarms() const {
  std::vector<std::pair<u32, u32>> out;
  for (u32 n = g_alm_history.count; n-- > 0;) {
    u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, clear_mode = 0;
    char name[ALM_TEXT_LEN];
    if (alm_history_get(&number, &info, &level, &held, &stamp, &clear_mode, name, n))
      out.emplace_back(number, info);
  }
  return out;
}

void NcPrep::clear() {
  records.clear();
  alm_history_clear();
}

std::string NcPrep::text() const {
  std::string out;
  for (const ExecRecord& r : records) out += nc_prep_record_text(r) + "\n";
  return out;
}

std::string nc_prep_record_text(const ExecRecord& r) {
  char buf[384];
  u8 states[4];
  std::memcpy(states, &r.words[8], 4);
  std::snprintf(buf, sizeof buf,
                "%u %c %u %d %d %d %d %d %d %d %d %d %d %d %d %d %d %u/%u/%u/%u %d %u %u",
                static_cast<unsigned>(r.line), r.letter, static_cast<unsigned>(r.code), r.arg, r.a,
                r.b, r.c, r.conic_a, r.conic_b, r.words[0], r.words[1], r.words[2], r.words[3],
                r.words[4], r.words[5], r.words[6], r.words[7], states[0], states[1], states[2],
                states[3], r.words[9], static_cast<unsigned>(r.index_in_block),
                static_cast<unsigned>(r.slash));
  return buf;
}
