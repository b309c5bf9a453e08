// NVRAM image: the block table, the little-endian field codecs and the file
// load and save. See nvram.h.
#include "controller/runtime/nvram.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "controller/display/display_task.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/port.h"
#include "controller/runtime/tool_life_table.h"

namespace {

// ---- blocks that no subsystem reads: each is kept as loaded and written
// back at its place and size. The clock page reads the host clock, so the
// clock block is only carried.
u8 g_clock_value[4];

// The NC run state at the end of block 96. The firmware re-initialises all of
// it at start, so it is only carried from load to save.
constexpr u32 RUN_STATE_BYTES = 10272;
u8 s_run_state[RUN_STATE_BYTES];

// Reserved blocks, one pool in table order, kept as loaded.
constexpr u32 RESERVED_BYTES = 2 + 2 + 2 + 4 * 5 + 2562 + 4 * 5 + 560 + 30 + 560 + 30 + 560 + 192 + 4 + 4 + 292 +
                               1 + 1800 + 1800;
u8 s_reserved[RESERVED_BYTES];

// The file's bytes on their way in or out; cleared after use, since it holds
// the password slots.
u8 s_image[NV_IMAGE_BYTES];

// ---- field codecs: one function serves both directions.
struct NvCursor {
  u8* image;
  u32 pos;
  u32 reserved_pos;
  bool save;
};

template <class T>
void xfer_int(NvCursor& c, T& v) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  u8* p = c.image + c.pos;
  if (c.save) {
    U u = static_cast<U>(v);
    for (u32 i = 0; i < sizeof(T); ++i) p[i] = static_cast<u8>(u >> (8 * i));
  } else {
    U u = 0;
    for (u32 i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
    v = static_cast<T>(u);
  }
  c.pos += sizeof(T);
}

template <class T>
void xfer_ints(NvCursor& c, T* v, u32 count) {
  for (u32 i = 0; i < count; ++i) xfer_int(c, v[i]);
}

// Doubles as their IEEE bit patterns, little-endian.
void xfer_f64s(NvCursor& c, void* data, u32 size) {
  f64* v = static_cast<f64*>(data);
  for (u32 i = 0; i < size / 8; ++i) {
    u64 bits = 0;
    std::memcpy(&bits, &v[i], 8);
    xfer_int(c, bits);
    std::memcpy(&v[i], &bits, 8);
  }
}

void xfer_raw(NvCursor& c, void* data, u32 size) {
  if (c.save)
    std::memcpy(c.image + c.pos, data, size);
  else
    std::memcpy(data, c.image + c.pos, size);
  c.pos += size;
}

using NvXfer = void (*)(NvCursor& c, void* data, u32 size);

void xfer_bytes(NvCursor& c, void* data, u32 size) { xfer_raw(c, data, size); }
void xfer_u16s(NvCursor& c, void* data, u32 size) { xfer_ints(c, static_cast<u16*>(data), size / 2); }
void xfer_i16s(NvCursor& c, void* data, u32 size) { xfer_ints(c, static_cast<i16*>(data), size / 2); }
void xfer_u32s(NvCursor& c, void* data, u32 size) { xfer_ints(c, static_cast<u32*>(data), size / 4); }
void xfer_i32s(NvCursor& c, void* data, u32 size) { xfer_ints(c, static_cast<i32*>(data), size / 4); }

void xfer_reserved(NvCursor& c, void*, u32 size) {
  xfer_raw(c, s_reserved + c.reserved_pos, size);
  c.reserved_pos += size;
}

constexpr u32 TOOL_OFFSET_BYTES = 5 * 4;
constexpr u32 TOOL_WEAR_BYTES = 4 * 4;

void xfer_tool_offsets(NvCursor& c, void* data, u32 size) {
  ToolOffset* rows = static_cast<ToolOffset*>(data);
  for (u32 i = 0; i < size / TOOL_OFFSET_BYTES; ++i) {
    xfer_int(c, rows[i].x);
    xfer_int(c, rows[i].z);
    xfer_int(c, rows[i].y);
    xfer_int(c, rows[i].r);
    xfer_int(c, rows[i].t);
  }
}

void xfer_tool_wear(NvCursor& c, void* data, u32 size) {
  ToolWear* rows = static_cast<ToolWear*>(data);
  for (u32 i = 0; i < size / TOOL_WEAR_BYTES; ++i) {
    xfer_int(c, rows[i].x);
    xfer_int(c, rows[i].z);
    xfer_int(c, rows[i].y);
    xfer_int(c, rows[i].r);
  }
}

void xfer_tool_life(NvCursor& c, void*, u32) {
  for (ToolLifeGroup& g : g_tool_life) {
    xfer_int(c, g.header);
    for (ToolLifeEntry& e : g.entries) {
      xfer_int(c, e.word0);
      xfer_int(c, e.life);
      xfer_int(c, e.count);
    }
  }
}

void xfer_alarm_record(NvCursor& c, AlarmRecord& r) {
  xfer_int(c, r.number);
  xfer_int(c, r.info);
  xfer_int(c, r.level);
  xfer_int(c, r.held);
  xfer_int(c, r.clear_mode);
  xfer_int(c, r.time_stamp);
  xfer_raw(c, r.text, ALM_TEXT_LEN);
}

void xfer_history(NvCursor& c, void* data, u32) {
  AlarmHistory& h = *static_cast<AlarmHistory*>(data);
  for (AlarmRecord& r : h.records) xfer_alarm_record(c, r);
  xfer_alarm_record(c, h.reserved_record);
  xfer_int(c, h.write_index);
  xfer_int(c, h.reserved0);
  xfer_int(c, h.count);
  xfer_int(c, h.reserved1);
}

void xfer_param_set(NvCursor& c, ParamSet& s) {
  xfer_raw(c, s.bit_params, sizeof s.bit_params);
  xfer_raw(c, s.reserved, sizeof s.reserved);
  xfer_ints(c, s.word_params, PAR_WORDS);
  xfer_ints(c, &s.bit_flags[0][0], PAR_BIT_BYTES * 8);
  xfer_ints(c, &s.pitch[0][0], PAR_PITCH_AXES * PAR_PITCH_ENTRIES);
}

// The parameter sets, the two alarm views again (they win at load) and the
// NC run state.
void xfer_block96(NvCursor& c, void*, u32) {
  for (ParamSet& s : g_param_sets) xfer_param_set(c, s);
  xfer_ints(c, g_alm_plc_view, ALM_VIEW_SIZE);
  xfer_ints(c, g_alm_cnc_view, ALM_VIEW_SIZE);
  xfer_raw(c, s_run_state, RUN_STATE_BYTES);
}

struct NvRow {
  NvBlockInfo info;
  NvXfer xfer;
  void* data;
};

constexpr NvRow reserved(u32 number, u32 offset, u32 size) {
  return {{number, offset, size, "reserved", false}, xfer_reserved, nullptr};
}
constexpr NvRow slot(u32 number, u32 offset, const char* name, char* data, u32 level) {
  return {{number, offset, lvl_slot_size(level), name, true}, xfer_bytes, data};
}

constexpr NvRow kRows[NV_BLOCK_COUNT] = {
    {{1, 0, 2, "g_alm_last_number", false}, xfer_u16s, &g_alm_last_number},
    {{2, 2, 1, "g_alm_present", false}, xfer_bytes, &g_alm_present},
    {{3, 3, 2, "g_alm_saved_number", false}, xfer_u16s, &g_alm_saved_number},
    {{4, 5, 1, "g_plc_error", false}, xfer_bytes, &g_plc_error},
    {{5, 6, 4, "g_hw_alarm_inputs", false}, xfer_u32s, &g_hw_alarm_inputs},
    {{6, 10, 1, "g_alm_plc_scan_on", false}, xfer_bytes, &g_alm_plc_scan_on},
    {{7, 11, 1, "g_op_level_switch", false}, xfer_bytes, &g_op_level_switch},
    {{8, 12, 4, "g_spindle_dac_value", false}, xfer_u32s, &g_spindle_dac_value},
    {{9, 16, 2, "g_alm_cnc_count", false}, xfer_u16s, &g_alm_cnc_count},
    {{10, 18, 2, "g_alm_plc_count", false}, xfer_u16s, &g_alm_plc_count},
    reserved(11, 20, 2),
    reserved(12, 22, 2),
    {{13, 24, 2, "g_alm_cnc_flag", false}, xfer_u16s, &g_alm_cnc_flag},
    {{14, 26, 2, "g_alm_plc_flag", false}, xfer_u16s, &g_alm_plc_flag},
    reserved(15, 28, 2),
    {{16, 30, 96, "g_alm_cnc_view", false}, xfer_u32s, g_alm_cnc_view},
    {{17, 126, 96, "g_alm_plc_view", false}, xfer_u32s, g_alm_plc_view},
    {{18, 222, 800, "g_alm_plc_bit_numbers", false}, xfer_u32s, g_alm_plc_bit_numbers},
    reserved(19, 1022, 4),
    reserved(20, 1026, 4),
    reserved(21, 1030, 4),
    reserved(22, 1034, 4),
    reserved(23, 1038, 4),
    reserved(24, 1042, 2562),
    {{25, 3604, 1, "g_op_level", false}, xfer_bytes, &g_op_level},
    {{26, 3605, 1, "g_op_level_stored", false}, xfer_bytes, &g_op_level_stored},
    slot(27, 3606, "g_lvl_passwords[0]", g_lvl_passwords[0], 0),
    slot(28, 3615, "g_lvl_passwords[1]", g_lvl_passwords[1], 1),
    slot(29, 3623, "g_lvl_passwords[2]", g_lvl_passwords[2], 2),
    slot(30, 3630, "g_lvl_passwords[3]", g_lvl_passwords[3], 3),
    slot(31, 3636, "g_lvl_passwords[4]", g_lvl_passwords[4], 4),
    slot(32, 3641, "g_lvl_password_copies[0]", g_lvl_password_copies[0], 0),
    slot(33, 3650, "g_lvl_password_copies[1]", g_lvl_password_copies[1], 1),
    slot(34, 3658, "g_lvl_password_copies[2]", g_lvl_password_copies[2], 2),
    slot(35, 3665, "g_lvl_password_copies[3]", g_lvl_password_copies[3], 3),
    slot(36, 3671, "g_lvl_password_copies[4]", g_lvl_password_copies[4], 4),
    reserved(37, 3676, 4),
    reserved(38, 3680, 4),
    reserved(39, 3684, 4),
    reserved(40, 3688, 4),
    reserved(41, 3692, 4),
    {{42, 3696, 4, "g_clock_value", false}, xfer_bytes, g_clock_value},
    {{43, 3700, 30, "g_bit_params", false}, xfer_bytes, g_bit_params},
    reserved(44, 3730, 560),
    {{45, 4290, 660, "g_tool_offset_copy_a", false}, xfer_tool_offsets, g_tool_offset_copy_a},
    {{46, 4950, 528, "g_tool_wear_copy_a", false}, xfer_tool_wear, g_tool_wear_copy_a},
    reserved(47, 5478, 30),
    reserved(48, 5508, 560),
    {{49, 6068, 660, "g_tool_offset_copy_b", false}, xfer_tool_offsets, g_tool_offset_copy_b},
    {{50, 6728, 528, "g_tool_wear_copy_b", false}, xfer_tool_wear, g_tool_wear_copy_b},
    reserved(51, 7256, 30),
    reserved(52, 7286, 560),
    {{53, 7846, 960, "g_bit_param_bits", false}, xfer_u32s, g_bit_param_bits},
    {{54, 8806, 560, "g_word_params", false}, xfer_i32s, g_word_params},
    {{55, 9366, 16, "g_pitch_last_index", false}, xfer_i32s, g_pitch_last_index},
    {{56, 9382, 1536, "g_pitch_comp", false}, xfer_i16s, g_pitch_comp},
    {{57, 10918, 660, "g_tool_offset", false}, xfer_tool_offsets, g_tool_offset},
    {{58, 11578, 528, "g_tool_wear", false}, xfer_tool_wear, g_tool_wear},
    reserved(59, 12106, 192),
    {{60, 12298, 12, "g_cur_prog_name", false}, xfer_bytes, g_cur_prog_name},
    {{61, 12310, 1, "g_tool_post_pos", false}, xfer_bytes, &g_tool_post_pos},
    {{62, 12311, 1, "g_tool_offset_no", false}, xfer_bytes, &g_tool_offset_no},
    {{63, 12312, 1, "g_op_mode", false}, xfer_bytes, &g_op_mode},
    {{64, 12313, 16, "g_pos_machine", false}, xfer_i32s, g_pos_machine},
    {{65, 12329, 16, "g_pos_absolute", false}, xfer_i32s, g_pos_absolute},
    {{66, 12345, 16, "g_pos_absolute_at_start", false}, xfer_i32s, g_pos_absolute_at_start},
    {{67, 12361, 16, "g_pos_relative", false}, xfer_i32s, g_pos_relative},
    {{68, 12377, 1000, "g_plc_d", false}, xfer_bytes, g_plc_d},
    {{69, 13377, 40, "g_plc_k", false}, xfer_bytes, g_plc_k},
    {{70, 13417, 400, "g_plc_t", false}, xfer_u32s, g_plc_t},
    {{71, 13817, 400, "g_plc_dt", false}, xfer_u32s, g_plc_dt},
    {{72, 14217, 400, "g_plc_c", false}, xfer_u32s, g_plc_c},
    {{73, 14617, 400, "g_plc_dc", false}, xfer_u32s, g_plc_dc},
    {{74, 15017, 1, "g_plc_load_init_data", false}, xfer_bytes, &g_plc_load_init_data},
    {{75, 15018, 16, "g_tool_offset_applied", false}, xfer_i32s, g_tool_offset_applied},
    {{76, 15034, 64, "g_graph_settings", false}, xfer_f64s, &g_graph_settings[1]},
    {{77, 15098, 16, "g_axis_dir_positive", false}, xfer_u32s, g_axis_dir_positive},
    {{78, 15114, 16, "g_tool_offset_pending_flag", false}, xfer_u32s, g_tool_offset_pending_flag},
    {{79, 15130, 16, "g_tool_offset_pending", false}, xfer_i32s, g_tool_offset_pending},
    {{80, 15146, 4, "g_auto_seq_kept", false}, xfer_u32s, &g_auto_seq_kept},
    {{81, 15150, 2, "g_lcd_contrast", false}, xfer_u16s, &g_lcd_contrast},
    {{82, 15152, 4, "g_run_time_ticks", false}, xfer_u32s, &g_run_time_ticks},
    {{83, 15156, 4, "g_parts_count", false}, xfer_u32s, &g_parts_count},
    reserved(84, 15160, 4),
    reserved(85, 15164, 4),
    reserved(86, 15168, 292),
    {{87, 15460, 7244, "g_alm_history", false}, xfer_history, &g_alm_history},
    reserved(88, 22704, 1),
    reserved(89, 22705, 1800),
    reserved(90, 24505, 1800),
    {{91, 26305, 4, "g_exec_trc_mode", false}, xfer_u32s, &g_exec_trc_mode},
    {{92, 26309, 16, "g_exec_path_shift", false}, xfer_i32s, g_exec_path_shift},
    {{93, 26325, 16, "g_t_offset_delta", false}, xfer_i32s, g_t_offset_delta},
    {{94, 26341, 16, "g_t_offset_base", false}, xfer_i32s, g_t_offset_base},
    {{95, 26357, 3200, "g_tool_life", false}, xfer_tool_life, g_tool_life},
    {{96, 29557, 28992, "g_param_sets", false}, xfer_block96, nullptr},
};

// The table is the file format: every block starts where the previous ended,
// the last ends at the image size, and the reserved pool is exactly used up.
constexpr bool table_is_contiguous() {
  u32 end = 0;
  for (u32 i = 0; i < NV_BLOCK_COUNT; ++i) {
    if (kRows[i].info.number != i + 1 || kRows[i].info.offset != end) return false;
    end += kRows[i].info.size;
  }
  return end == NV_IMAGE_BYTES;
}
constexpr u32 reserved_total() {
  u32 n = 0;
  for (const NvRow& r : kRows)
    if (r.xfer == xfer_reserved) n += r.info.size;
  return n;
}
static_assert(table_is_contiguous());
static_assert(reserved_total() == RESERVED_BYTES);
static_assert(PAR_SETS * PARAM_SET_BYTES + 2 * ALM_VIEW_SIZE * 4 + RUN_STATE_BYTES == 28992);
static_assert(sizeof g_alm_plc_bit_numbers == 800 && sizeof g_alm_cnc_view == 96);
static_assert(sizeof g_bit_param_bits == 960 && sizeof g_word_params == 560 && sizeof g_pitch_comp == 1536);
static_assert(sizeof g_tool_offset == 660 && sizeof g_tool_wear == 528 && sizeof(AlarmHistory) == 7244);
static_assert(sizeof g_cur_prog_name == 12 && sizeof g_plc_d == 1000 && sizeof g_plc_k == 40 && sizeof g_plc_t == 400);
static_assert(sizeof g_op_level == 1 && sizeof g_op_level_switch == 1 && sizeof g_tool_post_pos == 1);
static_assert(sizeof g_plc_error == 1 && sizeof g_plc_load_init_data == 1 && sizeof g_lcd_contrast == 2);
static_assert(sizeof g_op_mode == 1 && sizeof g_hw_alarm_inputs == 4 && sizeof g_spindle_dac_value == 4);

void wipe(u8* p, u32 n) {
  volatile u8* v = p;
  for (u32 i = 0; i < n; ++i) v[i] = 0;
}

// Loaded values that index tables or end strings are made safe to use.
void sanitize() {
  lvl_sanitize();
  g_cur_prog_name[sizeof g_cur_prog_name - 1] = 0;
  if (g_alm_history.write_index >= ALM_HISTORY_SIZE) g_alm_history.write_index = 0;
  if (g_alm_history.count > ALM_HISTORY_SIZE) g_alm_history.count = ALM_HISTORY_SIZE;
}

bool image_path(const char* folder, char* path) {
  if (folder == nullptr || folder[0] == 0) return false;
  int n = std::snprintf(path, FS_PATH_MAX, "%s/%s", folder, NV_FILE_NAME);
  return n > 0 && n < static_cast<int>(FS_PATH_MAX);
}

// Creates every missing folder along path, readable by the owner only.
bool make_private_dirs(const char* folder) {
  char prefix[FS_PATH_MAX];
  size_t n = std::strlen(folder);
  if (n == 0 || n >= sizeof prefix) return false;
  std::memcpy(prefix, folder, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (prefix[i] != '/' && prefix[i] != 0) continue;
    char keep = prefix[i];
    prefix[i] = 0;
    if (::mkdir(prefix, 0700) != 0 && errno != EEXIST) return false;
    prefix[i] = keep;
  }
  struct stat st;
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the first NV_IMAGE_BYTES of the file at path into s_image and says
// what was found there.
NvLoadReport read_image(const char* path) {
  NvLoadReport found{NV_LOAD_REFUSED, false, -1};
  PortHostCall guard;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    struct stat st;
    if (::lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      found.result = NV_LOAD_MISSING;
    } else if (::stat(path, &st) == 0) {
      // There, but not for us to read.
      found.regular = S_ISREG(st.st_mode);
      if (found.regular) found.size = st.st_size;
    }
    return found;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    found.regular = S_ISREG(st.st_mode);
    if (found.regular) found.size = st.st_size;
  }
  ok = ok && found.regular && st.st_size >= static_cast<off_t>(NV_IMAGE_BYTES);
  u32 got = 0;
  while (ok && got < NV_IMAGE_BYTES) {
    ssize_t n = ::read(fd, s_image + got, NV_IMAGE_BYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;  // a read error, or a file cut short meanwhile
      break;
    }
    got += static_cast<u32>(n);
  }
  ::close(fd);
  if (ok) found.result = NV_LOAD_OK;
  return found;
}

void run(u8* image, bool save) {
  NvCursor c{image, 0, 0, save};
  for (const NvRow& r : kRows) r.xfer(c, r.data, r.info.size);
}

}  // namespace

void nv_encode(u8* image) { run(image, true); }

void nv_decode(const u8* image) {
  // Decoding only reads the image.
  run(const_cast<u8*>(image), false);
  sanitize();
}

NvLoadReport g_nv_load_report;

int nv_load(const char* folder) {
  g_nv_load_report = NvLoadReport{NV_LOAD_NOT_TRIED, false, -1};
  char path[FS_PATH_MAX];
  if (!image_path(folder, path)) return -1;
  // A save cut short by a crash left its temporary copy, passwords and all.
  fs_remove_temps(folder);
  g_nv_load_report = read_image(path);
  bool ok = g_nv_load_report.result == NV_LOAD_OK;
  if (ok) nv_decode(s_image);
  wipe(s_image, NV_IMAGE_BYTES);
  return ok ? 0 : -1;
}

bool nv_keep_refused(const char* folder, u32* number) {
  char path[FS_PATH_MAX];
  char kept[FS_PATH_MAX];
  if (!image_path(folder, path)) return false;
  for (u32 n = 1; n <= NV_REFUSED_MAX; ++n) {
    int len = std::snprintf(kept, sizeof kept, "%s%s%u", path, NV_REFUSED_SUFFIX, n);
    if (len <= 0 || len >= static_cast<int>(sizeof kept)) return false;
    struct stat st;
    bool taken;
    {
      PortHostCall guard;
      taken = ::lstat(kept, &st) == 0;
    }
    if (taken) continue;
    // The rename itself never replaces, should the name be taken meanwhile.
    if (!fs_rename_path(path, kept)) return false;
    if (number != nullptr) *number = n;
    return true;
  }
  return false;
}

int nv_save(const char* folder) {
  char path[FS_PATH_MAX];
  if (!image_path(folder, path)) return -1;
  {
    PortHostCall guard;
    if (!make_private_dirs(folder)) return -1;
  }
  FsReplace out;
  if (!fs_replace_open_path(&out, path, 0600)) return -1;
  nv_encode(s_image);
  bool ok = fs_write(out.file, s_image, NV_IMAGE_BYTES);
  wipe(s_image, NV_IMAGE_BYTES);
  if (!ok) {
    fs_replace_abort(&out);
    return -1;
  }
  return fs_replace_commit(&out) ? 0 : -1;
}

const NvBlockInfo* nv_block(u32 number) {
  if (number < 1 || number > NV_BLOCK_COUNT) return nullptr;
  return &kRows[number - 1].info;
}

void nv_mask_secrets(u8* image) {
  for (const NvRow& r : kRows)
    if (r.info.secret) std::memset(image + r.info.offset, '*', r.info.size);
}
