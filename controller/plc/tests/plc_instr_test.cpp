// The instructions through the loader and the scan: their effects on the
// areas, their step charges, and the bounds the scan keeps at run time.
#include <gtest/gtest.h>

#include "controller/plc/tests/ladder_fixture.h"

namespace {

// The list comes in by value, so the terminators go onto a copy and the caller's vector stays as
// it was. Level 1 ends up before END1, level 2 between END1 and END2 stays empty, and subprograms
// follow END2: LD and CALL P1 with SP P1 and SPE give LD, CALL, END1, END2, SP, SPE.
std::vector<std::string> with_ends(std::vector<std::string> level1, const std::vector<std::string>& after_end2 = {}) {
  level1.push_back("END1");
  level1.push_back("END2");
  level1.insert(level1.end(), after_end2.begin(), after_end2.end());
  return level1;
}

// ---------------------------------------------------------------- step charges

struct ChargeCase {
  std::vector<std::string> body;  // after LD X0.0
  std::vector<std::string> subs;  // after END2
  // Both charges cover body and subs together, without the fixed 33 steps that the test adds.
  // Which one applies depends on X0.0, the contact that opens the rung.
  u32 charge_true;
  u32 charge_false;
};

// GoogleTest finds this overload by its name and signature when it prints a parameter; without it
// a struct is shown as raw bytes.
void PrintTo(const ChargeCase& c, std::ostream* os) { *os << c.body[0]; }

// LadderTest already derives from ::testing::Test, so only the parameter interface is mixed in.
// TestWithParam would bring in a second Test base.
class StepCharges : public LadderTest, public ::testing::WithParamInterface<ChargeCase> {};

TEST_P(StepCharges, AsTheInstructionTableSays) {
  const ChargeCase& c = GetParam();
  std::vector<std::string> lines{"LD X0.0"};
  lines.insert(lines.end(), c.body.begin(), c.body.end());
  ASSERT_TRUE(load(with_ends(lines, c.subs)));
  // 2 to start, 1 for the LD, 30 for the start of an empty level 2.
  for (bool r : {true, false}) {
    // Both states run on one loaded ladder, true first. The expected sum carries nothing over from
    // the first scan, so g_plc_steps has to count afresh in each cycle.
    set_x(0, 0, r);
    plc_cycle();
    EXPECT_EQ(g_plc_steps, 33 + (r ? c.charge_true : c.charge_false)) << c.body[0] << " with R = " << r;
  }
}

// JMPB costs 3 when false, one each for the jump, the LD and the OUT, and 1 when true because the
// two lines before the label are skipped. CALL costs 1 when false and 4 when true, since the steps
// spent in the subprogram count as well. A false rung is not always cheaper: CMP takes 5 when true
// and 10 when false.
INSTANTIATE_TEST_SUITE_P(
    Instructions, StepCharges,
    ::testing::Values(ChargeCase{{"AND R0.0", "ANI R0.0", "OR R0.0", "ORI R0.0"}, {}, 4, 4},
                      ChargeCase{{"LD R0.0", "ANB", "LDI R0.0", "ORB"}, {}, 4, 4},
                      ChargeCase{{"OUT R1.0", "SET R1.1", "RST R1.2"}, {}, 3, 3},
                      ChargeCase{{"DIFU R1.0"}, {}, 2, 2}, ChargeCase{{"DIFD R1.0"}, {}, 2, 2},
                      ChargeCase{{"ALT R1.0"}, {}, 2, 2}, ChargeCase{{"MOVN 2 D0 D2"}, {}, 3, 3},
                      ChargeCase{{"DECB 1 D0 5 R1"}, {}, 3, 3}, ChargeCase{{"PARI 0 R0.1 D0 R1.0"}, {}, 3, 3},
                      ChargeCase{{"MOVE 1111 0000 D0 D1"}, {}, 3, 1},
                      ChargeCase{{"CODB 1 1 D0 D1 , 5 6"}, {}, 3, 2}, ChargeCase{{"TMRB T1 100 R1.0"}, {}, 5, 5},
                      ChargeCase{{"ADDB 1 D0 D1 R0.1 D2 R1.0"}, {}, 5, 5},
                      ChargeCase{{"SUBB 1 D0 D1 R0.1 D2 R1.0"}, {}, 5, 5},
                      ChargeCase{{"CMP 1 D0 D1 R1.0"}, {}, 5, 10}, ChargeCase{{"CTRC 0 R0.1 C1 5 R1.0"}, {}, 7, 7},
                      ChargeCase{{"ROTB 1101 4 1 D0 D1 D2 R1.0"}, {}, 7, 3},
                      ChargeCase{{"JMPB L1", "LD R0.0", "OUT R1.0", "LBL L1"}, {}, 1, 3},
                      ChargeCase{{"CALL P1"}, {"SP P1", "LD R0.0", "OUT R1.0", "SPE"}, 4, 1},
                      ChargeCase{{"XYZ R0.0"}, {}, 1, 1}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must differ within the suite,
      // so the operands are cut off and the index is added: "AND R0.0" at index 0 becomes AND0.
      std::string b = info.param.body[0];
      return b.substr(0, b.find(' ')) + std::to_string(info.index);
    });

// ---------------------------------------------------------------- bit logic

TEST_F(LadderTest, ARungWithoutItsAnbUsesItsFirstValue) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "LD X0.1", "OUT Y0.0", "LD X0.0", "LD X0.1", "ANB", "OUT Y0.1",
                              "LD X0.0", "LD X0.1", "ORB", "OUT Y0.2"})));
  // The two low bits of x drive X0.0 and X0.1, so the loop covers the whole truth table. At x = 2
  // only X0.1 is on: the rung without a join gives off because it takes the X0.0 value, ANB gives
  // off and ORB gives on.
  for (int x = 0; x < 4; ++x) {
    set_x(0, 0, (x & 1) != 0);
    set_x(0, 1, (x & 2) != 0);
    plc_cycle();
    EXPECT_EQ(y_out(0, 0), (x & 1) != 0);
    EXPECT_EQ(y_out(0, 1), x == 3);
    EXPECT_EQ(y_out(0, 2), x != 0);
  }
}

TEST_F(LadderTest, SetAndResetHoldTheirBit) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "SET Y0.0", "LD X0.1", "RST Y0.0"})));
  // Each row is X0.0, X0.1 and the expected Y0.0. The rows with both inputs off prove that the bit
  // is held in either state. In the last row both are on, and the reset wins because its rung runs
  // after the one with SET.
  const int seq[][3] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}};
  for (const auto& s : seq) {
    set_x(0, 0, s[0] != 0);
    set_x(0, 1, s[1] != 0);
    plc_cycle();
    EXPECT_EQ(y_out(0, 0), s[2] != 0);
  }
}

TEST_F(LadderTest, EdgeInstructionsKeepTheirOwnMemory) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "DIFU R1.0", "DIFD R1.1", "ALT R1.2", "LD X0.0", "DIFU R1.3"})));
  // One column is one scan. The input rises at scans 1 and 5 and falls at scan 3, so DIFU is on
  // for just those two scans, DIFD for the one, and ALT changes state at each rise. R1.3 must
  // match R1.0: if the edge memory belonged to the input bit, the first DIFU would use up the edge
  // before the second one saw it.
  const bool input[] = {false, true, true, false, false, true, true};
  const bool up[] = {false, true, false, false, false, true, false};
  const bool down[] = {false, false, false, true, false, false, false};
  const bool alt[] = {false, true, true, true, true, false, false};
  for (int i = 0; i < 7; ++i) {
    set_x(0, 0, input[i]);
    plc_cycle();
    EXPECT_EQ(r_bit(1, 0), up[i]) << i;
    EXPECT_EQ(r_bit(1, 1), down[i]) << i;
    EXPECT_EQ(r_bit(1, 2), alt[i]) << i;
    EXPECT_EQ(r_bit(1, 3), up[i]) << "a second DIFU on the same input " << i;
  }
}

// ---------------------------------------------------------------- timers and counters

TEST_F(LadderTest, TimerOfAHundredMillisecondsFiresInTheFourteenthCycle) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "TMRB T12 100 Y0.0"})));
  set_x(0, 0, true);
  for (int cycle = 1; cycle <= 13; ++cycle) {
    plc_cycle();
    EXPECT_FALSE(y_out(0, 0)) << "cycle " << cycle;
  }
  // Thirteen scans give 96, which is twelve steps of 8, so the first scan with the input on starts
  // the timer without adding time. The fourteenth brings 104, the first value not below the preset
  // of 100.
  EXPECT_EQ(g_plc_t[12], 96u);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0));
  EXPECT_EQ(g_plc_t[12], 104u);
  EXPECT_EQ(g_plc_timers[12].preset, 100u);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0));
  set_x(0, 0, false);
  // One scan with the input off drops the output, the elapsed time and the running mark together,
  // so the next start counts from zero again.
  plc_cycle();
  EXPECT_FALSE(y_out(0, 0));
  EXPECT_EQ(g_plc_t[12], 0u);
  EXPECT_EQ(g_plc_timers[12].running, 0u);
}

TEST_F(LadderTest, TimerPresetFromADataWord) {
  // The time runs 0, 8, 16 over the first three scans, so the output comes on when the elapsed
  // time equals the preset, not only once it has passed it.
  g_plc_dt[20] = 16;
  ASSERT_TRUE(load(with_ends({"LD X0.0", "TMRB T3 DT20 Y0.0"})));
  set_x(0, 0, true);
  for (int cycle = 1; cycle <= 2; ++cycle) plc_cycle();
  EXPECT_FALSE(y_out(0, 0));
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0));
}

struct CounterCase {
  const char* line;
  // This is the value the counter must hold after a reset. It is kept apart from start_value,
  // which the test puts into the counter itself: the second case starts at 5 but resets to 1.
  u32 reset_value;  // the mode's start value
  u32 start_value;
  std::vector<u32> values;
  std::vector<bool> outputs;
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.line; }

class Counters : public LadderTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(Counters, CountEdgesAndWrap) {
  const CounterCase& c = GetParam();
  // Only the case with preset DC7 reads this word; the others carry their preset as a constant in
  // the line.
  g_plc_dc[7] = 2;
  ASSERT_TRUE(load(with_ends({"LD X0.0", c.line})));
  // Counting begins from this value, so a case can start just short of its wrap.
  g_plc_c[4] = c.start_value;
  for (size_t i = 0; i < c.values.size(); ++i) {
    set_x(0, 0, true);
    plc_cycle();
    plc_cycle();  // a held input counts once
    EXPECT_EQ(g_plc_c[4], c.values[i]) << "edge " << i;
    EXPECT_EQ(y_out(0, 0), c.outputs[i]) << "edge " << i;
    set_x(0, 0, false);
    plc_cycle();
    EXPECT_EQ(y_out(0, 0), c.outputs[i]) << "the output keeps its state";
  }
  // The reset loads the start value and clears the output.
  set_x(0, 1, true);
  // X0.0 was left off by the loop, so this scan also shows that the reset works on a false rung.
  plc_cycle();
  EXPECT_EQ(g_plc_c[4], c.reset_value);
  EXPECT_FALSE(y_out(0, 0));
}

// Counting up to 3 runs 1, 2, 3 and then wraps to 0, with the output on only at the preset.
// Counting down turns the output on at the mode's start value and then wraps to the preset: mode
// 11 runs 4, 3, 2, 1, 5, while mode 1 goes from 1 to 0, then 2, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    UpAndDown, Counters,
    ::testing::Values(CounterCase{"CTRC 0 X0.1 C4 3 Y0.0", 0, 0, {1, 2, 3, 0, 1}, {false, false, true, false, false}},
                      CounterCase{"CTRC 11 X0.1 C4 5 Y0.0", 1, 5, {4, 3, 2, 1, 5}, {false, false, false, true, false}},
                      CounterCase{"CTRC 1 X0.1 C4 DC7 Y0.0", 0, 1, {0, 2, 1, 0}, {true, false, false, true}}));

// ---------------------------------------------------------------- data instructions

TEST_F(LadderTest, CompareSetsOneOfThreeBits) {
  // The three result bits begin at the given bit: the first means greater, the second equal, the
  // third less. From R11.6 that puts greater in bit 6 and equal in bit 7, while less would be bit
  // 8 and must not spill into R12.
  ASSERT_TRUE(load(with_ends({"LD X0.0", "CMP 1 D0 D1 R10.0", "CMP 1 D0 D1 R11.6", "CMP 2 D2 5 R12.0"})));
  set_x(0, 0, true);
  struct {
    u8 a, b, r10, r11;
  } cases[] = {{5, 5, 0b010, 0b1000'0000}, {6, 5, 0b001, 0b0100'0000}, {1, 5, 0b100, 0}};
  for (const auto& c : cases) {
    g_plc_d[0] = c.a;
    g_plc_d[1] = c.b;
    // The bits around the result are set first, so a write that covers the whole byte would be
    // noticed. The result bits of the previous case stay in place and have to be cleared by the
    // scan itself.
    g_plc_r[10] |= 0xF8;
    g_plc_r[11] |= 0x0F;
    plc_cycle();
    EXPECT_EQ(g_plc_r[10], 0xF8 | c.r10) << int(c.a) << " vs " << int(c.b);
    EXPECT_EQ(g_plc_r[11], 0x0F | c.r11) << "bits beyond 7 are dropped";
  }
  // Two-byte operands compare as signed 32-bit numbers of their value.
  g_plc_d[2] = 0x00;
  // With the low byte first, D2 and D3 make 0x0100, or 256, which is greater than 5. Reading D2
  // alone would give 0 and set the less bit instead.
  g_plc_d[3] = 0x01;
  plc_cycle();
  EXPECT_EQ(g_plc_r[12] & 7, 0b001);
  // A false rung leaves the bits alone.
  set_x(0, 0, false);
  // A comparison sets one of the three bits at most, so all three on is a pattern that can only
  // survive if CMP left the byte alone.
  g_plc_r[10] = 0x07;
  plc_cycle();
  EXPECT_EQ(g_plc_r[10], 0x07);
}

struct ArithCase {
  const char* line;
  u32 destination;  // D20, little-endian
  bool overflow;
};

void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.line; }

class Arithmetic : public LadderTest, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(Arithmetic, WritesTheLowBytesAndFlagsOverflow) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", GetParam().line})));
  set_x(0, 0, true);
  plc_cycle();
  // All four bytes are read whatever the operand length, so a carry into a neighbour would show:
  // 200 + 100 is 300, and a one-byte ADDB must leave 44 in D20 and nothing in D21.
  u32 d = g_plc_d[20] | g_plc_d[21] << 8 | g_plc_d[22] << 16 | g_plc_d[23] << 24;
  EXPECT_EQ(d, GetParam().destination);
  EXPECT_EQ(y_out(0, 0), GetParam().overflow);
}

// Overflow is judged on signed values of the given length. In one byte 100 + 100 passes 127 and is
// flagged, whereas 200 stands for -56, so adding 100 gives 44 without a flag. 128 - 1 is -129 in
// signed terms and is flagged, while 5 - 7 is -2, stored as 254, and is not.
INSTANTIATE_TEST_SUITE_P(
    AddAndSubtract, Arithmetic,
    ::testing::Values(ArithCase{"ADDB 1 100 100 X0.1 D20 Y0.0", 200, true},
                      ArithCase{"ADDB 1 100 27 X0.1 D20 Y0.0", 127, false},
                      ArithCase{"ADDB 1 200 100 X0.1 D20 Y0.0", 44, false},
                      ArithCase{"ADDB 2 30000 30000 X0.1 D20 Y0.0", 60000, true},
                      ArithCase{"SUBB 1 128 1 X0.1 D20 Y0.0", 127, true},
                      ArithCase{"SUBB 1 5 7 X0.1 D20 Y0.0", 254, false},
                      ArithCase{"SUBB 4 0 1 X0.1 D20 Y0.0", 0xFFFFFFFF, false},
                      ArithCase{"ADDB 4 2147483647 1 X0.1 D20 Y0.0", 0x80000000, true}));

TEST_F(LadderTest, ArithmeticResetClearsTheOverflowAndComputesNothing) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "ADDB 1 100 100 X0.1 D20 Y0.0"})));
  set_x(0, 0, true);
  plc_cycle();
  ASSERT_TRUE(y_out(0, 0));
  // D20 held 200, so it is cleared to make a fresh computation visible. X0.0 stays on, which means
  // the reset has to win over a true rung.
  g_plc_d[20] = 0;
  set_x(0, 1, true);
  plc_cycle();
  EXPECT_FALSE(y_out(0, 0));
  EXPECT_EQ(g_plc_d[20], 0);
}

struct RotbCase {
  const char* options;
  u8 target, current;
  bool direction;
  u8 result;
};

void PrintTo(const RotbCase& c, std::ostream* os) { *os << c.options << " " << int(c.target) << " " << int(c.current); }

class Rotation : public LadderTest, public ::testing::WithParamInterface<RotbCase> {};

TEST_P(Rotation, ChoosesDirectionAndResult) {
  const RotbCase& c = GetParam();
  ASSERT_TRUE(load(with_ends({"LD X0.0", std::string("ROTB ") + c.options + " 4 1 D0 D1 D2 Y0.0"})));
  g_plc_d[0] = c.target;
  g_plc_d[1] = c.current;
  // No case yields 99, so the result must have been written by this scan.
  g_plc_d[2] = 99;
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(y_out(0, 0), c.direction);
  EXPECT_EQ(g_plc_d[2], c.result);
}

// The positions form a ring of four, so 4 and 1 are one step apart and the result is 1, not 3.
// Positions 3 and 1 are two steps apart either way, and the output then stays off. With a third
// digit of 1 the count drops by one, which gives 0 between 3 and 4. A last digit of 0 gives a
// position instead of a count of steps.
INSTANTIATE_TEST_SUITE_P(
    Positions, Rotation,
    ::testing::Values(RotbCase{"1101", 4, 1, false, 1},   // shorter way, count steps
                      RotbCase{"1101", 1, 4, true, 1},
                      RotbCase{"1101", 3, 1, false, 2},
                      RotbCase{"1111", 3, 4, false, 0},   // steps less one
                      RotbCase{"1110", 1, 4, true, 1},    // one before, wrapping up
                      RotbCase{"1110", 4, 1, false, 4},   // one before, wrapping down
                      RotbCase{"1001", 4, 1, false, 1},   // one way only
                      RotbCase{"1000", 4, 2, false, 2})); // the current position

TEST_F(LadderTest, RotationOnAFalseRungDoesNothing) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "ROTB 1101 4 1 D0 D1 D2 Y0.0"})));
  g_plc_d[2] = 99;
  plc_cycle();
  EXPECT_EQ(g_plc_d[2], 99);
}

TEST_F(LadderTest, MovesDecodesAndConversions) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "MOVN 2 1234 D10", "MOVE 1111 0000 D0 D12", "DECB 1 D1 5 R1",
                              "CODB 2 2 D2 D14 , 10 20 300 40", "PARI 0 X0.1 D3 R2.0", "PARI 1 X0.1 D3 R2.1"})));
  // MOVE keeps the bits under mask 0xF0, so 0xAB becomes 0xA0. DECB takes its base 5 from 7 and
  // sets bit 2. CODB uses 2 as an index counted from zero and picks 300. Three set bits are an odd
  // count, an error for PARI 0 but not for PARI 1.
  g_plc_d[0] = 0xAB;
  g_plc_d[1] = 7;
  g_plc_d[2] = 2;
  g_plc_d[3] = 0b111;
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(g_plc_d[10] | g_plc_d[11] << 8, 1234);
  EXPECT_EQ(g_plc_d[12], 0xA0);
  EXPECT_EQ(g_plc_r[1], 1 << 2);
  EXPECT_EQ(g_plc_d[14] | g_plc_d[15] << 8, 300);
  EXPECT_TRUE(r_bit(2, 0)) << "odd count where even is expected";
  EXPECT_FALSE(r_bit(2, 1));

  g_plc_d[1] = 13;  // beyond base + 7
  g_plc_d[2] = 9;   // beyond the four entries
  g_plc_d[3] = 0b11;
  plc_cycle();
  // Values out of range write zero rather than keep the last result: 13 - 5 is 8, one past the top
  // bit, and index 9 has no entry in a table of four.
  EXPECT_EQ(g_plc_r[1], 0);
  EXPECT_EQ(g_plc_d[14] | g_plc_d[15] << 8, 0);
  EXPECT_FALSE(r_bit(2, 0));
  EXPECT_TRUE(r_bit(2, 1));

  // The reset clears the parity error; a false rung zeroes the decoder only.
  g_plc_d[1] = 5;
  // This scan sets bit 0 of R1, since 5 - 5 is 0. Without it the zero expected after the false
  // rung would already be there.
  plc_cycle();
  set_x(0, 1, true);
  set_x(0, 0, false);
  plc_cycle();
  EXPECT_EQ(g_plc_r[1], 0);
  EXPECT_FALSE(r_bit(2, 1));
  EXPECT_EQ(g_plc_d[12], 0xA0);
}

// ---------------------------------------------------------------- jumps and calls

TEST_F(LadderTest, ATakenJumpFinishesItsRungAndSkipsToItsLabel) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "JMPB L7", "OUT Y0.0", "LD X0.1", "OUT Y0.1", "LBL L7", "LD X0.1",
                              "OUT Y0.2"})));
  set_x(0, 1, true);
  plc_cycle();
  EXPECT_FALSE(y_out(0, 0));
  EXPECT_TRUE(y_out(0, 1));
  EXPECT_TRUE(y_out(0, 2));
  set_x(0, 0, true);
  // Y0.1 is on from the scan before. With X0.1 off its OUT would clear it, so the bit can stay on
  // only if that rung is skipped, while Y0.2 behind the label is recomputed and goes off.
  set_x(0, 1, false);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0)) << "the rest of the rung runs at once";
  EXPECT_TRUE(y_out(0, 1)) << "skipped";
  EXPECT_FALSE(y_out(0, 2));
}

TEST_F(LadderTest, ACallRunsTheSubprogramAndReturns) {
  ASSERT_TRUE(load(with_ends({"LD X0.0", "CALL P3", "LD X0.1", "OUT Y0.1"},
                             {"SP P3", "LD X0.2", "OUT Y0.2", "SPE"})));
  set_x(0, 1, true);
  set_x(0, 2, true);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 1));
  EXPECT_FALSE(y_out(0, 2)) << "not called";
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 2));
  EXPECT_TRUE(y_out(0, 1));
  // The depth rests at 1 between scans, so a return that failed to drop its frame would leave 2
  // here.
  EXPECT_EQ(g_plc_call_depth, 1);
}

// ---------------------------------------------------------------- run-time bounds

struct FaultCase {
  const char* name;
  std::vector<std::string> lines;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RunTimeBounds : public LadderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RunTimeBounds, HaltThePlcWithAlarm312) {
  // The loader has to accept these ladders; their faults show only while they run.
  ASSERT_TRUE(load(GetParam().lines));
  set_x(0, 0, true);
  // The loop stops at the first halt and gives a ladder three scans at most to reach its fault.
  for (int i = 0; i < 3 && g_plc_halt == 0; ++i) plc_cycle();
  EXPECT_EQ(g_plc_halt, PLC_HALT_FAULT);
  EXPECT_EQ(g_plc_error, PLC_ERR_RUN);
  EXPECT_TRUE(alarm_active(312));
  // Even after a fault both indexes must lie inside their arrays, so the scan has to check before
  // it pushes, not after.
  EXPECT_LE(g_plc_sp, PLC_STACK_BYTES - 1);
  EXPECT_LT(g_plc_call_depth, PLC_CALL_FRAMES);
}

// Each LD pushes a value and nothing joins them. ADeepButLegalRungRuns shows that 28 values fit,
// so the 29th is the one that overflows.
std::vector<std::string> deep_rung() {
  std::vector<std::string> lines(29, "LD X0.0");
  lines.push_back("OUT Y0.0");
  return with_ends(lines);
}

// ReturnWithoutCall jumps from level 1 into P2 and meets SPE with no call to return from.
// JumpOutOfItsLevel aims at a label behind END2. In the last ladder JMPB L2 follows directly on
// LBL L2, so once taken it leads back to itself and END1 is not reached.
INSTANTIATE_TEST_SUITE_P(
    Ladders, RunTimeBounds,
    ::testing::Values(FaultCase{"LogicStackOverflow", deep_rung()},
                      FaultCase{"PopOfAnEmptyStack", with_ends({"LD X0.0", "ANB", "ANB", "OUT Y0.0"})},
                      FaultCase{"EndlessRecursion", with_ends({"LD X0.0", "CALL P1"},
                                                              {"SP P1", "LD X0.0", "CALL P1", "SPE"})},
                      FaultCase{"ReturnWithoutCall", with_ends({"LD X0.0", "JMPB L1"}, {"SP P2", "LBL L1", "SPE"})},
                      FaultCase{"JumpOutOfItsLevel", with_ends({"LD X0.0", "JMPB L1"}, {"LBL L1", "LD X0.0", "OUT Y0.0"})},
                      FaultCase{"JumpLoopWithoutCharge",
                                with_ends({"LD X0.0", "JMPB L1", "JMPB L2", "LBL L2", "JMPB L2", "LBL L1"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LadderTest, ADeepButLegalRungRuns) {
  std::vector<std::string> lines(28, "LD X0.0");
  // Each ANB turns two values into one, so 28 contacts need 27 joins to leave the single value
  // that OUT takes.
  lines.insert(lines.end(), 27, "ANB");
  lines.push_back("OUT Y0.0");
  ASSERT_TRUE(load(with_ends(lines)));
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(g_plc_halt, 0);
  EXPECT_TRUE(y_out(0, 0));
}

TEST_F(LadderTest, EighteenNestedCallsRun) {
  std::vector<std::string> subs;
  // P1 calls P2 and so on to P18, which drives Y0.0. The output therefore comes on only if the
  // whole chain has run.
  for (int i = 1; i <= 18; ++i) {
    subs.insert(subs.end(), {"SP P" + std::to_string(i), "LD X0.0"});
    if (i < 18) subs.push_back("CALL P" + std::to_string(i + 1));
    else subs.push_back("OUT Y0.0");
    subs.push_back("SPE");
  }
  ASSERT_TRUE(load(with_ends({"LD X0.0", "CALL P1"}, subs)));
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(g_plc_halt, 0);
  EXPECT_TRUE(y_out(0, 0));
  // All eighteen returns must have dropped their frames to be back at the resting depth.
  EXPECT_EQ(g_plc_call_depth, 1);
}

}  // namespace
