// Display texts: the language files of the system partition and the text
// sections of the ladder file, loaded once by the display cold start.
//
// The language is bit parameter 28 bits 0-2 (0 ".CHI", 1 ".ENG", 2-7 the
// other six extensions). When any of the six files is missing in that
// language, all six are taken in ".CHI"; a file missing there too raises
// alarm 302 with its name and leaves its tables empty.
//
// ViewLang texts: section s entry e is g_view_texts[g_view_text_base[s] + e];
// page p reads section p - 1 (the relative position page is section 0), the
// status block section 28, the bottom row 29 and the mode names 31; section 8
// entry 3 is the fixed prompt. lang_view_text does the bounds checks.
#pragma once

#include "controller/runtime/fs.h"
#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

// ---- sizes
constexpr u32 LANG_COUNT = 8;
constexpr u32 LANG_LINE_BYTES = 512;      // longest INI line the loaders take
constexpr u32 VIEW_SECTIONS = 35;
constexpr u32 VIEW_TEXTS = 512;           // room for every text the pages use
constexpr u32 VIEW_POOL_BYTES = 16000;
constexpr u32 LANG_TEXT_BYTES = 80;       // one title or bit text block (79 characters)
constexpr u32 DIAG_RECORDS = 320;
constexpr u32 DIAG_TEXT_BLOCKS = 3840;
constexpr u32 DIAG_BIT_BLOCKS = 120;
constexpr u32 PARAM_RECORDS = 240;
constexpr u32 PARAM_TEXT_BLOCKS = 2480;
constexpr u32 PARAM_BIT_BLOCKS = 40;
constexpr u32 LANG_SECTION_NUMBER_MAX = 320;  // bit<n>/word<n> numbers a section may carry
constexpr u32 ALARM_TEXT_ROWS = 1500;
constexpr u32 ALARM_TEXT_BYTES = 55;
constexpr u32 ALARM_ROW_TEXT_MAX = 51;     // text bytes of a row, from its character 4
constexpr u32 PLC_TEXT_BYTES = 50;         // a bit or byte comment slot
constexpr u32 PLC_TEXT_MAX = 40;           // characters a language file puts into a slot
constexpr u32 PLC_CMT_BYTES = 45;          // a T, C, DT, DC or D comment slot
constexpr u32 PLC_ALARM_BITS = 200;

constexpr u32 LANG_KIND_EMPTY = 0;
constexpr u32 LANG_KIND_BIT = 1;
constexpr u32 LANG_KIND_WORD = 2;

// ---- language
extern u8 g_lang_index;                    // 0-7; 3 (".SPN") draws every byte as one 8 x 16 glyph
extern const char* const g_lang_ext[LANG_COUNT];  // ".CHI", ".ENG", ...

// ---- ViewLang: page texts
extern char g_view_text_pool[VIEW_POOL_BYTES];   // texts, each NUL-terminated, in file order
extern u32 g_view_text_used;                     // pool bytes in use
extern u32 g_view_text_count;                    // texts loaded
extern char* g_view_texts[VIEW_TEXTS];           // text i, null when absent
extern u16 g_view_text_base[VIEW_SECTIONS];      // first text of each section
extern u32 g_view_section_count;                 // sections loaded

// ---- CncDiag and ParMean: one record per accepted section, in file order
struct LangRecord {
  u32 kind;      // LANG_KIND_*
  u32 number;    // the section's number (0-320)
  char* title;   // an 80-byte text block, or null
  char** bits;   // bit sections: a block of eight text pointers (bit 0-7), each a text block or null
};
extern LangRecord g_diag_records[DIAG_RECORDS];
extern LangRecord g_param_records[PARAM_RECORDS];
extern BlockPool* g_diag_text_pool;
extern BlockPool* g_diag_bit_pool;
extern BlockPool* g_param_text_pool;
extern BlockPool* g_param_bit_pool;

// ---- Alarm: help texts by alarm number
struct AlarmTextRange {
  u32 first;  // first row of the number's text
  u32 last;   // last row
};
extern char g_alarm_texts[ALARM_TEXT_ROWS][ALARM_TEXT_BYTES];
extern AlarmTextRange g_alarm_text_index[ALARM_TEXT_ROWS];

// ---- PlcState, PlcValue and the ladder's text sections
// Per byte: slot 0 the byte's symbol line (eight names, bit 7 first), slot
// b + 1 the comment of bit b.
struct PlcSymbolRecord {
  char text[9][PLC_TEXT_BYTES];
};
extern PlcSymbolRecord g_plc_texts_x[30];
extern PlcSymbolRecord g_plc_texts_y[20];
extern PlcSymbolRecord g_plc_texts_f[256];
extern PlcSymbolRecord g_plc_texts_g[256];
extern PlcSymbolRecord g_plc_texts_a[25];
extern PlcSymbolRecord g_plc_texts_k[40];
extern PlcSymbolRecord g_plc_texts_r[1000];
extern char g_plc_cmt_t[100][PLC_CMT_BYTES];
extern char g_plc_cmt_c[100][PLC_CMT_BYTES];
extern char g_plc_cmt_dt[100][PLC_CMT_BYTES];
extern char g_plc_cmt_dc[100][PLC_CMT_BYTES];
extern char g_plc_cmt_d[1000][PLC_CMT_BYTES];

// ---- loading
// Chooses the language and loads everything; run by the display cold start
// on the display task (it waits between the files).
void lang_load_all();

i32 lang_load_view_texts(const char* name);   // 0, or -1 when the file is missing
u32 lang_load_diag_texts(const char* name);   // 0, or the kernel error of the pools
u32 lang_load_param_texts(const char* name);
void lang_load_alarm_texts(const char* name);
void lang_load_plc_state_texts(const char* name);
void lang_load_plc_value_texts(const char* name);
void plc_load_texts(const char* name);         // PLC_ALARM and PLC_SYMBOL of the ladder file

// Line and record parsing of the INI-style files. A line ends at CR LF, a
// lone LF or CR, a NUL byte or the end of the file; at most max - 1 bytes are
// kept (the rest of a longer line comes back as the next line). Returns the
// length, -1 at the end of the file with nothing read, -2 on a read error.
i32 lang_read_line(FsHandle file, char* buffer, u32 max);
char* lang_section_name(char* line);  // the name of a "[name]" line (cut in place), or null
// 0 record (key and value set, cut in place), 1 section header, -1 blank or comment.
i32 lang_split_record(char* line, char** key, char** value);
u32 lang_section_kind(const char* name, u32* number);  // LANG_KIND_BIT, _WORD or 0

// ViewLang internals.
i32 lang_load_view_section(FsHandle file, u32 section);  // 0, -1 read error, -2 no section or pool full
i32 lang_parse_view_record(char* line);                  // as lang_split_record, -2 when the pool is full

// CncDiag and ParMean internals (twins over their own tables and pools).
u8 lang_diag_pools_init();
u8 lang_param_pools_init();
void lang_load_diag_file(FsHandle file);
void lang_load_param_file(FsHandle file);
i32 lang_load_diag_section(FsHandle file, LangRecord* rec, u32 kind, u32 number);
i32 lang_load_param_section(FsHandle file, LangRecord* rec, u32 kind, u32 number);
void lang_parse_diag_record(char* line, LangRecord* rec, u32 kind, u32 number);
void lang_parse_param_record(char* line, LangRecord* rec, u32 kind, u32 number);
char* lang_diag_text_block();
char** lang_diag_bit_block();
char* lang_param_text_block();
char** lang_param_bit_block();
LangRecord* lang_find_param_record(LangRecord* table, u32 number);
void lang_free_param_records(LangRecord* table);

// ---- reading
// Section s entry e of ViewLang, or "" when the file does not hold it.
const char* lang_view_text(u32 section, u32 entry);

// The texts that pages hand to printf as formats, with the arguments the
// pages pass ('d' an int, 's' a string). A text that asks for anything else
// is replaced at load by its text without conversions.
struct ViewFormat {
  u8 section;
  u8 entry;
  const char* kinds;
};
extern const ViewFormat g_view_formats[];
extern const u32 g_view_format_count;
