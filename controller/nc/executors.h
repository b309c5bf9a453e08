// Executors of positioning and path moves: the tool-offset state, the spindle
// command and the shifts that the supervisor applies when the axes are idle.
#pragma once

#include "controller/motion/exec_words.h"
#include "controller/runtime/fw_types.h"

extern i32 g_exec_path_shift[4];           // accumulated programmed minus tool-centre moves, internal units
extern i32 g_exec_offset_delta[4];         // offset change of the current move minus the record's offset
extern i32 g_t_offset_base[4];             // T-code offset base, internal units
extern i32 g_t_offset_delta[4];            // T-code offset change, internal units
extern u32 g_exec_trc_mode;                // compensation mode recorded for the executor: 0 G40, 1 G41, 2 G42
extern u16 g_spindle_cmd_rpm;              // spindle speed last commanded, rpm
// F of the cutting move being executed (internal units per minute or per
// revolution, as g_feed_per_minute says), written together with that word;
// the status block shows it, not the decoder's look-ahead g_modal_feed.
extern u32 g_exec_feed;
extern u32 g_t_offset_moved;       // the last T function moved the axes for its offset change
extern u32 g_t_first_output_done;  // an M, S or T output already waited its 6 ticks in this record sequence

// Arguments of the last single-cycle rapid leg: arguments 1-3 and the low two
// bytes of the main argument; reset to 0, 0, 0 and 2, 2.
struct CycleArgs {
  i32 args[3];
  u8 main[2];
};
extern CycleArgs g_exec_cycle_args_90;  // G90 and G94
extern CycleArgs g_exec_cycle_args_92;  // G92

struct ExecRecord;

// How a booking writes the distance to go: set to the move, or added to it.
enum : u8 { NC_TO_GO_SET = 0, NC_TO_GO_ADD = 1 };

// Books one axis (0 X, 1 Z, 2 Y) of a motion record: programmed and
// tool-centre points, the offset change, the shifts, the displayed
// positions and the distance to go; leaves the tool-centre move in
// g_mot_move_dist and returns it. An axis not commanded gets no move; an
// element the compensation inserted moves X and Z without changing the
// displayed position.
// With programmed set, X and Z always follow the rule of programmed points
// (the arc executor: its end point is always given).
i32 nc_exec_book_axis(const ExecRecord* rec, u8 axis, u8 to_go, bool programmed = false);
// Leading-axis units per encoder count of a thread's lead word: bit 31
// marks threads per inch in the low 31 bits (0 gives 0).
f64 nc_thread_lead_per_count(i32 word);
// G34's lead change K is within the range of the lead word's form.
bool nc_thread_increment_valid(i32 lead_word, i32 k);
// Folds the tool offset in effect into one axis's move *d and books a change
// of offset number in the position counters.
void mot_apply_offset_change(u8 axis, i32* d, u8 tool, u8 offset_no, u32 comp);

// The executors the executor task hands motion, coordinate and T records to.
// Each sets up its move and returns; the record is finished when
// g_motion_done is set.
void nc_exec_rapid(ExecRecord* rec);
void nc_exec_line(ExecRecord* rec);
void nc_exec_arc(ExecRecord* rec);
void nc_exec_ellipse(ExecRecord* rec);
void nc_exec_parabola(ExecRecord* rec);
void nc_exec_thread(ExecRecord* rec);
void nc_exec_tap(ExecRecord* rec);
void nc_exec_var_lead_thread(ExecRecord* rec);
void nc_exec_ref_return(ExecRecord* rec);
void nc_exec_skip(ExecRecord* rec);
void nc_exec_measure_approach(ExecRecord* rec);
void nc_exec_measure(ExecRecord* rec);
void nc_exec_coord_set(ExecRecord* rec);
void nc_exec_tcode(ExecRecord* rec);
// The T function's index has ended (its FIN came): its offset booking holds.
void nc_tcode_index_ended();
// A T function cut short before its index ended (a reset, an alarm before
// its output, a stop of the controller): what it booked for its offset is
// taken back, so the offset in effect is the one before it. Nothing when no
// index is outstanding.
void nc_tcode_take_back();
