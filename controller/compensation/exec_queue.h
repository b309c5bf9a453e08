// The execution record ring between the run task (the only producer;
// compensation queues on its behalf) and the executor task (the only
// consumer), and the preparation words the ring stamps on every record and
// compensation reads: the block being decoded, its record index, the modal
// feed and the hold slot. The decoder and the block executor set them.
#pragma once

#include "controller/motion/nc_records.h"
#include "controller/runtime/fw_types.h"

constexpr u16 NC_EXEC_QUEUE_SLOTS = 100;
constexpr u16 NC_EXEC_QUEUE_REFILL = 84;  // the run task decodes only while fewer wait

extern ExecRecord g_exec_queue[NC_EXEC_QUEUE_SLOTS];
extern u16 g_exec_queue_write;  // slot the next push fills
extern u16 g_exec_queue_read;   // slot the executor takes next
extern u16 g_exec_queue_count;  // records waiting; raised with g_os_irq_enabled at 0

// Appends one record. words and ofs may be null for records without a
// position or offset state; those fields of the slot are then left as they
// are. While the ring is full the caller waits a tick at a time for a free
// slot (a waiting record is never overwritten), resuming a suspended
// executor; a reset drops the record.
void nc_queue_push(const i32* words, u16 line, u8 letter, u16 code, i32 arg, i32 a, i32 b,
                   i32 c, const OffsetState* ofs);
// The same with the two conic arguments: the ninth argument is conic_b, the
// tenth conic_a. words and ofs must not be null.
void nc_queue_push_ex(const i32* words, u16 line, u8 letter, u16 code, i32 arg, i32 a, i32 b,
                      i32 c, i32 conic_b, i32 conic_a, const OffsetState* ofs);
// The consumer's side: copies the record at the read index into *out,
// advances the read index and lowers the count (with g_os_irq_enabled at 0).
// False when no record waits.
bool nc_queue_take(ExecRecord* out);
// Called with every record taken, when set (the runner's records log).
extern void (*g_queue_take_tap)(const ExecRecord*);
// Records waiting, read with g_os_irq_enabled at 0.
u16 nc_queue_count();
// Empties the ring (write index, read index and count 0).
void nc_queue_clear();

// ---- preparation words
constexpr u32 NC_BLOCK_RING = 5;
extern NcBlock g_nc_blocks[NC_BLOCK_RING];
extern NcBlock* g_cur_block;       // the block being decoded
extern u8 g_rec_index_in_block;    // index the next queued record of the block gets
extern u32 g_block_slash;          // the line began with '/' and is executed

extern u32 g_modal_feed;  // programmed feed F, internal units per minute or per revolution

// Stamped into every queued record by nc_queue_push.
extern u32 g_css_on;        // G96 constant surface speed in effect
extern u16 g_css_speed;     // its surface speed
extern u32 g_feed_per_min;  // 1 G98 feed per minute, 0 G99 feed per revolution

// The one hold slot: an M00/M01/M02/M30 given while a canned cycle runs, or a
// T given while compensation runs, is queued later from here.
extern ExecRecord g_mst_pending;
extern u32 g_mst_pending_m;  // the slot holds an M for the end of the cycle
extern u32 g_mst_pending_t;  // the slot holds a T for after the compensation cancel
