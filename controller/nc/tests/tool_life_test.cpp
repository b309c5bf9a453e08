// Tool life management: registration blocks, selection by group (T..99,
// T..88), marking, the use, cycle and cutting-time counters, the end of
// cycle and the skip and reset inputs.
#include "controller/nc/tool_life.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/nc_prep.h"


namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

// One entry of a test group. The code holds tool and offset as in a T word, so 202 is tool 2 with
// offset 2. Mode 0 counts life in uses, mode 1 in minutes of cutting.
struct Tool {
  u32 code;
  u32 life;
  u32 mode;
};

// Tool life keeps its state in globals, so each test starts from a table, requests, counters,
// locks and signals that SetUp has cleared. Tests fill groups with group(), then use select() to
// prepare a T word or mount() to prepare and mark it; end_of_cycle() closes one program run.
class ToolLife : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bit 1.0 turns tool life management on; without it G10 L3 is refused with 28.
    par_put_bit(1, 0, 1);
    prep_.mode(MODE_AUTO);
    tlf_clear_all();
    tlf_rewind();
    // A skip request stays set until a selection uses it, so one left by an earlier test would
    // skip a tool here.
    for (u32& r : g_tlf_skip_req) r = 0;
    g_tlf_skip_group = 0;
    g_tlf_active_group = 0;
    g_tlf_active_entry = 0;
    g_tlf_time_ticks = g_tlf_time_group = g_tlf_time_entry = 0;
    g_tlf_reset_latch = 0;
    g_tlf_reg_group = 0;
    g_mst_lock = g_dry_run = g_machine_lock = g_feed_hold = 0;
    std::fill(std::begin(g_plc_f), std::end(g_plc_f), 0);
    std::fill(std::begin(g_plc_g), std::end(g_plc_g), 0);
  }
  void TearDown() override {
    // Some tests end inside G10 L3 without a G11, and the open registration mode would change how
    // the next test's blocks are read.
    g_g10_mode = 0;
    tlf_clear_all();
  }

  // Writes the entries first and the group's count last. Groups and entries are numbered from 1.
  // Bit 24 gives the word the same 0x01000000 that executed registration blocks leave, and the
  // mode goes to bit 16.
  static void group(u8 g, const std::vector<Tool>& tools) {
    u8 k = 1;
    for (const Tool& t : tools) {
      const u32 w[3] = {t.code | (t.mode << 16) | (1u << 24), t.life, 0};
      tlf_put_entry(g, k++, w);
    }
    tlf_set_group_count(g, static_cast<u8>(tools.size()));
  }
  // Both numbers start at 1 while the arrays start at 0, so neither may be 0.
  static const ToolLifeEntry& entry(u8 g, u8 k) { return g_tool_life[g - 1].entries[k - 1]; }
  static u32 state(u8 g, u8 k) { return tlf_state(entry(g, k).word0); }

  // Prepares a T word and returns its record's offset state; empty tool 0
  // when nothing was queued.
  OffsetState select(const char* text) {
    // Earlier records and alarms go first, so after the call they belong to this T word alone.
    prep_.clear();
    prep_.run(text);
    for (const ExecRecord& r : prep_.records)
      if (r.letter == 'T') return r.ofs;
    return OffsetState{};
  }
  // Selects and executes the T record's marking.
  OffsetState mount(const char* text) {
    OffsetState s = select(text);
    // Marking sets the entry's state and counts the use, which preparation alone does not do. It
    // works on the copy, so the caller gets the state as marking left it.
    tlf_mark_tool(&s);
    return s;
  }
  // The end of a program run and the rewind of the next one.
  static void end_of_cycle() {
    // The order matters: counting needs to know which groups this run used, and the rewind forgets
    // that. The expiry check comes after the count so that it sees the final numbers.
    tlf_count_cycle();
    tlf_group_expired();
    tlf_rewind();
  }

  NcPrep prep_;
};

TEST_F(ToolLife, RegistrationBlocksQueueRecordsAndCheckTheirWords) {
  // Six blocks give five records, because P2 L7 has no T word and only sets the group.
  prep_.run_all({"G10 L3", "P1 T0101 L2", "N1 T0202 L2", "P2 L7", "T0404", "G11"});
  EXPECT_TRUE(prep_.alarms().empty());
  ASSERT_EQ(prep_.records.size(), 5u) << prep_.text();
  const auto& r = prep_.records;
  EXPECT_EQ(r[0].letter, 'G');
  EXPECT_EQ(r[0].code, 10);
  EXPECT_EQ(r[0].a, 3);
  EXPECT_EQ(r[0].b, -1);
  EXPECT_EQ(r[0].c, -1);
  struct Want {
    u16 code;
    i32 group, life, n;
  };
  // P carries over to later blocks but L does not: T0202 repeats L2 itself, while T0404 takes
  // group 2 from the block before and gets life 0, not 7.
  const Want want[] = {{101, 1, 2, 0}, {202, 1, 2, 1}, {404, 2, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    const ExecRecord& t = r[1 + i];
    EXPECT_EQ(t.letter, 'T') << i;
    EXPECT_EQ(t.code, want[i].code) << i;
    EXPECT_EQ(t.arg, want[i].group) << i;
    EXPECT_EQ(t.a, want[i].life) << i;
    EXPECT_EQ(t.b, want[i].n) << i;
    EXPECT_EQ(t.c, 2) << i;
  }
  EXPECT_EQ(r[4].code, 11);
  EXPECT_EQ(g_g10_mode, 0u);

  struct Case {
    std::vector<std::string> lines;
    u32 alarm;      // 0 none
    size_t queued;  // records
  };
  const Case cases[] = {
      {{"G10 L2"}, 0, 0},                        // not a tool-life L
      {{"G10 L3", "G10 L3"}, 0, 1},              // once per mode
      {{"G11"}, 0, 0},                           // outside the mode
      {{"G10 L3", "M30"}, 24, 1},                // end of program inside
      {{"G10 L3", "P33 T0101"}, 12, 1},          // group out of range
      {{"G10 L3", "T0101 L5 N16"}, 12, 1},       // N does not fit the count mode
      {{"G10 L3", "P3 L5 N15", "T0101"}, 0, 2},  // the last count mode that fits
  };
  for (const Case& c : cases) {
    prep_.clear();
    // Several cases leave the registration mode open, so it and the group are reset by hand;
    // otherwise the next G10 L3 would queue nothing.
    g_g10_mode = 0;
    g_tlf_reg_group = 0;
    prep_.run_all(c.lines);
    SCOPED_TRACE(c.lines.back());
    const Alarms a = prep_.alarms();
    if (c.alarm == 0) {
      EXPECT_TRUE(a.empty());
    } else {
      ASSERT_EQ(a.size(), 1u);
      EXPECT_EQ(a[0].first, c.alarm);
    }
    EXPECT_EQ(prep_.records.size(), c.queued) << prep_.text();
  }
  // A refused P keeps the group.
  prep_.clear();
  g_g10_mode = 0;
  // P33 raises its alarm without replacing group 4, so T0202 is still registered there.
  prep_.run_all({"G10 L3", "P4", "P33 T0101", "T0202"});
  EXPECT_EQ(prep_.records.back().arg, 4);

  // Without tool life management G10 L3 raises 28.
  par_put_bit(1, 0, 0);
  prep_.clear();
  g_g10_mode = 0;
  prep_.run("G10 L3");
  ASSERT_EQ(prep_.alarms().size(), 1u);
  EXPECT_EQ(prep_.alarms()[0].first, 28u);
  // A refused G10 must not open the mode, or later T words would be taken as registrations.
  EXPECT_EQ(g_g10_mode, 0u);
}

TEST_F(ToolLife, ExecutedRegistrationFillsTheTable) {
  // Group 9 is not registered again below, so its empty header later shows that executing G10 L3
  // clears the whole table and not just the groups being filled.
  group(9, {{909, 1, 0}});  // cleared by the G10 record
  prep_.run_all({"G10 L3", "P1 T0101 L2", "T0202 L2", "T0303 L2", "P2 T0404 L10 N1", "T0102", "G11"});
  ASSERT_TRUE(prep_.alarms().empty()) << prep_.alarms()[0].first << " " << prep_.alarms()[0].second;
  g_tlf_page_redraw = 0;
  g_tlf_page_cursor = 8;   // the page stood on group 9
  // Preparing the blocks only queued records; the table changes when they are executed.
  for (ExecRecord& r : prep_.records) nc_exec_record(&r);
  EXPECT_EQ(g_tlf_page_redraw, 1);
  EXPECT_EQ(g_tlf_page_cursor, 0);
  // The header reads as 0x80 plus the number of tools: three in group 1 and two in group 2.
  EXPECT_EQ(g_tool_life[0].header, 0x83u);
  EXPECT_EQ(g_tool_life[1].header, 0x82u);
  EXPECT_EQ(g_tool_life[8].header, 0u);
  for (u8 k = 1; k <= 3; ++k) {
    u32 e[3];
    ASSERT_TRUE(tlf_get_entry(1, k, e));
    // 101 * k gives 101, 202 and 303, the three registered T words.
    EXPECT_EQ(e[0], 0x01000000u | (101u * k));
    EXPECT_EQ(e[1], 2u);
    EXPECT_EQ(e[2], 0u);
  }
  // N1 puts the count mode at bit 16, next to the 0x01000000 every fresh entry carries.
  EXPECT_EQ(entry(2, 1).word0, 0x01010000u | 404u);
  EXPECT_EQ(entry(2, 1).life, 10u);
  EXPECT_EQ(tlf_code(entry(2, 2).word0), 102u);

  u32 e[3];
  EXPECT_FALSE(tlf_get_entry(5, 1, e)) << "undefined group";
  EXPECT_FALSE(tlf_get_entry(1, 4, e)) << "empty entry";
  EXPECT_FALSE(tlf_get_entry(33, 1, e));
  EXPECT_FALSE(tlf_get_entry(1, 9, e));
  tlf_clear_group(1);
  EXPECT_FALSE(tlf_get_entry(1, 1, e));
  EXPECT_TRUE(tlf_get_entry(2, 1, e));
}

TEST_F(ToolLife, SelectionAlarmsAndT88) {
  group(2, {});
  // Marks group 2 as defined though it holds no tools, which raises 25, where the undefined group
  // 1 raises 26.
  g_tool_life[1].header = TLF_GROUP_DEFINED;
  struct Case {
    const char* text;
    u32 alarm;
  };
  for (const Case& c : {Case{"T0199", 26}, Case{"T0299", 25}, Case{"T0288", 25}, Case{"T3399", 19}}) {
    prep_.clear();
    select(c.text);
    ASSERT_EQ(prep_.alarms().size(), 1u) << c.text;
    EXPECT_EQ(prep_.alarms()[0].first, c.alarm) << c.text;
    EXPECT_TRUE(prep_.records.empty()) << c.text;
  }
  // Group 33 never gets past the decoder; the function itself refuses it.
  prep_.clear();
  // The copy is taken before the global changes, so tool 33 and offset 99 reach the function only
  // through g_offset_state.
  OffsetState s = g_offset_state;
  g_offset_state.tool = 33;
  g_offset_state.offset_no = 99;
  EXPECT_EQ(tlf_select_tool(&s), 0u);
  ASSERT_EQ(prep_.alarms().size(), 1u);
  EXPECT_EQ(prep_.alarms()[0].first, 26u);

  group(1, {{101, 5, 0}, {202, 5, 0}, {303, 5, 0}});
  s = select("T0188");
  EXPECT_EQ(s.tool, 1);
  EXPECT_EQ(s.offset_no, 0);
  EXPECT_EQ(tlf_sel_kind(s.tlf_word), 0u);
  EXPECT_EQ(g_tlf_cur[1], 0);
  // Each T0199 within a run moves on by one entry: this one takes entry 1 and the next takes entry
  // 2.
  mount("T0199");
  s = mount("T0199");
  EXPECT_EQ(s.tool, 2);
  EXPECT_EQ(s.offset_no, 2);
  EXPECT_EQ(g_tlf_active_group, 1);
  // The active entry is counted from 0, so 1 means entry 2; g_tlf_cur below counts from 1.
  EXPECT_EQ(g_tlf_active_entry, 1);
  // T..88 keeps the current tool and cancels its offset, without moving to the next entry.
  s = mount("T0188");
  EXPECT_EQ(s.tool, 2);
  EXPECT_EQ(s.offset_no, 0);
  EXPECT_EQ(g_tlf_cur[1], 2);
  EXPECT_EQ(g_tlf_active_group, 0) << "T..88 ends counting";
  // The selection travels in the offset state of the later records.
  s = select("T0199 G01 U1. F1.");
  // This is the third selection of the run, hence entry 3. The G01 of the same block is the last
  // record and must carry the same selection word.
  EXPECT_EQ(tlf_sel_entry(g_offset_state.tlf_word), 3);
  EXPECT_EQ(prep_.records.back().ofs.tlf_word, s.tlf_word);
}

// Each run mounts entries 1 and 2 once, so with a life of 2 both are used up after two runs while
// entry 3 is untouched. The third run passes them, uses entry 3 twice and leaves the group with no
// tool, which sets F64.0.
TEST_F(ToolLife, ThreeRunsPassTheExhaustedEntriesAndEndWithAUsedUpGroup) {
  group(1, {{101, 2, 0}, {202, 2, 0}, {303, 2, 0}});
  for (u32 run = 1; run <= 2; ++run) {
    EXPECT_EQ(mount("T0199").tool, 1) << run;
    EXPECT_EQ(mount("T0199").tool, 2) << run;
    for (u8 k = 1; k <= 2; ++k) {
      EXPECT_EQ(state(1, k), TLF_STATE_IN_USE) << run;
      EXPECT_EQ(entry(1, k).count, run) << run;
    }
    end_of_cycle();
    EXPECT_FALSE(plc_bit(g_plc_f, 64, 0));
  }
  OffsetState s = mount("T0199");
  EXPECT_EQ(s.tool, 3);
  // The change flag is set when a selection had to pass over entries; the next T0199 simply stays
  // on entry 3 and clears it.
  EXPECT_EQ(tlf_sel_change(s.tlf_word), 1u);
  EXPECT_EQ(state(1, 1), TLF_STATE_EXPIRED);
  EXPECT_EQ(state(1, 2), TLF_STATE_EXPIRED);
  EXPECT_EQ(state(1, 3), TLF_STATE_IN_USE);
  s = mount("T0199");
  EXPECT_EQ(s.tool, 3) << "the last entry stays";
  EXPECT_EQ(tlf_sel_change(s.tlf_word), 0u);
  EXPECT_EQ(entry(1, 3).count, 2u);
  tlf_count_cycle();
  EXPECT_TRUE(tlf_group_expired());
  EXPECT_TRUE(plc_bit(g_plc_f, 64, 0));
  tlf_rewind();
  // Every entry used up: the last one, passed with change.
  s = select("T0199");
  EXPECT_EQ(s.tool, 3);
  EXPECT_EQ(tlf_sel_change(s.tlf_word), 1u);

  // The reset input: once while held, F64.0 clears when it falls.
  plc_set_bit(g_plc_f, 0, 7, true);
  // G48.7 is the reset input and F0.7 the running signal that blocks it. The first call must leave
  // the counts alone, and the second, with F0.7 off, clears them.
  plc_set_bit(g_plc_g, 48, 7, true);
  tlf_reset_input();
  EXPECT_EQ(entry(1, 3).count, 2u) << "not while running";
  plc_set_bit(g_plc_f, 0, 7, false);
  tlf_reset_input();
  for (u8 k = 1; k <= 3; ++k) {
    EXPECT_EQ(entry(1, k).count, 0u);
    EXPECT_EQ(state(1, k), TLF_STATE_FREE);
  }
  // Puts a count back while the input is still held: a second reset in the same press would wipe
  // it.
  g_tool_life[0].entries[0].count = 1;
  tlf_reset_input();
  EXPECT_EQ(entry(1, 1).count, 1u) << "once per press";
  EXPECT_TRUE(plc_bit(g_plc_f, 64, 0));
  plc_set_bit(g_plc_g, 48, 7, false);
  tlf_reset_input();
  EXPECT_FALSE(plc_bit(g_plc_f, 64, 0));
}

// Fifteen uses against a life of 10 stop at 11, so the count still shows the life as exceeded
// without growing further.
TEST_F(ToolLife, UseCountingStopsAtLifePlusOneAndUnderTheLocks) {
  group(1, {{101, 10, 0}});
  for (int i = 0; i < 15; ++i) mount("T0199");
  EXPECT_EQ(entry(1, 1).count, 11u);

  struct Case {
    const char* name;
    void (*set)();
  };
  const Case cases[] = {
      {"MDI", [] { g_op_mode = MODE_MDI; }},
      {"aux lock", [] { g_mst_lock = 1; }},
      {"dry run", [] { g_dry_run = 1; }},
      {"machine lock", [] { g_machine_lock = 1; }},
  };
  for (const Case& c : cases) {
    // Refills the group and rewinds for each case, so T0299 always finds entry 1 fresh and a count
    // can only come from the condition being tried.
    group(2, {{202, 10, 0}});
    g_tool_life[1].entries[0].count = 0;
    tlf_rewind();
    c.set();
    mount("T0299");
    EXPECT_EQ(entry(2, 1).count, 0u) << c.name;
    tlf_count_cycle();
    EXPECT_EQ(entry(2, 1).count, 0u) << c.name;
    g_mst_lock = g_dry_run = g_machine_lock = 0;
    prep_.mode(MODE_AUTO);
  }
  // MDI counts with bit 1.3.
  par_put_bit(1, 3, 1);
  prep_.mode(MODE_MDI);
  tlf_rewind();
  mount("T0299");
  EXPECT_EQ(entry(2, 1).count, 1u);
}

// With bit 1.2 set, mounting counts nothing and the end of the cycle adds one per group used.
// Group 1 was selected twice, yet only its first entry in use gets the count.
TEST_F(ToolLife, CycleCountingCountsOncePerGroupUsed) {
  par_put_bit(1, 2, 1);
  group(1, {{101, 5, 0}, {202, 5, 0}});
  group(2, {{303, 5, 0}});
  mount("T0199");
  mount("T0199");
  mount("T0299");
  EXPECT_EQ(entry(1, 1).count + entry(1, 2).count + entry(2, 1).count, 0u);
  end_of_cycle();
  EXPECT_EQ(entry(1, 1).count, 1u) << "the first entry in use";
  EXPECT_EQ(entry(1, 2).count, 0u);
  EXPECT_EQ(entry(2, 1).count, 1u);
  // No T word ran since the rewind, so this second end of cycle must add nothing.
  end_of_cycle();
  EXPECT_EQ(entry(1, 1).count, 1u) << "no group used";
}

// A minute is 7500 counting loops. The first loop only remembers the entry; then 3000 + 4499 =
// 7499 leaves the count at 0 and one circular loop completes it. The 2000 rapid loops and the 3750
// under feed hold add nothing.
TEST_F(ToolLife, CuttingTimeCountsMinutesOfCuttingMotion) {
  group(2, {{202, 5, 0}, {404, 5, 1}, {505, 5, 1}});
  mount("T0299");
  // The second selection reaches entry 2, the first one that counts time.
  mount("T0299");
  ASSERT_EQ(g_tlf_active_entry, 1);
  EXPECT_EQ(entry(2, 2).count, 0u) << "a time-counted entry counts no use";
  auto loops = [](u32 n, u8 mode) {
    g_mot_mode = mode;
    for (u32 i = 0; i < n; ++i) tlf_count_use();
  };
  loops(1, MOT_MODE_LINEAR);  // remembers the entry
  loops(3000, MOT_MODE_LINEAR);
  loops(2000, MOT_MODE_RAPID);
  g_feed_hold = 1;
  loops(3750, MOT_MODE_LINEAR);
  g_feed_hold = 0;
  loops(4499, MOT_MODE_LINEAR);
  EXPECT_EQ(entry(2, 2).count, 0u);
  loops(1, MOT_MODE_CIRCULAR);
  EXPECT_EQ(entry(2, 2).count, 1u);
  loops(3000, MOT_MODE_LINEAR);
  mount("T0299");  // entry 3: a new minute
  ASSERT_EQ(g_tlf_active_entry, 2);
  // One of these loops remembers the new entry, so only 7499 count and one more is needed. Had the
  // 3000 loops of entry 2 carried over, the minute would have ended early.
  loops(7500, MOT_MODE_LINEAR);
  EXPECT_EQ(entry(2, 3).count, 0u);
  loops(1, MOT_MODE_LINEAR);
  EXPECT_EQ(entry(2, 3).count, 1u);
  EXPECT_EQ(entry(2, 2).count, 1u);
  // SetUp does not reset the motion mode, so it is put back here for the tests that follow.
  g_mot_mode = MOT_MODE_IDLE;
}

TEST_F(ToolLife, SkipInputSkipsTheCandidateInItsOwnOrTheG47Group) {
  group(1, {{101, 5, 0}, {202, 5, 0}, {303, 1, 0}});
  group(3, {{707, 0, 0}, {808, 5, 0}});
  mount("T0199");
  end_of_cycle();

  // Sampled only while stopped.
  plc_set_bit(g_plc_g, 48, 5, true);
  plc_set_bit(g_plc_f, 0, 5, true);
  tlf_skip_input();
  EXPECT_EQ(g_tlf_skip_req[1], 0u);
  plc_set_bit(g_plc_f, 0, 5, false);
  tlf_skip_input();
  // Requests are indexed by group number from 1. This one belongs to the group last used and
  // survives the cycle start until the next T word takes it.
  EXPECT_EQ(g_tlf_skip_req[1], 1u);
  EXPECT_EQ(g_tlf_skip_group, 0);
  plc_set_bit(g_plc_g, 48, 5, false);
  plc_set_bit(g_plc_f, 0, 5, true);  // the cycle start

  OffsetState s = mount("T0199");
  EXPECT_EQ(s.tool, 2);
  EXPECT_EQ(tlf_sel_change(s.tlf_word), 1u);
  EXPECT_EQ(state(1, 1), TLF_STATE_SKIPPED);
  EXPECT_EQ(state(1, 2), TLF_STATE_IN_USE);
  EXPECT_EQ(g_tlf_skip_req[1], 0u);

  // An exhausted candidate is passed as exhausted; the request stays.
  g_tool_life[0].entries[2].count = 1;
  g_tlf_skip_req[1] = 1;
  s = mount("T0199");
  EXPECT_EQ(s.tool, 3);
  EXPECT_EQ(tlf_sel_change(s.tlf_word), 1u);
  EXPECT_EQ(g_tlf_skip_req[1], 1u);
  EXPECT_EQ(state(1, 3), TLF_STATE_EXPIRED);

  // With no entry in use after the rewind the request is not applied.
  tlf_clear_all();
  group(1, {{101, 5, 0}, {202, 5, 0}});
  tlf_rewind();
  g_tlf_skip_req[1] = 1;
  // Nothing has been marked since the table was refilled, so entry 1 is taken normally and the
  // request waits.
  s = mount("T0199");
  EXPECT_EQ(s.tool, 1);
  EXPECT_EQ(g_tlf_skip_req[1], 1u);

  // Bit 1.4: the tool comes from the group G47 names.
  group(3, {{707, 0, 0}, {808, 5, 0}});
  tlf_rewind();
  par_put_bit(1, 4, 1);
  // G47 counts from 0, so 2 names group 3. T0199 then marks entry 1 of group 1 as skipped but
  // takes its tool from group 3, where entry 1 has life 0 and is passed over for tool 8.
  g_plc_g[47] = 2;
  plc_set_bit(g_plc_f, 0, 5, false);
  plc_set_bit(g_plc_g, 48, 5, true);
  tlf_skip_input();
  EXPECT_EQ(g_tlf_skip_group, 3);
  s = mount("T0199");
  EXPECT_EQ(s.tool, 8);
  EXPECT_EQ(tlf_sel_group(s.tlf_word), 3);
  EXPECT_EQ(tlf_sel_entry(s.tlf_word), 2);
  EXPECT_EQ(state(1, 1), TLF_STATE_SKIPPED);
  EXPECT_EQ(g_tlf_active_group, 3);
  // A G47 group without tools refuses the selection.
  g_plc_g[47] = 4;
  tlf_skip_input();
  // Makes entry 2 the entry in use by hand, so the still-held skip input applies again, now with
  // group 5, which has no tools.
  g_tlf_cur[1] = 0;
  g_tool_life[0].entries[1].word0 = tlf_with_state(entry(1, 2).word0, TLF_STATE_IN_USE);
  prep_.clear();
  select("T0199");
  ASSERT_EQ(prep_.alarms().size(), 1u);
  EXPECT_EQ(prep_.alarms()[0].first, 26u);
}

}  // namespace
