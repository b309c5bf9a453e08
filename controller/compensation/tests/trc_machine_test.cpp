// The look-ahead ring and the compensation state machine: elements queued
// as programmed with compensation off, and with G41/G42 the case chosen by
// state and kinds, with the corner cases, the cancel and the emitter
// replaced by recording doubles through the dispatch table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/runtime/alarm.h"
#include "tests/support/kernel_harness.h"

namespace {

// Marks which of the three rows of g_trc_dispatch a recorded call came through. It is a template
// argument of the doubles, because the signature of a case carries nothing that tells the rows
// apart.
enum Row { FIRST, CORNER, CHANGE };

// One recorded call of a case. The points a, b and c are copied out of the caller's storage, so
// they can be checked after the call has returned. The copies of prev and next are shallow: their
// start and end pointers still lead to the caller's points, so tests should read a, b and c
// instead.
struct Call {
  Row row;
  u8 prev_class, next_class;
  u32 side;
  i32 r;
  TrcPoint a, b, c;  // as the case saw them (from the curves' start/end where given)
  TrcGeom prev, next;
};

// The recordings are globals because the dispatch table holds plain function pointers, which
// cannot carry a fixture with them. SetUp clears them before each test.
std::vector<Call> g_calls;
bool g_case_ok = true;
std::vector<TrcPoint> g_emitted;  // prev_end of each emission
std::vector<u16> g_emitted_codes;
std::vector<u8> g_cancels;

// Gives the doubles their common ending. A failure needs both the zero return and a code, since
// the test for failing cases expects that code as the alarm number. The success code 2 turns up
// again in g_emitted_codes, which shows that the case's result is what reaches the emitter.
u32 answer(TrcResult* result) {
  if (!g_case_ok) {
    result->code = TRC_ERR_NO_MEET;
    return 0;
  }
  result->code = 2;
  return 1;
}

// Two lines are described by three bare points, so both geometries stay empty and read as kind 0.
// The class pair is baked in through P and N: the call itself does not tell which table slot was
// used.
template <Row R, u8 P, u8 N>
u32 double_ll(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r, u32 side, TrcResult* result) {
  g_calls.push_back(Call{R, P, N, side, r, *a, *b, *c, {}, {}});
  return answer(result);
}
// The corner is taken from next->start, so a wrong start point in the geometry shows up as a wrong
// b.
template <Row R, u8 P, u8 N>
u32 double_lc(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result) {
  g_calls.push_back(Call{R, P, N, side, r, *a, *next->start, *next->end, {}, *next});
  return answer(result);
}
// Mirror of double_lc: the previous curve supplies its start and the corner, and the bare point is
// the end of the next line.
template <Row R, u8 P, u8 N>
u32 double_cl(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result) {
  g_calls.push_back(Call{R, P, N, side, r, *prev->start, *prev->end, *c, *prev, {}});
  return answer(result);
}
// The corner is read from prev->end only; next->start is not compared with it.
template <Row R, u8 P, u8 N>
u32 double_cc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result) {
  g_calls.push_back(Call{R, P, N, side, r, *prev->start, *prev->end, *next->end, *prev, *next});
  return answer(result);
}

// Fills one row so that each slot reports its own position. Class 0 has no index, and the curve
// classes 1 to 3 sit at class minus one: double_cc<R, 2, 3> is at [1][2]. A wrong index in the
// dispatch therefore appears as a wrong prev_class or next_class.
template <Row R>
TrcCaseRow double_row() {
  return TrcCaseRow{
      double_ll<R, 0, 0>,
      {double_lc<R, 0, 1>, double_lc<R, 0, 2>, double_lc<R, 0, 3>},
      {double_cl<R, 1, 0>, double_cl<R, 2, 0>, double_cl<R, 3, 0>},
      {{double_cc<R, 1, 1>, double_cc<R, 1, 2>, double_cc<R, 1, 3>},
       {double_cc<R, 2, 1>, double_cc<R, 2, 2>, double_cc<R, 2, 3>},
       {double_cc<R, 3, 1>, double_cc<R, 3, 2>, double_cc<R, 3, 3>}}};
}

// Records and queues nothing, which is why tests using the doubles can expect an empty execution
// queue even after an emission.
void double_emit(TrcResult* result, TrcPoint* prev_end) {
  g_emitted.push_back(*prev_end);
  g_emitted_codes.push_back(result->code);
}
void double_cancel(u8 mode) { g_cancels.push_back(mode); }

// Derives the fields from the tool number, so that a record carrying another element's snapshot is
// noticed. Tool 2, for instance, gives offset_no 3, applied values 200 and -100, and tlf_word
// 0x1236.
OffsetState snapshot(u8 tool) {
  OffsetState s{};
  s.tool = tool;
  s.offset_no = static_cast<u8>(tool + 1);
  s.applied[0] = 100 * tool;
  s.applied[1] = -50 * tool;
  s.comp_mode = 0;
  s.tlf_word = 0x1234u + tool;
  return s;
}

// Builds the axis words of an element. Target and machine differ by 1000 on X and Z, so a test can
// tell which one was used, and segment is non-zero so that its clearing can be seen.
AxisWords position(i32 x, i32 z) {
  AxisWords w{};
  w.target = TrcPoint{x, z, 7, 8};
  w.machine = TrcPoint{x + 1000, z + 1000, 9, 9};  // never kept
  w.axis_state[0] = 1;
  w.axis_state[1] = 0;
  w.axis_state[2] = 2;
  w.axis_state[3] = 2;
  w.segment = 3;
  return w;
}

class TrcMachine : public ::testing::Test {
 protected:
  // The dispatch table is saved before a test can call use_doubles, since TearDown writes this
  // copy back for the tests that follow.
  void SetUp() override {
    alm_init();
    saved_ = g_trc_dispatch;
    g_cur_block->line = 41;  // alarms carry line + 1
    g_exec_queue_write = g_exec_queue_read = g_exec_queue_count = 0;
    g_trc_mode = 0;
    std::memset(g_trc_state, 0, sizeof g_trc_state);
    g_trc_cancel_flag = 0;
    g_calls.clear();
    g_emitted.clear();
    g_emitted_codes.clear();
    g_cancels.clear();
    g_case_ok = true;
  }
  void TearDown() override { g_trc_dispatch = saved_; }

  // Optional for each test: without this call the real cases, cancel and emitter run.
  void use_doubles() {
    g_trc_dispatch.first = double_row<FIRST>();
    g_trc_dispatch.corner = double_row<CORNER>();
    g_trc_dispatch.change = double_row<CHANGE>();
    g_trc_dispatch.cancel = double_cancel;
    g_trc_dispatch.emit = double_emit;
  }

  // Only pushes the element; the matching trc_process_ function has to be called afterwards.
  // Pushing without processing is how the tests lay down earlier points. The three helpers use
  // different tools and feeds (1 and 3000, 2 and 2000, 3 and 1000), so a queued record can be
  // traced to its helper.
  void line(i32 x, i32 z, u8 kind = 1, u16 n = 10) {
    AxisWords w = position(x, z);
    OffsetState s = snapshot(1);
    trc_push_element(n, kind, &w, 3000, 0, 0, 0, &s);
  }
  void arc(i32 x, i32 z, u8 kind, i32 i, i32 k, i32 r, u16 n = 11) {
    AxisWords w = position(x, z);
    OffsetState s = snapshot(2);
    trc_push_element(n, kind, &w, 2000, i, k, r, &s);
  }
  void conic(i32 x, i32 z, u8 kind, i32 i, i32 k, i32 angle, i32 a, i32 b, u16 n = 12) {
    AxisWords w = position(x, z);
    OffsetState s = snapshot(3);
    trc_push_conic(n, kind, &w, 1000, i, k, angle, a, b, &s);
  }

  // Compensation on in mode 1 or 2 with that side's entry at state.
  void compensation_on(u8 mode, u8 state) {
    g_trc_mode = mode;
    // Entry 0 holds a pending G40, entries 1 and 2 the states of G41 and G42. The other side must
    // be cleared, because a non-zero state there makes the next element a side change.
    g_trc_state[0] = 0;
    g_trc_state[1] = g_trc_state[2] = 0;
    g_trc_state[mode] = state;
    g_trc_radius = 8000;
  }

  static u16 queued() { return g_exec_queue_count; }
  static AlarmNode* alarm(u32 n) { return alm_find_cnc(n); }

  KernelHarness harness_;
  TrcDispatch saved_{};
};

// The slot checks need the ring index to be 0 on entry. The push returns 1 only when it fills the
// last slot, which is also when the index wraps to 0.
TEST_F(TrcMachine, RingFillsAndWraps) {
  for (u32 n = 0; n < 5; ++n) {
    AxisWords w = position(static_cast<i32>(n), 0);
    OffsetState s = snapshot(0);
    EXPECT_EQ(trc_push_element(static_cast<u16>(n), 1, &w, 0, 0, 0, 0, &s), n == 4 ? 1u : 0u);
    EXPECT_EQ(g_trc_window[4], &g_trc_ring[n]);
    EXPECT_EQ(g_trc_ring[n].line, n);
  }
  EXPECT_EQ(g_trc_ring_index, 0);
  for (u32 n = 0; n < 5; ++n) EXPECT_EQ(g_trc_window[n], &g_trc_ring[n]);

  // The sixth push overwrites slot 0; a line push leaves a_or_p and b alone.
  g_trc_ring[0].a_or_p = 111;
  g_trc_ring[0].b = 222;
  AxisWords w = position(-101, 250);
  OffsetState s = snapshot(4);
  EXPECT_EQ(trc_push_element(77, 3, &w, 1500, 5, 6, 7, &s), 0u);
  // Slot 0 now holds the newest element and slot 1 the oldest, so the window, ordered from oldest
  // to newest, starts at slot 1.
  const u32 order[] = {1, 2, 3, 4, 0};
  for (u32 n = 0; n < 5; ++n) EXPECT_EQ(g_trc_window[n], &g_trc_ring[order[n]]) << n;
  const TrcElement& e = g_trc_ring[0];
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.end.x, -101);
  EXPECT_EQ(e.end.z, 250);
  EXPECT_EQ(e.end.y, 7);
  EXPECT_EQ(std::memcmp(&e.end_copy, &w.target, sizeof(TrcPoint)), 0);
  EXPECT_EQ(e.axis_state[0], 1);
  EXPECT_EQ(e.axis_state[2], 2);
  EXPECT_EQ(e.segment, 3);
  EXPECT_EQ(e.i, 5);
  EXPECT_EQ(e.k, 6);
  EXPECT_EQ(e.r_or_angle, 7);
  EXPECT_EQ(e.a_or_p, 111);
  EXPECT_EQ(e.b, 222);
  EXPECT_EQ(e.feed, 1500u);
  EXPECT_EQ(e.line, 77);
  EXPECT_EQ(e.offset_snapshot.tlf_word, s.tlf_word);
  EXPECT_EQ(e.offset_snapshot.applied[0], s.applied[0]);

  // A conic push does write a_or_p and b, unlike the push before it, and takes the next slot after
  // the wrap.
  conic(10, 20, 144, 1, 2, 45000, 900, 0);
  EXPECT_EQ(g_trc_window[4], &g_trc_ring[1]);
  EXPECT_EQ(g_trc_ring[1].a_or_p, 900);
  EXPECT_EQ(g_trc_ring[1].b, 0);
  EXPECT_EQ(g_trc_ring[1].r_or_angle, 45000);
}

// Uses the real table. Each process call handles the newest element in the window, so push and
// process alternate here.
TEST_F(TrcMachine, OffQueuesEachElementAsProgrammed) {
  g_trc_mode = 0;
  line(101, -20, 1, 10);
  trc_process_line();
  arc(200, -40, 7, 30, -40, 50, 11);
  trc_process_arc();
  conic(300, -60, 126, 15, -25, 30000, 4000, 2500, 12);
  trc_process_ellipse();
  conic(400, -80, 144, 5, -5, 90000, 700, 0, 13);
  trc_process_parabola();
  ASSERT_EQ(queued(), 4);

  struct Expected {
    u16 line;
    u16 code;
    i32 x, z, arg, a, b, c, conic_a, conic_b;
    u8 tool;
  };
  // A conic_a of -1 marks the rows whose conic words are not compared, as lines and arcs are
  // pushed without any. Kind 7 stays 7 in the queue, whereas a case would see it as 2.
  const Expected want[] = {
      {10, 1, 101, -20, 3000, 0, 0, 0, -1, -1, 1},
      {11, 7, 200, -40, 2000, 30, -40, 50, -1, -1, 2},
      {12, 126, 300, -60, 1000, 15, -25, 30000, 4000, 2500, 3},
      {13, 144, 400, -80, 1000, 5, -5, 90000, 700, 0, 3},
  };
  for (u32 n = 0; n < 4; ++n) {
    const ExecRecord& rec = g_exec_queue[n];
    const Expected& w = want[n];
    if (w.conic_a != -1) {
      EXPECT_EQ(rec.conic_a, w.conic_a) << n;
      EXPECT_EQ(rec.conic_b, w.conic_b) << n;
    }
    EXPECT_EQ(rec.line, w.line) << n;
    EXPECT_EQ(rec.letter, 'G') << n;
    EXPECT_EQ(rec.code, w.code) << n;
    EXPECT_EQ(rec.arg, w.arg) << n;
    EXPECT_EQ(rec.a, w.a) << n;
    EXPECT_EQ(rec.b, w.b) << n;
    EXPECT_EQ(rec.c, w.c) << n;
    EXPECT_EQ(rec.ofs.tool, w.tool) << n;
    EXPECT_EQ(rec.ofs.tlf_word, 0x1234u + w.tool) << n;
    AxisWords pos;
    // The record keeps the position as plain words, so it is copied into an AxisWords before its
    // members are read.
    std::memcpy(&pos, rec.words, sizeof pos);
    EXPECT_EQ(pos.target.x, w.x) << n;  // no halving without compensation
    EXPECT_EQ(pos.target.z, w.z) << n;
    // position() set machine to 1101 for the first element; finding 101 here shows that the target
    // was copied over it.
    EXPECT_EQ(pos.machine.x, w.x) << n;  // the copy of the target
    EXPECT_EQ(pos.machine.z, w.z) << n;
    EXPECT_EQ(pos.axis_state[0], 1) << n;
    EXPECT_EQ(pos.axis_state[1], 0) << n;
    // Pushed as 3 and queued as 0. The check on g_trc_window[4] below shows that the element in
    // the ring is cleared too, not just the queued copy.
    EXPECT_EQ(pos.segment, 0) << n;
    EXPECT_EQ(rec.words[9], 0) << n;
  }
  EXPECT_EQ(g_trc_window[4]->segment, 0);

  // A G40 given with compensation off is forgotten at the next element.
  g_trc_state[0] = 1;
  line(0, 0);
  trc_process_line();
  EXPECT_EQ(g_trc_state[0], 0);
  EXPECT_EQ(queued(), 5);
}

// Follows one side through its states: 0 before start-up, 1 while the start-up line is held, 2
// once the first case has run. The cancel flag is raised before the refused arc and before the
// held line, so that its clearing is visible in both.
TEST_F(TrcMachine, StartUpLineIsHeldAndCurvesRefused) {
  use_doubles();
  compensation_on(1, 0);
  line(0, 0);
  g_trc_cancel_flag = 1;
  arc(10, 10, 2, 0, 10, 10);
  trc_process_arc();
  AlarmNode* a = alarm(TRC_ERR_STARTUP_CURVE);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.info, 42u);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_cancel_flag, 0u);

  // The refused arc is still the newest element in the ring, so a point has to be pushed after it
  // for the start-up line to begin from.
  line(20, 0);  // a fresh switch-on point
  line(20, 10);
  g_trc_cancel_flag = 1;
  trc_process_line();
  EXPECT_EQ(g_trc_state[1], 1);
  EXPECT_EQ(g_trc_cancel_flag, 0u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(g_emitted.empty());
  EXPECT_EQ(queued(), 0);

  // The next element runs the start-up case with the active side.
  arc(40, 30, 8, 0, 10, 10);
  trc_process_arc();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].row, FIRST);
  EXPECT_EQ(g_calls[0].next_class, TRC_CLASS_ARC);
  EXPECT_EQ(g_calls[0].side, TRC_SIDE_G41);
  EXPECT_EQ(g_calls[0].r, 8000);
  EXPECT_EQ(g_calls[0].next.kind, 3u);  // 8 reaches the case as 3
  EXPECT_EQ(g_calls[0].next.r_or_angle, 10);
  EXPECT_EQ(g_calls[0].a.x, 10);  // the switch-on point, X 20 as a diameter
  EXPECT_EQ(g_calls[0].b.x, 10);
  EXPECT_EQ(g_calls[0].c.x, 20);
  EXPECT_EQ(g_trc_state[1], 2);
  ASSERT_EQ(g_emitted.size(), 1u);
  // The emitter gets the corner, not the end of the new arc: b.x is 10 and is doubled back to 20.
  EXPECT_EQ(g_emitted[0].x, 20);
  EXPECT_EQ(g_emitted_codes[0], 2);
}

// A curve cannot carry the cancel, so it raises an alarm and leaves the states, the mode and the
// flag as they were. The G40 stays pending, and the next line then runs it.
TEST_F(TrcMachine, CancelPending) {
  use_doubles();
  line(0, 0);
  line(10, 10);
  compensation_on(2, 2);
  g_trc_state[0] = 1;
  g_trc_cancel_flag = 1;

  arc(20, 20, 3, 0, 10, 10);
  trc_process_arc();
  AlarmNode* a = alarm(TRC_ERR_CANCEL_CURVE);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.info, 42u);
  EXPECT_EQ(g_trc_state[0], 1);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 2);
  EXPECT_EQ(g_trc_mode, 2);
  EXPECT_EQ(g_trc_cancel_flag, 1u);
  EXPECT_TRUE(g_cancels.empty());
  EXPECT_TRUE(g_calls.empty());

  // With a side change pending as well, the cancel wins.
  g_trc_state[1] = 2;
  line(30, 30);
  trc_process_line();
  ASSERT_EQ(g_cancels.size(), 1u);
  // The cancel receives the active mode, here 2 for G42.
  EXPECT_EQ(g_cancels[0], 2);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(g_trc_cancel_flag, 1u);  // the cancel keeps its own flag
}

// A side change is recognised by the old side's state still being non-zero under the new mode. The
// case is given the old side; after it succeeds the old state drops to 0 and the new one is 2, so
// the following corner is an ordinary one.
TEST_F(TrcMachine, SideChangeRunsFromTheOldSide) {
  use_doubles();
  line(0, 0);
  line(10, 10);
  compensation_on(1, 2);
  // G42 while G41 runs: the new side takes over the old side's state.
  g_trc_mode = 2;
  g_trc_state[2] = g_trc_state[1];
  g_trc_cancel_flag = 1;
  line(20, 30);
  trc_process_line();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].row, CHANGE);
  EXPECT_EQ(g_calls[0].side, TRC_SIDE_G41);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 2);
  EXPECT_EQ(g_trc_cancel_flag, 0u);
  EXPECT_EQ(g_emitted.size(), 1u);

  // The next corner runs on the new side.
  line(30, 40);
  trc_process_line();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].row, CORNER);
  EXPECT_EQ(g_calls[1].side, TRC_SIDE_G42);

  // A switch while the start-up line is held runs the side change with
  // that line as the previous element.
  g_calls.clear();
  // Both sides end up at state 1, with G42 as the old side. The change takes precedence over the
  // start-up case, and the new side goes straight to 2.
  compensation_on(2, 1);
  g_trc_mode = 1;
  g_trc_state[1] = 1;
  arc(60, 50, 2, 5, 5, 7);
  trc_process_arc();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].row, CHANGE);
  EXPECT_EQ(g_calls[0].prev_class, TRC_CLASS_LINE);
  EXPECT_EQ(g_calls[0].next_class, TRC_CLASS_ARC);
  EXPECT_EQ(g_calls[0].side, TRC_SIDE_G42);
  EXPECT_EQ(g_trc_state[1], 2);
  EXPECT_EQ(g_trc_state[2], 0);
}

// The states may move only after a case has succeeded. If they moved earlier, the element after an
// alarm would be handled as if the corner had been made.
TEST_F(TrcMachine, FailingCaseChangesNothing) {
  use_doubles();
  g_case_ok = false;
  struct Case {
    u8 mode, own, other;
  };
  // Start-up, running and side change.
  const Case cases[] = {{1, 1, 0}, {1, 2, 0}, {2, 2, 1}};
  for (const Case& c : cases) {
    line(0, 0);
    line(10, 10);
    compensation_on(c.mode, c.own);
    // The index picks the side opposite to the mode. Only the third row gives it a non-zero state,
    // which turns that round into a side change.
    g_trc_state[c.mode == 1 ? 2 : 1] = c.other;
    g_trc_cancel_flag = 1;
    // The history grows over the rounds, so the count is compared with its value just before the
    // push. This proves that the present round raised exactly one alarm.
    const u16 raised = g_alm_history.count;
    line(20, 20);
    trc_process_line();
    EXPECT_EQ(g_alm_history.count, raised + 1);
    AlarmNode* a = alarm(TRC_ERR_NO_MEET);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->record.info, 42u);
    EXPECT_EQ(g_trc_state[c.mode], c.own);
    EXPECT_EQ(g_trc_state[c.mode == 1 ? 2 : 1], c.other);
    EXPECT_EQ(g_trc_mode, c.mode);
    EXPECT_EQ(g_trc_cancel_flag, 1u);
  }
  // One call per round shows that the alarms came from the cases themselves and not from an
  // earlier refusal.
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_TRUE(g_emitted.empty());
  EXPECT_EQ(queued(), 0);
  g_case_ok = true;
}

// X is programmed as a diameter and the cases work on radii. Halving truncates toward zero, so 101
// gives 50 and -101 gives -50; doubling for the emitter then yields 100 and -100. Z passes through
// unchanged.
TEST_F(TrcMachine, XIsHalvedForTheCasesAndDoubledForTheEmitter) {
  use_doubles();
  compensation_on(1, 2);
  // Three elements are pushed before the first process call, because a corner needs the start of
  // the previous element, the corner and the end of the next.
  line(101, 1);
  line(-101, 2);
  line(7, 3);
  trc_process_line();
  line(101, 4);
  trc_process_line();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].a.x, 50);
  EXPECT_EQ(g_calls[0].b.x, -50);
  EXPECT_EQ(g_calls[0].c.x, 3);
  EXPECT_EQ(g_calls[0].b.z, 2);
  EXPECT_EQ(g_calls[0].b.y, 7);  // the rest of the point rides along
  EXPECT_EQ(g_calls[1].c.x, 50);
  line(9, 5);
  trc_process_line();
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2].b.x, 50);
  ASSERT_EQ(g_emitted.size(), 3u);
  EXPECT_EQ(g_emitted[0].x, -100);
  EXPECT_EQ(g_emitted[0].z, 2);
  EXPECT_EQ(g_emitted[1].x, 6);  // an odd diameter comes back one smaller
  EXPECT_EQ(g_emitted[2].x, 100);
  // The ring keeps the programmed diameters.
  EXPECT_EQ(g_trc_window[3]->end.x, 101);
}

// Checks how element kinds map to classes, and which words reach a case. The kinds 7 and 8 arrive
// as 2 and 3, while conic kinds arrive unchanged.
TEST_F(TrcMachine, CasesChosenByKinds) {
  use_doubles();
  struct Case {
    u8 prev_kind;
    u8 next_kind;
    void (*process)();
    u8 prev_class, next_class;
    u32 prev_geom_kind, next_geom_kind;
  };
  const Case cases[] = {
      {7, 1, trc_process_line, TRC_CLASS_ARC, TRC_CLASS_LINE, 2, 0},
      {218, 1, trc_process_line, TRC_CLASS_LINE, TRC_CLASS_LINE, 0, 0},
      {90, 3, trc_process_arc, TRC_CLASS_LINE, TRC_CLASS_ARC, 0, 3},
      {8, 124, trc_process_ellipse, TRC_CLASS_ARC, TRC_CLASS_ELLIPSE, 3, 124},
      {126, 146, trc_process_parabola, TRC_CLASS_ELLIPSE, TRC_CLASS_PARABOLA, 126, 146},
      {144, 2, trc_process_arc, TRC_CLASS_PARABOLA, TRC_CLASS_ARC, 144, 2},
      {32, 126, trc_process_ellipse, TRC_CLASS_LINE, TRC_CLASS_ELLIPSE, 0, 126},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    compensation_on(2, 2);
    line(0, 0);
    // Every kind is pushed through conic(), even lines and arcs, so all elements carry conic
    // words. That makes it visible that an arc's geometry has them zeroed, and a parabola's its b.
    // For a line, the expected kind 0 is simply the empty geometry recorded by the double.
    conic(10, 10, c.prev_kind, 1, 2, 3, 400, 300);
    conic(20, 20, c.next_kind, 4, 5, 6, 700, 600);
    c.process();
    ASSERT_EQ(g_calls.size(), 1u) << int(c.prev_kind);
    const Call& k = g_calls[0];
    EXPECT_EQ(k.row, CORNER);
    EXPECT_EQ(k.prev_class, c.prev_class) << int(c.prev_kind);
    EXPECT_EQ(k.next_class, c.next_class) << int(c.next_kind);
    EXPECT_EQ(k.prev.kind, c.prev_geom_kind) << int(c.prev_kind);
    EXPECT_EQ(k.next.kind, c.next_geom_kind) << int(c.next_kind);
    EXPECT_EQ(k.b.x, 5);
    EXPECT_EQ(k.c.x, 10);
    if (c.prev_class != TRC_CLASS_LINE) {
      EXPECT_EQ(k.prev.i, 1);
      EXPECT_EQ(k.prev.r_or_angle, 3);
      // Arcs carry no conic words; ellipses both, parabolas p alone.
      EXPECT_EQ(k.prev.a_or_p, c.prev_class == TRC_CLASS_ARC ? 0 : 400);
      EXPECT_EQ(k.prev.b, c.prev_class == TRC_CLASS_ELLIPSE ? 300 : 0);
    }
    if (c.next_class != TRC_CLASS_LINE) {
      EXPECT_EQ(k.next.k, 5);
      EXPECT_EQ(k.next.a_or_p, c.next_class == TRC_CLASS_ARC ? 0 : 700);
      EXPECT_EQ(k.next.b, c.next_class == TRC_CLASS_ELLIPSE ? 600 : 0);
    }
  }
}

// Runs the real cases instead of the doubles. In radii the corner lies between (0, 0) to (50, -50)
// and (50, -50) to (50, -200).
TEST_F(TrcMachine, SideChangeAfterTheStartUpLine) {
  // The switch-on point and a start-up line under G41, then G42.
  g_trc_mode = 1;
  g_trc_state[1] = 0;
  line(0, 0);
  line(100, -50);
  trc_process_line();
  EXPECT_EQ(g_trc_state[1], 1);
  // The new side inherits state 1 while the old side keeps its own, which is the mark of a side
  // change with the start-up line still held.
  g_trc_state[2] = g_trc_state[1];
  g_trc_mode = 2;
  line(100, -200);
  trc_process_line();
  EXPECT_EQ(alarm(TRC_ERR_DEGENERATE), nullptr);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 2);
  // Only checks that something was queued; the number of records is left open.
  EXPECT_GT(queued(), 0);
}

}  // namespace
