// The ladder instructions: one handler per opcode, each working on the record
// at g_plc_ip with operands the loader already resolved and checked. The scan
// charges 1 step per record it runs; a handler adds the rest of its charge
// and moves g_plc_ip past all but the last of its further records.
#include <bit>
#include <cstring>

#include "controller/plc/plc.h"

// Runs the compiled ladder through a table of argument-free handlers, which plc_init_op_handlers
// must fill before the first scan. Bit instructions build a rung's logic result on
// g_plc_logic_stack, and output and word instructions then read it from entry 2. Word instructions
// move their data through plc_read_operand and plc_write_operand, while timers, counters and edge
// instructions keep state between scans. The handlers share g_plc_ip, g_plc_steps and the logic
// and call stacks with the scan, and exceeding a stack, call or jump limit ends in plc_halt_run.
PlcOpHandler g_plc_op_handlers[PLC_OPCODES];
u32 g_plc_free_runs;

namespace {

// Bounds on a ladder that loops without paying steps: records run for free
// after a taken JMPB, per scan, and JMPBs taken inside such a run.
constexpr u32 kFreeRunLimit = 4 * PLC_MAX_RECORDS;
constexpr u32 kJumpNestingLimit = 8;

// Number of plc_op_jmpb calls active inside one another: a jump's free run can reach a further
// JMPB and recurse.
u32 s_jump_nesting;

inline PlcInstr& cur() { return g_plc_program[g_plc_ip]; }
inline PlcInstr& next(u32 n) { return g_plc_program[g_plc_ip + n]; }
// Reads the bottom value, not the top, so ANB and ORB must have folded a rung's branches into
// entry 2 before an instruction acts on it.
inline bool result() { return g_plc_logic_stack[2] != 0; }

inline bool bit_at(u8 mask, u32 loc) { return (*plc_loc_ptr(loc) & mask) != 0; }
inline void put_bit(u8 mask, u32 loc, bool on) {
  u8* p = plc_loc_ptr(loc);
  *p = on ? static_cast<u8>(*p | mask) : static_cast<u8>(*p & ~mask);
}

// Starts at the highest byte: bytes 0x34, 0x12 with length 2 give 0x12, then 0x1234.
u32 read_at(u32 loc, u32 length) {
  const u8* p = plc_loc_ptr(loc);
  u32 v = 0;
  for (u32 i = length; i > 0; --i) v = v << 8 | p[i - 1];
  return v;
}

void push(bool v) {
  // Entry 29 is the last one: a push at index 28 fits, one at 29 halts the PLC and leaves the
  // stack unchanged.
  if (g_plc_sp + 1u >= PLC_STACK_BYTES) {
    plc_halt_run(PLC_HALT_FAULT);
    return;
  }
  g_plc_logic_stack[++g_plc_sp] = v ? 1 : 0;
}

// Pops the top entry for ANB and ORB; false (and the PLC halted) on an empty stack.
bool pop(u8* v) {
  if (g_plc_sp < 2) {
    plc_halt_run(PLC_HALT_FAULT);
    return false;
  }
  *v = g_plc_logic_stack[g_plc_sp--];
  return true;
}

inline u8& top() { return g_plc_logic_stack[g_plc_sp]; }

// Sign of a value of length bytes.
inline bool negative(u32 v, u32 length) { return ((v >> (8 * length - 1)) & 1u) != 0; }

void add_sub(bool subtract) {
  const PlcInstr& r1 = cur();
  const PlcInstr& r2 = next(1);
  const PlcInstr& r3 = next(2);
  // The reset bit wins over the logic result and clears only the overflow bit; the destination
  // keeps its value.
  if (bit_at(r2.kind2, r2.ref2)) {
    put_bit(r1.kind2, r1.ref2, false);
  } else if (result()) {
    u32 length = r1.count;
    u32 a = plc_read_operand(&r1, length);
    u32 b = plc_read_operand(&r2, length);
    u32 s = subtract ? a - b : a + b;
    u32 other = subtract ? 0u - b : b;
    // Overflow means both addends have one sign and the sum the other. With length 1, 100 + 50
    // gives 0x96, whose bit 7 is set, so the bit goes on and 0x96 is still written.
    bool overflow = negative(a, length) == negative(other, length) && negative(s, length) != negative(a, length);
    put_bit(r1.kind2, r1.ref2, overflow);
    plc_write_operand(&r3, length, s);
  }
  g_plc_ip += 2;
  g_plc_steps += 4;
}

}  // namespace

// A constant comes back whole, not cut to length, so callers that need a single byte mask it
// themselves.
u32 plc_read_operand(const PlcInstr* r, u32 length) {
  return r->kind1 == PLC_OPND_CONST ? r->ref1 : read_at(r->ref1, length);
}

u32 plc_read_operand2(const PlcInstr* r, u32 length) {
  return r->kind2 == PLC_OPND_CONST ? r->ref2 : read_at(r->ref2, length);
}

void plc_write_operand(const PlcInstr* r, u32 length, u32 value) {
  u8* p = plc_loc_ptr(r->ref2);
  for (u32 i = 0; i < length; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

// ---------------------------------------------------------------- bit logic

void plc_op_ld() { push(bit_at(cur().kind1, cur().ref1)); }
void plc_op_ldi() { push(!bit_at(cur().kind1, cur().ref1)); }

// Stack entries are only ever 0 or 1, which is what the comparisons here and the bitwise folding
// in ANB and ORB rely on.
void plc_op_and() {
  if (top() == 1 && !bit_at(cur().kind1, cur().ref1)) top() = 0;
}
void plc_op_ani() {
  if (top() == 1 && bit_at(cur().kind1, cur().ref1)) top() = 0;
}
void plc_op_or() {
  if (top() == 0 && bit_at(cur().kind1, cur().ref1)) top() = 1;
}
void plc_op_ori() {
  if (top() == 0 && !bit_at(cur().kind1, cur().ref1)) top() = 1;
}

void plc_op_anb() {
  u8 v;
  if (pop(&v)) top() = static_cast<u8>(top() & v);
}
void plc_op_orb() {
  u8 v;
  if (pop(&v)) top() = static_cast<u8>(top() | v);
}

void plc_op_out() { put_bit(cur().kind1, cur().ref1, result()); }

void plc_op_set() {
  if (result()) put_bit(cur().kind1, cur().ref1, true);
}
void plc_op_rst() {
  if (result()) put_bit(cur().kind1, cur().ref1, false);
}

// The edge memory is the record's own kind2 byte.
void plc_op_difu() {
  // The handler writes into the program record, so the memory lasts from scan to scan. Results 0,
  // 1, 1, 0 give outputs 0, 1, 0, 0; DIFD gives 0, 0, 0, 1.
  PlcInstr& r = cur();
  bool now = result();
  put_bit(r.kind1, r.ref1, now && r.kind2 == 0);
  r.kind2 = now ? 1 : 0;
  g_plc_steps += 1;
}
void plc_op_difd() {
  PlcInstr& r = cur();
  bool now = result();
  put_bit(r.kind1, r.ref1, !now && r.kind2 != 0);
  r.kind2 = now ? 1 : 0;
  g_plc_steps += 1;
}
void plc_op_alt() {
  PlcInstr& r = cur();
  bool now = result();
  if (now && r.kind2 == 0) put_bit(r.kind1, r.ref1, !bit_at(r.kind1, r.ref1));
  r.kind2 = now ? 1 : 0;
  g_plc_steps += 1;
}

// ---------------------------------------------------------------- marks and flow

void plc_op_rung() {
  g_plc_rung = cur().ref1;
  // Drops whatever the previous rung left on the stack; the step taken back is the one the scan
  // charges, so a mark costs nothing.
  g_plc_sp = 1;
  g_plc_steps -= 1;
}

void plc_op_label() { g_plc_steps -= 1; }

void plc_op_nop() {}

// A taken jump runs the rest of its rung at once and free of the per-record
// charge, then goes on behind its label.
void plc_op_jmpb() {
  if (!result()) return;
  if (s_jump_nesting >= kJumpNestingLimit) {
    plc_halt_run(PLC_HALT_FAULT);
    return;
  }
  u32 target = cur().ref1;
  ++s_jump_nesting;
  g_plc_ip += 1;
  // A jump taken inside this run moves g_plc_ip, and the loop goes on behind that inner label up
  // to the next rung mark. The outer target set at the end then decides where the scan continues.
  while (g_plc_ip < g_plc_record_count && g_plc_program[g_plc_ip].opcode != PLC_OP_RUNG) {
    if (++g_plc_free_runs > kFreeRunLimit) {
      plc_halt_run(PLC_HALT_FAULT);
      // Leaves the loop rather than the function, so that s_jump_nesting is still counted down.
      break;
    }
    g_plc_op_handlers[g_plc_program[g_plc_ip].opcode]();
    if (g_plc_halt != 0) break;
    g_plc_ip += 1;
  }
  --s_jump_nesting;
  g_plc_ip = target;
}

void plc_op_call() {
  if (!result()) return;
  if (g_plc_call_depth + 1u >= PLC_CALL_FRAMES) {
    plc_halt_run(PLC_HALT_FAULT);
    return;
  }
  g_plc_call_depth += 1;
  g_plc_call_frames[g_plc_call_depth] = {g_plc_ip + 1, 1};
  // The scan adds one, so the subprogram starts at the record after ref1.
  g_plc_ip = cur().ref1;
}

void plc_op_spe() {
  if (g_plc_call_depth <= 1) {
    plc_halt_run(PLC_HALT_FAULT);
    return;
  }
  const PlcCallFrame& f = g_plc_call_frames[g_plc_call_depth];
  // Puts back the result the CALL was taken with, so the instructions behind it in its rung do not
  // see what the subprogram left in entry 2.
  g_plc_logic_stack[2] = static_cast<u8>(f.result);
  g_plc_call_depth -= 1;
  // The scan steps on by one: the next record run is the one after the CALL.
  g_plc_ip = f.return_index - 1;
}

// ---------------------------------------------------------------- word instructions

void plc_op_cmp() {
  const PlcInstr& r = cur();
  if (result()) {
    const PlcInstr& d = next(1);
    i32 a = static_cast<i32>(plc_read_operand(&d, d.count));
    i32 b = static_cast<i32>(plc_read_operand2(&d, d.count));
    // Three neighbouring bits of one byte receive greater, equal and less, so the first mask can
    // be at most 0x20. With mask 0x01, comparing 5 with 9 clears bits 0 to 2 and sets 0x04.
    u8 gt = r.kind2;
    u8 eq = static_cast<u8>(gt << 1);
    u8 lt = static_cast<u8>(gt << 2);
    u8* p = plc_loc_ptr(r.ref2);
    *p = static_cast<u8>((*p & ~(gt | eq | lt)) | (a > b ? gt : a == b ? eq : lt));
    // Skipped when the result is 0: the data record then runs as a CMP of its own, finds the same
    // 0 and changes nothing.
    g_plc_ip += 1;
  }
  g_plc_steps += 4;
}

void plc_op_tmrb() {
  const PlcInstr& r = cur();
  PlcTimer& tm = g_plc_timers[r.count];
  u32& elapsed = g_plc_t[r.count];
  if (!result()) {
    put_bit(r.kind2, r.ref2, false);
    elapsed = 0;
    tm.running = 0;
    tm.last_cycle = 0;
  } else {
    tm.preset = plc_read_operand(&r, 4);
    if (elapsed >= tm.preset) {
      put_bit(r.kind2, r.ref2, true);
      tm.running = 0;
    } else if (tm.running == 0) {
      // The first scan only notes the cycle; time is added from the next one on. Elapsed time is
      // kept, so a preset raised after the timer ran out continues from there.
      tm.last_cycle = g_plc_cycle_count;
      tm.running = 1;
      put_bit(r.kind2, r.ref2, false);
    } else {
      // Counts cycles rather than scans, so a timer scanned every third cycle gains 24 ms each
      // time. A preset of 100 is reached after 13 cycles, at 104 ms.
      elapsed += (g_plc_cycle_count - tm.last_cycle) * PLC_CYCLE_MS;
      tm.last_cycle = g_plc_cycle_count;
      bool done = elapsed >= tm.preset;
      if (done) tm.running = 0;
      put_bit(r.kind2, r.ref2, done);
    }
  }
  g_plc_steps += 4;
}

void plc_op_ctrc() {
  const PlcInstr& r = cur();
  const PlcInstr& d = next(1);
  PlcCounter& ct = g_plc_counters[r.count];
  u32& value = g_plc_c[r.count];
  i32 start = d.kind2;
  if (bit_at(r.kind1, r.ref1)) {
    value = static_cast<u32>(start);
    // Clearing the edge memory during reset means an input still on when the reset ends counts
    // once.
    ct.edge = 0;
    put_bit(r.kind2, r.ref2, false);
  } else if (!result()) {
    ct.edge = 0;
  } else if (ct.edge == 0) {
    ct.edge = 1;
    ct.preset = plc_read_operand(&d, 4);
    // Counted in 32 bits with wrap-around, compared as signed numbers.
    i32 preset = static_cast<i32>(ct.preset);
    i32 v;
    if (d.count == 0) {
      v = static_cast<i32>(value + 1);
      if (v == preset) {
        put_bit(r.kind2, r.ref2, true);
      } else {
        put_bit(r.kind2, r.ref2, false);
        // Counting up from 0 with preset 3, the output comes on at 3; the next count makes 4,
        // which wraps to 0 and turns it off. Counting down mirrors this, with the output on at the
        // start value and a wrap to the preset.
        if (v > preset) v = start;
      }
    } else {
      v = static_cast<i32>(value - 1);
      if (v == start) {
        put_bit(r.kind2, r.ref2, true);
      } else {
        put_bit(r.kind2, r.ref2, false);
        if (v < start) v = preset;
      }
    }
    value = static_cast<u32>(v);
  }
  g_plc_ip += 1;
  g_plc_steps += 6;
}

void plc_op_movn() {
  const PlcInstr& r = cur();
  if (result()) plc_write_operand(&r, r.count, plc_read_operand(&r, r.count));
  g_plc_steps += 2;
}

void plc_op_move() {
  const PlcInstr& r = cur();
  if (result()) {
    plc_write_operand(&r, 1, plc_read_operand(&r, 1) & r.count);
    g_plc_steps += 2;
  }
}

void plc_op_decb() {
  const PlcInstr& r = cur();
  u8 v = 0;
  if (result()) {
    // Worked in 64 bits so that a value below the base turns negative instead of wrapping. With
    // base 10, 13 gives 0x08, while 9 and 18 give 0.
    i64 i = static_cast<i64>(plc_read_operand(&r, r.count)) - static_cast<i64>(next(1).ref1);
    if (i >= 0 && i <= 7) v = static_cast<u8>(1u << i);
  }
  *plc_loc_ptr(r.ref2) = v;
  g_plc_ip += 1;
  g_plc_steps += 2;
}

void plc_op_codb() {
  const PlcInstr& r = cur();
  // With a 0 result the destination is kept, and the data record runs next as a CODB that returns
  // here too.
  if (!result()) return;
  const PlcInstr& d = next(1);
  u32 index = plc_read_operand(&r, 1) & 0xFF;
  // An index beyond the table's entries writes 0.
  u32 value = index < d.ref1 ? g_plc_codb_tables[d.ref2][index] : 0;
  plc_write_operand(&r, r.count, value);
  g_plc_ip += 1;
  g_plc_steps += 2;
}

void plc_op_pari() {
  const PlcInstr& r = cur();
  const PlcInstr& e = next(1);
  if (bit_at(r.kind2, r.ref2)) {
    put_bit(e.kind2, e.ref2, false);
  } else if (result()) {
    u32 parity = static_cast<u32>(std::popcount(plc_read_operand(&r, 1) & 0xFFu)) & 1u;
    // On when the parity differs from the expected one: 0x07 has three bits set, so its parity is
    // 1 and an expected 0 turns the output on.
    put_bit(e.kind2, e.ref2, parity != r.count);
  }
  g_plc_ip += 1;
  g_plc_steps += 2;
}

void plc_op_addb() { add_sub(false); }
void plc_op_subb() { add_sub(true); }

void plc_op_rotb() {
  if (!result()) return;
  const PlcInstr& r1 = cur();
  const PlcInstr& r2 = next(1);
  const PlcInstr& r3 = next(2);
  i64 n = r1.aux;
  u32 length = r1.count;
  i64 target = plc_read_operand(&r1, length);
  i64 current = plc_read_operand(&r2, length);
  i64 first = r3.kind1;
  bool shorter_way = r3.kind2 != 0;
  i64 before = r3.count;
  bool count_steps = r3.aux != 0;

  i64 steps = 0;
  bool direction = false;
  if (shorter_way) {
    // Distance going down, brought into 0 to n - 1. With n 12, current 11 and target 2 give 9,
    // more than half, so the direction is up with 3 steps; exactly half goes down.
    i64 d = current - target;
    if (d < 0) d += n;
    if (d - n / 2 > 0) {
      direction = true;
      steps = n - d;
    } else {
      steps = d;
    }
  } else if (count_steps) {
    steps = current - target;
    if (steps < 0) steps += n;
  }
  put_bit(r1.kind2, r1.ref2, direction);

  i64 out;
  if (count_steps) {
    out = steps - before;
  } else if (before != 0) {
    // Positions run from first to last and wrap at both ends: with n 12 and first 1, up from 12
    // gives 1 and down from 1 gives 12.
    i64 last = n + first - 1;
    if (direction) {
      out = current + 1 > last ? first : current + 1;
    } else {
      out = current - 1 < first ? last : current - 1;
    }
  } else {
    out = current;
  }
  plc_write_operand(&r2, length, static_cast<u32>(out));
  g_plc_ip += 2;
  g_plc_steps += 6;
}

// ---------------------------------------------------------------- table

void plc_init_op_handlers() {
  // Filling every slot first lets the jump loop call through the table without a null check;
  // opcodes not set below, such as END1 and END2, do nothing.
  for (PlcOpHandler& h : g_plc_op_handlers) h = plc_op_nop;
  g_plc_op_handlers[PLC_OP_LD] = plc_op_ld;
  g_plc_op_handlers[PLC_OP_LDI] = plc_op_ldi;
  g_plc_op_handlers[PLC_OP_AND] = plc_op_and;
  g_plc_op_handlers[PLC_OP_ANI] = plc_op_ani;
  g_plc_op_handlers[PLC_OP_OUT] = plc_op_out;
  g_plc_op_handlers[PLC_OP_OR] = plc_op_or;
  g_plc_op_handlers[PLC_OP_ORI] = plc_op_ori;
  g_plc_op_handlers[PLC_OP_ANB] = plc_op_anb;
  g_plc_op_handlers[PLC_OP_ORB] = plc_op_orb;
  g_plc_op_handlers[PLC_OP_SET] = plc_op_set;
  g_plc_op_handlers[PLC_OP_RST] = plc_op_rst;
  g_plc_op_handlers[PLC_OP_CMP] = plc_op_cmp;
  g_plc_op_handlers[PLC_OP_TMRB] = plc_op_tmrb;
  g_plc_op_handlers[PLC_OP_CTRC] = plc_op_ctrc;
  g_plc_op_handlers[PLC_OP_MOVN] = plc_op_movn;
  g_plc_op_handlers[PLC_OP_DECB] = plc_op_decb;
  g_plc_op_handlers[PLC_OP_CODB] = plc_op_codb;
  g_plc_op_handlers[PLC_OP_JMPB] = plc_op_jmpb;
  g_plc_op_handlers[PLC_OP_LBL] = plc_op_label;
  g_plc_op_handlers[PLC_OP_CALL] = plc_op_call;
  g_plc_op_handlers[PLC_OP_SP] = plc_op_label;
  g_plc_op_handlers[PLC_OP_SPE] = plc_op_spe;
  g_plc_op_handlers[PLC_OP_ROTB] = plc_op_rotb;
  g_plc_op_handlers[PLC_OP_PARI] = plc_op_pari;
  g_plc_op_handlers[PLC_OP_ADDB] = plc_op_addb;
  g_plc_op_handlers[PLC_OP_SUBB] = plc_op_subb;
  g_plc_op_handlers[PLC_OP_DIFU] = plc_op_difu;
  g_plc_op_handlers[PLC_OP_DIFD] = plc_op_difd;
  g_plc_op_handlers[PLC_OP_MOVE] = plc_op_move;
  g_plc_op_handlers[PLC_OP_ALT] = plc_op_alt;
  g_plc_op_handlers[PLC_OP_RUNG] = plc_op_rung;
}
