// The language-file generator and its checks: the shipped sources pass, and
// each rule catches the fault it is there for.
#include <gtest/gtest.h>

#include <string>

#include "tools/langgen/langgen.h"

using namespace langgen;

namespace {

// TVX_SOURCE_DIR must come from the build. The tests read the real data/lang, so an edit to those
// sources can change their results.
const std::string kSrc = std::string(TVX_SOURCE_DIR) + "/data/lang";

// Loads the manifest and the alarm numbers and builds both languages anew for each test that
// creates one. The constructor uses EXPECT because the ASSERT macros return from the function and
// cannot stand in a constructor; after a failure the test therefore goes on with whatever was
// loaded.
struct Shipped {
  Manifest manifest;
  std::vector<int> alarms;
  FileSet eng, chi;
  Shipped() {
    Diag d;
    load_manifest(kSrc + "/viewlang-manifest.txt", &manifest, &d);
    load_alarm_numbers(kSrc + "/alarm-numbers.txt", &alarms, &d);
    generate(kSrc, Lang::ENG, &eng, &d);
    generate(kSrc, Lang::CHI, &chi, &d);
    EXPECT_TRUE(d.ok()) << (d.errors.empty() ? "" : d.errors[0]);
  }
};

// Matches a part of the message, so a case may raise further errors as long as the expected one is
// among them.
bool has_error(const Diag& d, const std::string& part) {
  for (const auto& e : d.errors)
    if (e.find(part) != std::string::npos) return true;
  return false;
}

// Changes the first occurrence. A pattern that is no longer in the shipped text fails the test
// here, instead of handing back unchanged text whose missing lint error would be hard to explain.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  size_t p = s.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

}  // namespace

TEST(LanggenShipped, BothLanguagesPassEveryCheck) {
  Shipped s;
  // The loop goes over pointers, so comparing with &s.eng tells which language the set belongs to.
  for (auto* set : {&s.eng, &s.chi}) {
    Diag d;
    lint(*set, set == &s.eng ? Lang::ENG : Lang::CHI, s.manifest, s.alarms, &d);
    EXPECT_TRUE(d.ok()) << d.errors.size() << " errors, first: " << (d.errors.empty() ? "" : d.errors[0]);
  }
  EXPECT_EQ(s.eng.size(), 6u);
  EXPECT_EQ(s.chi.size(), 6u);
}

TEST(LanggenShipped, ManifestCoversEveryPageSection) {
  Shipped s;
  // Sections 0-27 are pages 1-28 (16 and 22 do not exist), 28 the status
  // block, 29 the bottom row, 31 the mode names.
  ASSERT_EQ(s.manifest.sections.size(), 32u);
  // Entry counts by section number, so index 4 is the 7 texts of section 4. The zeros at 15 and 21
  // are the pages 16 and 22 that do not exist. Adding a text to a page means changing its count
  // here too.
  const int counts[32] = {1, 1, 5, 4, 7, 5, 8, 6, 5, 19, 2, 3, 3, 10, 8, 0,
                          2, 2, 4, 8, 7, 0, 8, 18, 23, 6, 10, 5, 11, 53, 0, 14};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<int>(s.manifest.sections[i].size()), counts[i]) << i;
  EXPECT_EQ(s.manifest.sections[8][3].format, "-");   // the fixed prompt
  EXPECT_EQ(s.manifest.sections[6][5].format, "ss");  // directory size and comment
  EXPECT_EQ(s.manifest.sections[25][5].format, "ddd");
}

// Each of the three Chinese characters becomes two bytes, six in all, where UTF-8 takes nine. The
// English case with an accented letter shows that bytes above 0x7F are refused rather than passed
// through.
TEST(LanggenEncoding, ChineseIsGb2312AndEnglishAscii) {
  std::string out, err;
  ASSERT_TRUE(encode_line(Lang::CHI, "啊坐标", &out, &err)) << err;
  EXPECT_EQ(out, "\xB0\xA1\xD7\xF8\xB1\xEA");
  EXPECT_FALSE(encode_line(Lang::CHI, "鐵", &out, &err));  // traditional form, not in GB2312
  EXPECT_FALSE(encode_line(Lang::CHI, "€", &out, &err));
  EXPECT_FALSE(encode_line(Lang::ENG, "caf\xC3\xA9", &out, &err));
  EXPECT_TRUE(encode_line(Lang::ENG, "CYCLE START", &out, &err));
}

// The three faults are told apart: a lone LF, a lone CR inside a line, and a last line without its
// end.
TEST(LanggenChecks, LineEndsMustBeCrLf) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"A\r\nB\n", "without CR"},
      {"A\rB\r\n", "CR without LF"},
      {"A\r\nB", "no CR LF"},
  };
  for (const auto& c : cases) {
    Diag d;
    lint_line_ends("f", c.bytes, &d);
    EXPECT_TRUE(has_error(d, c.error)) << c.bytes;
  }
  Diag d;
  lint_line_ends("f", "A\r\nB\r\n", &d);
  EXPECT_TRUE(d.ok());
}

TEST(LanggenChecks, ViewLangRules) {
  Shipped s;
  // Each case makes one change to a text that passes as shipped, so the expected error can be
  // traced to that change.
  const std::string view = s.eng.at("ViewLang.ENG");
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* error;
  } cases[] = {
      {"a text dropped", "ID01=TEXT\r\n", "", "section 4 has 6 texts"},
      {"numbering off", "ID02=LN\r\n", "ID03=LN\r\n", "should be ID02"},
      {"format with the wrong kind", "ID07=CNC ALARMS %d", "ID07=CNC ALARMS %s", "conversions \"d\""},
      {"format with one conversion too many", "ID05=SIZE %s  COMMENT %s", "ID05=SIZE %s %s %s", "conversions \"ss\""},
      {"a length modifier", "ID09=LINE %d", "ID09=LINE %ld", "conversions \"d\""},
      {"conversion in a plain text", "ID00=TOOL OFFSET", "ID00=TOOL %s", "conversions \"\""},
      {"too wide", "ID02=LN\r\n", "ID02=LINE\r\n", "room for 3"},
      {"unused entry filled", "[P06_MDI]\r\nID00=MDI\r\nID01=", "[P06_MDI]\r\nID00=MDI\r\nID01=X", "must be empty"},
      {"switch texts of unequal length", "PARAMETER WRITE :  ON ", "PARAMETER WRITE :  ON", "equal lengths"},
      {"date digits off their fields", "ID05=%4d /%2d /%2d", "ID05=  %4d%2d /%2d", "year, month and day"},
      {"date without separators", "ID05=%4d /%2d /%2d", "ID05=%4d  %2d  %2d", "no separator"},
      {"a section missing", "[FREE]\r\n", "", "has 31 sections"},
  };
  // The changes are kept narrow. Both faulty date formats still print 12 characters like the right
  // one: in the first the year moves from column 0 to column 2, in the second the digits stay in
  // place and the slashes go. The ON text loses its last blank and drops from 22 characters to 21.
  for (const auto& c : cases) {
    Diag d;
    lint_view("ViewLang.ENG", replace_once(view, c.from, c.to), s.manifest, &d);
    EXPECT_TRUE(has_error(d, c.error)) << c.name << ": " << (d.errors.empty() ? "no error" : d.errors[0]);
  }
}

TEST(LanggenChecks, AlarmRules) {
  Shipped s;
  const std::string alarm = s.eng.at("Alarm.ENG");
  // The first case cuts everything before alarm 001. In the falling case 002 follows 003, and the
  // long text has 50 characters, one over the limit. The last case needs the list of alarm
  // numbers, since the file alone cannot show that 097 is missing.
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"not starting with 000", alarm.substr(alarm.find("001 ")), "must be alarm 000"},
      {"letters for the number", replace_once(alarm, "003 WORD TOO LONG", "ABC WORD TOO LONG"), "three digits"},
      {"falling numbers", replace_once(alarm, "004 ADDRESS", "002 ADDRESS"), "must rise"},
      {"a text too long", replace_once(alarm, "007 ILLEGAL G CODE", "007 " + std::string(50, 'X')), "longer than 49"},
      {"a number without text", replace_once(alarm, "097 PROGRAM CALLS ITSELF\r\n", ""), "no text for alarm 097"},
  };
  for (const auto& c : cases) {
    Diag d;
    lint_alarm("Alarm.ENG", c.bytes, s.alarms, &d);
    EXPECT_TRUE(has_error(d, c.error)) << c.name << ": " << (d.errors.empty() ? "no error" : d.errors[0]);
  }
}

TEST(LanggenChecks, RecordFileRules) {
  Shipped s;
  const std::string diag = s.eng.at("CncDiag.ENG");
  const std::string param = s.eng.at("ParMean.ENG");
  {
    // The message names the section expected at that place, not the one found there.
    Diag d;
    lint_diag("CncDiag.ENG", replace_once(diag, "[bit001]", "[bit011]"), &d);
    EXPECT_TRUE(has_error(d, "where [bit001] belongs"));
  }
  {
    // Without the three leading dashes five names are left of eight; a dash holds the place of a
    // name.
    Diag d;
    lint_param("ParMean.ENG", replace_once(param, "title=- - - ASPD HDW RADX - INCH", "title=ASPD HDW RADX - INCH"), &d);
    EXPECT_TRUE(has_error(d, "eight names"));
  }
  {
    // A dropped bit line must be noticed by the number of records in the block.
    Diag d;
    lint_param("ParMean.ENG", replace_once(param, "b1=1: tool nose radius compensation (G40-G42)\r\n", ""), &d);
    EXPECT_TRUE(has_error(d, "needs 9 records"));
  }
}

TEST(LanggenChecks, PlcFileRules) {
  Shipped s;
  const std::string state = s.eng.at("PlcState.ENG");
  const std::string value = s.eng.at("PlcValue.ENG");
  {
    Diag d;
    lint_plc_state("PlcState.ENG", state.substr(0, state.size() - 9), &d);  // the last line "R999 8 \r\n"
    EXPECT_TRUE(has_error(d, "has 14642 lines"));
  }
  {
    // The number in front of the text is fixed for its place in the file, so changing X000 2 to
    // X000 3 is an error even though the text is intact.
    Diag d;
    lint_plc_state("PlcState.ENG", replace_once(state, "X000 2 Turret", "X000 3 Turret"), &d);
    EXPECT_TRUE(has_error(d, "begin \"X000 2 \""));
  }
  {
    // The shipped text has 33 characters; the addition of 13 makes 46.
    Diag d;
    lint_plc_state("PlcState.ENG", replace_once(state, "X008 5 Emergency stop button not pressed",
                                                "X008 5 Emergency stop button not pressed, all is well"),
                   &d);
    EXPECT_TRUE(has_error(d, "longer than 40"));
  }
  {
    // One line is added behind a complete file, so the count goes from 1400 to 1401.
    Diag d;
    lint_plc_value("PlcValue.ENG", value + "D1000 \r\n", &d);
    EXPECT_TRUE(has_error(d, "has 1401 lines"));
  }
}
