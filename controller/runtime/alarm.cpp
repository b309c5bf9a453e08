/*
 * Keeps the active CNC and PLC alarms in two circular lists and a ring of past raises beside them.
 * An accepted raise is stamped and written to the history first, then it refreshes the node with
 * its number or links a new one at the tail. Clearing returns nodes to the pool of their list, and
 * once both lists are empty the shared flags, the current alarm and the F1 signals are reset
 * together. alm_init has to run before a raise can enter a list, because it creates the pools and
 * sentinels. Displayable copies are made by the snapshot functions, newest alarm first.
 */
#include "controller/runtime/alarm.h"

#include <ctime>

#include "controller/runtime/plc_signals.h"
#include "controller/runtime/port.h"

// Each points to the sentinel of its list, not to an alarm. It stays null if the pool could not be
// created, and the functions below treat that as an empty list.
AlarmNode* g_alm_cnc_list;
AlarmNode* g_alm_plc_list;
BlockPool* g_alm_cnc_pool;
BlockPool* g_alm_plc_pool;

u16 g_alm_cnc_count;
u16 g_alm_plc_count;
// Messages, numbered from ALM_MSG_FIRST, are counted here and in g_alm_plc_count as well, so equal
// counts mean that the PLC list holds nothing but messages.
u16 g_alm_msg_count;
u16 g_alm_cnc_flag;
u16 g_alm_plc_flag;
u8 g_alm_present;
u16 g_alm_last_number;
u16 g_alm_saved_number;
// Number of the alarm most recently added to a list, messages excluded; -1 when there is none.
i16 g_alm_current = -1;

// The 24 entries are written out because missing ones would start as 0 instead of the empty mark.
// Keep their number equal to ALM_VIEW_SIZE.
u32 g_alm_cnc_view[ALM_VIEW_SIZE] = {
    ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY,
    ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY,
    ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY,
    ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY,
    ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY, ALM_CNC_VIEW_EMPTY};
u32 g_alm_plc_view[ALM_VIEW_SIZE];

AlarmHistory g_alm_history;

// Alarm number for each bit of g_plc_a; 0 means that the bit raises nothing.
u32 g_alm_plc_bit_numbers[ALM_PLC_BIT_BYTES][8];
u8 g_alm_plc_bits_seen[ALM_PLC_BIT_BYTES];
u8 g_alm_plc_scan_on;

namespace {

// Node storage of the two lists (the first block taken is the sentinel).
AlarmNode s_cnc_nodes[ALM_POOL_BLOCKS];
AlarmNode s_plc_nodes[ALM_POOL_BLOCKS];

// F1 tells the ladder whether an alarm is present.
constexpr int F_ALARM_BYTE = 1;
// This bit and F_NO_ALARM_BIT are written as a pair with opposite values.
constexpr int F_ALARM_ON_BIT = 0;
constexpr int F_NO_ALARM_BIT = 7;

// Seconds since 1970 from the host clock; never 0, which marks an empty slot.
u32 alm_time_stamp() {
  std::time_t now;
  {
    // The inner block ends the guard as soon as the host call has returned.
    PortHostCall guard;
    now = std::time(nullptr);
  }
  u32 stamp = static_cast<u32>(now);
  return stamp != 0 ? stamp : 1;
}

// Copies up to 12 bytes; stops at a 0 or a byte with its top bit set.
void copy_text(char* dst, const char* src) {
  // Nodes and history slots are reused, so the old text has to go first. A text that fills the
  // whole field has no closing 0; readers must stop at ALM_TEXT_LEN.
  for (int i = 0; i < ALM_TEXT_LEN; ++i) dst[i] = 0;
  if (src == nullptr) return;
  for (int i = 0; i < ALM_TEXT_LEN; ++i) {
    u8 c = static_cast<u8>(src[i]);
    if (c == 0 || (c & 0x80) != 0) return;
    dst[i] = static_cast<char>(c);
  }
}

AlarmNode* list_find(AlarmNode* sentinel, u32 number) {
  if (sentinel == nullptr) return nullptr;
  for (AlarmNode* n = sentinel->next; n != sentinel; n = n->next)
    if (n->record.number == number) return n;
  return nullptr;
}

// Only the neighbours are joined. Returning the node to its pool and lowering the counts is left
// to the caller.
void list_unlink(AlarmNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

// The tail is the newest alarm. The old tail is reached through sentinel->prev, so that pointer
// must be replaced last.
void list_link_tail(AlarmNode* sentinel, AlarmNode* node) {
  node->next = sentinel;
  node->prev = sentinel->prev;
  sentinel->prev->next = node;
  sentinel->prev = node;
}

// The sentinel uses one block, so at most ALM_POOL_BLOCKS - 1 alarms fit in a list. Linked to
// itself it forms the empty list, which lets nodes be linked and unlinked without checks for the
// ends.
AlarmNode* make_sentinel(BlockPool* pool) {
  u8 err = OS_NO_ERR;
  auto* s = static_cast<AlarmNode*>(os_pool_get(pool, &err));
  if (s == nullptr) return nullptr;
  s->record = AlarmRecord{};
  s->next = s;
  s->prev = s;
  return s;
}

void fill_record(AlarmRecord& r, u32 number, u32 info, u32 level, u32 held, u32 clear_mode, u32 stamp,
                 const char* text) {
  r.number = number;
  r.info = info;
  // Only the low four bits are kept: 0x13 is stored as 3.
  r.level = level & 0x0Fu;
  r.held = held;
  r.clear_mode = clear_mode;
  r.time_stamp = stamp;
  copy_text(r.text, text);
}

// Called with the preemption lock held.
void all_clear_step() {
  // Resets the summary state only; g_alm_last_number and the history outlast the alarms.
  g_alm_cnc_flag = 0;
  g_alm_plc_flag = 0;
  g_alm_current = -1;
  g_alm_present = 0;
  g_alm_msg_count = 0;
  plc_set_bit(g_plc_f, F_ALARM_BYTE, F_NO_ALARM_BIT, true);
  plc_set_bit(g_plc_f, F_ALARM_BYTE, F_ALARM_ON_BIT, false);
}

// An ALM_CLEAR_EITHER record goes on reset or cancel even while held. Others need held to be 0 and
// exactly their own mode, so a held alarm stays until a new raise with held 0 refreshes its
// record.
bool removable(const AlarmRecord& r, u32 m) {
  if (r.clear_mode == ALM_CLEAR_EITHER) return m == ALM_CLEAR_RESET || m == ALM_CLEAR_CANCEL;
  if (r.held != 0 || r.clear_mode != m) return false;
  return m == ALM_CLEAR_RESET || m == ALM_CLEAR_CANCEL || m == ALM_CLEAR_BY_CODE;
}

// Steps 4-7 of a raise, on one list.
bool list_raise(AlarmNode* sentinel, BlockPool* pool, bool plc_list, u32 number, u32 info, u32 level,
                u32 held, u32 clear_mode, u32 stamp, const char* text) {
  // Search and link share one lock, so two tasks raising the same number cannot both add a node.
  os_preempt_lock();
  AlarmNode* node = list_find(sentinel, number);
  // This path leaves the counts, the flags and g_alm_current untouched, since no alarm is added.
  if (node != nullptr) {
    // A raise of an active number only refreshes it, in its place.
    fill_record(node->record, number, info, level, held, clear_mode, stamp, text);
    os_preempt_unlock();
    return true;
  }
  u8 err = OS_NO_ERR;
  node = sentinel != nullptr ? static_cast<AlarmNode*>(os_pool_get(pool, &err)) : nullptr;
  // With no free block the alarm does not become active, although the caller has already put it in
  // the history.
  if (node == nullptr) {
    os_preempt_unlock();
    return false;
  }
  fill_record(node->record, number, info, level, held, clear_mode, stamp, text);
  list_link_tail(sentinel, node);
  bool message = number >= ALM_MSG_FIRST;
  if (plc_list) {
    ++g_alm_plc_count;
    if (message) ++g_alm_msg_count;
    g_alm_plc_flag = 1;
  } else {
    ++g_alm_cnc_count;
    g_alm_cnc_flag = 1;
  }
  // Messages do not become current, so alm_stops_run can return early when only messages have been
  // raised.
  if (!message) g_alm_current = static_cast<i16>(number);
  os_preempt_unlock();
  return true;
}

// Walks backwards from the newest alarm; if there are more than ALM_VIEW_SIZE, the oldest are left
// out. With info 0x0203 and number 0x07D3, a PLC entry reads 0x020307D3.
void snapshot(AlarmNode* sentinel, u32* view, u32 empty, bool with_info) {
  os_preempt_lock();
  int i = 0;
  if (sentinel != nullptr) {
    for (AlarmNode* n = sentinel->prev; n != sentinel && i < ALM_VIEW_SIZE; n = n->prev, ++i)
      view[i] = with_info ? (n->record.info << 16 | (n->record.number & 0xFFFFu)) : n->record.number;
  }
  for (; i < ALM_VIEW_SIZE; ++i) view[i] = empty;
  os_preempt_unlock();
}

}  // namespace

void alm_init() {
  g_alm_current = -1;
  OsCritical cs;  // before the kernel runs; the pool services' own sections end it early
  u8 err = OS_NO_ERR;
  g_alm_cnc_pool = os_pool_create(s_cnc_nodes, ALM_POOL_BLOCKS, sizeof(AlarmNode), &err);
  g_alm_plc_pool = os_pool_create(s_plc_nodes, ALM_POOL_BLOCKS, sizeof(AlarmNode), &err);
  g_alm_cnc_list = g_alm_cnc_pool != nullptr ? make_sentinel(g_alm_cnc_pool) : nullptr;
  g_alm_plc_list = g_alm_plc_pool != nullptr ? make_sentinel(g_alm_plc_pool) : nullptr;
  // The history is not touched here, so earlier records survive the start.
  g_alm_cnc_count = 0;
  g_alm_plc_count = 0;
  g_alm_msg_count = 0;
}

bool alm_raise(u32 number, u32 info, u32 level, u32 held, u32 clear_mode, const char* text) {
  if (number >= ALM_PLC_FIRST) return false;
  g_alm_present = 1;
  g_alm_last_number = static_cast<u16>(number);
  u32 stamp = alm_time_stamp();
  // A raise that merely refreshes an active number is recorded too, so a caller repeating it in a
  // loop fills the history.
  alm_history_add(number, info, level, held, stamp, clear_mode, text);
  return list_raise(g_alm_cnc_list, g_alm_cnc_pool, false, number, info, level, held, clear_mode, stamp,
                    text);
}

bool alm_raise_plc(u32 number, u32 info, u32 level, u32 held, u32 clear_mode, const char* text) {
  if (number < ALM_PLC_FIRST) return false;
  // A message alone does not count as a present alarm.
  if (number < ALM_MSG_FIRST) g_alm_present = 1;
  g_alm_last_number = static_cast<u16>(number);
  u32 stamp = alm_time_stamp();
  alm_history_add(number, info, level, held, stamp, clear_mode, text);
  return list_raise(g_alm_plc_list, g_alm_plc_pool, true, number, info, level, held, clear_mode, stamp,
                    text);
}

bool alm_clear(u32 number, u32 mode) {
  os_preempt_lock();
  AlarmNode* node = list_find(g_alm_cnc_list, number);
  if (node != nullptr && removable(node->record, mode)) {
    list_unlink(node);
    os_pool_put(g_alm_cnc_pool, node);
    --g_alm_cnc_count;
  }
  if (g_alm_cnc_count == 0 && g_alm_plc_count == 0) all_clear_step();
  os_preempt_unlock();
  if (node != nullptr) alm_snapshot_cnc();
  // Tells whether the number was found, not whether it was removed: a held alarm stays and still
  // gives true. The node may already be back in the pool, so the pointer is only compared.
  return node != nullptr;
}

bool alm_clear_plc(u32 number, u32 mode) {
  // Drops the info half, so an entry of g_alm_plc_view can be passed as it is.
  number &= 0xFFFFu;
  AlarmNode* node = list_find(g_alm_plc_list, number);
  os_preempt_lock();
  if (node != nullptr && removable(node->record, mode)) {
    list_unlink(node);
    os_pool_put(g_alm_plc_pool, node);
    --g_alm_plc_count;
    if (number >= ALM_MSG_FIRST && g_alm_msg_count > 0) --g_alm_msg_count;
  }
  if (g_alm_cnc_count == 0 && g_alm_plc_count == 0) all_clear_step();
  // all_clear_step does not run while messages remain. With one alarm and two messages, clearing
  // the alarm leaves both counts at 2, and none is current any more.
  if (g_alm_cnc_count == 0 && g_alm_msg_count == g_alm_plc_count) g_alm_current = -1;
  os_preempt_unlock();
  if (node != nullptr) alm_snapshot_plc();
  return node != nullptr;
}

void alm_clear_released() {
  os_preempt_lock();
  if (g_alm_cnc_list != nullptr) {
    AlarmNode* n = g_alm_cnc_list->next;
    while (n != g_alm_cnc_list) {
      // Read before the node goes back to the pool, after which its links must not be used.
      AlarmNode* next = n->next;
      // Only held counts here, not the clear mode, so alarms that alm_clear would remove only by
      // code go as well. The view keeps its old content until the next snapshot.
      if (n->record.held == 0) {
        list_unlink(n);
        os_pool_put(g_alm_cnc_pool, n);
        --g_alm_cnc_count;
      }
      n = next;
    }
  }
  if (g_alm_cnc_count == 0 && g_alm_plc_count == 0) all_clear_step();
  os_preempt_unlock();
}

void alm_clear_released_plc() {
  os_preempt_lock();
  if (g_alm_plc_list != nullptr) {
    AlarmNode* n = g_alm_plc_list->next;
    while (n != g_alm_plc_list) {
      AlarmNode* next = n->next;
      if (n->record.held == 0) {
        // The number has to be read before the node is returned. A message still held stays here,
        // although alm_clear_plc would remove it.
        if (n->record.number >= ALM_MSG_FIRST && g_alm_msg_count > 0) --g_alm_msg_count;
        list_unlink(n);
        os_pool_put(g_alm_plc_pool, n);
        --g_alm_plc_count;
      }
      n = next;
    }
  }
  if (g_alm_cnc_count == 0 && g_alm_plc_count == 0) all_clear_step();
  os_preempt_unlock();
}

bool alm_stops_run() {
  // No CNC or PLC alarm is active while none is current.
  if (g_alm_current < 0) return false;
  bool stops = false;
  os_preempt_lock();
  // A CNC alarm stops the run by its level, and level 0 does not. In the PLC list the number
  // decides instead: anything below ALM_MSG_FIRST stops it.
  if (g_alm_cnc_list != nullptr) {
    for (AlarmNode* n = g_alm_cnc_list->next; n != g_alm_cnc_list && !stops; n = n->next)
      stops = n->record.level != 0;
  }
  if (g_alm_plc_list != nullptr) {
    for (AlarmNode* n = g_alm_plc_list->next; n != g_alm_plc_list && !stops; n = n->next)
      stops = n->record.number < ALM_MSG_FIRST;
  }
  os_preempt_unlock();
  return stops;
}

// The result points into the live list and is valid only until that alarm is cleared.
AlarmNode* alm_find_cnc(u32 number) { return list_find(g_alm_cnc_list, number); }
AlarmNode* alm_find_plc(u32 number) { return list_find(g_alm_plc_list, number); }

bool alm_get_info(u32 number, u32* info, char* text) {
  os_preempt_lock();
  AlarmNode* node = list_find(g_alm_cnc_list, number);
  if (node != nullptr) {
    if (info != nullptr) *info = node->record.info;
    if (text != nullptr) {
      int i = 0;
      // At most five characters and a closing 0 are written, so text needs room for six bytes;
      // "O0005   CNC" comes out as "O0005".
      for (; i < 5 && node->record.text[i] != 0; ++i) text[i] = node->record.text[i];
      text[i] = 0;
    }
  }
  os_preempt_unlock();
  return node != nullptr;
}

void alm_snapshot_cnc() { snapshot(g_alm_cnc_list, g_alm_cnc_view, ALM_CNC_VIEW_EMPTY, false); }
void alm_snapshot_plc() { snapshot(g_alm_plc_list, g_alm_plc_view, 0, true); }

void alm_history_add(u32 number, u32 info, u32 level, u32 held, u32 time_stamp, u32 clear_mode,
                     const char* text) {
  os_preempt_lock();
  // Masked like the stored level. A raise at level 0 leaves the F1 signals as they are.
  if ((level & 0x0Fu) != 0) {
    plc_set_bit(g_plc_f, F_ALARM_BYTE, F_NO_ALARM_BIT, false);
    plc_set_bit(g_plc_f, F_ALARM_BYTE, F_ALARM_ON_BIT, true);
  }
  AlarmHistory& h = g_alm_history;
  if (h.write_index >= ALM_HISTORY_SIZE) h.write_index = 0;  // a damaged image must not write outside
  fill_record(h.records[h.write_index], number, info, level, held, clear_mode, time_stamp, text);
  h.write_index = static_cast<u16>((h.write_index + 1) % ALM_HISTORY_SIZE);
  // Once full, the count stands still and each new record replaces the oldest.
  if (h.count < ALM_HISTORY_SIZE) ++h.count;
  os_preempt_unlock();
}

bool alm_history_get(u32* number, u32* info, u32* level, u32* held, u32* time_stamp, u32* clear_mode,
                     char text[ALM_TEXT_LEN], u32 n) {
  if (n >= ALM_HISTORY_SIZE) return false;
  os_preempt_lock();
  const AlarmHistory& h = g_alm_history;
  if (h.count == 0 || h.write_index >= ALM_HISTORY_SIZE) {
    os_preempt_unlock();
    return false;
  }
  // n counts back from the newest record. With write_index 2 the newest is slot 1, and n = 3 gives
  // -2, which wraps to ALM_HISTORY_SIZE - 2.
  int latest = h.write_index == 0 ? ALM_HISTORY_SIZE - 1 : h.write_index - 1;
  int slot = latest - static_cast<int>(n);
  if (slot < 0) slot += ALM_HISTORY_SIZE;
  AlarmRecord r = h.records[slot];
  os_preempt_unlock();
  // An unused slot ends the history, so callers can raise n from 0 until false is returned.
  if (r.time_stamp == 0) return false;
  if (number != nullptr) *number = r.number;
  if (info != nullptr) *info = r.info;
  if (level != nullptr) *level = r.level;
  if (held != nullptr) *held = r.held;
  if (time_stamp != nullptr) *time_stamp = r.time_stamp;
  if (clear_mode != nullptr) *clear_mode = r.clear_mode;
  if (text != nullptr)
    for (int i = 0; i < ALM_TEXT_LEN; ++i) text[i] = r.text[i];
  return true;
}

void alm_history_clear() {
  OsCritical cs;
  // Active alarms stay in their lists; only the past records go.
  g_alm_history = AlarmHistory{};
}

void alm_scan_plc_bits() {
  if (g_alm_plc_scan_on != 1) return;
  for (int byte = 0; byte < ALM_PLC_BIT_BYTES; ++byte) {
    u8 now = g_plc_a[byte];
    // Marks the bits that differ from the last scan: seen 0x05 and now 0x06 give 0x03, bit 0 gone
    // off and bit 1 come on.
    u8 changed = static_cast<u8>(now ^ g_alm_plc_bits_seen[byte]);
    if (changed == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      u32 number = g_alm_plc_bit_numbers[byte][bit];
      if (((changed >> bit) & 1u) == 0 || number == 0) continue;
      bool message = number >= ALM_MSG_FIRST;
      // Both edges raise. Coming on sets held to 1; going off raises the same number with held 0,
      // which lets a reset remove the alarm. The info holds the place of the bit, 0x0305 for byte
      // 3, bit 5.
      alm_raise_plc(number, static_cast<u32>(byte) << 8 | static_cast<u32>(bit), message ? 0 : 3,
                    (now >> bit) & 1u, message ? ALM_CLEAR_EITHER : ALM_CLEAR_RESET, "PLC.LDX");
    }
    // Stores the value read at the top, so a bit that changes during the loop is found by the next
    // scan.
    g_alm_plc_bits_seen[byte] = now;
  }
}
