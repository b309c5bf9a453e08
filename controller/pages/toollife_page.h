// Tool life page (page 10): the list of the defined tool-life groups with
// the tool in use, and the detail of one group, where groups and tool
// entries are created, edited and deleted.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/tool_life_table.h"

constexpr u32 TLF_PAGE_LIST = 1;
constexpr u32 TLF_PAGE_DETAIL = 2;
constexpr i16 TLF_PAGE_ERR_RANGE = 5;   // g_input_error of a refused edit

extern u32 g_tlf_page_mode;                       // 1 list, 2 detail; 1 whenever the page opens
extern u8 g_tlf_page_group;                       // selected group (cursor + 1)
extern u32 g_tlf_group_index[TLF_GROUPS + 1];     // list position of group g from 1; 0 undefined
extern u8 g_tlf_group_count;                      // defined groups
extern u32 g_tlf_page_tools;                      // tool count of the selected group as last drawn
extern i8 g_tlf_page_entry;                       // entry cursor 0-7 (edit mode)
extern i8 g_tlf_page_field;                       // edit column 0-5
extern u8 g_tlf_page_edit;                        // 1 in edit mode
extern u8 g_tlf_page_nmode;                       // 1 in tool-entry mode
extern u32 g_tlf_marker_x;                        // list marker drawn last
extern u32 g_tlf_marker_y;

// Gives each defined group its list position, in group order.
void pg_toollife_build_index();
void pg_toollife_refresh();
int pg_toollife_key(u32 key);
