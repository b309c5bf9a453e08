// The ladder file loader: version check, records and rung marks, operands,
// labels, the text and initial-value sections, and refusal of malformed files.
#include <gtest/gtest.h>

#include <cstdio>

#include "controller/plc/tests/ladder_fixture.h"

namespace {

// Flattens the compiled program into opcodes, so a test can compare its whole layout at once. The
// records include the rung marks and the extra data records, so the list is longer than the
// ladder's line count.
std::vector<u32> opcodes() {
  std::vector<u32> v;
  for (u32 i = 0; i < g_plc_record_count; ++i) v.push_back(g_plc_program[i].opcode);
  return v;
}

// The index of the n-th record with an opcode.
u32 find(u32 opcode, int n = 0) {
  // The && leaves n alone on other opcodes, so it counts down on matches only. Instructions that
  // take two records carry the same opcode in both: for CTRC, n = 1 gives the second record of the
  // first instruction, not the next CTRC.
  for (u32 i = 0; i < g_plc_record_count; ++i)
    if (g_plc_program[i].opcode == opcode && n-- == 0) return i;
  // The failure is recorded but does not stop the test, so the caller goes on with record 0, which
  // is a valid index only while a program is loaded.
  ADD_FAILURE() << "no record " << opcode;
  return 0;
}

using Loader = LadderTest;

TEST_F(Loader, CompilesRecordsAndRungMarks) {
  ASSERT_TRUE(load({"LD X0.0", "OUT Y0.0", "LD X0.1", "OUT Y0.1", "END1", "END2"}));
  // 254 is the rung mark. It stands before each LD here and before END1 and END2, so six lines
  // become ten records.
  EXPECT_EQ(opcodes(), (std::vector<u32>{254, 1, 6, 254, 1, 6, 254, 19, 254, 20}));
  EXPECT_EQ(g_plc_rung_count, 4u);
  u32 rung = 0;
  // The marks sit at records 0, 3, 6 and 8 and carry the running rung number in ref1.
  for (u32 i : {0u, 3u, 6u, 8u}) EXPECT_EQ(g_plc_program[i].ref1, rung++);
  // A bit operand is split in two: the kind holds a mask, 2 for bit 1, and the reference leads to
  // the byte. X0.1 therefore refers to the same byte as X0.0.
  EXPECT_EQ(g_plc_program[4].kind1, 1u << 1);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[4].ref1), &g_plc_x[0]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[5].ref1), &g_plc_y[0]);
}

TEST_F(Loader, ContactsJoinTheirRungAndOutputsEndIt) {
  ASSERT_TRUE(load({"LD X0.0", "AND X0.1", "OUT Y0.0", "OUT Y0.1", "LDI X0.2", "SET Y0.2", "END1", "END2"}));
  // AND continues the open rung and a second OUT does too, but the LDI after the outputs gets a
  // new mark. Eight lines and four marks make twelve records.
  EXPECT_EQ(opcodes(), (std::vector<u32>{254, 1, 3, 6, 6, 254, 2, 21, 254, 19, 254, 20}));
  EXPECT_EQ(g_plc_rung_count, 4u);
}

struct VersionCase {
  const char* line;
  bool accepted;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.line; }

class Versions : public LadderTest, public ::testing::WithParamInterface<VersionCase> {};

// The minor part is not read as a decimal fraction: 1.10 equals 1.1 as a number, yet it is refused
// as a later version.
TEST_P(Versions, AreComparedWithVersion1_1) {
  write_ladder(ladder_text({"LD X0.0", "OUT Y0.0", "END1", "END2"}, "", GetParam().line));
  // The return value only tells that the file could be read. Whether the ladder was accepted is in
  // g_plc_error, so a refused version still returns true.
  EXPECT_TRUE(plc_load_ldx()) << "opened and closed";
  if (GetParam().accepted) {
    EXPECT_EQ(g_plc_error, PLC_ERR_NONE);
    // The seven records are four instructions and three rung marks, for the LD, END1 and END2.
    EXPECT_EQ(g_plc_record_count, 7u);
  } else {
    EXPECT_EQ(g_plc_error, PLC_ERR_REFUSED);
    EXPECT_EQ(g_plc_record_count, 0u);
    EXPECT_EQ(g_alm_last_number, 311);
    ASSERT_TRUE(alarm_active(311));
    // The alarm text starts with the file name in fixed columns: eight for the name, padded with
    // blanks, then three for the extension without a dot. Exactly eleven characters are taken, so
    // whatever follows them does not matter.
    EXPECT_EQ(std::string(alm_find_cnc(311)->record.text, 11), "plc     ldx");
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, Versions,
                         ::testing::Values(VersionCase{"PLC VER1.0", true}, VersionCase{"PLC VER1.1", true},
                                           VersionCase{"PLC VER1.2", false}, VersionCase{"PLC VER2.0", false},
                                           VersionCase{"PLC VER1.10", false}));

TEST_F(Loader, AMissingFileRaises310AndTheNextGoodLoadRuns) {
  // SetUp starts from a fresh folder and nothing has been written yet, so the open itself fails
  // and the result is false.
  EXPECT_FALSE(plc_load_ldx());
  EXPECT_EQ(g_plc_error, PLC_ERR_MISSING);
  EXPECT_EQ(g_alm_last_number, 310);
  EXPECT_TRUE(alarm_active(310));

  write_ladder(ladder_text({"LD X0.0", "OUT Y0.0", "END1", "END2"}, "", "PLC VER1.2"));
  plc_load_ldx();
  EXPECT_EQ(g_plc_error, PLC_ERR_REFUSED);

  // Two failed loads lie behind this one, for two different reasons. Neither the error code nor a
  // halt may stick, or the scan below would not drive Y0.0.
  ASSERT_TRUE(load({"LD X0.0", "OUT Y0.0", "END1", "END2"}));
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0));
  EXPECT_EQ(g_plc_halt, 0);
}

TEST_F(Loader, OperandsOfTheWordInstructions) {
  ASSERT_TRUE(load({"LD X0.0", "MOVE 1111 0000 R10 R11", "CTRC 10 R5.0 C3 20 R6.0", "TMRB T12 DT12 R7.1",
                    "CODB 1 2 R0 R1 , 7 8 9 10 11", "CODB 2 1 DC5 D4 , 3", "END1", "END2"}));
  // The two groups of four mask digits are joined into one byte in count, high half first: 1111
  // 0000 gives 0xF0.
  const PlcInstr& move = g_plc_program[find(PLC_OP_MOVE)];
  EXPECT_EQ(move.count, 0xF0);
  EXPECT_EQ(move.kind1, PLC_OPND_BYTE);
  EXPECT_EQ(plc_loc_ptr(move.ref1), &g_plc_r[10]);
  EXPECT_EQ(plc_loc_ptr(move.ref2), &g_plc_r[11]);

  // CTRC fills two records. The first holds the counter number with the reset and output bits, the
  // second the preset and the mode. The mode's digits are split there: 10 means start value 1 in
  // kind2 and direction 0 in count.
  const PlcInstr& ctrc = g_plc_program[find(PLC_OP_CTRC)];
  const PlcInstr& ctrc2 = g_plc_program[find(PLC_OP_CTRC, 1)];
  EXPECT_EQ(ctrc.count, 3);
  EXPECT_EQ(ctrc.kind1, 1u);
  EXPECT_EQ(plc_loc_ptr(ctrc.ref1), &g_plc_r[5]);
  EXPECT_EQ(ctrc.kind2, 1u);
  EXPECT_EQ(plc_loc_ptr(ctrc.ref2), &g_plc_r[6]);
  EXPECT_EQ(ctrc2.kind1, PLC_OPND_CONST);
  EXPECT_EQ(ctrc2.ref1, 20u);
  EXPECT_EQ(ctrc2.kind2, 1) << "start value";
  EXPECT_EQ(ctrc2.count, 0) << "counting up";

  const PlcInstr& tmrb = g_plc_program[find(PLC_OP_TMRB)];
  EXPECT_EQ(tmrb.count, 12);
  // The preset may be a constant or a word. Here DT12 is stored as a reference to the word itself,
  // so the value is looked up at run time and not fixed by the load.
  EXPECT_EQ(tmrb.kind1, PLC_OPND_WORD);
  EXPECT_EQ(plc_loc_ptr(tmrb.ref1), reinterpret_cast<u8*>(&g_plc_dt[12]));
  EXPECT_EQ(tmrb.kind2, 1u << 1);
  EXPECT_EQ(plc_loc_ptr(tmrb.ref2), &g_plc_r[7]);

  const PlcInstr& codb = g_plc_program[find(PLC_OP_CODB)];
  const PlcInstr& codb2 = g_plc_program[find(PLC_OP_CODB, 1)];
  EXPECT_EQ(codb.count, 1);
  EXPECT_EQ(plc_loc_ptr(codb.ref1), &g_plc_r[0]);
  EXPECT_EQ(plc_loc_ptr(codb.ref2), &g_plc_r[1]);
  // The second CODB record holds the table size in ref1 and the table's index in ref2. The size is
  // a power of two, so the operand 2 gives 4 entries and the fifth value, 11, is dropped.
  EXPECT_EQ(codb2.ref1, 4u);
  EXPECT_EQ(codb2.ref2, 0u);
  EXPECT_EQ(g_plc_codb_tables[0][0], 7u);
  EXPECT_EQ(g_plc_codb_tables[0][3], 10u);
  EXPECT_EQ(g_plc_codb_tables[0][4], 0u) << "entries beyond 2^k are not read";
  // Each CODB takes two records, so the fourth match is the second record of the second
  // instruction. Its line gives one value for two entries and is still accepted.
  EXPECT_EQ(g_plc_program[find(PLC_OP_CODB, 3)].ref2, 1u) << "the second table";
  EXPECT_EQ(g_plc_codb_tables[1][0], 3u);
  EXPECT_EQ(g_plc_codb_count, 2u);
}

TEST_F(Loader, JumpsAndCallsResolveToTheirLabels) {
  // L12 and P4 are both used before they are defined, so targets cannot be settled while the lines
  // are first read. P4 is also defined twice, which is accepted.
  ASSERT_TRUE(load({"LD X0.0", "JMPB L12", "LD X0.1", "CALL P4", "LBL L12", "LD X0.2", "CALL P4", "END1", "END2",
                    "SP P4", "LD X0.3", "OUT Y0.3", "SPE", "SP P4", "SPE"}));
  const PlcInstr& jump = g_plc_program[find(PLC_OP_JMPB)];
  // ref2 keeps the label's number and ref1 the index of the record where it stands.
  EXPECT_EQ(jump.ref2, 12u);
  EXPECT_EQ(jump.ref1, find(PLC_OP_LBL));
  EXPECT_EQ(g_plc_program[find(PLC_OP_CALL)].ref1, find(PLC_OP_SP));
  EXPECT_EQ(g_plc_program[find(PLC_OP_CALL, 1)].ref1, find(PLC_OP_SP)) << "the first definition wins";
}

TEST_F(Loader, LevelTwoOperandsReadTheLatchedInputs) {
  // Inputs in level 1 refer to the live area, those behind END1 to the latched copy, while outputs
  // go to the same Y area in level 2 too. A subprogram stands behind END2, so its place in the
  // file does not decide: P1 reads live inputs because level 1 calls it, and P2, which nothing
  // calls, gets the latched ones.
  ASSERT_TRUE(load({"LD X3.1", "CALL P1", "END1", "LD X3.1", "OUT Y3.1", "LD F3.0", "MOVN 1 X4 D0", "END2",
                    "SP P1", "LD X5.0", "SPE", "SP P2", "LD X6.0", "SPE"}));
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_LD)].ref1), &g_plc_x[3]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_LD, 1)].ref1), &g_plc_x_latched[3]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_OUT)].ref1), &g_plc_y[3]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_LD, 2)].ref1), &g_plc_f_latched[3]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_MOVN)].ref1), &g_plc_x_latched[4]);
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_LD, 3)].ref1), &g_plc_x[5]) << "called from level 1";
  EXPECT_EQ(plc_loc_ptr(g_plc_program[find(PLC_OP_LD, 4)].ref1), &g_plc_x_latched[6]) << "never called";
}

TEST_F(Loader, AProgramAlwaysBeginsWithARungMark) {
  // Without it the scan, which starts at record 1, would run the comparison's
  // data record as an instruction.
  ASSERT_TRUE(load({"CMP 1 D0 D1 R10.0", "LD X0.0", "OUT Y0.0", "END1", "END2"}));
  // The first mark precedes a CMP although no LD has opened a rung. CMP fills records 1 and 2 with
  // the same opcode, the second of them being its data.
  EXPECT_EQ(opcodes(), (std::vector<u32>{254, 23, 23, 254, 1, 6, 254, 19, 254, 20}));
  g_plc_logic_stack[2] = 1;
  g_plc_d[0] = 3;
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(g_plc_halt, 0);
  EXPECT_TRUE(y_out(0, 0));
}

TEST_F(Loader, UnknownMnemonicsCompileToANoOperation) {
  ASSERT_TRUE(load({"LD X0.0", "FOO X0.1", "", "OUT Y0.0", "END1", "END2"}));
  // The unknown word and the empty line each become a 255 record inside the open rung. They get no
  // mark and leave the rung's value alone, so the OUT still follows X0.0. Keeping a record for
  // them also matches the declared count, which includes both lines.
  EXPECT_EQ(opcodes(), (std::vector<u32>{254, 1, 255, 255, 6, 254, 19, 254, 20}));
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_TRUE(y_out(0, 0));
}

TEST_F(Loader, InformationTextsGoToTheirSlots) {
  std::string long_line(150, 'L');
  std::string text = ladder_text({"END1", "END2"});
  // Only the author line is swapped, for 150 letters, so the other three texts keep their places.
  text.replace(text.find("AUTHOR"), 6, long_line);
  write_ladder(text);
  plc_load_ldx();
  ASSERT_EQ(g_plc_error, PLC_ERR_NONE);
  EXPECT_STREQ(g_plc_info[0], "MODEL");
  EXPECT_STREQ(g_plc_info[2], "VERSION");
  // The slots do not follow the order in the file: the second text goes to slot 2, the third to
  // slot 1 and the fourth to slot 4, while slot 3 stays empty. The long line is cut to 99
  // characters, which leaves room for the terminator in a hundred.
  EXPECT_STREQ(g_plc_info[1], "DATE");
  EXPECT_STREQ(g_plc_info[3], "");
  EXPECT_EQ(std::string(g_plc_info[4]), std::string(99, 'L'));

  // Without the heading the texts stay as they were.
  std::string no_info = ladder_text({"END1", "END2"});
  // The last letter O becomes a zero. The length stays the same, so nothing but the heading
  // changes.
  no_info.replace(no_info.find("PLC_INFO"), 8, "PLC_INF0");
  write_ladder(no_info);
  plc_load_ldx();
  EXPECT_STREQ(g_plc_info[0], "MODEL");
}

// Builds the sections that follow PLC_INFO, with a line for every D, DC and DT item. A line is a
// letter, four digits of index and the value directly behind them, so D0300 followed by 50 reads
// D030050; the value has to be split off by column.
std::string init_sections() {
  std::string s = "\r\nPLC_ALARM  0\r\n\r\nPLC_INIT_D\r\n\r\n";
  char line[32];
  for (int i = 0; i < 1000; ++i) {
    // D0 gets 300, which does not fit a byte, to show that the low byte is kept, 44. The remainder
    // by 250 keeps the other values within a byte.
    std::snprintf(line, sizeof line, "D%04d%d\r\n", i, i == 0 ? 300 : i % 250);
    s += line;
  }
  s += "\r\n\r\nPLC_INIT_DC\r\n\r\n";
  for (int i = 0; i < 100; ++i) {
    std::snprintf(line, sizeof line, "C%04d%d\r\n", i, 100000 + i);
    s += line;
  }
  s += "\r\n\r\nPLC_INIT_DT\r\n\r\n";
  for (int i = 0; i < 100; ++i) {
    std::snprintf(line, sizeof line, "T%04d%d\r\n", i, 500 + i);
    s += line;
  }
  return s;
}

TEST_F(Loader, InitialValuesAreReadOnlyWhenAsked) {
  // These values differ from the file's 50 and 500, so a load that reads the sections without
  // being asked would be noticed.
  g_plc_d[300] = 42;
  g_plc_dt[0] = 7;
  write_ladder(ladder_text({"END1", "END2"}, init_sections()));
  plc_load_ldx();
  ASSERT_EQ(g_plc_error, PLC_ERR_NONE);
  EXPECT_EQ(g_plc_d[300], 42);
  EXPECT_EQ(g_plc_dc[5], 0u);

  g_plc_load_init_data = 1;
  plc_load_ldx();
  // The load uses the request up, so a later load does not overwrite the data areas again.
  EXPECT_EQ(g_plc_load_init_data, 0);
  EXPECT_EQ(g_plc_d[0], 300 & 0xFF);
  EXPECT_EQ(g_plc_d[300], 300 % 250);
  EXPECT_EQ(g_plc_d[999], 999 % 250);
  EXPECT_EQ(g_plc_dc[5], 100005u);
  EXPECT_EQ(g_plc_dc[99], 100099u);
  EXPECT_EQ(g_plc_dt[0], 7u) << "DT0-DT13 belong to the CNC";
  EXPECT_EQ(g_plc_dt[13], 0u);
  // DT14 is the first word taken from the file, with 500 + 14. DT13 stays at zero although its
  // line says 513.
  EXPECT_EQ(g_plc_dt[14], 514u);
}

TEST_F(Loader, LinesEndingInALoneLineFeedLoad) {
  std::string text = ladder_text({"LD X0.0", "OUT Y0.0", "END1", "END2"});
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  write_ladder(lf);
  plc_load_ldx();
  EXPECT_EQ(g_plc_error, PLC_ERR_NONE);
  EXPECT_EQ(g_plc_record_count, 7u);
  EXPECT_STREQ(g_plc_info[0], "MODEL");
}

// ---------------------------------------------------------------- malformed files

struct MalformedCase {
  const char* name;
  std::string text;
};

std::string ladder(std::vector<std::string> lines) { return ladder_text(lines); }

// Repeats the unit n times and puts the round's number in place of the first # of each line. With
// "LBL L#" and 101 that gives L0 to L100, all different, so the count is what breaks the limit and
// not a repeated name.
std::string many(const std::vector<std::string>& unit, int n, std::vector<std::string> tail = {"END1", "END2"}) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    for (const std::string& u : unit) {
      std::string l = u;
      size_t at = l.find('#');
      if (at != std::string::npos) l.replace(at, 1, std::to_string(i));
      lines.push_back(l);
    }
  lines.insert(lines.end(), tail.begin(), tail.end());
  return ladder_text(lines);
}

// Swaps the declared instruction count and leaves the lines as they are, so the two can disagree.
// The heading is 11 characters long, which puts the count right behind it; the text must come from
// ladder_text, which writes that heading.
std::string with_count(const std::string& text, const std::string& count) {
  std::string s = text;
  size_t at = s.find("INSTR NUM: ") + 11;
  s.replace(at, s.find("\r\n", at) - at, count);
  return s;
}

// The counts and operands lie just past their limits where they can: 101 labels, jumps or tables,
// X256, R1000, K40 and A25. LimitsThemselvesAreAccepted is the counterpart with the last valid
// values, so a changed limit has to be moved in both places.
std::vector<MalformedCase> malformed_cases() {
  // TooManyRecords declares 6000 instructions, fewer than the 6001 of the next case, yet 2999
  // rungs of three records and two marked ends make 9001 records. LengthPastTheArea starts on the
  // last byte, D999, so its second byte would be D1000.
  return {
      {"TooManyRecords", many({"LD X0.0", "OUT Y0.0"}, 2999)},
      {"CountAboveCapacity", with_count(ladder({"END1", "END2"}), "6001")},
      {"CountBeyondTheLines", with_count(ladder({"LD X0.0", "OUT Y0.0", "END1", "END2"}), "20")},
      {"TooManyLabels", many({"LBL L#"}, 101)},
      {"TooManyJumps", many({"LD X0.0", "JMPB L1"}, 101, {"LBL L1", "END1", "END2"})},
      {"TooManyCodbTables", many({"LD X0.0", "CODB 1 1 R0 R1 , 1 2"}, 101)},
      {"UndefinedLabel", ladder({"LD X0.0", "JMPB L9", "END1", "END2"})},
      {"UndefinedSubprogram", ladder({"LD X0.0", "CALL P9", "END1", "END2"})},
      {"NoEnd1", ladder({"LD X0.0", "OUT Y0.0", "END2"})},
      {"NoEnd2", ladder({"LD X0.0", "OUT Y0.0", "END1"})},
      {"End2BeforeEnd1", ladder({"END2", "LD X0.0", "OUT Y0.0", "END1"})},
      {"XBeyondItsArea", ladder({"LD X256.0", "END1", "END2"})},
      {"RBeyondItsArea", ladder({"LD X0.0", "OUT R1000.0", "END1", "END2"})},
      {"KBeyondItsArea", ladder({"LD K40.0", "END1", "END2"})},
      {"ABeyondItsArea", ladder({"LD X0.0", "OUT A25.0", "END1", "END2"})},
      {"LengthPastTheArea", ladder({"LD X0.0", "MOVN 2 D999 D0", "END1", "END2"})},
      {"PresetPastTheArea", ladder({"LD X0.0", "TMRB T1 D998 R0.0", "END1", "END2"})},
      {"HugeByteNumber", ladder({"LD X99999999999.0", "END1", "END2"})},
      {"BitAboveSeven", ladder({"LD X0.8", "END1", "END2"})},
      {"LetterWithoutArea", ladder({"LD Q0.0", "END1", "END2"})},
      {"MissingOperand", ladder({"LD", "END1", "END2"})},
      {"TimerBeyondTheTable", ladder({"LD X0.0", "TMRB T100 10 R0.0", "END1", "END2"})},
      {"CounterBeyondTheTable", ladder({"LD X0.0", "CTRC 0 R0.0 C100 5 R0.1", "END1", "END2"})},
      {"WordItemBeyondTheTable", ladder({"LD X0.0", "MOVN 1 DT100 D0", "END1", "END2"})},
      {"LengthFive", ladder({"LD X0.0", "MOVN 5 D0 D10", "END1", "END2"})},
      {"LengthZero", ladder({"LD X0.0", "CMP 0 D0 D1 R0.0", "END1", "END2"})},
      {"ConstantDestination", ladder({"LD X0.0", "MOVN 1 D0 5", "END1", "END2"})},
      {"CodbTableTooLarge", ladder({"LD X0.0", "CODB 1 9 R0 R1 , 1", "END1", "END2"})},
      {"CodbEntryNotANumber", ladder({"LD X0.0", "CODB 1 1 R0 R1 , 1 X", "END1", "END2"})},
      {"CounterModeUnknown", ladder({"LD X0.0", "CTRC 2 R0.0 C1 5 R0.1", "END1", "END2"})},
      {"ParityUnknown", ladder({"LD X0.0", "PARI 2 R0.0 D0 R0.1", "END1", "END2"})},
      {"RotationOptionsShort", ladder({"LD X0.0", "ROTB 11 4 1 D0 D1 D2 R0.0", "END1", "END2"})},
      {"RotationOfTooManyPositions", ladder({"LD X0.0", "ROTB 1101 256 1 D0 D1 D2 R0.0", "END1", "END2"})},
      {"MoveMaskShort", ladder({"LD X0.0", "MOVE 1111", "END1", "END2"})},
      {"LineLongerThanTheReader", ladder({"LD X0.0", "CODB 1 8 R0 R1 , " + std::string(5000, '1'), "END1", "END2"})},
      {"LabelAbove65535", ladder({"LD X0.0", "JMPB L65536", "LBL L65536", "END1", "END2"})},
  };
}

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedLadders : public LadderTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedLadders, AreRefusedWithAlarm311) {
  write_ladder(GetParam().text);
  // The file was opened, so the load returns true here as well. A refusal must leave no records
  // behind, even when the bad line comes after good ones that were already compiled.
  EXPECT_TRUE(plc_load_ldx());
  EXPECT_EQ(g_plc_error, PLC_ERR_REFUSED);
  EXPECT_EQ(g_plc_record_count, 0u);
  EXPECT_EQ(g_alm_last_number, 311);
  EXPECT_TRUE(alarm_active(311));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedLadders, ::testing::ValuesIn(malformed_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loader, LimitsThemselvesAreAccepted) {
  // 100 labels, 100 conversion tables, the last byte or word of each area.
  std::vector<std::string> lines;
  // Each round adds one table, one jump and one label, so all three reach 100 together. The
  // malformed cases fail at 101.
  for (int i = 0; i < 100; ++i) lines.insert(lines.end(), {"LD X0.0", "CODB 1 1 R0 R1 , 1 2", "JMPB L" + std::to_string(i), "LBL L" + std::to_string(i)});
  // Four bytes from D996 end exactly at D999, the last byte of the area.
  lines.insert(lines.end(), {"LD X255.7", "OUT R999.7", "MOVN 4 DT99 D996", "MOVN 1 A24 K39", "END1", "END2"});
  ASSERT_TRUE(load(lines));
  EXPECT_EQ(g_plc_codb_count, 100u);
  // A scan follows because the operands at the very ends of their areas must also be usable, not
  // just accepted by the loader.
  plc_cycle();
  EXPECT_EQ(g_plc_halt, 0);
}

}  // namespace
