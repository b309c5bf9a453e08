// The execution record ring. The run task pushes, the executor task takes;
// a record is filled completely before the count is raised with
// g_os_irq_enabled at 0. See exec_queue.h.
#include "controller/compensation/exec_queue.h"

#include <cstring>

#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/run_wait.h"
#include "controller/runtime/shared_words.h"

ExecRecord g_exec_queue[NC_EXEC_QUEUE_SLOTS];
u16 g_exec_queue_write;
u16 g_exec_queue_read;
u16 g_exec_queue_count;

NcBlock g_nc_blocks[NC_BLOCK_RING];
NcBlock* g_cur_block = &g_nc_blocks[4];
u8 g_rec_index_in_block = 1;
u32 g_block_slash;
u32 g_modal_feed;
u32 g_css_on;
u16 g_css_speed;         // records carry 0xFFFF until a G96 runs
u32 g_feed_per_min = 1;  // G98 at start, as the executor's own copy
ExecRecord g_mst_pending;
u32 g_mst_pending_m;
u32 g_mst_pending_t;

namespace {

bool ring_full() {
  if (nc_queue_count() < NC_EXEC_QUEUE_SLOTS) return false;
  // The executor may sleep suspended: resumed, it frees a slot.
  os_task_resume(SUP_PRIO_EXEC);
  return true;
}

// A free slot, at once or after a wait; a full ring is never overwritten.
// False when a reset or an alarm that stops the run ends the wait: the
// record is dropped, and the run goes on only after the RESET that rewinds
// it.
bool wait_for_slot() { return !ring_full() || nc_wait(ring_full, NC_WAIT_ON_ALARM, 1) == NC_WAIT_GO_ON; }

ExecRecord* fill_slot(const i32* words, u16 line, u8 letter, u16 code, i32 arg, i32 a, i32 b,
                      i32 c, const OffsetState* ofs) {
  ExecRecord* rec = &g_exec_queue[g_exec_queue_write];
  if (words) std::memcpy(rec->words, words, sizeof rec->words);
  rec->line = line;
  rec->letter = letter;
  rec->code = code;
  rec->arg = arg;
  rec->a = a;
  rec->b = b;
  rec->c = c;
  rec->css_speed = g_css_on ? g_css_speed : 0xFFFF;
  rec->feed_per_min = g_feed_per_min;
  if (ofs) rec->ofs = *ofs;
  rec->index_in_block = g_rec_index_in_block++;
  rec->slash = g_block_slash;
  return rec;
}

void publish() {
  g_exec_queue_write = static_cast<u16>((g_exec_queue_write + 1) % NC_EXEC_QUEUE_SLOTS);
  OsCritical cs;
  ++g_exec_queue_count;
}

}  // namespace

void nc_queue_push(const i32* words, u16 line, u8 letter, u16 code, i32 arg, i32 a, i32 b,
                   i32 c, const OffsetState* ofs) {
  if (!wait_for_slot()) return;
  fill_slot(words, line, letter, code, arg, a, b, c, ofs);
  publish();
}

void nc_queue_push_ex(const i32* words, u16 line, u8 letter, u16 code, i32 arg, i32 a, i32 b,
                      i32 c, i32 conic_b, i32 conic_a, const OffsetState* ofs) {
  if (!wait_for_slot()) return;
  ExecRecord* rec = fill_slot(words, line, letter, code, arg, a, b, c, ofs);
  rec->conic_b = conic_b;
  rec->conic_a = conic_a;
  publish();
}

u16 nc_queue_count() {
  OsCritical cs;
  return g_exec_queue_count;
}

void nc_queue_clear() {
  OsCritical cs;
  g_exec_queue_write = 0;
  g_exec_queue_read = 0;
  g_exec_queue_count = 0;
}

void (*g_queue_take_tap)(const ExecRecord*);

bool nc_queue_take(ExecRecord* out) {
  if (nc_queue_count() == 0) return false;
  *out = g_exec_queue[g_exec_queue_read];
  g_exec_queue_read = static_cast<u16>((g_exec_queue_read + 1) % NC_EXEC_QUEUE_SLOTS);
  {
    OsCritical cs;
    --g_exec_queue_count;
  }
  if (g_queue_take_tap != nullptr) g_queue_take_tap(out);
  return true;
}
