// The state dump. Keys without a value in this run (the scene without
// TVX_GUI) are written as null. Password slots are never written.
#include "tools/headless/state_dump.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/nc/cycles.h"
#include "controller/display/display_task.h"
#include "controller/display/keyboard.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/motion/pax.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/display/mmi_input.h"
#include "controller/program/editor.h"
#include "controller/pages/program_pages.h"
#include "controller/program/program_store.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/firmware/fw.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/level.h"
#include "machine/machine_io.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "controller/runtime/tool_life_table.h"
#include "tools/headless/json_out.h"
#include "tools/headless/plc_access.h"
#include "tools/headless/scene_consumer.h"

namespace {

// The name is a borrowed pointer and may be null, in which case the dump says "unnamed".
struct TaskEntry {
  int prio;
  const char* name;
};

// The record owns copies of its strings, so it stays valid after the alarm leaves the firmware's
// list.
struct AlarmEntry {
  u32 number;
  u32 held;
  std::string text;
  std::string message;  // UTF-8
};

// Plain copies of the firmware's state, filled by take_snapshot inside one task-level callback.
// The JSON is built from these copies afterwards, so that slower work doesn't read the globals
// while the firmware changes them. A new value needs a field here, a copy in take_snapshot and a
// key in write_state_dump.
struct Snapshot {
  std::vector<AlarmEntry> alarms;
  std::vector<u32> alarm_history;  // numbers, newest first
  u32 ticks = 0;
  u8 op_mode = 0;
  u32 fw_status[2] = {0, 0};
  std::vector<TaskEntry> tasks;
  i32 spindle_speed = 0;   // rpm, signed by the direction
  i32 spindle_dir = 0;     // 1 forward, -1 reverse, 0 stopped
  i32 spindle_encoder = 0; // counts, 4096 per revolution
  u32 thread_active = 0;   // a thread follows the spindle
  u32 tap_active = 0;
  u32 turret = 1;          // station 1-4
  i32 slide_x = 0;         // 0.001 mm, X as a radius
  i32 slide_z = 0;         // 0.001 mm
  i64 pending_x = 0;       // pushed, not yet made or refused (0.001 mm)
  i64 pending_z = 0;
  i32 refused_x = 0;       // refused, not yet taken back (0.001 mm)
  i32 refused_z = 0;
  i32 lost_x = 0;          // the clamp's, not yet taken back (0.0001 mm, X per diameter)
  i32 lost_z = 0;
  i32 key_event = -1;
  u32 key_held = 0;
  u32 key_hold_ticks = 0;
  i8 level = 0;
  i8 level_stored = 0;
  i8 level_switch = 0;
  u32 hw_inputs_ok = 0;
  u32 plc_ready = 0;
  u32 plc_error = 0;
  u32 plc_halt = 0;
  u32 plc_l2_toggle = 0;
  u32 plc_l2_cycle_ms = 0;
  u32 nc_reset = 0;
  u32 mst_fin_wait = 0;
  u32 tool_post = 0;
  u32 last_m = 0;
  u32 param_switch = 0;
  u32 prog_switch = 0;
  u32 auto_seq_switch = 0;
  u8 bit_params[PAR_BIT_BYTES] = {};
  i32 word_params[PAR_WORDS] = {};
  i32 last_key = -1;
  i32 page = 0;
  u8 lang = 0;
  f64 position[4][3] = {};  // machine, absolute, relative, to go: X (diameter), Z and Y in mm
  bool three_axes = false;  // word 46 = 3: Y is dumped too
  // take_snapshot fills this struct from a braced list, so the order of the members must match the
  // order of the values there.
  struct PaxGroup {
    u32 selected, ready, busy, type, count;
    f64 cmd_pos;  // mm
  } pax[3] = {};
  u32 tool_offset_no = 0;
  f64 tool_applied[2] = {};  // offset booked into the positions, X and Z in mm
  u32 g50_set[2] = {};
  u32 referenced[2] = {};
  f64 g50_coord[2] = {};     // mm
  f64 g50_machine[2] = {};   // mm
  u8 mot_mode = 0;
  std::string prog_name;
  u32 exec_line = 0;
  u32 cycle_code = 0;  // G code of the active canned cycle, 0 none
  u32 cycle_pass = 0;
  u32 cycle_row = 0;
  u32 edt_line = 0;
  u32 edt_col = 0;
  u32 edt_state = 0;
  i32 edt_last_line = 0;
  u32 edt_blocks = 0;
  u32 edt_modified = 0;
  i32 store_count = 0;
  std::vector<u16> store_numbers;
  i32 prompt = 0;
  // The positions are shared with kRunKeys in write_state_dump; changing the order in one place
  // would put values under the wrong keys.
  u32 run[6] = {};  // cycle_started, auto_running, mdi_running, feed_hold, single_block_stop, status_text
  u32 parts = 0;
  std::string mdi_text;
  u32 lcd_contrast = 0;
  u32 call_level = 0;
  u32 in_subprogram = 0;
  // One name per call level, from level 0 up to the current one.
  std::vector<std::string> call_programs;
  u32 call_repeat = 0;
};

// Returns null for a mode without a name here; the caller then writes the number instead.
const char* mode_name(u8 mode) {
  switch (mode) {
    case MODE_MDI: return "MODE_MDI";
    case MODE_AUTO: return "MODE_AUTO";
    case MODE_DNC: return "MODE_DNC";
    case MODE_EDIT: return "MODE_EDIT";
    case MODE_HANDWHEEL: return "MODE_HANDWHEEL";
    case MODE_JOG: return "MODE_JOG";
    case MODE_REF_RETURN: return "MODE_REF_RETURN";
    case MODE_PROG_ZERO: return "MODE_PROG_ZERO";
    default: return nullptr;
  }
}

// The Chinese language files are GB2312; the dump is UTF-8.
std::string gb2312_to_utf8(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  // iconv_open reports failure with the value -1 and not with null, hence the cast in the
  // comparison.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  // A GB2312 character takes two bytes and at most three in UTF-8, and an ASCII byte stays one, so
  // three times the input is always room enough.
  std::string out(in.size() * 3 + 4, '\0');
  // iconv wants a non-const pointer to its input, though it only reads the bytes and advances the
  // pointer.
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "";   // not GB2312: shown as nothing rather than as bad UTF-8
  // Cuts off the unused tail. Two Chinese characters are 4 bytes in, which makes a buffer of 16; 6
  // are written, dst_left is 10, and the string ends up 6 long.
  out.resize(out.size() - dst_left);
  return out;
}

// First line of the alarm's help text in the Alarm language file, as
// loaded: raw bytes in the file's encoding, line end dropped.
std::string alarm_message(u32 number) {
  // Numbers beyond the index table have no help text and give an empty message, which keeps the
  // lookup below in bounds.
  if (number >= ALARM_TEXT_ROWS) return "";
  const AlarmTextRange& r = g_alarm_text_index[number];
  // A first row of 0 counts as "no entry" for every alarm but number 0, which may really start at
  // row 0.
  if (r.first == 0 && number != 0) return "";
  if (r.first >= ALARM_TEXT_ROWS) return "";
  const char* line = g_alarm_texts[r.first];
  // The row is a fixed-size field, so the length is capped at its size in case no terminator is
  // found in it.
  size_t len = strnlen(line, ALARM_TEXT_BYTES);
  while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) --len;
  return std::string(line, len);
}

// A PLC alarm's or message's text: the comment of its A bit (info = byte <<
// 8 | bit) in PlcState, after the number the file puts in front of it.
std::string plc_alarm_message(u32 info) {
  // The byte number sits above the low eight bits. An info of 0x0503 means byte 5, bit 3, and its
  // comment is read from text[4].
  const u32 byte = info >> 8;
  const u32 bit = info & 0xFF;
  // Area A has 25 bytes of 8 bits; an info outside that range gives an empty text instead of an
  // index past the table.
  if (byte >= 25 || bit >= 8) return "";
  // The slots are shifted by one against the bits: bit 0 is at index 1 and bit 7 at index 8.
  const char* slot = g_plc_texts_a[byte].text[bit + 1];
  size_t len = strnlen(slot, PLC_TEXT_BYTES);
  // The first five bytes are skipped as the number, then the blanks after them. A slot of five
  // bytes or fewer leaves from at or past len and gives an empty text.
  size_t from = 5;
  while (from < len && slot[from] == ' ') ++from;
  return from < len ? std::string(slot + from, len - from) : "";
}

// Active alarms in list order (oldest first), CNC alarms before PLC alarms
// and messages.
void take_alarms(AlarmNode* sentinel, std::vector<AlarmEntry>& out) {
  // A list whose sentinel is null adds nothing to the dump.
  if (sentinel == nullptr) return;
  // The list is circular, so reaching the sentinel again ends the walk. The sentinel carries no
  // alarm and is never copied.
  for (AlarmNode* n = sentinel->next; n != nullptr && n != sentinel; n = n->next) {
    const AlarmRecord& r = n->record;
    size_t len = 0;
    while (len < sizeof r.text && r.text[len] != '\0') ++len;
    // The number decides the source of the message: from 1000 up it is found through info in the
    // PLC texts, below that through the number in the alarm language file.
    std::string message = r.number >= 1000 ? plc_alarm_message(r.info) : alarm_message(r.number);
    out.push_back({r.number, r.held, std::string(r.text, len), message});
  }
}

// Must run at task level, since it reads many globals that belong together. It appends to
// store_numbers and call_programs and searches for the cycle from 0, so it expects a newly made
// Snapshot.
void take_snapshot(Snapshot& s) {
  s.alarms.clear();
  take_alarms(g_alm_cnc_list, s.alarms);
  take_alarms(g_alm_plc_list, s.alarms);
  s.alarm_history.clear();
  for (u32 n = 0; n < g_alm_history.count; ++n) {
    u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, clear = 0;
    char text[ALM_TEXT_LEN];
    // The getter fills a whole record, but only the number is kept. An entry it doesn't deliver is
    // left out, so the history can be shorter than the count.
    if (alm_history_get(&number, &info, &level, &held, &stamp, &clear, text, n)) s.alarm_history.push_back(number);
  }
  s.ticks = port_ticks_counted();
  s.op_mode = g_op_mode;
  // Relaxed loads give whole values but no ordering between the two status words or with the
  // travel counters below.
  s.fw_status[0] = g_fw_status[0].load(std::memory_order_relaxed);
  s.fw_status[1] = g_fw_status[1].load(std::memory_order_relaxed);
  s.spindle_speed = g_machine_io.spindle.GetSpeed();
  s.spindle_dir = g_machine_io.spindle.GetRunState();
  s.spindle_encoder = g_machine_io.spindle.GetEncoderCount();
  s.thread_active = g_thread_active;
  s.tap_active = g_tap_active;
  s.turret = g_machine_io.turret.GetPosition();
  s.slide_x = g_machine_io.GetX();
  s.slide_z = g_machine_io.GetZ();
  g_machine_io.GetPending(s.pending_x, s.pending_z);
  s.refused_x = g_hw_refused_travel[0].load(std::memory_order_relaxed);
  s.refused_z = g_hw_refused_travel[1].load(std::memory_order_relaxed);
  s.lost_x = g_hw_lost_travel[0].load(std::memory_order_relaxed);
  s.lost_z = g_hw_lost_travel[1].load(std::memory_order_relaxed);
  s.key_event = g_key_event;
  s.key_held = g_key_held;
  s.key_hold_ticks = g_kbd_hold_ticks;
  // The level bytes only: the password slots never leave the firmware.
  s.level = g_op_level;
  s.level_stored = g_op_level_stored;
  s.level_switch = g_op_level_switch;
  s.hw_inputs_ok = g_hw_inputs_ok;
  s.plc_ready = g_nc_ready;
  s.plc_error = g_plc_error;
  s.plc_halt = g_plc_halt;
  s.plc_l2_toggle = g_plc_l2_toggle;
  s.plc_l2_cycle_ms = g_plc_l2_cycle_ms;
  s.nc_reset = g_nc_reset;
  s.mst_fin_wait = g_mst_fin_wait;
  s.tool_post = g_tool_post_pos;
  s.last_m = g_last_m_code;
  s.param_switch = g_param_write_switch;
  s.prog_switch = g_prog_write_switch;
  s.auto_seq_switch = g_auto_seq_switch;
  for (u32 i = 0; i < PAR_BIT_BYTES; ++i) s.bit_params[i] = g_bit_params[i];
  for (u32 i = 0; i < PAR_WORDS; ++i) s.word_params[i] = g_word_params[i];
  s.last_key = g_last_key;
  s.page = g_cur_page;
  s.lang = g_lang_index;
  // Internal units are 0.0001 mm, or 0.00001 inch with inch input.
  const f64 mm = (g_bit_param_bits[0][0] != 0 ? 25.4 : 1.0) / static_cast<f64>(g_unit_scale);
  // The order of this table must match kPositionKeys. With a unit scale of 10000, a count of 12345
  // becomes 1.2345 mm; with inch input and a scale of 100000, a count of 100000 becomes 25.4 mm.
  const i32* const positions[4] = {g_pos_machine, g_pos_absolute, g_pos_relative, g_pos_to_go};
  for (u32 i = 0; i < 4; ++i) {
    s.position[i][0] = positions[i][0] * mm;
    s.position[i][1] = positions[i][1] * mm;
    s.position[i][2] = positions[i][2] * mm;
  }
  // Y is copied in either case; this flag decides later whether it is written.
  s.three_axes = g_word_params[46] == 3;
  for (u32 g = 0; g < 3; ++g) {
    // A negative command count is taken as 0, because the cast to u32 would turn -1 into
    // 4294967295.
    s.pax[g] = {g_pax_selected[g], g_pax_ready[g], g_pax_busy[g], g_pax_cmd_type[g],
                static_cast<u32>(g_pax_cmd_count[g] < 0 ? 0 : g_pax_cmd_count[g]), g_pax_cmd_pos[g] * mm};
  }
  s.tool_offset_no = g_tool_offset_no;
  for (u32 a = 0; a < 2; ++a) {
    s.tool_applied[a] = g_tool_offset_applied[a] * mm;
    s.g50_set[a] = g_g50_set[a];
    s.referenced[a] = g_axis_referenced[a];
    s.g50_coord[a] = g_g50_coord[a] * mm;
    s.g50_machine[a] = g_g50_machine_pos[a] * mm;
  }
  s.mot_mode = g_mot_mode;
  s.prog_name.assign(g_cur_prog_name, strnlen(g_cur_prog_name, sizeof g_cur_prog_name));
  s.exec_line = g_exec_line;
  {
    // flags and codes run in parallel, so a new cycle needs an entry in both and a larger loop
    // bound.
    const u32* flags[] = {&g_cyc_g70_active, &g_cyc_g71_active, &g_cyc_g72_active, &g_cyc_g73_active,
                          &g_cyc_g74_active, &g_cyc_g75_active, &g_cyc_g76_active, &g_cyc_g92_active};
    const u32 codes[] = {70, 71, 72, 73, 74, 75, 76, 92};
    // The loop stops at the first flag that is set, so the order of the table is the priority:
    // with G70 and G71 both flagged, the dump reports 70.
    for (u32 n = 0; n < 8 && s.cycle_code == 0; ++n)
      if (*flags[n] != 0) s.cycle_code = codes[n];
    // Thread cutting with G33 has no flag in the table. Its repeat count stands in for one, and
    // only when no other cycle was found.
    if (s.cycle_code == 0 && g_g33_repeat != 0) s.cycle_code = 33;
    s.cycle_pass = g_cyc_pass;
    s.cycle_row = g_cyc_row;
  }
  s.edt_line = g_edt_cursor_line;
  s.edt_col = g_edt_cursor_col;
  s.edt_state = g_edt_state;
  s.edt_last_line = g_edt_last_line;
  s.edt_blocks = g_edt_block_count;
  s.edt_modified = g_edt_modified;
  // The index as of the last scan.
  s.store_count = g_prg_count;
  // The list ends at the first PRG_NO_NUMBER or at the end of the array, whichever comes first, so
  // a full array needs no end mark.
  for (i32 i = 0; i < PRG_NUMBERS && g_prg_numbers[i] != PRG_NO_NUMBER; ++i) s.store_numbers.push_back(g_prg_numbers[i]);
  s.prompt = g_input_error;
  s.run[0] = g_cycle_started;
  s.run[1] = g_auto_running;
  s.run[2] = g_mdi_running;
  s.run[3] = g_feed_hold;
  s.run[4] = g_single_block_stop;
  s.run[5] = g_mot_status_text;
  s.parts = g_parts_count;
  // The text buffers are fixed arrays; strnlen keeps the copy inside them even when no terminator
  // is present.
  s.mdi_text.assign(g_mdi_block_text, strnlen(g_mdi_block_text, sizeof g_mdi_block_text));
  s.lcd_contrast = g_lcd_contrast;
  s.call_level = g_call_level;
  s.in_subprogram = g_in_subprogram;
  // Level 0 counts as well, hence <=: at call level 2 three names are taken. The second test keeps
  // a level beyond the stack from reading past it.
  for (u32 l = 0; l <= g_call_level && l < NC_CALL_LEVELS; ++l) {
    s.call_programs.emplace_back(g_sub_stack[l], strnlen(g_sub_stack[l], sizeof g_sub_stack[l]));
  }
  // Repeat count of the current level alone; 0 when the level lies outside the stack.
  s.call_repeat = g_call_level < NC_CALL_LEVELS ? g_sub_repeat[g_call_level] : 0;
  s.tasks.clear();
  // The table is indexed by priority and OS_LOWEST_PRIO is itself a valid index, so the tasks come
  // out from the highest priority to the lowest.
  for (int p = 0; p <= OS_LOWEST_PRIO; ++p) {
    TaskBlock* t = g_os_task_by_prio[p];
    // A reserved slot holds a marker value instead of a real task block, so it must be skipped
    // like an empty one.
    if (t == nullptr || t == OS_TCB_RESERVED) continue;
    s.tasks.push_back({p, fw_task_name(static_cast<u8>(p))});
  }
}

}  // namespace

// Works in two stages: a callback at task level copies what is needed, then the JSON is built from
// the copies and written to the file. The addresses in plc select the extra items to dump. False
// comes back with error set by the runner or by the file writer, depending on which stage failed.
bool write_state_dump(Runner& runner, const std::string& file,
                      const std::vector<ScriptAddress>& plc, std::string& error) {
  Snapshot s;
  // This vector and the others sized by plc.size() run parallel to plc: entry i belongs to plc[i],
  // and only the ones for its kind are filled. The output loops below must therefore test the kind
  // before they read a value.
  std::vector<u8> plc_bytes(plc.size());
  std::vector<MacroValue> macro_values(plc.size());
  std::vector<ToolOffset> offsets(plc.size());
  std::vector<ToolWear> wears(plc.size());
  std::vector<ToolLifeGroup> life_groups(plc.size());
  u8 tlf_group = 0;
  u8 tlf_entry = 0;
  std::vector<std::int64_t> word_values(plc.size());
  std::vector<std::int64_t> word_presets(plc.size());
  f64 mm = 0;
  // Captures by reference, so the results land in the locals above. This relies on the callback
  // having finished by the time at_task_level returns true.
  auto take = [&] {
    take_snapshot(s);
    tlf_group = g_tlf_active_group;
    tlf_entry = g_tlf_active_entry;
    // Same conversion as in take_snapshot, kept here for the offset rows. It is taken in the same
    // callback as those rows, so factor and raw values belong together. A scale of 0 is replaced
    // by 1 to avoid dividing by zero.
    mm = (g_bit_param_bits[0][0] != 0 ? 25.4 : 1.0) / static_cast<f64>(g_unit_scale != 0 ? g_unit_scale : 1);
    // The numbers are used directly as array indices, so the addresses must have been
    // range-checked by whoever parsed them.
    for (size_t i = 0; i < plc.size(); ++i) {
      if (plc[i].kind == ScriptAddress::MACRO) {
        macro_values[i] = mac_read_var(plc[i].number);
      } else if (plc[i].kind == ScriptAddress::TOOL_LIFE) {
        // Groups are numbered from 1 and stored from 0, so group 1 is read from g_tool_life[0].
        life_groups[i] = g_tool_life[plc[i].number - 1];
      } else if (plc[i].kind == ScriptAddress::OFFSET_ROW) {
        offsets[i] = g_tool_offset[plc[i].number];
        wears[i] = g_tool_wear[plc[i].number];
      } else if (plc[i].kind == ScriptAddress::PITCH) {
        // The table rows are X 0, Z 1 and Y 2; an area other than X or Z reads the Y row.
        const int row = plc[i].area == 'X' ? 0 : (plc[i].area == 'Z' ? 1 : 2);
        word_values[i] = g_pitch_comp[row][plc[i].number];
      } else if (plc[i].kind == ScriptAddress::PLC_WORD) {
        const int n = plc[i].number;
        switch (plc[i].area) {
          // Timers and counters also have a preset, which is copied along with the current value;
          // the data words below have none.
          case 'T': word_values[i] = g_plc_t[n]; word_presets[i] = g_plc_timers[n].preset; break;
          case 'C': word_values[i] = g_plc_c[n]; word_presets[i] = g_plc_counters[n].preset; break;
          // The cast to i32 makes the value signed, so the 32-bit pattern 0xFFFFFFFF is dumped as
          // -1.
          case 't': word_values[i] = static_cast<i32>(g_plc_dt[n]); break;
          default: word_values[i] = static_cast<i32>(g_plc_dc[n]); break;
        }
      } else {
        // What remains is read as a whole byte, even when the address names a single bit.
        plc_bytes[i] = plc_read_byte(plc[i]);
      }
    }
  };
  // On failure nothing has been copied that could be used, so no file is written.
  if (!runner.at_task_level(take, error)) return false;

  using I = std::int64_t;
  Json d;
  d["ticks"] = static_cast<I>(s.ticks);
  // A mode without a name still appears in the dump: a value of 12 is written as "MODE_12".
  if (const char* name = mode_name(s.op_mode)) {
    d["mode"] = name;
  } else {
    d["mode"] = "MODE_" + std::to_string(s.op_mode);
  }
  // Setting an empty array first keeps the key a list even when the loop adds nothing; the other
  // lists below do the same.
  d["tasks"] = Json::array();
  for (const TaskEntry& t : s.tasks) {
    Json task;
    task["prio"] = static_cast<I>(t.prio);
    task["name"] = t.name != nullptr ? t.name : "unnamed";
    d["tasks"].push_back(std::move(task));
  }
  static const char* const kPositionKeys[4] = {"machine", "absolute", "relative", "to_go"};
  Json& position = d["position"] = Json::object();
  for (u32 i = 0; i < 4; ++i) {
    Json& p = position[kPositionKeys[i]];
    p["x"] = json_number(s.position[i][0]);
    p["z"] = json_number(s.position[i][1]);
    // The y key is absent, not null, on a machine with two axes.
    if (s.three_axes) p["y"] = json_number(s.position[i][2]);
  }
  d["pax"] = Json::array();
  for (const auto& g : s.pax) {
    Json group;
    group["selected"] = static_cast<I>(g.selected);
    group["ready"] = static_cast<I>(g.ready);
    group["busy"] = static_cast<I>(g.busy);
    group["type"] = static_cast<I>(g.type);
    group["count"] = static_cast<I>(g.count);
    group["cmd_pos"] = json_number(g.cmd_pos);
    d["pax"].push_back(std::move(group));
  }
  Json& tool = d["tool"];
  tool["offset_no"] = static_cast<I>(s.tool_offset_no);
  tool["applied"]["x"] = json_number(s.tool_applied[0]);
  tool["applied"]["z"] = json_number(s.tool_applied[1]);
  static const char* const kAxisKeys[2] = {"x", "z"};
  Json& g50 = d["g50"];
  for (u32 a = 0; a < 2; ++a) {
    Json& axis = g50[kAxisKeys[a]];
    axis["set"] = s.g50_set[a] != 0;
    axis["coord"] = json_number(s.g50_coord[a]);
    axis["machine"] = json_number(s.g50_machine[a]);
  }
  // Any nonzero flag is written as 1, so the dump doesn't depend on the value the firmware uses
  // for "set".
  d["referenced"]["x"] = static_cast<I>(s.referenced[0] != 0 ? 1 : 0);
  d["referenced"]["z"] = static_cast<I>(s.referenced[1] != 0 ? 1 : 0);
  d["mot_mode"] = static_cast<I>(s.mot_mode);
  Json& spindle = d["spindle"];
  // The speed is written without its sign, which dir carries: -1500 becomes rpm 1500 with dir -1.
  // Widening to 64 bits before negating keeps the smallest i32 from overflowing.
  spindle["rpm"] = static_cast<I>(s.spindle_speed < 0 ? -static_cast<I>(s.spindle_speed) : s.spindle_speed);
  spindle["dir"] = static_cast<I>(s.spindle_dir);
  spindle["encoder"] = static_cast<I>(s.spindle_encoder);
  d["thread"]["active"] = static_cast<I>(s.thread_active);
  d["thread"]["tap_active"] = static_cast<I>(s.tap_active);
  d["turret"] = static_cast<I>(s.turret);
  // The slide's X stays a radius here, while position.x is a diameter, so the two can't be
  // compared directly.
  d["slides"]["x"] = json_number(s.slide_x / 1000.0);
  d["slides"]["z"] = json_number(s.slide_z / 1000.0);
  d["slides"]["pending"]["x"] = json_number(static_cast<double>(s.pending_x) / 1000.0);
  d["slides"]["pending"]["z"] = json_number(static_cast<double>(s.pending_z) / 1000.0);
  d["slides"]["refused"]["x"] = json_number(s.refused_x / 1000.0);
  d["slides"]["refused"]["z"] = json_number(s.refused_z / 1000.0);
  // Lost travel is counted in 0.0001 mm, ten times finer than the slides above, hence the other
  // divisor: 12345 is 1.2345 mm here and would be 12.345 mm there.
  d["slides"]["lost"]["x"] = json_number(s.lost_x / 10000.0);
  d["slides"]["lost"]["z"] = json_number(s.lost_z / 10000.0);
  // Called after the task-level callback has returned, so the scene isn't part of the same
  // snapshot as the values around it.
  d["scene"] = scene_dump();
  d["alarms"] = Json::array();
  for (const AlarmEntry& a : s.alarms) {
    Json alarm;
    alarm["number"] = static_cast<I>(a.number);
    alarm["text"] = a.text;
    // Language index 0 is the Chinese one, whose messages are converted here; for the others the
    // bytes go out as loaded. Converting at this point keeps iconv out of the callback.
    alarm["message"] = s.lang == 0 ? gb2312_to_utf8(a.message) : a.message;
    alarm["held"] = a.held != 0;
    d["alarms"].push_back(std::move(alarm));
  }
  d["alarm_history"] = Json::array();
  for (u32 n : s.alarm_history) d["alarm_history"].push_back(static_cast<I>(n));
  d["program"]["name"] = s.prog_name;
  d["program"]["line"] = static_cast<I>(s.exec_line);
  Json& cycle = d["cycle"];
  // No active cycle is written as null, so a reader needn't treat 0 as a G code.
  cycle["active"] = s.cycle_code == 0 ? Json(nullptr) : Json(static_cast<I>(s.cycle_code));
  cycle["pass"] = static_cast<I>(s.cycle_pass);
  cycle["row"] = static_cast<I>(s.cycle_row);
  static const char* const kRunKeys[6] = {"cycle_started", "auto_running", "mdi_running",
                                          "feed_hold", "single_block_stop", "status_text"};
  Json& run = d["run"];
  for (u32 i = 0; i < 6; ++i) run[kRunKeys[i]] = static_cast<I>(s.run[i]);
  run["parts"] = static_cast<I>(s.parts);
  Json& call = d["call"];
  call["level"] = static_cast<I>(s.call_level);
  call["in_subprogram"] = static_cast<I>(s.in_subprogram);
  call["programs"] = s.call_programs;
  call["repeat"] = static_cast<I>(s.call_repeat);
  Json& editor = d["editor"];
  editor["line"] = static_cast<I>(s.edt_line);
  editor["col"] = static_cast<I>(s.edt_col);
  editor["state"] = static_cast<I>(s.edt_state);
  editor["last_line"] = static_cast<I>(s.edt_last_line);
  editor["blocks"] = static_cast<I>(s.edt_blocks);
  editor["modified"] = static_cast<I>(s.edt_modified);
  d["store"]["count"] = static_cast<I>(s.store_count);
  d["store"]["numbers"] = Json::array();
  for (u16 n : s.store_numbers) d["store"]["numbers"].push_back(static_cast<I>(n));
  d["prompt"] = static_cast<I>(s.prompt);
  d["mdi"]["text"] = s.mdi_text;
  d["lcd_contrast"] = static_cast<I>(s.lcd_contrast);
  d["page"] = static_cast<I>(s.page);
  Json& plc_items = d["plc"] = Json::object();
  for (size_t i = 0; i < plc.size(); ++i) {
    // These kinds have sections of their own further down. Without the skip they would show up
    // here as bytes that were never read.
    if (plc[i].kind == ScriptAddress::MACRO || plc[i].kind == ScriptAddress::OFFSET_ROW ||
        plc[i].kind == ScriptAddress::PITCH || plc[i].kind == ScriptAddress::TOOL_LIFE)
      continue;
    if (plc[i].kind == ScriptAddress::PLC_WORD) {
      // Timers and counters become an object with value and preset, keyed by the address as
      // written; data words are a bare number.
      if (plc[i].area == 'T' || plc[i].area == 'C') {
        Json& item = plc_items[plc[i].text];
        item["value"] = word_values[i];
        item["preset"] = word_presets[i];
      } else {
        plc_items[plc[i].text] = word_values[i];
      }
      continue;
    }
    // The key is built from area and number without the bit, so X20.1 and X20.2 share the key
    // "X20", which holds the full byte.
    plc_items[std::string(1, plc[i].area) + std::to_string(plc[i].number)] = static_cast<I>(plc_bytes[i]);
  }
  Json& macro = d["macro"] = Json::object();
  for (size_t i = 0; i < plc.size(); ++i) {
    if (plc[i].kind != ScriptAddress::MACRO) continue;
    // An undefined macro variable is written as null, which keeps it apart from one that holds 0.
    macro["#" + std::to_string(plc[i].number)] =
        macro_values[i].defined ? json_number(mac_as_real(macro_values[i])) : Json(nullptr);
  }
  Json& pitch = d["pitch"] = Json::object();
  for (size_t i = 0; i < plc.size(); ++i) {
    if (plc[i].kind != ScriptAddress::PITCH) continue;
    // The key is the address text without its first character.
    pitch[plc[i].text.substr(1)] = word_values[i];
  }
  Json& offset_rows = d["offsets"] = Json::object();
  for (size_t i = 0; i < plc.size(); ++i) {
    if (plc[i].kind != ScriptAddress::OFFSET_ROW) continue;
    const ToolOffset& o = offsets[i];
    const ToolWear& wr = wears[i];
    // Row 5 is keyed as "OFS5". Its raw counts are turned into mm with the factor taken in the
    // callback.
    Json& row = offset_rows["OFS" + std::to_string(plc[i].number)];
    row["x"] = json_number(o.x * mm);
    row["z"] = json_number(o.z * mm);
    row["y"] = json_number(o.y * mm);
    row["r"] = json_number(o.r * mm);
    // The tip number and the lock flag share one word, so the flag is masked out here and written
    // separately as locked.
    row["tip"] = static_cast<I>(static_cast<u32>(o.t) & ~PAR_TIP_FLAG);
    row["locked"] = static_cast<I>((static_cast<u32>(o.t) & PAR_TIP_FLAG) != 0 ? 1 : 0);
    Json& wear = row["wear"];
    wear["x"] = json_number(wr.x * mm);
    wear["z"] = json_number(wr.z * mm);
    wear["y"] = json_number(wr.y * mm);
    wear["r"] = json_number(wr.r * mm);
  }
  Json& tool_life = d["tool_life"];
  tool_life["active_group"] = static_cast<I>(tlf_group);
  tool_life["active_entry"] = static_cast<I>(tlf_entry);
  for (size_t i = 0; i < plc.size(); ++i) {
    if (plc[i].kind != ScriptAddress::TOOL_LIFE) continue;
    const ToolLifeGroup& g = life_groups[i];
    // The low seven bits of the header hold the count and the flag bits are left out: a header of
    // 0x85 has a count of 5.
    const u32 count = g.header & 0x7Fu;
    Json& group = tool_life[plc[i].text];
    group["count"] = static_cast<I>(count);
    group["registered"] = static_cast<I>((g.header & TLF_GROUP_DEFINED) != 0 ? 1 : 0);
    group["entries"] = Json::array();
    // The count comes from stored data, so the loop is also bounded by the array. The count key
    // still shows the stored number, even if fewer entries follow.
    for (u32 k = 0; k < count && k < TLF_ENTRIES; ++k) {
      const ToolLifeEntry& e = g.entries[k];
      Json entry;
      // Code, mode and state are packed into word0 and taken apart by the tlf_ helpers; life and
      // count are fields of their own.
      entry["code"] = static_cast<I>(tlf_code(e.word0));
      entry["mode"] = static_cast<I>(tlf_mode(e.word0));
      entry["state"] = static_cast<I>(tlf_state(e.word0));
      entry["life"] = static_cast<I>(e.life);
      entry["count"] = static_cast<I>(e.count);
      group["entries"].push_back(std::move(entry));
    }
  }
  Json& keyboard = d["keyboard"];
  keyboard["event"] = static_cast<I>(s.key_event);
  keyboard["held"] = static_cast<I>(s.key_held);
  keyboard["hold_ticks"] = static_cast<I>(s.key_hold_ticks);
  keyboard["last_key"] = static_cast<I>(s.last_key);
  d["fw_status"] = Json::array({static_cast<I>(s.fw_status[0]), static_cast<I>(s.fw_status[1])});
  Json& level = d["level"];
  level["current"] = static_cast<I>(s.level);
  level["stored"] = static_cast<I>(s.level_stored);
  level["switch"] = static_cast<I>(s.level_switch);
  d["hw_inputs_ok"] = static_cast<I>(s.hw_inputs_ok);
  Json& plc_status = d["plc_status"];
  plc_status["ready"] = static_cast<I>(s.plc_ready);
  plc_status["error"] = static_cast<I>(s.plc_error);
  plc_status["halt"] = static_cast<I>(s.plc_halt);
  plc_status["l2_toggle"] = static_cast<I>(s.plc_l2_toggle);
  plc_status["l2_cycle_ms"] = static_cast<I>(s.plc_l2_cycle_ms);
  Json& nc = d["nc"];
  nc["reset"] = static_cast<I>(s.nc_reset);
  nc["mst_fin_wait"] = static_cast<I>(s.mst_fin_wait);
  nc["tool_post"] = static_cast<I>(s.tool_post);
  nc["last_m"] = static_cast<I>(s.last_m);
  Json& switches = d["switches"];
  switches["param"] = static_cast<I>(s.param_switch);
  switches["prog"] = static_cast<I>(s.prog_switch);
  switches["auto_seq"] = static_cast<I>(s.auto_seq_switch);
  Json& params = d["params"];
  params["bits"] = Json::array();
  // The array index is the parameter number, so entries must stay complete and in order, zeros
  // included.
  for (u8 b : s.bit_params) params["bits"].push_back(static_cast<I>(b));
  params["words"] = Json::array();
  for (i32 v : s.word_params) params["words"].push_back(static_cast<I>(v));

  // The file is written last, from the finished document, and the writer's result is passed on to
  // the caller.
  return json_write_file(file, d, error);
}
