// PLC ladder engine: the compiled ladder program, its instruction handlers,
// the two-level scan run by the PLC task every 8 ms, and the loader that
// compiles the ladder file "plc     ldx" of the sys partition.
//
// The scan runs level 1 completely every cycle and spreads level 2 over as
// many cycles as it needs, within a budget of 600 steps per cycle. Level 2
// reads F and X as latched at the start of its pass, so one pass sees
// consistent inputs even when it spans cycles.
#pragma once

#include "controller/runtime/fs.h"
#include "controller/runtime/plc_signals.h"

// ---------------------------------------------------------------- opcodes
enum : u32 {
  PLC_OP_LD = 1,
  PLC_OP_LDI = 2,
  PLC_OP_AND = 3,
  PLC_OP_ANI = 4,
  PLC_OP_OUT = 6,
  PLC_OP_OR = 7,
  PLC_OP_ORI = 8,
  PLC_OP_ANB = 14,
  PLC_OP_ORB = 16,
  PLC_OP_END1 = 19,
  PLC_OP_END2 = 20,
  PLC_OP_SET = 21,
  PLC_OP_RST = 22,
  PLC_OP_CMP = 23,
  PLC_OP_TMRB = 25,
  PLC_OP_CTRC = 26,
  PLC_OP_MOVN = 27,
  PLC_OP_DECB = 28,
  PLC_OP_CODB = 29,
  PLC_OP_JMPB = 30,
  PLC_OP_LBL = 31,
  PLC_OP_CALL = 32,
  PLC_OP_SP = 33,
  PLC_OP_SPE = 34,
  PLC_OP_ROTB = 35,
  PLC_OP_PARI = 36,
  PLC_OP_ADDB = 37,
  PLC_OP_SUBB = 38,
  PLC_OP_DIFU = 39,
  PLC_OP_DIFD = 40,
  PLC_OP_MOVE = 41,
  PLC_OP_ALT = 42,
  PLC_OP_RUNG = 254,     // rung mark inserted by the loader
  PLC_OP_UNKNOWN = 255,  // a mnemonic the loader does not know
};
constexpr u32 PLC_OPCODES = 256;

// Operand types of word instructions (kind1, kind2).
enum : u8 {
  PLC_OPND_BYTE = 1,    // byte address
  PLC_OPND_WORD = 6,    // 4-byte item of T, C, DT or DC
  PLC_OPND_CONST = 11,  // the ref field holds the constant
};

// ---------------------------------------------------------------- locations
// A location names an area (high 16 bits) and a byte offset in it (low 16
// bits), so that "area base + byte" is plain addition. The loader checks every
// operand against its area; plc_loc_ptr turns a location into an address.
enum : u32 {
  PLC_AREA_NONE = 0,
  PLC_AREA_X = 1,
  PLC_AREA_Y = 2,
  PLC_AREA_F = 3,
  PLC_AREA_G = 4,   // the ladder's G area
  PLC_AREA_R = 5,
  PLC_AREA_K = 6,
  PLC_AREA_A = 7,
  PLC_AREA_D = 8,
  PLC_AREA_T = 9,
  PLC_AREA_C = 10,
  PLC_AREA_DT = 11,
  PLC_AREA_DC = 12,
  PLC_AREA_X_LATCHED = 13,
  PLC_AREA_F_LATCHED = 14,
  PLC_AREA_COUNT = 15,
};
constexpr u32 plc_loc(u32 area, u32 offset) { return area << 16 | offset; }
constexpr u32 plc_loc_area(u32 loc) { return loc >> 16; }
constexpr u32 plc_loc_offset(u32 loc) { return loc & 0xFFFF; }

extern u8* const g_plc_area_mem[PLC_AREA_COUNT];     // first byte of each area, null for none
extern const u32 g_plc_area_bytes[PLC_AREA_COUNT];   // size of each area in bytes

inline u8* plc_loc_ptr(u32 loc) { return g_plc_area_mem[plc_loc_area(loc)] + plc_loc_offset(loc); }
// True when width bytes from loc lie inside one area.
bool plc_loc_fits(u32 loc, u32 width);

// ---------------------------------------------------------------- records
// One compiled record. Word instructions take two or three consecutive
// records that all carry the instruction's opcode.
struct PlcInstr {
  u32 opcode;  // PLC_OP_*
  u8 kind1;    // operand 1: bit mask, or PLC_OPND_*
  u8 kind2;    // operand 2: bit mask, or PLC_OPND_*; edge memory of DIFU, DIFD, ALT
  u8 count;    // item number or data length in bytes, by instruction
  u8 aux;      // by instruction
  u32 ref1;    // operand 1: location, constant, or record index of a jump or call target
  u32 ref2;    // operand 2: location, constant, label number or conversion table
};
static_assert(sizeof(PlcInstr) == 16);

struct PlcTimer {
  u32 last_cycle;  // g_plc_cycle_count at the last update
  u32 running;     // 0 or 1
  u32 preset;      // ms
};

struct PlcCounter {
  u8 edge;      // count input of the last scan
  u32 preset;   // counts
};
static_assert(sizeof(PlcCounter) == 8);

struct PlcCallFrame {
  u32 return_index;  // record after the CALL
  u32 result;        // logic result to restore
};

// Level-2 state kept while a pass is spread over several cycles.
struct PlcLevel2Save {
  u32 rung;
  u16 sp;
  u8 stack[30];
};

// ---------------------------------------------------------------- capacities
constexpr u32 PLC_MAX_RECORDS = 6000;     // rung marks included
constexpr u32 PLC_STEP_BUDGET = 600;      // steps per cycle, the count starting at 2
constexpr u32 PLC_L2_START_STEPS = 30;
constexpr u32 PLC_L2_RESUME_STEPS = 10;
constexpr u32 PLC_STACK_BYTES = 30;       // index 1 = empty, entry 2 = the logic result: 28 values
constexpr u32 PLC_CALL_FRAMES = 20;       // depth 1 = no call: 18 nested calls
constexpr u32 PLC_TIMERS = 100;
constexpr u32 PLC_COUNTERS = 100;
constexpr u32 PLC_AREA_TABLE = 200;       // area tables, indexed by letter
constexpr u32 PLC_LABEL_ROWS = 100;
constexpr u32 PLC_CODB_TABLES = 100;
constexpr u32 PLC_CODB_ENTRIES = 256;
constexpr u32 PLC_INFO_TEXTS = 5;
constexpr u32 PLC_INFO_BYTES = 100;
constexpr u32 PLC_CYCLE_MS = 8;
constexpr u32 PLC_MACHINE_X_BYTES = 30;   // X0-X29 come from the machine
constexpr u32 PLC_MACHINE_Y_BYTES = 20;   // Y0-Y19 go to the machine
constexpr u8 PLC_TASK_PRIO = 25;

// g_plc_halt values.
enum : u16 {
  PLC_HALT_BUDGET = 82,  // level 1 did not fit into the step budget
  PLC_HALT_FAULT = 83,   // the ladder overran its logic stack, calls or program
};
// g_plc_error values.
enum : u8 {
  PLC_ERR_NONE = 0,
  PLC_ERR_MISSING = 1,   // no ladder file
  PLC_ERR_REFUSED = 2,   // version refused or the ladder malformed
  PLC_ERR_RUN = 3,       // halted at run time
};

// ---------------------------------------------------------------- program and tables
using PlcOpHandler = void (*)();

extern PlcInstr g_plc_program[PLC_MAX_RECORDS];
extern u32 g_plc_record_count;                      // records compiled
extern u32 g_plc_rung_count;                        // rungs counted by the loader
extern PlcOpHandler g_plc_op_handlers[PLC_OPCODES];
extern u32 g_plc_area_l1[PLC_AREA_TABLE];           // base location by letter; 't' DT, 'c' DC
extern u32 g_plc_area_l2[PLC_AREA_TABLE];           // the same with F and X latched
extern u8 g_plc_f_latched[PLC_F_BYTES];
extern u8 g_plc_x_latched[PLC_X_BYTES];
extern PlcTimer g_plc_timers[PLC_TIMERS];
extern PlcCounter g_plc_counters[PLC_COUNTERS];
extern u32 g_plc_codb_tables[PLC_CODB_TABLES][PLC_CODB_ENTRIES];
extern u32 g_plc_codb_count;                        // tables in use

// ---------------------------------------------------------------- scan state
extern u32 g_plc_ip;                 // index of the current record
extern u32 g_plc_steps;              // steps charged in this cycle
extern u32 g_plc_cycle_count;        // cycles since start, one per 8 ms
extern u8 g_plc_logic_stack[PLC_STACK_BYTES];
extern u16 g_plc_sp;                 // top index, 1 = empty
extern PlcCallFrame g_plc_call_frames[PLC_CALL_FRAMES];
extern u16 g_plc_call_depth;         // 1 = no call active
extern u32 g_plc_l2_resume;          // where an unfinished level-2 pass continues, 0 none
extern u32 g_plc_rung;               // current rung number
extern PlcLevel2Save g_plc_l2_saved;
extern u32 g_plc_l2_start_cycle;     // g_plc_cycle_count when the level-2 pass began
extern u32 g_plc_free_runs;          // records a taken JMPB ran free of charge in this scan

// ---------------------------------------------------------------- status
extern u16 g_plc_halt;          // non-zero stops the scan (PLC_HALT_*)
extern u8 g_plc_error;          // PLC_ERR_*, kept in the NVRAM image
extern u32 g_plc_l2_cycle_ms;   // duration of the last complete level-2 pass, ms
extern u8 g_plc_l2_toggle;      // inverted after every complete level-2 pass
extern u32 g_nc_ready;          // 1 once the ladder runs

// ---------------------------------------------------------------- loader state
extern u8 g_plc_load_init_data;  // 1: the next load reads the initial values; kept in the NVRAM image
// The PLC_INFO lines without their line ends; file lines 1-4 go to texts 0, 2, 1, 4.
extern char g_plc_info[PLC_INFO_TEXTS][PLC_INFO_BYTES];

// ---------------------------------------------------------------- task and scan
void plc_task(void* arg);
void plc_init();
void plc_copy_cnc_data();
void plc_reload();
void plc_cycle();
void plc_scan();
void plc_reset_stacks();
void plc_save_level2_stack(u32 mode);  // 1 save, 2 restore
void plc_latch_level2_inputs();
// Stops the PLC for the rest of the run with alarm 312.
void plc_halt_run(u16 reason);

// ---------------------------------------------------------------- instructions
void plc_init_op_handlers();
// Operand 1 or 2 read with length 1 to 4: the constant, or the bytes at the
// location as an unsigned little-endian number.
u32 plc_read_operand(const PlcInstr* r, u32 length);
u32 plc_read_operand2(const PlcInstr* r, u32 length);
// Writes the low length bytes of value at operand 2's location.
void plc_write_operand(const PlcInstr* r, u32 length, u32 value);

void plc_op_ld();
void plc_op_ldi();
void plc_op_and();
void plc_op_ani();
void plc_op_or();
void plc_op_ori();
void plc_op_anb();
void plc_op_orb();
void plc_op_out();
void plc_op_set();
void plc_op_rst();
void plc_op_cmp();
void plc_op_tmrb();
void plc_op_ctrc();
void plc_op_movn();
void plc_op_decb();
void plc_op_codb();
void plc_op_jmpb();
void plc_op_label();
void plc_op_call();
void plc_op_spe();
void plc_op_rotb();
void plc_op_pari();
void plc_op_addb();
void plc_op_subb();
void plc_op_difu();
void plc_op_difd();
void plc_op_move();
void plc_op_alt();
void plc_op_rung();
void plc_op_nop();

// ---------------------------------------------------------------- loader
// A compile handler appends the records of one instruction line; text starts
// at the mnemonic. False refuses the file.
using PlcCompileHandler = bool (*)(PlcInstr* scratch, const char* text, u32 opcode);
extern PlcCompileHandler g_plc_compile_handlers[PLC_OPCODES];

// One row of a label table.
struct PlcLabelRow {
  u8 used;
  u8 level;      // loader level at the row (not kept for SP)
  u16 number;    // label or subprogram number
  u32 index;     // record index
};
extern PlcLabelRow g_plc_jmpb_sites[PLC_LABEL_ROWS];
extern PlcLabelRow g_plc_lbl_defs[PLC_LABEL_ROWS];
extern PlcLabelRow g_plc_call_sites[PLC_LABEL_ROWS];
extern PlcLabelRow g_plc_sp_defs[PLC_LABEL_ROWS];

// Loads and compiles "plc     ldx" of the sys partition. True when the file
// was opened and closed; a missing file raises alarm 310, a refused one 311,
// and g_plc_error says which.
bool plc_load_ldx();
// The same from an open file (the caller closes it). True when compiled.
bool plc_load_stream(FsHandle file);

void plc_init_compile_table();
u32 plc_mnemonic_to_opcode(const char* mnemonic, u32 length);
u32 plc_line_opcode(const char* line);
const char* plc_next_token(const char* p);
bool plc_parse_bit_operand(const char* p, u8* mask, u32* location);
// width: bytes the instruction reads or writes there; writable refuses a constant.
bool plc_parse_value_operand(const char* p, u32 width, bool writable, u8* kind, u32* ref);
// The location of byte offset of the area of letter at a loader level, or
// PLC_AREA_NONE when the letter has no area.
u32 plc_operand_address(u8 letter, u32 offset, u32 level);
bool plc_emit_instr(const PlcInstr* r);
void plc_clear_instr(PlcInstr* r);
bool plc_emit_rung_mark(u32 rung);
bool plc_mark_rung_boundary(u32 opcode, u32* rung_count, u8* mark_pending);
bool plc_resolve_labels();
void plc_clear_label_tables();
void plc_read_info_section(FsHandle file);
void plc_read_init_d(FsHandle file);
void plc_read_init_dc(FsHandle file);
void plc_read_init_dt(FsHandle file);
// n characters as binary digits, the last one bit 0; '1' counts, anything else is 0.
u32 plc_binary_to_int(const char* s, u32 n);

bool plc_cc_bit(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_plain(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_cmp(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_tmrb(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_ctrc(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_movn(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_decb(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_codb(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_jmpb(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_lbl(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_call(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_sp(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_rotb(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_pari(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_addsub(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_move(PlcInstr* scratch, const char* text, u32 opcode);
bool plc_cc_unknown(PlcInstr* scratch, const char* text, u32 opcode);
