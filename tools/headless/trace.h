// The runner's per-tick motion trace: one CSV line per tick with the motion
// mode, the machine and absolute positions and what the ring delivered.
#pragma once

#include <string>

#include "controller/runtime/fw_types.h"

// Starts writing the trace into path (replacing the file); false with a
// message when it cannot be opened. A trace already open is closed first
// (and its failure, as trace_close's, fails the call).
bool trace_open(const std::string& path, std::string& error);
// Ends the trace; nothing happens when none is open. False with a message
// naming the file when any row could not be written (a full disk, /dev/full).
bool trace_close(std::string& error);
// One line for the tick just run: dx and dz are the sums of the ring
// segments drained after it (0.001 mm, X as a radius). On manual ticks it
// runs on the firmware's side and reads the firmware's words itself; on the
// real tick it runs on the runner's thread for the tick trace_serve_tick
// named, with the firmware's columns trace_take_rows took for that tick
// (waiting for them).
void trace_after_tick(i64 dx, i64 dz);
// Real tick, the runner's thread: the tick the next trace_after_tick is for.
void trace_serve_tick(u32 tick);
// Real tick, the firmware's side (the idle task after the ticks, inside a
// host-call guard): while a trace is open, the firmware's columns of every
// tick counted since its last call.
void trace_take_rows();

// The records log: one CSV line per record the execution task takes (tick,
// line, letter, code, main argument, a, b, c, conic A and B, position words
// 0-9, index in block). Same opening and closing rules as the trace.
bool records_open(const std::string& path, std::string& error);
bool records_close(std::string& error);
