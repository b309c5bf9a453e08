// The tool-life table: 32 groups of up to eight tools, kept in the NVRAM
// image (block 95), and its accessors.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 TLF_GROUPS = 32;
constexpr u32 TLF_ENTRIES = 8;

// word0: bits 0-15 tool code (turret position * 100 + offset number), 16-19
// count mode, 20-23 state, 24-27 valid.
struct ToolLifeEntry {
  u32 word0;
  u32 life;
  u32 count;
};

// header: bits 0-6 tool count, bit 7 group defined.
struct ToolLifeGroup {
  u32 header;
  ToolLifeEntry entries[TLF_ENTRIES];
};
static_assert(sizeof(ToolLifeGroup) == 100);

enum : u32 {
  TLF_COUNT_USES = 0,
  TLF_COUNT_TIME = 1,
  TLF_STATE_FREE = 0,
  TLF_STATE_IN_USE = 1,
  TLF_STATE_EXPIRED = 2,
  TLF_STATE_SKIPPED = 3,
  TLF_GROUP_DEFINED = 0x80,
};

inline u32 tlf_code(u32 word0) { return word0 & 0xFFFFu; }
inline u32 tlf_mode(u32 word0) { return (word0 >> 16) & 0xFu; }
inline u32 tlf_state(u32 word0) { return (word0 >> 20) & 0xFu; }
inline u32 tlf_with_state(u32 word0, u32 state) { return (word0 & ~0x00F00000u) | ((state & 0xFu) << 20); }

extern ToolLifeGroup g_tool_life[TLF_GROUPS];  // group n at index n - 1
// The tool life page's cursor group index 0-31; the G10 L3 executor puts it
// back on the first group when it clears the table.
extern i8 g_tlf_page_cursor;

// All 32 groups to zero (interrupts off around the work).
void tlf_clear_all();
// Group 1-32 to zero; any other number does nothing.
void tlf_clear_group(u8 group);
// Copies word0, life and count of an entry (group and tool from 1). False
// for a number out of range, an undefined group or an entry not present.
bool tlf_get_entry(u8 group, u8 tool, u32 out[3]);
// Writes one entry and marks the group defined; the tool count is the
// caller's to set. False for a number out of range.
bool tlf_put_entry(u8 group, u8 tool, const u32 in[3]);
// Sets the group header's tool count (its low 7 bits).
void tlf_set_group_count(u8 group, u8 count);
