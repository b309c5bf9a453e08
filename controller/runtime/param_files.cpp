// Parameter backups, parameter sets and the factory defaults.
#include <cstring>

#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"

namespace {

constexpr u32 ALARM_BACKUP_FAILED = 307;
constexpr u32 BACKUP_WAIT_TICKS = 3;
constexpr u32 BIT_BACKUP_BYTES = PAR_BIT_BYTES + 2;                 // table and CRC
constexpr u32 WORD_BACKUP_BYTES = PAR_WORDS * sizeof(i32) + 2;

const char* const kBitBackupNames[3] = {"BitPara1.txt", "BitPara2.txt", "BitPara3.txt"};
const char* const kWordBackupNames[3] = {"WordPar1.txt", "WordPar2.txt", "WordPar3.txt"};

// The whole file or nothing: the old file stays until the new one is complete.
bool write_whole_file(i32 partition, const char* name, const void* data, u32 n) {
  FsReplace r;
  if (!fs_replace_open(&r, partition, name)) return false;
  if (!fs_write(r.file, data, n)) {
    fs_replace_abort(&r);
    return false;
  }
  return fs_replace_commit(&r);
}

// Spreads the backup writes over ticks while tasks run; the idle task (and
// code running before the kernel starts) never sleeps.
void backup_wait() {
  if (g_os_running == 1 && g_os_cur_prio != OS_LOWEST_PRIO) os_delay(BACKUP_WAIT_TICKS);
}

// Three copies of table + CRC-16 (high byte first) in the backup partition.
bool save_backups(const void* table, u32 size, const char* const names[3], u8* buffer) {
  backup_wait();
  {
    OsCritical cs;
    std::memcpy(buffer, table, size);
  }
  u16 crc = par_crc16(buffer, size);
  buffer[size] = static_cast<u8>(crc >> 8);
  buffer[size + 1] = static_cast<u8>(crc & 0xFF);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) backup_wait();
    if (!write_whole_file(FS_PART_USER1, names[i], buffer, size + 2)) {
      g_param_save_error = 1;
      g_alm_last_number = ALARM_BACKUP_FAILED;
      g_alm_present = 1;
      alm_raise(ALARM_BACKUP_FAILED, 0, 0, 0, ALM_CLEAR_EITHER, names[i]);
      return false;
    }
  }
  return true;
}

// "nvdisk" + set digit + " nvr": the short form of nvdiskN.nvr.
void set_file_name(char out[12], u32 n) {
  std::memcpy(out, "nvdisk0 nvr", 12);
  out[6] = static_cast<char>('0' + n);
}

// Live parameters from set n; the backups follow, no side effect is applied.
void load_set(u32 n, bool with_pitch) {
  if (n >= PAR_SETS) return;
  const ParamSet& s = g_param_sets[n];
  {
    OsCritical cs;
    if (with_pitch) std::memcpy(g_pitch_comp, s.pitch, sizeof(g_pitch_comp));
    std::memcpy(g_bit_param_bits, s.bit_flags, sizeof(g_bit_param_bits));
    std::memcpy(g_bit_params, s.bit_params, sizeof(g_bit_params));
    std::memcpy(g_word_params, s.word_params, sizeof(g_word_params));
  }
  par_save_bit_backups();
  par_save_word_backups();
}

// Where a set file is read before it is known to be whole; only a complete
// file reaches the set. Used with ticks off, so one buffer serves every task.
ParamSet s_incoming_set;

bool read_set_file(u32 n, bool with_pitch) {
  if (n >= PAR_SETS) return false;
  char name[12];
  set_file_name(name, n);
  bool ok = false;
  {
    OsCritical cs;
    FsHandle f = fs_open(FS_PART_SYS, name, FS_MODE_READ);
    if (f != nullptr) {
      u32 got = fs_read(f, &s_incoming_set, PARAM_SET_BYTES);
      bool closed = fs_close(f);
      ok = got == PARAM_SET_BYTES && closed;
      if (ok) g_param_sets[n] = s_incoming_set;
    }
  }
  if (!ok) return false;
  load_set(n, with_pitch);
  return true;
}

// Factory values of set 0.
struct ByteDefault {
  u8 byte;
  u8 value;
};
constexpr ByteDefault kFactoryBits[] = {
    {1, 0x02}, {2, 0x30}, {3, 0x40}, {4, 0x13}, {6, 0x80}, {7, 0x07}, {8, 0x07}, {9, 0x0F},
    {10, 0x02}, {11, 0xAB}, {13, 0x07}, {14, 0x80}, {16, 0x20}, {18, 0x08}, {26, 0x04},
};
struct WordDefault {
  u8 number;
  i32 value;
};
constexpr WordDefault kFactoryWords[] = {
    {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 5}, {7, 3800}, {8, 7600}, {9, 100}, {10, 100}, {11, 100},
    {12, 8000}, {13, 200}, {14, 100}, {15, 10}, {17, 400}, {18, 200},
    {22, 9999}, {23, 9999}, {24, 9999}, {25, 9999}, {26, 400}, {27, 10}, {28, 99}, {29, 115200},
    {30, 9999999}, {31, 9999999}, {32, -9999999}, {33, -9999999}, {36, 1}, {40, 1}, {42, 1}, {46, 2},
    {50, 1000}, {51, 1000}, {52, 100}, {55, 1024}, {56, 32}, {61, 1000}, {63, 15000},
    {65, 500}, {66, 500}, {68, 500}, {69, 4}, {70, 1000}, {74, 50},
    {87, 10000}, {88, 10000}, {89, 10000}, {93, 3000}, {94, 40}, {95, 1}, {96, 1}, {98, 7600},
    {104, 3}, {117, 1}, {118, 1}, {119, 5000}, {120, 200}, {122, 9999999}, {123, -9999999},
    {125, 1000}, {126, 100}, {127, 10000}, {128, 20000}, {129, 7500}, {130, 15000}, {139, 10},
};

// One bit of set 0 in both of its forms.
void set0_put_bit(u32 byte, u32 bit, bool on) {
  ParamSet& s = g_param_sets[0];
  OsCritical cs;
  if (on)
    s.bit_params[byte] = static_cast<u8>(s.bit_params[byte] | (1u << bit));
  else
    s.bit_params[byte] = static_cast<u8>(s.bit_params[byte] & ~(1u << bit));
  s.bit_flags[byte][bit] = on ? 1 : 0;
}

void set0_put_word(u32 number, i32 value) {
  OsCritical cs;
  g_param_sets[0].word_params[number] = value;
}

}  // namespace

u16 par_crc16(const u8* buffer, u32 length) { return hw_link_crc16(buffer, length); }

bool par_save_bit_backups() {
  u8 buffer[BIT_BACKUP_BYTES];
  return save_backups(g_bit_params, sizeof(g_bit_params), kBitBackupNames, buffer);
}

bool par_save_word_backups() {
  u8 buffer[WORD_BACKUP_BYTES];
  return save_backups(g_word_params, sizeof(g_word_params), kWordBackupNames, buffer);
}

void par_load_set(u32 n) { load_set(n, true); }
void par_load_set_no_pitch(u32 n) { load_set(n, false); }

bool par_save_set(u32 n) {
  if (n >= PAR_SETS) return false;
  char name[12];
  set_file_name(name, n);
  ParamSet& s = g_param_sets[n];
  OsCritical cs;
  std::memcpy(s.pitch, g_pitch_comp, sizeof(s.pitch));
  std::memcpy(s.bit_flags, g_bit_param_bits, sizeof(s.bit_flags));
  std::memcpy(s.bit_params, g_bit_params, sizeof(s.bit_params));
  std::memcpy(s.word_params, g_word_params, sizeof(s.word_params));
  return write_whole_file(FS_PART_SYS, name, &s, PARAM_SET_BYTES);
}

bool par_read_set_file(u32 n) { return read_set_file(n, true); }
bool par_read_set_file_no_pitch(u32 n) { return read_set_file(n, false); }

void par_load_defaults() { par_load_set(0); }

bool par_save_user_set(u32 n) { return n >= 1 && n < PAR_SETS && par_save_set(n); }

void par_load_user_set(u32 n) {
  if (n >= 1 && n < PAR_SETS) par_load_set(n);
}

void par_write_factory_defaults() {
  for (u32 byte = 0; byte < PAR_BIT_BYTES; ++byte)
    for (u32 bit = 0; bit < 8; ++bit) set0_put_bit(byte, bit, false);
  for (u32 n = 0; n < PAR_WORDS; ++n) set0_put_word(n, 0);
  for (const ByteDefault& d : kFactoryBits)
    for (u32 bit = 0; bit < 8; ++bit)
      if ((d.value >> bit) & 1u) set0_put_bit(d.byte, bit, true);
  for (const WordDefault& d : kFactoryWords) set0_put_word(d.number, d.value);
}
