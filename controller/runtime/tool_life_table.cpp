// The tool-life table. See tool_life_table.h.
#include "controller/runtime/tool_life_table.h"

#include <cstring>

#include "controller/runtime/os_irq.h"

// Holds the tool-life groups and reaches them by numbers counted from 1, refusing bad numbers
// before indexing. tlf_put_entry marks a group defined, which tlf_get_entry requires before it
// reads an entry.
ToolLifeGroup g_tool_life[TLF_GROUPS];
i8 g_tlf_page_cursor;

void tlf_clear_all() {
  OsCritical cs;
  std::memset(g_tool_life, 0, sizeof g_tool_life);
}

void tlf_clear_group(u8 group) {
  if (group == 0 || group > TLF_GROUPS) return;
  OsCritical cs;
  std::memset(&g_tool_life[group - 1], 0, sizeof g_tool_life[0]);
}

bool tlf_get_entry(u8 group, u8 tool, u32 out[3]) {
  if (group == 0 || group > TLF_GROUPS || tool == 0 || tool > TLF_ENTRIES) return false;
  const ToolLifeGroup& g = g_tool_life[group - 1];
  if ((g.header & TLF_GROUP_DEFINED) == 0) return false;
  const ToolLifeEntry& e = g.entries[tool - 1];
  // With bits 24-27 zero the entry is absent, and out stays unwritten.
  if (((e.word0 >> 24) & 0xFu) == 0) return false;
  out[0] = e.word0;
  out[1] = e.life;
  out[2] = e.count;
  return true;
}

bool tlf_put_entry(u8 group, u8 tool, const u32 in[3]) {
  if (group == 0 || group > TLF_GROUPS || tool == 0 || tool > TLF_ENTRIES) return false;
  ToolLifeGroup& g = g_tool_life[group - 1];
  g.header |= TLF_GROUP_DEFINED;
  g.entries[tool - 1] = {in[0], in[1], in[2]};
  return true;
}

void tlf_set_group_count(u8 group, u8 count) {
  if (group == 0 || group > TLF_GROUPS) return;
  u32& h = g_tool_life[group - 1].header;
  // The mask keeps the defined bit apart from the count: header 0x83 with count 5 gives 0x85, and
  // count 200 is stored as 72.
  h = (h & ~0x7Fu) | (count & 0x7Fu);
}
