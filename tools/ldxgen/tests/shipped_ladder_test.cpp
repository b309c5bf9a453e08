// The shipped plc.ldx through the firmware's own loader and scan. The test
// stands for the CNC (F signals) and the machine (X inputs); every cycle is
// one plc_cycle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "controller/display/texts.h"
#include "controller/plc/tests/ladder_fixture.h"
#include "tools/ldxgen/ldxgen.h"

namespace {

// An unreadable file gives an empty string, which SetUp turns into a failure for the shipped
// ladder.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kShipped = std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys/plc.ldx";

// Records of each instruction in the compiled program, and its worst charge.
struct Compiled {
  // The level 1 walk adds steps to its sum and moves on by records, so a wrong records value would
  // make it read an operand record as an opcode.
  u32 opcode;
  u32 records;
  u32 steps;
};
// END1 is left out because the walk stops there. An opcode missing from this table fails the test
// when met in level 1, so a new instruction needs its row here. RUNG and LBL occupy a record but
// charge nothing.
const Compiled kCompiled[] = {
    {PLC_OP_LD, 1, 1},   {PLC_OP_LDI, 1, 1},  {PLC_OP_AND, 1, 1},  {PLC_OP_ANI, 1, 1},  {PLC_OP_OR, 1, 1},
    {PLC_OP_ORI, 1, 1},  {PLC_OP_ANB, 1, 1},  {PLC_OP_ORB, 1, 1},  {PLC_OP_OUT, 1, 1},  {PLC_OP_SET, 1, 1},
    {PLC_OP_RST, 1, 1},  {PLC_OP_JMPB, 1, 1}, {PLC_OP_CALL, 1, 1}, {PLC_OP_SPE, 1, 1},  {PLC_OP_DIFU, 1, 2},
    {PLC_OP_DIFD, 1, 2}, {PLC_OP_ALT, 1, 2},  {PLC_OP_MOVN, 1, 3}, {PLC_OP_DECB, 2, 3}, {PLC_OP_PARI, 2, 3},
    {PLC_OP_MOVE, 1, 3}, {PLC_OP_CODB, 2, 3}, {PLC_OP_TMRB, 1, 5}, {PLC_OP_ADDB, 3, 5}, {PLC_OP_SUBB, 3, 5},
    {PLC_OP_CMP, 2, 10}, {PLC_OP_CTRC, 2, 7}, {PLC_OP_ROTB, 3, 7}, {PLC_OP_RUNG, 1, 0}, {PLC_OP_LBL, 1, 0},
};

// A test plays both neighbours of the ladder: it sets F bits and X inputs, runs cycles, then reads
// the G, Y, A and K areas. Nothing set between two cycles calls is seen by the ladder until the
// next cycle, so expectations depend on exact cycle counts.
class ShippedLadder : public LadderTest {
 protected:
  void SetUp() override {
    LadderTest::SetUp();
    std::string text = slurp(kShipped);
    ASSERT_FALSE(text.empty()) << kShipped;
    write_ladder(text);
    ASSERT_TRUE(plc_load_ldx());
    ASSERT_EQ(g_plc_error, PLC_ERR_NONE);
    // The tests start from this state: emergency stop released, turret at station 1, and two
    // cycles run so that the outputs already reflect these inputs.
    set_x(8, 4, true);   // emergency stop released
    station(1);
    cycles(2);
  }

  // n PLC cycles; after each the machine answers the turret's clamp output.
  void cycles(int n) {
    // X0.7 is the clamp feedback: it falls while Y1.6 turns the turret and rises when Y1.7 clamps
    // without rotation. With neither output on it keeps its state. It is set after plc_cycle, so
    // the ladder reads it one cycle later.
    for (int i = 0; i < n; ++i) {
      plc_cycle();
      bool rotate = y_out(1, 6);
      if (rotate) set_x(0, 7, false);
      if (y_out(1, 7) && !rotate) set_x(0, 7, true);
    }
  }
  // One input is on for stations 1 to 4. Any other number switches all four off.
  static void station(int s) {
    set_x(1, 6, s == 1);
    set_x(1, 7, s == 2);
    set_x(0, 0, s == 3);
    set_x(0, 1, s == 4);
  }
  // A machine key pressed for two cycles and released for three.
  void press(int key) {
    // Eight keys share an input byte starting at X20, so key 27 is X23.3. The released cycles let
    // the next press of the same key be seen as a new one.
    set_x(20 + key / 8, key % 8, true);
    cycles(2);
    set_x(20 + key / 8, key % 8, false);
    cycles(3);
  }
  static bool g(int byte, int bit) { return plc_bit(g_plc_g_ladder, byte, bit); }
  static bool fin() { return g(4, 3); }
  static void f(int byte, int bit, bool on) { plc_set_bit(g_plc_f, byte, bit, on); }
  // The executor's output of an M or T code; the supervisor's drop of the
  // strobes at FIN.
  static void strobe_m(u32 code) {
    // The code is stored before its strobe. M and T have separate bytes and strobe bits, so both
    // may be pending together.
    g_plc_f[10] = static_cast<u8>(code);
    f(7, 0, true);
  }
  static void strobe_t(u32 tool) {
    g_plc_f[26] = static_cast<u8>(tool);
    f(7, 3, true);
  }
  // Clears the whole byte, so the M, S and T strobes drop together. The code bytes keep their last
  // value.
  static void drop_strobes() { g_plc_f[7] = 0; }
  // Both bytes are cleared first, so exactly one mode echo is on afterwards.
  static void mode_f(int byte, int bit) {
    g_plc_f[3] = 0;
    g_plc_f[4] = 0;
    f(byte, bit, true);
  }
  static bool spindle_fwd() { return y_out(1, 2); }
  static bool spindle_rev() { return y_out(0, 4); }
  static bool spindle_stop() { return y_out(0, 5); }
};

TEST_F(ShippedLadder, LoadsWithinTheLevelOneBudgetWithItsAlarmNumbersAndNoSymbols) {
  EXPECT_EQ(alm_find_cnc(310), nullptr);
  EXPECT_EQ(alm_find_cnc(311), nullptr);
  EXPECT_EQ(alm_find_cnc(312), nullptr);
  // The worst case from the compiled records: every record charged, each
  // CMP at 10.
  u32 end1 = 0, end2 = 0;
  u32 worst = 0;
  // Starts at record 1 and jumps over operand records: a CMP at i continues at i + 2. END1 leaves
  // the loop before anything is added for it.
  for (u32 i = 1; i < g_plc_record_count && end1 == 0;) {
    u32 op = g_plc_program[i].opcode;
    if (op == PLC_OP_END1) {
      end1 = i;
      break;
    }
    const Compiled* c = nullptr;
    for (const Compiled& k : kCompiled)
      if (k.opcode == op) c = &k;
    ASSERT_NE(c, nullptr) << "opcode " << op << " at " << i;
    worst += c->steps;
    i += c->records;
  }
  // Looks at each record from END1 onward and keeps the last END2 found.
  for (u32 i = end1; i < g_plc_record_count; ++i)
    if (g_plc_program[i].opcode == PLC_OP_END2) end2 = i;
  ASSERT_NE(end1, 0u);
  ASSERT_GT(end2, end1);
  EXPECT_LE(worst, static_cast<u32>(ldxgen::LEVEL1_BUDGET));
  // With the figures in ldxgen.h, 600 - 1 - 30 = 569 and 2 + 567 = 569, so 567 is the largest
  // level 1 charge that still lets level 2 start.
  EXPECT_LE(2 + worst, PLC_STEP_BUDGET - 1 - PLC_L2_START_STEPS) << "a level-2 pass can always begin";

  // The generator counted the same from the source.
  std::vector<std::string> errors;
  keymap::Table keys;
  ASSERT_TRUE(keymap::load(TVX_SOURCE_DIR "/data/panel/machine-keys.txt", &keys, &errors));
  ldxgen::Program p;
  ASSERT_TRUE(ldxgen::parse_source("ladder.src", slurp(TVX_SOURCE_DIR "/data/plc/ladder.src"), keys, &p, &errors));
  // check needs these numbers for the A bits the ladder writes, so they are loaded before it.
  ldxgen::read_alarm_numbers(TVX_SOURCE_DIR "/data/lang/plc-symbols.txt", &p.a_bit_numbers, &errors);
  ldxgen::Report r;
  ASSERT_TRUE(ldxgen::check("ladder.src", p, &r, &errors));
  // Two separate counts must agree, one from the loaded records with the table above and one from
  // the source with worst_steps. A changed charge has to be carried into both.
  EXPECT_EQ(static_cast<u32>(r.level1_worst), worst);

  // PLC_ALARM maps the A bits; no symbol section overrides the language files.
  plc_load_texts("plc.ldx");
  // The rows are A0.0 to A0.4 and A1.0 to A1.4; the 0 stands for A1.4, which has no number.
  const u32 want[2][5] = {{1000, 1001, 1002, 1003, 1004}, {2001, 2002, 2003, 2004, 0}};
  for (int byte = 0; byte < 2; ++byte)
    for (int bit = 0; bit < 5; ++bit) EXPECT_EQ(g_alm_plc_bit_numbers[byte][bit + 0], want[byte][bit]);
  EXPECT_EQ(g_plc_texts_x[20].text[1][0], '\0');
  EXPECT_EQ(g_plc_texts_a[0].text[1][6], '\0');
  EXPECT_STREQ(g_plc_info[0], "TVX RL270E TURNING LATHE");
}

// The values come from the two cycles in SetUp, so G201 is 1 for the station set there. One
// further cycle is enough for it to follow a change to station 4.
TEST_F(ShippedLadder, TheFirstCyclesGiveTheCncWhatItNeeds) {
  EXPECT_TRUE(g(8, 4));
  EXPECT_TRUE(g(8, 5)) << "no feed hold";
  EXPECT_TRUE(g(29, 6));
  EXPECT_TRUE(g(46, 3));
  EXPECT_EQ(g_plc_g_ladder[114] & 3, 3);
  EXPECT_EQ(g_plc_g_ladder[116] & 3, 3);
  EXPECT_EQ(g_plc_g_ladder[12], 5) << "feed override 100 %";
  EXPECT_EQ(g_plc_g_ladder[10], 3);
  EXPECT_EQ(g_plc_g_ladder[14], 0);
  EXPECT_EQ(g_plc_g_ladder[30], 0) << "spindle override 100 %";
  EXPECT_EQ(g_plc_g_ladder[18], 1);
  EXPECT_EQ(g_plc_g_ladder[201], 1);
  EXPECT_FALSE(g(8, 7));
  EXPECT_FALSE(g(6, 0));
  EXPECT_TRUE(spindle_stop());
  EXPECT_TRUE(y_out(0, 6)) << "chuck clamped";
  EXPECT_TRUE(y_out(1, 7)) << "turret clamped";
  EXPECT_FALSE(fin());
  station(4);
  cycles(1);
  EXPECT_EQ(g_plc_g_ladder[201], 4);
  set_x(8, 4, false);
  cycles(1);
  EXPECT_FALSE(g(8, 4));
}

TEST_F(ShippedLadder, ModeKeysSelectG43AndTheKeptRelayHoldsIt) {
  struct Case {
    int key;
    u8 g43;
  };
  // Key 6 gives the same low bits as key 5 plus bit 7: 0x85 is 0x80 + 5. K0 must hold the same
  // byte as G43.
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 0}, Case{3, 2}, Case{4, 4}, Case{5, 5}, Case{6, 0x85}}) {
    press(c.key);
    EXPECT_EQ(g_plc_g_ladder[43], c.g43) << "key " << c.key;
    EXPECT_EQ(g_plc_k[0], c.g43);
  }
  // The lamps follow the CNC's echo.
  struct Lamp {
    int f_byte, f_bit, y_byte, y_bit;
  };
  // Some modes share a lamp: F3.5 and F3.4 both light Y5.6, F3.1 and F3.0 both light Y5.3.
  for (const Lamp& l : {Lamp{3, 6, 5, 7}, Lamp{3, 5, 5, 6}, Lamp{3, 4, 5, 6}, Lamp{3, 3, 5, 5}, Lamp{4, 6, 5, 4},
                        Lamp{3, 1, 5, 3}, Lamp{3, 0, 5, 3}, Lamp{3, 2, 5, 2}, Lamp{4, 5, 6, 7}}) {
    mode_f(l.f_byte, l.f_bit);
    cycles(1);
    EXPECT_TRUE(y_out(l.y_byte, l.y_bit)) << "F" << l.f_byte << "." << l.f_bit;
    // The shift binds tighter than the &. For Y5.7 the expected value is 0x80 & 0xFC = 0x80; for
    // the lamp on Y6.7 the mask is 0, so bits 2 to 7 of Y5 must all be dark.
    EXPECT_EQ(g_plc_y_out[5].load() & 0xFC, 1 << l.y_bit & (l.y_byte == 5 ? 0xFC : 0)) << "one mode lamp";
  }
}

TEST_F(ShippedLadder, TheSpindleReversesOnlyFromStandstillAndFinFollowsIt) {
  strobe_m(3);
  cycles(1);
  EXPECT_TRUE(spindle_fwd());
  EXPECT_FALSE(spindle_stop());
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);
  EXPECT_FALSE(fin());
  EXPECT_TRUE(spindle_fwd()) << "it keeps running";

  // A reversal takes two cycles: the first drops forward and gives the stop without FIN, the
  // second starts reverse and gives FIN.
  strobe_m(4);
  cycles(1);
  EXPECT_FALSE(spindle_fwd());
  EXPECT_FALSE(spindle_rev());
  EXPECT_TRUE(spindle_stop()) << "the stop first";
  EXPECT_FALSE(fin());
  cycles(1);
  EXPECT_TRUE(spindle_rev());
  EXPECT_FALSE(spindle_stop());
  EXPECT_TRUE(fin());
  EXPECT_TRUE(g(74, 5));
  drop_strobes();
  cycles(1);

  strobe_m(5);
  cycles(1);
  EXPECT_TRUE(spindle_stop());
  EXPECT_FALSE(spindle_rev());
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);

  // The keys start it in the manual modes only; the stop key in any mode.
  press(27);
  EXPECT_FALSE(spindle_fwd()) << "MDI is no manual mode";
  mode_f(3, 2);
  press(27);
  EXPECT_TRUE(spindle_fwd());
  EXPECT_TRUE(g(29, 4));
  mode_f(3, 5);
  press(28);
  EXPECT_TRUE(spindle_stop());

  // The emergency stop drops it, and a reset too.
  strobe_m(3);
  cycles(1);
  drop_strobes();
  cycles(1);
  ASSERT_TRUE(spindle_fwd());
  set_x(8, 4, false);
  cycles(1);
  EXPECT_TRUE(spindle_stop());
  EXPECT_FALSE(spindle_fwd());
  set_x(8, 4, true);
  // The emergency stop ended the rotation, so M3 starts it again; otherwise the reset on F1.1
  // would have nothing to stop.
  strobe_m(3);
  cycles(1);
  drop_strobes();
  f(1, 1, true);
  cycles(1);
  EXPECT_TRUE(spindle_stop());
}

TEST_F(ShippedLadder, AnOpenChuckRefusesTheSpindleAndLocksTheCycleStart) {
  mode_f(3, 2);
  // The key toggles the chuck, and K1.0 holds the open state. The open chuck also raises G6.0, the
  // start lock.
  press(30);
  EXPECT_EQ(g_plc_k[1] & 1, 1);
  EXPECT_FALSE(y_out(0, 6));
  EXPECT_TRUE(y_out(8, 7)) << "the chuck lamp";
  EXPECT_TRUE(g(6, 0));
  strobe_m(3);
  cycles(1);
  EXPECT_FALSE(spindle_fwd());
  EXPECT_TRUE(plc_bit(g_plc_a, 0, 2)) << "alarm 1002";
  EXPECT_TRUE(fin()) << "a refused start is done";
  // The alarm lasts as long as the refused strobe, so dropping it clears A0.2.
  drop_strobes();
  cycles(1);
  EXPECT_FALSE(plc_bit(g_plc_a, 0, 2));
  strobe_m(10);  // clamp
  cycles(1);
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);
  EXPECT_TRUE(y_out(0, 6));
  EXPECT_FALSE(g(6, 0));
  // While the spindle turns, neither the key nor M11 opens the chuck; the
  // refused M11 says so as a refused start does.
  strobe_m(3);
  cycles(1);
  drop_strobes();
  // The key is refused without an alarm, whereas M11 raises A0.4. The clamp output is checked once
  // at the end, which covers both attempts.
  press(30);
  EXPECT_FALSE(plc_bit(g_plc_a, 0, 4));
  strobe_m(11);
  cycles(1);
  EXPECT_TRUE(plc_bit(g_plc_a, 0, 4)) << "alarm 1004";
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);
  EXPECT_FALSE(plc_bit(g_plc_a, 0, 4));
  EXPECT_TRUE(y_out(0, 6));
}

TEST_F(ShippedLadder, StopsWaitForCycleStartAndEveryOtherMCodeCompletes) {
  strobe_m(0);
  // Several cycles pass to show that FIN stays off by itself. Key 40 is the cycle start; FIN then
  // remains on after its release because the strobe is still there.
  cycles(5);
  EXPECT_FALSE(fin()) << "M00 waits";
  EXPECT_TRUE(plc_bit(g_plc_a, 1, 1)) << "message 2002";
  press(40);
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(2);
  EXPECT_FALSE(plc_bit(g_plc_a, 1, 1));

  strobe_m(1);
  cycles(1);
  EXPECT_TRUE(fin()) << "M01 without the optional stop";
  drop_strobes();
  cycles(1);
  // The optional stop stays switched on from here. The codes in the loop below include neither 0
  // nor 1, so they are not held by it.
  press(32);
  EXPECT_TRUE(y_out(7, 0));
  strobe_m(1);
  cycles(3);
  EXPECT_FALSE(fin()) << "M01 with the optional stop";
  press(40);
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);

  for (u32 code : {2u, 8u, 9u, 30u, 55u, 98u}) {
    strobe_m(code);
    cycles(1);
    EXPECT_TRUE(fin()) << "M" << code;
    drop_strobes();
    cycles(1);
    // FIN has to fall before the next code, or the next check could pass on the FIN of the
    // previous one.
    EXPECT_FALSE(fin());
  }
  // S completes at once.
  g_plc_f[22] = 100;
  f(7, 2, true);
  cycles(1);
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);
  // Coolant: M08 on, M09 off; the lamp shows it.
  strobe_m(8);
  cycles(2);
  EXPECT_TRUE(y_out(7, 1));
  drop_strobes();
  // No cycle runs between the drop and the new strobe, so the ladder sees F7.0 stay on while the
  // code changes from 8 to 9.
  strobe_m(9);
  cycles(2);
  EXPECT_FALSE(y_out(7, 1));
  drop_strobes();
}

TEST_F(ShippedLadder, TheTurretTurnsToTheWantedStationClampsAndCompletes) {
  strobe_t(3);
  cycles(1);
  EXPECT_TRUE(y_out(1, 6));
  EXPECT_FALSE(y_out(1, 7));
  EXPECT_FALSE(fin());
  station(2);
  cycles(3);
  EXPECT_TRUE(y_out(1, 6)) << "past station 2";
  station(3);
  // The first cycle at station 3 ends the rotation and clamps. The feedback is set after that
  // cycle, so FIN can come in the second one.
  cycles(1);
  EXPECT_FALSE(y_out(1, 6));
  EXPECT_TRUE(y_out(1, 7));
  EXPECT_EQ(g_plc_g_ladder[201], 3);
  cycles(1);
  EXPECT_TRUE(fin()) << "clamped at 3";
  drop_strobes();
  cycles(1);
  EXPECT_FALSE(fin());

  // Already there, T0, and a code outside the stations complete at once.
  for (u32 tool : {3u, 0u, 7u}) {
    strobe_t(tool);
    cycles(1);
    EXPECT_TRUE(fin()) << "T" << tool;
    EXPECT_FALSE(y_out(1, 6));
    EXPECT_EQ(plc_bit(g_plc_a, 0, 3), tool == 7) << "alarm 1003";
    drop_strobes();
    cycles(1);
  }

  // M and T together: FIN once both are done.
  strobe_m(3);
  strobe_t(4);
  // M3 is done in this cycle, but FIN waits for the turret, which still has to go from 3 to 4.
  cycles(1);
  EXPECT_TRUE(spindle_fwd());
  EXPECT_FALSE(fin());
  station(4);
  cycles(2);
  EXPECT_TRUE(fin());
  drop_strobes();
  cycles(1);
}

TEST_F(ShippedLadder, AStuckTurretRaisesItsAlarmAndStopsTurning) {
  strobe_t(2);
  // The station input stays at 1, so the wanted 2 is not reached. A cycle is 8 ms here: 600 cycles
  // are 4.8 s and 630 are 5.04 s, so the time limit must lie between them.
  cycles(600);  // 4.8 s
  EXPECT_TRUE(y_out(1, 6));
  EXPECT_FALSE(plc_bit(g_plc_a, 0, 0));
  cycles(30);
  EXPECT_TRUE(plc_bit(g_plc_a, 0, 0)) << "alarm 1000";
  EXPECT_FALSE(y_out(1, 6));
  EXPECT_FALSE(fin());
  // The alarm goes with the T strobe, and the next strobe can turn the turret again.
  drop_strobes();  // the reset
  cycles(1);
  EXPECT_FALSE(plc_bit(g_plc_a, 0, 0));
  // The emergency stop drops the rotation at once.
  strobe_t(2);
  cycles(1);
  ASSERT_TRUE(y_out(1, 6));
  set_x(8, 4, false);
  cycles(1);
  EXPECT_FALSE(y_out(1, 6));
}

TEST_F(ShippedLadder, SwitchKeysAndSoftPanelPulsesToggle) {
  struct Case {
    int key;
    int f75_bit;
    int g_byte, g_bit;
    int y_byte, y_bit;
  };
  // The key switches the function on, and the F75 bit switches it off again, which shows that both
  // act on the same state.
  for (const Case& c : {Case{7, 3, 46, 1, 6, 6}, Case{8, 5, 44, 0, 6, 5}, Case{9, 4, 46, 7, 6, 4},
                        Case{10, 1, 44, 1, 6, 3}, Case{11, 2, 5, 6, 6, 2}}) {
    press(c.key);
    EXPECT_TRUE(g(c.g_byte, c.g_bit)) << "key " << c.key;
    EXPECT_TRUE(y_out(c.y_byte, c.y_bit)) << "key " << c.key;
    f(75, c.f75_bit, true);  // four display loops
    // A bit held for ten cycles must count once. Toggling in each cycle would make ten changes and
    // leave the function on.
    cycles(10);
    f(75, c.f75_bit, false);
    cycles(3);
    EXPECT_FALSE(g(c.g_byte, c.g_bit)) << "F75." << c.f75_bit;
    EXPECT_FALSE(y_out(c.y_byte, c.y_bit));
  }
  press(22);
  EXPECT_TRUE(g(19, 7)) << "rapid";
  EXPECT_TRUE(y_out(6, 1));
}

TEST_F(ShippedLadder, OverrideKeysStepWithinTheirRanges) {
  // G12 is 15 less a tenth of the percentage: 100 % is 5, 150 % is 0, 0 % is 15. Five presses
  // reach the top and fifteen more the bottom; the two extra presses each time test the limits.
  for (int i = 0; i < 7; ++i) press(34);  // feed +
  EXPECT_EQ(g_plc_g_ladder[12], 0) << "150 % at most";
  EXPECT_TRUE(y_out(8, 5));
  for (int i = 0; i < 17; ++i) press(33);  // feed -
  EXPECT_EQ(g_plc_g_ladder[12], 15) << "0 % at least";
  EXPECT_TRUE(y_out(8, 6));

  // Four presses go once round the rapid override and end at the starting value 0.
  const u8 rapid[] = {2, 1, 3, 0};
  for (u8 want : rapid) {
    press(35);
    EXPECT_EQ(g_plc_g_ladder[14], want);
  }
  // Neighbouring steps of the spindle override differ in one bit: from 120 % down to 50 % they are
  // 5, 4, 0, 1, 3, 2, 6, 7. The repeated last value in each list tests the limit.
  const u8 up[] = {4, 5, 5};  // 110, 120, 120 %
  for (u8 want : up) {
    press(37);
    EXPECT_EQ(g_plc_g_ladder[30], want);
  }
  EXPECT_TRUE(y_out(8, 2));
  // Key 38 goes straight back to 100 %, so the downward list starts from there.
  press(38);
  EXPECT_EQ(g_plc_g_ladder[30], 0);
  EXPECT_TRUE(y_out(8, 1));
  const u8 down[] = {1, 3, 2, 6, 7, 7};  // 90 ... 50 %
  for (u8 want : down) {
    press(36);
    EXPECT_EQ(g_plc_g_ladder[30], want);
  }
  EXPECT_TRUE(y_out(8, 3));
}

TEST_F(ShippedLadder, HandwheelJogAndTurretIndexKeys) {
  press(13);
  // The mask picks G19.4 and G19.5, since the rapid bit G19.7 is in the same byte.
  EXPECT_EQ(g_plc_g_ladder[19] & 0x30, 0x10);
  EXPECT_TRUE(y_out(7, 6));
  press(15);
  EXPECT_EQ(g_plc_g_ladder[19] & 0x30, 0x30);
  press(12);
  EXPECT_EQ(g_plc_g_ladder[19] & 0x30, 0x00);
  press(17);
  EXPECT_EQ(g_plc_g_ladder[18], 2);
  EXPECT_TRUE(y_out(7, 2));

  struct Jog {
    int key, g_byte, bit;
  };
  for (const Jog& j : {Jog{25, 100, 0}, Jog{19, 102, 0}, Jog{23, 100, 1}, Jog{21, 102, 1}}) {
    // The jog signals follow the key while it is held. press would release it before the check, so
    // the input is set by hand.
    set_x(20 + j.key / 8, j.key % 8, true);
    cycles(1);
    EXPECT_TRUE(g(j.g_byte, j.bit)) << "key " << j.key;
    set_x(20 + j.key / 8, j.key % 8, false);
    cycles(1);
    EXPECT_FALSE(g(j.g_byte, j.bit));
  }

  // The index key works in jog, and holds its request until the T strobe.
  press(18);
  EXPECT_FALSE(g(44, 7)) << "no manual mode";
  mode_f(3, 2);
  press(18);
  EXPECT_TRUE(g(44, 7));
  // The request outlasts the key, and the T strobe is what ends it. Without that drop, the check
  // after the F197.1 pulse could pass on the old request.
  strobe_t(2);
  cycles(1);
  EXPECT_FALSE(g(44, 7));
  drop_strobes();
  // The PLC pulse key in MDI does the same.
  mode_f(3, 3);
  f(197, 1, true);
  cycles(3);
  f(197, 1, false);
  cycles(1);
  EXPECT_TRUE(g(44, 7));
}

}  // namespace
