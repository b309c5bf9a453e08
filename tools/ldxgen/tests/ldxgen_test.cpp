// The generator's checks on small sources, and the file it writes.
#include <gtest/gtest.h>

#include "tools/ldxgen/ldxgen.h"

namespace {

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void, and this one
// returns the table.
keymap::Table keys() {
  keymap::Table t;
  std::vector<std::string> errors;
  EXPECT_TRUE(keymap::load(TVX_SOURCE_DIR "/data/panel/machine-keys.txt", &t, &errors));
  return t;
}

const char kInfo[] = ".info A\n.info B\n.info C\n.info D\n";

// Parses and checks a source; the errors joined.
std::string problems(const std::string& body, ldxgen::Program* out = nullptr, ldxgen::Report* report = nullptr) {
  // Static, so the key file is read once, on the first call, and shared by later calls.
  static const keymap::Table table = keys();
  ldxgen::Program p;
  // A0.0 is the one alarm bit with a number here. A body that writes A0.1 must therefore be
  // refused.
  p.a_bit_numbers["A0.0"] = 1000;
  std::vector<std::string> errors;
  ldxgen::Report r;
  // check runs only on a source that parsed, so a body with a parse error yields no messages from
  // check. Program and report are handed out either way.
  if (ldxgen::parse_source("t.src", kInfo + body, table, &p, &errors)) ldxgen::check("t.src", p, &r, &errors);
  if (out != nullptr) *out = p;
  if (report != nullptr) *report = r;
  std::string all;
  for (const std::string& e : errors) all += e + "\n";
  return all;
}

TEST(Ldxgen, NamesKeysAndLampsResolveAndTheFileHasItsSections) {
  ldxgen::Program p;
  ldxgen::Report r;
  std::string e = problems(
      "; a comment\n"
      ".def STOP X8.4   ; the button\n"
      ".def FLAGS R10\n"
      "LD STOP\nAND key.EDIT\nOUT lamp.EDIT\nOUT FLAGS.3\nLD key.ST\nOUT lamp.ALM\nOUT A0.0\n"
      "LDI R999.7\nCMP 1 G12 5 R20.0\nEND1\nLD X1.6\nOUT Y1.0\nEND2\n",
      &p, &r);
  EXPECT_EQ(e, "");
  // The comment and the two .def lines give no instruction, while END1 and END2 count as one each.
  ASSERT_EQ(p.instrs.size(), 13u);
  EXPECT_EQ(p.instrs[1].operands[0], "X20.0");
  EXPECT_EQ(p.instrs[2].operands[0], "Y5.7");
  EXPECT_EQ(p.instrs[3].operands[0], "R10.3");
  EXPECT_EQ(p.instrs[5].operands[0], "Y4.7");
  // Eight one-step instructions stand before END1 besides the CMP, giving 18. END1 itself adds
  // nothing.
  EXPECT_EQ(r.level1_worst, 8 + 10) << "CMP counts 10";
  std::string ldx = ldxgen::write_ldx(p);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(ldx.rfind("PLC VER1.1\r\nTVX RL270E DEFAULT LADDER\r\nINSTR NUM: 13\r\nN0001   LD X8.4\r\n", 0), 0u);
  EXPECT_NE(ldx.find("\r\n\r\nPLC_INFO\r\n\r\nA\r\nB\r\nC\r\nD\r\n"), std::string::npos);
  EXPECT_NE(ldx.find("PLC_ALARM\r\nTOTALALM: 1\r\n  0  1000\r\n"), std::string::npos);
  EXPECT_NE(ldx.find("PLC_SYMBOL\r\nTOTALTIPS: 0\r\nEND_PLC_SYMBOL\r\n"), std::string::npos);
  // The first LF must directly follow the first CR, so the first line break is CR LF.
  EXPECT_EQ(ldx.find('\n', 0), ldx.find("\r\n", 0) + 1);
}

TEST(Ldxgen, FaultsOfTheSourceAreRefusedWithTheirLine) {
  struct Case {
    const char* body;
    const char* problem;
  };
  // The text is searched as a substring, so a body may give further messages. Two limits worked
  // out: MOVN 2 from R999 would reach R1000, past the last R byte, and CODB with k = 1 allows two
  // table entries but gets three.
  const Case cases[] = {
      {"LD X8.4\nFOO Y1.0\nEND1\nEND2\n", "t.src:6: unknown instruction FOO"},
      {"LD X30.0\nOUT Y1.0\nEND1\nEND2\n", "only X0-X29 come from the machine"},
      {"LD X8.4\nOUT Y20.0\nEND1\nEND2\n", "only Y0-Y19 reach the machine"},
      {"LD X8.4\nOUT X1.0\nEND1\nEND2\n", "is an input"},
      {"LD X8.4\nOUT F7.0\nEND1\nEND2\n", "is an input"},
      {"LD X8.4\nOUT R1000.0\nEND1\nEND2\n", "is no bit address"},
      {"LD X8.4\nMOVN 1 M5 R1\nEND1\nEND2\n", "has no area"},
      {"LD X8.4\nMOVN 2 R999 R1\nEND1\nEND2\n", "runs outside its area"},
      {"LD X8.4\nMOVN 1 R1 5\nEND1\nEND2\n", "a constant cannot be written"},
      {"LD X8.4\nOUT Y1.0\nEND1\n", "END1 and END2 must each stand once"},
      {"LD X8.4\nOUT Y1.0\nEND2\nEND1\n", "END2 stands once, after END1"},
      {"LBL L1\nLD X8.4\nJMPB L1\nEND1\nEND2\n", "jumps go forward only"},
      {"LD X8.4\nJMPB L2\nEND1\nEND2\n", "no LBL L2"},
      {"LD X8.4\nCALL P1\nEND1\nEND2\nSP P1\nSPE\n", "no CALL in level 1"},
      {"END1\nLD X8.4\nCALL P1\nEND2\n", "no SP P1"},
      {"LD X8.4\nOUT A0.1\nEND1\nEND2\n", "A0.1 is written but has no alarm number"},
      {"ANB\nEND1\nEND2\n", "ANB needs two values"},
      {"OUT Y1.0\nEND1\nEND2\n", "OUT without a condition"},
      {"LD key.NOPE\nOUT Y1.0\nEND1\nEND2\n", "no key or lamp \"key.NOPE\""},
      {".def T0 R1.0\nEND1\nEND2\n", "reads like an address"},
      {"LD X8.4\nTMRB T100 10 R1.0\nEND1\nEND2\n", "a timer is T0-T99"},
      {"LD X8.4\nCODB 1 1 R1 R2 , 1 2 3\nEND1\nEND2\n", "more table entries than 2^k"},
      {"LD X8.4\nMOVE 1012 0000 R1 R2\nEND1\nEND2\n", "two groups of four binary digits"},
      {"END1\nEND2\nLD X8.4\n", "after END2 only subprograms"},
  };
  for (const Case& c : cases) {
    std::string e = problems(c.body);
    EXPECT_NE(e.find(c.problem), std::string::npos) << c.body << "\ngot: " << e;
  }
  // An empty body still has its information lines, so the missing END1 and END2 are what must be
  // reported.
  std::string e = problems("");
  EXPECT_NE(e.find("END1 and END2"), std::string::npos);
}

TEST(Ldxgen, LevelOneOverItsBudgetIsRefused) {
  // 56 CMPs count 560 and fit with the LD; 57 do not.
  std::string fits = "LDI R999.7\n";
  for (int i = 0; i < 56; ++i) fits += "CMP 1 R1 R2 R3.0\n";
  // Only the budget message must be absent here; a complaint about the ORB would not fail this
  // line.
  EXPECT_EQ(problems(fits + "ORB\nEND1\nEND2\n").find("level 1 may charge"), std::string::npos);
  ldxgen::Report r;
  EXPECT_EQ(problems(fits + "END1\nEND2\n", nullptr, &r), "");
  // One step for the LDI plus 56 times 10. Another CMP gives 571, which is over 567.
  EXPECT_EQ(r.level1_worst, 561);
  std::string over = fits + "CMP 1 R1 R2 R3.0\nEND1\nEND2\n";
  EXPECT_NE(problems(over).find("level 1 may charge 571 steps; at most 567"), std::string::npos);
  // The same instructions in level 2 are fine.
  EXPECT_EQ(problems("END1\n" + over.substr(0, over.size() - 10) + "END2\n"), "");
}

TEST(Ldxgen, AlarmNumbersComeFromTheSymbolTable) {
  std::map<std::string, int> numbers;
  std::vector<std::string> errors;
  ASSERT_TRUE(ldxgen::read_alarm_numbers(TVX_SOURCE_DIR "/data/lang/plc-symbols.txt", &numbers, &errors));
  EXPECT_TRUE(errors.empty());
  // operator[] inserts 0 for an absent key, so a missing bit shows up as 0 against the expected
  // number. The keys have the short form A0.0, although the table writes A000.0.
  EXPECT_EQ(numbers["A0.0"], 1000);
  EXPECT_EQ(numbers["A1.3"], 2004);
}

}  // namespace
