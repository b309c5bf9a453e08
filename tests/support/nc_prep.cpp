// Block preparation harness. See nc_prep.h.
#include "tests/support/nc_prep.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "controller/compensation/trc.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/port.h"
#include "tools/nvgen/nvgen.h"

// The factory set is the base and the first-start table is laid over it, so the table wins where
// both name a parameter. The unit scale and the axis constants follow once the parameters are in
// place.
void nc_prep_shipped_parameters() {
  par_write_factory_defaults();
  par_load_defaults();
  for (u32 n = 0; n < g_first_start_value_count; ++n) {
    const FirstStartValue& v = g_first_start_values[n];
    // BIT writes one numbered bit. BIT_BYTE writes eight from the value, so 5 sets bits 0 and 2
    // and clears the other six. WORD replaces the whole parameter.
    if (v.kind == FirstStartKind::BIT) par_put_bit(v.number, v.bit, static_cast<u32>(v.value));
    if (v.kind == FirstStartKind::BIT_BYTE)
      for (u32 bit = 0; bit < 8; ++bit) par_put_bit(v.number, bit, (static_cast<u32>(v.value) >> bit) & 1u);
    if (v.kind == FirstStartKind::WORD) g_word_params[v.number] = v.value;
  }
  nc_set_unit_scale();
  sup_derive_axis_constants();
}

void nc_prep_reset_state() {
  ExecRecord r;
  // Records still queued are taken and dropped, so the next run() does not count them as its own.
  while (nc_queue_take(&r)) {
  }
  for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
    par_set_tool_offset_row(row, 0, 0, 0, 0, 0);
    par_set_tool_wear_row(row, 0, 0, 0, 0);
  }
  plc_set_bit(g_plc_g, 46, 3, false);
  std::memset(g_prog_pos, 0, sizeof g_prog_pos);
  // Must follow the memset, which would wipe what this writes to g_prog_pos.
  nc_init_axis_words(g_prog_pos);
  g_offset_state = OffsetState{};
  g_offset_state_saved = OffsetState{};
  g_offset_eval_pending = 0;
  g_offset_restore_pending = 0;
  g_held_block = HeldBlock{};
  g_held_index = 0;
  g_modal_motion_g = 0;
  g_modal_feed = 0;
  g_feed_per_min = 1;
  g_feed_per_minute = 1;
  g_css_on = 0;
  g_css_speed = 0;
  g_spindle_cmd_rpm = 0;
  g_mst_pending = ExecRecord{};
  g_mst_pending_m = g_mst_pending_t = 0;
  g_cyc_g70_active = g_cyc_g71_active = g_cyc_g72_active = g_cyc_g73_active = 0;
  g_cyc_g74_active = g_cyc_g75_active = g_cyc_g76_active = g_cyc_g92_active = 0;
  g_g33_repeat = 0;
  g_trc_mode = 0;
  g_trc_state[0] = g_trc_state[1] = g_trc_state[2] = 0;
  g_trc_radius = 0;
  g_trc_ring_index = 0;
  for (TrcElement*& e : g_trc_window) e = nullptr;
  g_trc_have_prev = g_trc_cancel_flag = 0;
  g_call_level = 0;
  g_sub_call_pending = 0;
  g_prog_end_queued = 0;
  g_mac_stmt_pending = 0;
  g_decode_hold_ref = 0;
  g_in_subprogram = 0;
  for (u32 l = 0; l < NC_CALL_LEVELS; ++l) {
    g_sub_stack[l][0] = 0;
    g_sub_repeat[l] = 0;
    g_sub_return_line[l] = 0;
    g_g66_active[l] = 0;
    g_g66_program[l] = 0;
  }
  g_g10_mode = 0;
  g_block_skip_on = 0;
  g_block_skipped = 0;
}

// The folder is mounted and the kernel and alarms are initialised before the parameters are
// loaded. clear() comes last, so alarms raised during the setup do not show up in alarms().
NcPrep::NcPrep() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tvx-ncprep-XXXXXX").string();
  // mkdtemp fills in the X's in place, hence the writable string. When it fails, base_ stays
  // empty, the base folder is set to null and the destructor removes nothing.
  if (::mkdtemp(tmpl.data()) != nullptr) base_ = tmpl;
  fs_set_base_folder(base_.empty() ? nullptr : base_.c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  nc_prep_shipped_parameters();
  nc_prep_reset_state();
  mode(MODE_MDI);
  clear();
}

NcPrep::~NcPrep() {
  fs_set_base_folder(nullptr);
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  if (!base_.empty()) std::filesystem::remove_all(base_, ec);
}

// A mode other than AUTO and MDI clears both running flags.
void NcPrep::mode(u8 op_mode) {
  g_op_mode = op_mode;
  g_auto_running = op_mode == MODE_AUTO ? 1 : 0;
  g_mdi_running = op_mode == MODE_MDI ? 1 : 0;
}

// The decoder gets index by address, and the next line is counted from what it leaves there: if it
// left 3, next_line would become 4. The ring is drained before returning, so n covers this line
// alone.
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
  // Counts down to index 0, the newest entry: a count of 3 visits 2, 1, 0. An entry that
  // alm_history_get does not deliver is left out.
  for (u32 n = g_alm_history.count; n-- > 0;) {
    u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, clear_mode = 0;
    char name[ALM_TEXT_LEN];
    if (alm_history_get(&number, &info, &level, &held, &stamp, &clear_mode, name, n))
      out.emplace_back(number, info);
  }
  return out;
}

// The alarm history is global, so this empties it for the whole process.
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
  // The four state bytes are copied in memory order: 0x04030201 prints as 1/2/3/4 on a
  // little-endian host.
  std::memcpy(states, &r.words[8], 4);
  std::snprintf(buf, sizeof buf,
                "%u %c %u %d %d %d %d %d %d %d %d %d %d %d %d %d %d %u/%u/%u/%u %d %u %u side %u",
                static_cast<unsigned>(r.line), r.letter, static_cast<unsigned>(r.code), r.arg, r.a,
                r.b, r.c, r.conic_a, r.conic_b, r.words[0], r.words[1], r.words[2], r.words[3],
                r.words[4], r.words[5], r.words[6], r.words[7], states[0], states[1], states[2],
                states[3], r.words[9], static_cast<unsigned>(r.index_in_block),
                static_cast<unsigned>(r.slash), static_cast<unsigned>(r.ofs.comp_mode));
  return buf;
}
