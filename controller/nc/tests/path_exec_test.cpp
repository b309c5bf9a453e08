// The conic, thread, variable-lead and tap executors record by record in the
// started firmware with the first-start image: their checks and alarms, the
// curve and thread data they leave for the generators, the cut-cycle record,
// and a compensated ellipse record run to its end; threads and taps run on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

constexpr i32 kLead2mm = 20000;                  // 2 mm per revolution
constexpr i32 kInch = static_cast<i32>(0x80000000u);  // the threads-per-inch form
constexpr u16 kLine = 41;
constexpr f64 kPpr = 4096;              // the machine's encoder
constexpr u32 kMaxFeed = 80000000;      // 8000 mm/min

class PathExec : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_first_start_image(h_.base().path());
    h_.start();
    h_.tick(400);  // the output task (and with it the motion tick) exists from tick 345
  }

  // Runs one record on a machine state set by prepare: positions at 0, the
  // spindle at 500 rpm, no dry run, no spindle wait, no G74 direction.
  void exec(ExecRecord r, const std::function<void()>& prepare = [] {}) {
    h_.call([&] {
      for (int a = 0; a < 3; ++a) {
        g_pos_absolute[a] = 0;
        g_exec_prog_pos[a] = 0;
        g_exec_path_pos[a] = 0;
        g_exec_path_shift[a] = 0;
        g_tool_offset_applied[a] = 0;
        g_mot_move_dist[a] = 0;
        g_pos_to_go[a] = 0;
      }
      g_bit_param_bits[19][6] = 0;
      g_spindle_ppr = kPpr;
      g_max_cut_feed_per_min = kMaxFeed;
      g_spindle_speed_actual = 500;
      g_dry_run = 0;
      g_mst_lock = 0;
      g_plc_g[74] = 0;
      g_exec_line = kLine;
      g_motion_done = 0;
      g_os_irq_enabled = 0;
      g_mot_mode = MOT_MODE_IDLE;
      plc_set_bit(g_plc_f, 2, 3, false);
      plc_set_bit(g_plc_f, 2, 6, false);
      plc_set_bit(g_plc_f, 2, 1, true);
      plc_set_bit(g_plc_f, 1, 5, false);
      g_os_irq_enabled = 1;
      prepare();
      nc_exec_record(&r);
      g_spindle_ppr = kPpr;
    });
  }

  // Active alarm's information word, or -1 when the alarm is not active.
  long info_of(u32 n) {
    long info = -1;
    h_.call([&] {
      const AlarmNode* a = alm_find_cnc(n);
      if (a != nullptr) info = a->record.info;
    });
    return info;
  }

  void clear_alarms() {
    h_.call([] {
      for (u32 n : {7u, 12u, 18u, 121u, 405u, 406u}) alm_clear(n, ALM_CLEAR_RESET);
      g_os_irq_enabled = 0;
      g_mot_mode = MOT_MODE_IDLE;
      g_os_irq_enabled = 1;
    });
  }

  FirmwareHarness h_;
};

// A G record with X (diameter) and Z commanded absolutely, programmed and
// tool-centre words alike; Y not given.
ExecRecord path_record(u16 code, i32 x, i32 z) {
  ExecRecord r;
  std::memset(&r, 0, sizeof r);
  r.letter = 'G';
  r.code = code;
  r.line = kLine;
  r.words[0] = r.words[4] = x;
  r.words[1] = r.words[5] = z;
  const u8 states[4] = {1, 1, 2, 0};
  std::memcpy(&r.words[8], states, 4);
  r.css_speed = 0xFFFF;
  r.feed_per_min = 1;
  r.arg = 100;
  r.index_in_block = 1;
  return r;
}

ExecRecord thread(u16 code, i32 lead, i32 main_arg) {
  ExecRecord r = path_record(code, 0, -300000);
  r.c = lead;
  r.arg = main_arg;
  return r;
}

ExecRecord tap(i32 start_no) {
  ExecRecord r = path_record(33, 0, -200000);
  r.a = 1;
  r.c = 15000;
  r.arg = (1 << 16) | start_no;
  return r;
}

// G6.3 from (X radius 100,000, Z 0) to (0, -200,000): a quarter of the
// ellipse A = 200,000 along Z, B = 100,000 around the origin.
ExecRecord ellipse(i32 a, i32 b) {
  ExecRecord r = path_record(126, 0, -a);
  r.conic_a = a;
  r.conic_b = b;
  return r;
}
void ellipse_start(i32 b) {
  g_exec_prog_pos[0] = g_exec_path_pos[0] = 2 * b;
  g_pos_absolute[0] = 2 * b;
}

// G7.2 from v = +100,000 to v = -100,000 on u = v^2 / (2 x 50,000) around the
// origin (angle 0: u along X).
ExecRecord parabola(i32 p) {
  ExecRecord r = path_record(144, 200000, -100000);
  r.conic_a = p;
  return r;
}
void parabola_start() {
  g_exec_prog_pos[0] = g_exec_path_pos[0] = 200000;
  g_exec_prog_pos[1] = g_exec_path_pos[1] = 100000;
  g_pos_absolute[0] = 200000;
  g_pos_absolute[1] = 100000;
}

TEST_F(PathExec, TheChecksRaiseTheirAlarmsAndStartNothing) {
  struct Case {
    const char* what;
    ExecRecord rec;
    std::function<void()> prepare;
    u32 alarm;
    u32 done;  // the record ends on the alarm
  };
  // 8000 mm/min at 2 mm a revolution: 4000 rpm.
  const u32 too_fast = static_cast<u32>(std::ceil(kMaxFeed / (kPpr * (kLead2mm / kPpr))));
  const Case cases[] = {
      {"G32, spindle stopped", thread(32, kLead2mm, 0x10001), [] { g_spindle_speed_actual = 0; }, 405, 0},
      {"G32, 3 rpm (below 15000 / 4096)", thread(32, kLead2mm, 0x10001), [] { g_spindle_speed_actual = 3; }, 405,
       0},
      {"G32, fewer than 100 counts a revolution", thread(32, kLead2mm, 0x10001), [] { g_spindle_ppr = 99; }, 121,
       0},
      {"G32, faster than the largest cutting feed", thread(32, kLead2mm, 0x10001),
       [too_fast] { g_spindle_speed_actual = too_fast; }, 406, 0},
      {"G34, K 5,000,001", thread(34, kLead2mm, 5000001), [] {}, 12, 0},
      {"G34, K -5,000,001", thread(34, kLead2mm, -5000001), [] {}, 12, 0},
      {"G34 inch, K 599", thread(34, kInch | 80000, 599), [] {}, 12, 0},
      {"G34 inch, K 254,000,001", thread(34, kInch | 80000, 254000001), [] {}, 12, 0},
      {"G33 without G74.4 or G74.5", tap(1), [] {}, 405, 0},
      {"G33 without a direction in dry run only", tap(1), [] { g_dry_run = 1; }, 405, 0},
      {"G33, fewer than 100 counts a revolution", tap(1), [] { g_spindle_ppr = 50; }, 121, 0},
      {"ellipse, max(A, B) = 5", ellipse(5, 3), [] { ellipse_start(3); }, 18, 1},
      {"ellipse, chord longer than 2A", ellipse(100000, 50000),
       [] {
         ellipse_start(50000);
         g_exec_path_pos[1] = g_exec_prog_pos[1] = 300000;
       },
       18, 1},
      {"parabola, P = 0", parabola(0), [] { parabola_start(); }, 18, 1},
      // Compensation shrank B to 0 (nose radius = b): the centre routine
      // refuses it before the zero-semi-axis rule.
      {"ellipse, B word 0", ellipse(200000, 0), [] { ellipse_start(100000); }, 18, 1},
  };
  for (const Case& c : cases) {
    exec(c.rec, c.prepare);
    EXPECT_EQ(info_of(c.alarm), kLine + 1) << c.what;
    EXPECT_EQ(g_motion_done, c.done) << c.what;
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << c.what;
    clear_alarms();
  }
  // The small ellipse has a centre; the chord-error limit refuses it.
  exec(ellipse(5, 3), [] { ellipse_start(3); });
  EXPECT_EQ(g_mot_curve.axis_a, 5.0) << "refused after the curve was filled";
  clear_alarms();
  // The maximum K and one below the cutting-feed limit pass.
  const Case passing[] = {
      {"G34, K -5,000,000", thread(34, kLead2mm, -5000000), [] {}, 0, 0},
      {"G34 inch, K 600", thread(34, kInch | 80000, 600), [] {}, 0, 0},
      {"G32, 4 rpm", thread(32, kLead2mm, 0x10001), [] { g_spindle_speed_actual = 4; }, 0, 0},
      {"G32 just below the feed limit", thread(32, kLead2mm, 0x10001),
       [too_fast] { g_spindle_speed_actual = too_fast - 1; }, 0, 0},
      {"G32 in dry run, spindle stopped", thread(32, kLead2mm, 0x10001),
       [] {
         g_dry_run = 1;
         g_spindle_speed_actual = 0;
       },
       0, 0},
      {"G33 without a direction in dry run with the auxiliary lock", tap(1),
       [] {
         g_dry_run = 1;
         g_mst_lock = 1;
       },
       0, 0},
  };
  for (const Case& c : passing) {
    exec(c.rec, c.prepare);
    h_.call([&c] {
      for (u32 n : {12u, 121u, 405u, 406u}) EXPECT_EQ(alm_find_cnc(n), nullptr) << c.what << " " << n;
    });
    EXPECT_NE(g_mot_mode, MOT_MODE_IDLE) << c.what;
    clear_alarms();
  }
}

TEST_F(PathExec, ThreadsAndTapsRunOnTheirGeneratorsAfterTheirChecks) {
  struct Case {
    const char* what;
    ExecRecord rec;
    std::function<void()> prepare;
    u8 mode;
    u8 status_text;
  };
  const Case cases[] = {
      {"G32", thread(32, kLead2mm, 0x10001), [] {}, MOT_MODE_THREAD, 6},
      {"threading cycle leg", thread(220, kLead2mm, 0x10001), [] {}, MOT_MODE_THREAD, 6},
      {"G34", thread(34, kLead2mm, 1000), [] {}, MOT_MODE_VAR_LEAD_THREAD, 6},
      {"G33", tap(1), [] { plc_set_bit(g_plc_g, 74, 4, true); }, MOT_MODE_TAP, 10},
  };
  for (const Case& c : cases) {
    exec(c.rec, c.prepare);
    EXPECT_EQ(g_mot_mode, c.mode) << c.what;
    EXPECT_EQ(g_mot_status_text, c.status_text) << c.what;
    EXPECT_EQ(g_motion_done, 0u) << c.what;
    h_.tick(3);
    EXPECT_EQ(info_of(7), -1) << c.what;
    EXPECT_EQ(g_mot_mode, c.mode) << c.what << ": still running";
    h_.call([] { g_mot_reset_stop = 1; });
    h_.tick(2);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << c.what << ": a reset stops it";
    clear_alarms();
  }
}

TEST_F(PathExec, AThreadLeavesItsDataTheCutCycleRecordAndItsSignals) {
  // Two starts, the second; from X 0 to X 40,000 (diameter) and Z -300,000.
  ExecRecord r = thread(32, kLead2mm, (2 << 16) | 2);
  r.words[0] = 40000;
  r.a = 5000;
  r.b = 7000;
  exec(r, [] { g_pos_to_go[1] = 12345; });
  EXPECT_EQ(g_pos_to_go[0], 40000);
  EXPECT_EQ(g_pos_to_go[1], -300000) << "set, not added";
  EXPECT_EQ(g_exec_prog_pos[1], -300000);
  // The set-up keeps magnitudes and the directions apart.
  EXPECT_EQ(g_mot_move_dist[0], 40000);
  EXPECT_EQ(g_mot_move_dist[1], 300000);
  EXPECT_EQ(g_mot_axis_dir[0], 1u);
  EXPECT_EQ(g_mot_axis_dir[1], 0u);
  EXPECT_DOUBLE_EQ(g_mot_thread.lead_per_count, 20000.0 / 4096.0);
  EXPECT_EQ(g_mot_thread.start_count, 2u);
  EXPECT_EQ(g_mot_thread.start_no, 2u);
  EXPECT_EQ(g_mot_thread.retract, 5000);
  EXPECT_EQ(g_mot_thread.pullout_arg, 7000);
  EXPECT_EQ(g_mot_thread.var_lead, 0u);
  EXPECT_EQ(g_css_active, 0u);
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 3));
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 6));
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 1));
  const CutCycleRecord& cut = g_cut_cycle_record;
  EXPECT_EQ(cut.args[0].load(), 5000);
  EXPECT_EQ(cut.args[1].load(), 7000);
  EXPECT_EQ(cut.args[2].load(), kLead2mm);
  EXPECT_EQ(cut.main_arg.load(), (2 << 16) | 2);
  EXPECT_EQ(cut.move_dist[0].load(), 40000);
  EXPECT_EQ(cut.move_dist[1].load(), -300000) << "signed";
  EXPECT_EQ(cut.move_dist[2].load(), 0);
  clear_alarms();

  // Inch: 8 threads per inch (value 80,000) is 31,750 units a revolution;
  // G34 starts once with its lead change, here 2.54e9 / 1,000 per revolution.
  exec(thread(34, kInch | 80000, 1000));
  EXPECT_NEAR(g_mot_thread.lead_per_count * 4096.0, 31750.0, 1e-6);
  EXPECT_NEAR(g_mot_thread.lead_change * 4096.0, 2540000.0, 1e-6);
  EXPECT_EQ(g_mot_thread.var_lead, 1u);
  EXPECT_EQ(g_mot_thread.start_count, 1u);
  EXPECT_EQ(g_mot_thread.start_no, 1u);
  clear_alarms();
  // Metric G34: K units of lead per revolution.
  exec(thread(34, kLead2mm, -5000));
  EXPECT_NEAR(g_mot_thread.lead_change * 4096.0, -5000.0, 1e-9);
  clear_alarms();

  // A thread with nothing to move ends at once.
  exec(thread(32, kLead2mm, 0x10001), [] { g_exec_prog_pos[1] = -300000; });
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(info_of(405), -1);
}

TEST_F(PathExec, ATapKeepsItsStartPointAndTakesTheSpindleDirection) {
  ExecRecord r = tap(1);
  r.words[0] = r.words[4] = 20000;
  exec(r, [] {
    g_exec_prog_pos[1] = g_exec_path_pos[1] = 50000;
    g_pos_absolute[1] = 50000;
    plc_set_bit(g_plc_g, 74, 5, true);
  });
  EXPECT_EQ(g_mot_mode, MOT_MODE_TAP);
  EXPECT_EQ(g_tap_spindle_m, 4) << "M04 from G74.5";
  EXPECT_EQ(g_pos_to_go[1], -250000);
  EXPECT_EQ(g_mot_move_dist[1], 250000);
  EXPECT_EQ(g_mot_axis_dir[1], 0u);
  EXPECT_EQ(g_mot_thread.tap_axis, 1);
  EXPECT_EQ(g_exec_prog_pos[1], 50000) << "the tap returns to its start";
  EXPECT_EQ(g_exec_path_pos[1], 50000);
  EXPECT_EQ(g_exec_prog_pos[0], 0);
  EXPECT_DOUBLE_EQ(g_mot_thread.lead_per_count, 15000.0 / 4096.0);
  EXPECT_TRUE(plc_bit(g_plc_f, 1, 5));
  EXPECT_EQ(g_cut_cycle_record.move_dist[1].load(), -250000);
  EXPECT_EQ(g_cut_cycle_record.args[0].load(), 1);
  clear_alarms();
  exec(tap(1), [] { plc_set_bit(g_plc_g, 74, 4, true); });
  EXPECT_EQ(g_tap_spindle_m, 3) << "M03 from G74.4";
  clear_alarms();
  // A tap that does not move its axis ends at once.
  exec(tap(1), [] { g_exec_prog_pos[1] = -200000; });
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
}

TEST_F(PathExec, TheConicExecutorsFillTheCurveRecord) {
  exec(ellipse(200000, 100000), [] { ellipse_start(100000); });
  ASSERT_EQ(g_mot_mode, MOT_MODE_ELLIPSE);
  const MotCurve& k = g_mot_curve;
  EXPECT_EQ(k.dir, 3);
  auto on_ellipse = [&](f64 x, f64 z) { return x * x / (k.axis_b * k.axis_b) + z * z / (k.axis_a * k.axis_a); };
  EXPECT_NEAR(on_ellipse(k.start_x, k.start_z), 1.0, 1e-4) << k.start_x << " " << k.start_z;
  EXPECT_NEAR(on_ellipse(k.end_x, k.end_z), 1.0, 1e-4) << k.end_x << " " << k.end_z;
  EXPECT_EQ(k.cur_x, k.start_x);
  EXPECT_EQ(k.cur_u, k.start_x) << "angle 0: u along X";
  EXPECT_EQ(k.cur_v, k.start_z);
  EXPECT_DOUBLE_EQ(k.ratio, 2.0);
  EXPECT_DOUBLE_EQ(k.ratio4, 16.0);
  EXPECT_EQ(k.sin_a, 0.0);
  EXPECT_EQ(k.cos_a, 1.0);
  // 20 m sqrt(2 M / 10 - 1) / M
  EXPECT_NEAR(g_mot_arc_feed_limit, 20.0 * 100000.0 * std::sqrt(39999.0) / 200000.0, 1e-9);
  EXPECT_EQ(g_pos_to_go[1], -200000);
  EXPECT_EQ(g_motion_gcode, 126);
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 6));
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 1));
  clear_alarms();

  // Turned by a quarter (A along X): sine and cosine exactly 1 and 0. From
  // (0, B) to (A, 0).
  ExecRecord turned = ellipse(200000, 100000);
  turned.c = 90000;
  turned.words[0] = turned.words[4] = 400000;
  turned.words[1] = turned.words[5] = 0;
  exec(turned, [] {
    g_exec_prog_pos[1] = g_exec_path_pos[1] = 100000;
    g_pos_absolute[1] = 100000;
  });
  ASSERT_EQ(g_mot_mode, MOT_MODE_ELLIPSE);
  EXPECT_EQ(g_mot_curve.sin_a, 1.0);
  EXPECT_EQ(g_mot_curve.cos_a, 0.0);
  clear_alarms();
  // Start and end together: nothing to run.
  exec(ellipse(200000, 100000), [] { g_exec_prog_pos[1] = g_exec_path_pos[1] = -200000; });
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(info_of(18), -1);
  clear_alarms();

  exec(parabola(50000), [] { parabola_start(); });
  ASSERT_EQ(g_mot_mode, MOT_MODE_PARABOLA);
  EXPECT_EQ(k.dir, 2);
  EXPECT_EQ(k.start_x, 100000) << "relative to the vertex at the origin";
  EXPECT_EQ(k.start_z, 100000);
  EXPECT_EQ(k.end_x, 100000);
  EXPECT_EQ(k.end_z, -100000);
  EXPECT_EQ(k.cur_u, 100000.0);
  EXPECT_EQ(k.cur_v, 100000.0);
  EXPECT_EQ(k.param_p, 50000.0);
  EXPECT_EQ(k.param_p_sq, 2.5e9);
  EXPECT_EQ(g_motion_gcode, 144);
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 6));
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 1));
  // A parabola no vertex fits: on one line across the axis.
  ExecRecord none = parabola(50000);
  none.words[0] = none.words[4] = 200000 + 200000;
  none.words[1] = none.words[5] = 100000;
  clear_alarms();
  exec(none, [] { parabola_start(); });
  EXPECT_EQ(info_of(18), kLine + 1);
  EXPECT_EQ(g_motion_done, 1u);
}

// The G6.3 quarter of A = 200,000, B = 100,000 around the origin as
// compensation writes it on the outer side with r = 0.8 mm: conic words grown
// by r, tool-centre start (108,000, 0) and end (0, -208,000).
TEST_F(PathExec, ACompensatedEllipseRecordRunsOnItsGrownEllipse) {
  ExecRecord r = ellipse(208000, 108000);
  r.words[1] = -200000;
  r.words[5] = -208000;
  r.arg = 5000000;  // F500
  exec(r, [] {
    g_exec_prog_pos[0] = 200000;
    g_exec_path_pos[0] = g_pos_absolute[0] = 216000;
    plc_set_bit(g_plc_g, 6, 4, true);  // override 100 %
    plc_set_bit(g_plc_g, 8, 5, true);  // no feed hold
    g_feed_hold = 0;
  });
  ASSERT_EQ(g_mot_mode, MOT_MODE_ELLIPSE);
  const i32 mx = g_pos_machine[0], mz = g_pos_machine[1];
  const MotCurve& k = g_mot_curve;
  EXPECT_EQ(k.start_x, 108000) << "about the same centre";
  EXPECT_EQ(k.start_z, 0);
  EXPECT_EQ(k.end_x, 0);
  EXPECT_EQ(k.end_z, -208000);
  f64 worst = 0;
  u32 ticks = 0;
  bool done = false;
  MotionSegment seg{};
  while (!done && ticks++ < 5000) {
    h_.tick(1);
    // Nothing drains the machine ring here: empty it, or the output stalls.
    while (g_machine_io.PopSegment(seg) != 0) {
    }
    h_.call([&] {
      done = g_mot_mode == MOT_MODE_IDLE;
      const f64 u = k.cur_x, v = k.cur_z;
      worst = std::max(worst, std::fabs(u * u / (108000.0 * 108000.0) + v * v / (208000.0 * 208000.0) - 1.0));
    });
  }
  ASSERT_TRUE(done);
  EXPECT_LE(worst, 1e-9);
  EXPECT_GT(ticks, 400u);
  EXPECT_EQ(k.cur_x, 0.0);
  EXPECT_EQ(k.cur_z, -208000.0);
  EXPECT_EQ(g_motion_done, 1u);
  for (int i = 0; i < 200; ++i) {
    h_.tick(1);
    while (g_machine_io.PopSegment(seg) != 0) {
    }
  }
  // The tool centre's travel (the absolute position shows the programmed
  // point).
  EXPECT_EQ(g_pos_machine[0] - mx, -216000);
  EXPECT_EQ(g_pos_machine[1] - mz, -208000);
  EXPECT_EQ(info_of(18), -1);
}

// From X20. Z0. "G02 X40. Z-10. R10.": the centre from the radius puts the
// end at most a unit off its circle, so the arc keeps the plain end test.
TEST_F(PathExec, TheQuarterArcsEndLiesOnItsCircle) {
  for (u16 code : {2, 3}) {
    ExecRecord r = path_record(code, 400000, -100000);
    r.c = 100000;
    exec(r, [] {
      g_exec_prog_pos[0] = g_exec_path_pos[0] = 200000;
      g_pos_absolute[0] = 200000;
    });
    ASSERT_EQ(g_mot_mode, MOT_MODE_CIRCULAR) << code;
    EXPECT_LE(g_mot_arc_end_off, 1.0) << code;
    EXPECT_EQ(g_mot_status_text, code == 2 ? 3 : 4);
    clear_alarms();
  }
}

}  // namespace
