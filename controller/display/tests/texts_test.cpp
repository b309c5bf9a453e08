// Display texts: language choice and fallback, the loaders of the six
// language files and of the ladder's text sections, and the bounds they keep.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controller/display/mmi_digits.h"
#include "controller/display/texts.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/param.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

// The first path holds the language files that ship() copies, the second the ladder file that
// tests expect to raise alarms 1000 and 2004.
const std::string kShipped = std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys";
const std::string kTestLadder = std::string(TVX_SOURCE_DIR) + "/controller/display/tests/data/plc.ldx";

// Loads once and then sleeps in a loop, so the task body never returns.
void load_all_task(void*) {
  lang_load_all();
  for (;;) os_delay(1000);
}

class Texts : public ::testing::Test {
 protected:
  // The base folder and root name set here must match the path that sys() builds. That is how a
  // file written by put("V.ENG", ...) is found by a loader that is given only the bare name. The
  // alarm tables are set up anew as well, because several tests look for alarm 302.
  void SetUp() override {
    fs_set_base_folder(dir_.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
    alm_init();
  }
  std::string sys(const std::string& name) const { return dir_.path() + "/nflash/rl270e/sys/" + name; }
  void put(const std::string& name, const std::string& bytes) const { write_file(sys(name), bytes); }
  // The shipped language files of both languages and the test ladder.
  void ship() const {
    // Only .ENG and .CHI files are copied, so any other language has no files in these tests.
    // copy_file throws when the target exists, so call ship() once and before any put() of the
    // same name; tests that need a file missing remove it afterwards.
    for (const auto& e : fsys::directory_iterator(kShipped)) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && (n.ends_with(".ENG") || n.ends_with(".CHI"))) fsys::copy_file(e.path(), sys(n));
    }
    fsys::copy_file(kTestLadder, sys("plc.ldx"));
  }
  // The display cold start's loading step, on a task (it waits between files).
  void load_all(u8 language) {
    // The language has to be in the parameter byte before the task runs: 1 asks for English, 0 for
    // Chinese.
    g_bit_params[28] = language;
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    ASSERT_EQ(os_task_create(load_all_task, nullptr, KernelHarness::stack(0), 58), OS_NO_ERR);
    harness_.start();
    // The ticks must cover all the waits between files, since the tests read the tables as soon as
    // this returns.
    harness_.tick(200);
  }
  // Gives an empty string when the alarm is not active. strnlen keeps the read inside the record
  // even if the text fills all ALM_TEXT_LEN bytes without a terminating zero.
  static std::string cnc_alarm_text(u32 number) {
    AlarmNode* n = alm_find_cnc(number);
    return n == nullptr ? "" : std::string(n->record.text, strnlen(n->record.text, ALM_TEXT_LEN));
  }

  // Members are destroyed in reverse order, so the directory outlives the harness declared after
  // it.
  TempDir dir_;
  KernelHarness harness_;
};

// The manifest's used (section, entry) pairs.
std::vector<std::pair<u32, u32>> manifest_entries() {
  std::vector<std::pair<u32, u32>> out;
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/lang/viewlang-manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string a, b, w, f;
    // A row needs four fields, the first two starting with a digit; headings and blank lines fail
    // this and are skipped. The third field is read only to reach the fourth, where "x" marks an
    // entry that is left out.
    if (!(s >> a >> b >> w >> f) || a.empty() || !isdigit(a[0]) || !isdigit(b[0])) continue;
    if (f != "x") out.push_back({std::stoul(a), std::stoul(b)});
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- shipped files

TEST_F(Texts, ShippedEnglishLoadsWithEveryPageTextAndNoAlarm) {
  ship();
  load_all(1);
  EXPECT_EQ(g_lang_index, 1);
  EXPECT_EQ(alm_find_cnc(302), nullptr);
  EXPECT_EQ(g_view_section_count, 32u);
  EXPECT_STREQ(lang_view_text(0, 0), "RELATIVE POSITION");
  EXPECT_STREQ(lang_view_text(8, 3), " NO.   DATA");  // the fixed prompt
  EXPECT_STREQ(lang_view_text(29, 30), "EMERGENCY STOP");
  EXPECT_STREQ(lang_view_text(31, 6), "MDI");
  for (auto [s, e] : manifest_entries()) EXPECT_STRNE(lang_view_text(s, e), "") << s << "." << e;
  // Lookups out of range must give an empty string and not a null pointer, which EXPECT_STREQ
  // treats as different. Section 33 is beyond the 32 sections counted above.
  EXPECT_STREQ(lang_view_text(29, 53), "") << "past the section";
  EXPECT_STREQ(lang_view_text(33, 0), "") << "a section the file does not have";

  ASSERT_NE(g_diag_records[0].title, nullptr);
  EXPECT_EQ(g_diag_records[106].kind, LANG_KIND_WORD);
  EXPECT_EQ(g_diag_records[106].number, 106u);
  EXPECT_EQ(g_param_records[30].number, 15u);  // word parameter entry 0 is No. 015
  ASSERT_NE(g_param_records[0].bits, nullptr);
  EXPECT_STREQ(g_param_records[0].bits[0], "1: inch input (G20), 0: metric input (G21)");

  // Text 0 belongs to alarm 000, so a first above 0 shows that 302 has a row of its own instead of
  // pointing at the start of the table.
  EXPECT_EQ(g_alarm_text_index[0].first, 0u);
  AlarmTextRange r = g_alarm_text_index[302];
  ASSERT_GT(r.first, 0u);
  EXPECT_STREQ(g_alarm_texts[r.first], "LANGUAGE FILE MISSING\r\n");
  EXPECT_EQ(g_alarm_text_index[512].first, g_alarm_text_index[512].last);

  // text[0] holds the line of names for the whole byte and text[n + 1] the text of bit n, so
  // text[1] is bit 0 and text[8] is bit 7.
  EXPECT_STREQ(g_plc_texts_x[20].text[0], "SBK REF JOG HNDL ZRN MDI AUTO EDIT");
  EXPECT_STREQ(g_plc_texts_x[20].text[1], "Panel key EDIT");
  EXPECT_STREQ(g_plc_texts_a[0].text[1], "1000 Turret index timeout");
  EXPECT_STREQ(g_plc_texts_r[999].text[8], "");
  EXPECT_STREQ(g_plc_cmt_dt[0], "Parameter No.065");
  EXPECT_EQ(g_alm_plc_bit_numbers[0][0], 1000u);
  EXPECT_EQ(g_alm_plc_bit_numbers[1][3], 2004u);
}

TEST_F(Texts, ShippedChineseLoadsWithEveryPageTextAndNoAlarm) {
  ship();
  load_all(0);
  EXPECT_EQ(g_lang_index, 0);
  EXPECT_EQ(alm_find_cnc(302), nullptr);
  EXPECT_EQ(std::string(lang_view_text(0, 0)), "\xCF\xE0\xB6\xD4\xD7\xF8\xB1\xEA");  // 相对坐标 in GB2312
  for (auto [s, e] : manifest_entries()) EXPECT_STRNE(lang_view_text(s, e), "") << s << "." << e;
  EXPECT_NE(g_alarm_text_index[302].first, 0u);
  // The text starts with a four-digit number, and index 4 is the blank that separates it from the
  // words.
  EXPECT_EQ(g_plc_texts_a[1].text[1][4], ' ');
  EXPECT_EQ(std::string(g_plc_texts_a[1].text[1], 4), "2001");
}

// ---------------------------------------------------------------- language choice

TEST_F(Texts, OneMissingEnglishFileTakesAllSixInChinese) {
  ship();
  // The choice is all or nothing: ViewLang.ENG is still there, yet its texts come from the Chinese
  // file too, so the languages are never mixed. No alarm is due because the Chinese set is
  // complete.
  fsys::remove(sys("ParMean.ENG"));
  load_all(1);
  EXPECT_EQ(g_lang_index, 0);
  EXPECT_EQ(alm_find_cnc(302), nullptr);
  EXPECT_EQ(std::string(lang_view_text(0, 0)), "\xCF\xE0\xB6\xD4\xD7\xF8\xB1\xEA");
}

TEST_F(Texts, LanguagesWithoutFilesFallBackToChinese) {
  ship();
  // The byte is 0x45, so the loader must look at the language bits alone; the choice is then 5,
  // for which ship() copied nothing.
  load_all(5 | 0x40);  // ".ITA", with other bits of the byte set
  EXPECT_EQ(g_lang_index, 0);
  EXPECT_EQ(alm_find_cnc(302), nullptr);
}

TEST_F(Texts, MissingChineseFileRaises302WithItsNameAndTheRestLoads) {
  ship();
  // There is no further language to fall back to after Chinese. The failed loader must leave its
  // table empty, so that lookups give "", and must not stop the loaders that follow.
  fsys::remove(sys("ViewLang.CHI"));
  load_all(0);
  EXPECT_EQ(cnc_alarm_text(302), "ViewLang.CHI");
  EXPECT_EQ(g_view_text_count, 0u);
  EXPECT_STREQ(lang_view_text(0, 0), "");
  EXPECT_NE(g_diag_records[0].title, nullptr);
  EXPECT_NE(g_alarm_text_index[302].first, 0u);
  EXPECT_EQ(g_alm_plc_bit_numbers[0][0], 1000u) << "the ladder's sections load after it";
}

TEST_F(Texts, MissingLadderRaises302) {
  ship();
  // The ladder is not one of the six language files, so its absence is reported under its own name
  // whatever the language.
  fsys::remove(sys("plc.ldx"));
  load_all(1);
  EXPECT_EQ(cnc_alarm_text(302), "plc.ldx");
}

// ---------------------------------------------------------------- file formats

TEST_F(Texts, ViewLangSectionsCountByPosition) {
  // Sections are numbered by their order, not their names. Texts a, b and c take places 0 to 2, so
  // the second section has base 3 and its entry 1 is at 3 + 1 = 4. An ID before the first header
  // and the NAME key take no place, while ID2 counts as an ID key.
  put("V.ENG",
      "; comment\r\nID=before any header\r\n[first]\r\nID=a\r\nID=b\r\nNAME=skipped\r\nID=c\r\n"
      "  [second]\r\n# comment\r\nID=d\r\nID2 = x\r\n");
  ASSERT_EQ(lang_load_view_texts("V.ENG"), 0);
  EXPECT_EQ(g_view_text_base[0], 0);
  EXPECT_EQ(g_view_text_base[1], 3);
  EXPECT_STREQ(g_view_texts[4], " x") << "the blank after '=' stays, the one before it goes";
  EXPECT_STREQ(g_view_texts[2], "c");
  EXPECT_EQ(g_view_text_count, 5u);
  EXPECT_EQ(g_view_section_count, 2u);
}

TEST_F(Texts, ViewLangLinesMayEndInLfAlone) {
  // Besides LF alone, the text has a lone CR after [b] and a last line with no line end; both must
  // still be split correctly.
  put("V.ENG", "[a]\nID=one\nID=two\n[b]\rID=three");
  lang_load_view_texts("V.ENG");
  EXPECT_STREQ(lang_view_text(0, 1), "two");
  EXPECT_STREQ(lang_view_text(1, 0), "three");
}

TEST_F(Texts, FormatTextsWithOtherConversionsLoseThem) {
  // Sections 0-12 empty, 13 the CNC alarm page: text 7 is printed with one int.
  std::string f;
  // Thirteen headers are needed only to make [alarm] section 13, as position alone decides the
  // number.
  for (int s = 0; s < 13; ++s) f += "[s]\r\n";
  f += "[alarm]\r\nID=t\r\nID=1\r\nID=2\r\nID=3\r\nID=4\r\nID=5\r\nID=none\r\nID=ALARMS %s %n\r\nID=P\r\nID=LINE %5d\r\n";
  put("V.ENG", f);
  lang_load_view_texts("V.ENG");
  // Both conversions go and the blanks around them stay, hence two at the end. Left in, %s would
  // make the formatting read the int as a pointer and %n would write through it. Entry 9 keeps %5d
  // because it fits the int that is passed.
  EXPECT_STREQ(lang_view_text(13, 7), "ALARMS  ");
  EXPECT_STREQ(lang_view_text(13, 9), "LINE %5d");
}

TEST_F(Texts, ViewLangPoolAndTableStayInBounds) {
  std::string f = "[big]\r\n";
  std::string text(500, 'x');
  for (int i = 0; i < 40; ++i) f += "ID=" + text + "\r\n";  // 20,000 bytes of text
  put("V.ENG", f);
  lang_load_view_texts("V.ENG");
  EXPECT_LE(g_view_text_used, VIEW_POOL_BYTES);
  // Each text takes 500 characters and a zero: 31 x 501 = 15,531 bytes fit, and a 32nd would need
  // 16,032. That one becomes an empty string and loading stops, so the next pointer stays null.
  EXPECT_EQ(g_view_text_count, 31u) << "31 texts of 501 bytes fit in 16,000";
  EXPECT_STREQ(g_view_texts[31], "") << "the text that did not fit is empty";
  EXPECT_EQ(g_view_texts[32], nullptr);

  f = "[many]\r\n";
  // At two bytes each, 600 texts need only 1,200 bytes, so this time the table fills up before the
  // pool does.
  for (int i = 0; i < 600; ++i) f += "ID=t\r\n";
  put("V.ENG", f);
  lang_load_view_texts("V.ENG");
  EXPECT_EQ(g_view_text_count, VIEW_TEXTS);
}

TEST_F(Texts, DiagnosisRecordsTakeTitleAndBitKeys) {
  // Records are filled in file order, so [bit7] is record 0 and [word103] record 1, while [other]
  // takes none. Only the exact keys b0 to b7 count: b9 is out of range and b7x has a trailing
  // letter.
  put("D.ENG", "[other]\r\ntitle=skipped\r\n[bit7]\r\ntitle=A B C D E F G H\r\nb0=first bit\r\nb9=ignored\r\n"
               "b7x=ignored\r\n[word103]\r\ntitle=counter\r\n");
  ASSERT_EQ(lang_load_diag_texts("D.ENG"), 0u);
  const LangRecord& r = g_diag_records[0];
  EXPECT_EQ(r.kind, LANG_KIND_BIT);
  EXPECT_EQ(r.number, 7u);
  ASSERT_NE(r.title, nullptr);
  EXPECT_STREQ(r.title, "A B C D E F G H");
  ASSERT_NE(r.bits, nullptr);
  EXPECT_STREQ(r.bits[0], "first bit");
  for (int b = 1; b < 8; ++b) EXPECT_EQ(r.bits[b], nullptr) << b;
  EXPECT_EQ(g_diag_records[1].kind, LANG_KIND_WORD);
  // A section without bit texts has no array at all, so code that reads bits must check the array
  // before its entries.
  EXPECT_EQ(g_diag_records[1].bits, nullptr);
}

TEST_F(Texts, DiagnosisSectionNumberAbove320SwallowsTheRest) {
  // [bit2] would be valid by itself but comes after the section that ends the load, so records 1
  // and 2 both stay empty.
  put("D.ENG", "[bit1]\r\ntitle=one\r\n[bit321]\r\ntitle=x\r\n[bit2]\r\ntitle=two\r\n");
  lang_load_diag_texts("D.ENG");
  EXPECT_STREQ(g_diag_records[0].title, "one");
  EXPECT_EQ(g_diag_records[1].kind, LANG_KIND_EMPTY);
  EXPECT_EQ(g_diag_records[2].kind, LANG_KIND_EMPTY);
}

TEST_F(Texts, ParameterTextsAreCutToTheirBlocksAndTheTableHoldsItsRecords) {
  std::string f;
  // i stays below 300, so each record's number equals its index; this lets the checks below find a
  // shifted or overwritten record.
  for (int i = 0; i < 250; ++i) f += "[word" + std::to_string(i % 300) + "]\r\ntitle=" + std::string(100, 'w') + "\r\n";
  put("P.ENG", f);
  lang_load_param_texts("P.ENG");
  EXPECT_EQ(std::strlen(g_param_records[0].title), LANG_TEXT_BYTES - 1);
  EXPECT_EQ(g_param_records[PARAM_RECORDS - 1].number, PARAM_RECORDS - 1);
  EXPECT_EQ(lang_find_param_record(g_param_records, 5), &g_param_records[5]);
  // The titles are in blocks of their own; freeing them must also clear the pointers, or a later
  // reader would use released memory.
  lang_free_param_records(g_param_records);
  EXPECT_EQ(g_param_records[0].title, nullptr);
}

TEST_F(Texts, AlarmRowsIndexedByNumber) {
  // first and last are both inclusive: alarm 10 has rows 0 to 1 and alarm 11 just row 2. The XY1
  // row takes no place, otherwise "next" would be at 3. The line end stays part of the text.
  put("A.ENG", "010 first\r\n010 help\r\nXY1 letters are dropped\r\n011 next\r\n");
  lang_load_alarm_texts("A.ENG");
  EXPECT_EQ(g_alarm_text_index[10].first, 0u);
  EXPECT_EQ(g_alarm_text_index[10].last, 1u);
  EXPECT_EQ(g_alarm_text_index[11].first, 2u);
  EXPECT_EQ(g_alarm_text_index[11].last, 2u);
  EXPECT_STREQ(g_alarm_texts[2], "next\r\n");
}

TEST_F(Texts, AlarmTextsAreCutTo51Bytes) {
  // The cut counts the line end as text, so a row this long loses the "\r\n" that shorter rows
  // keep.
  put("A.ENG", "000 " + std::string(80, 'a') + "\r\n");
  lang_load_alarm_texts("A.ENG");
  EXPECT_EQ(std::strlen(g_alarm_texts[0]), ALARM_ROW_TEXT_MAX);
}

namespace {
void plc_state_task(void*) {
  lang_load_plc_state_texts("S.ENG");
  for (;;) os_delay(1000);
}
}  // namespace

TEST_F(Texts, PlcStateStopsAtTheFirstLineWithTheWrongDigit) {
  // The digit after the address must count up from 0 and selects the slot. The third line has 3
  // where 2 is expected, so the load ends there and slot 3 stays empty as well, although a later
  // line also carries that digit.
  put("S.ENG", "X000 0 A B C D E F G H\r\nX000 1 bit zero\r\nX000 3 wrong\r\nX000 3 bit two\r\n");
  ASSERT_EQ(os_task_create(plc_state_task, nullptr, KernelHarness::stack(0), 58), OS_NO_ERR);
  harness_.start();
  harness_.tick(20);
  EXPECT_STREQ(g_plc_texts_x[0].text[0], "A B C D E F G H");
  EXPECT_STREQ(g_plc_texts_x[0].text[1], "bit zero");
  EXPECT_STREQ(g_plc_texts_x[0].text[2], "");
  EXPECT_STREQ(g_plc_texts_x[0].text[3], "");
}

TEST_F(Texts, LadderSymbolsAndAlarmsOverrideTheLanguageFile) {
  // Puts a text in the slot first, so that the check below proves the ladder replaces it.
  std::strcpy(g_plc_texts_a[0].text[2], "1001 from PlcState");
  put("plc.ldx",
      "PLC VER1.1\r\nx\r\nSTEPS      0\r\n\r\nPLC_ALARM\r\nTOTALALM: 2\r\n"
      "  1  1001\tfrom the ladder\r\n"
      "  3  2005\r\n"
      "  4  1004\r\n"  // past the count: the search for PLC_SYMBOL skips it
      "PLC_SYMBOL\r\nTOTALTIPS 4\r\n"
      "N001 X003.4\tDoor closed\r\n"
      "N002 R010\tRelay byte\r\n"
      "N003 DT012 Timer preset\r\n"
      "N004 F001.0 not kept\r\n"
      "END_PLC_SYMBOL\r\n");
  // The first number of an alarm row is its bit: row 1 sets number [0][1] and text[2], one higher
  // because text[0] is the title. For symbols, X003.4 goes to text[5] with a "Bit4: " prefix, R010
  // without a bit goes to text[0], and F addresses are dropped.
  plc_load_texts("plc.ldx");
  EXPECT_EQ(g_alm_plc_bit_numbers[0][1], 1001u);
  EXPECT_EQ(g_alm_plc_bit_numbers[0][3], 2005u);
  EXPECT_EQ(g_alm_plc_bit_numbers[0][4], 0u);
  EXPECT_STREQ(g_plc_texts_a[0].text[2], "1001  from the ladder");
  EXPECT_STREQ(g_plc_texts_x[3].text[5], "Bit4: Door closed");
  EXPECT_STREQ(g_plc_texts_r[10].text[0], "Relay byte");
  EXPECT_STREQ(g_plc_cmt_dt[12], "Timer preset");
  EXPECT_STREQ(g_plc_texts_f[1].text[1], "");
}

TEST_F(Texts, LadderLinesBeyondTheTablesAreDroppedAndLongTextsCut) {
  put("plc.ldx", "PLC_ALARM\r\nTOTALALM: 3\r\n250  1234\tout of range\r\n  7  1007\t" + std::string(90, 'T') +
                     "\r\n  5  1005\r\nPLC_SYMBOL\r\nTOTALTIPS 3\r\nN001 X300.1 past X29\r\nN002 D1500 past D999\r\n"
                     "N003 K039\t" + std::string(80, 'k') + "\r\nEND_PLC_SYMBOL\r\n");
  plc_load_texts("plc.ldx");
  EXPECT_EQ(g_alm_plc_bit_numbers[0][7], 1007u);
  EXPECT_EQ(g_alm_plc_bit_numbers[0][5], 1005u) << "a long line does not shift the ones after it";
  // Five skipped characters plus PLC_TEXT_BYTES - 6 make PLC_TEXT_BYTES - 1, which leaves the last
  // byte for the terminating zero.
  EXPECT_EQ(std::strlen(g_plc_texts_a[0].text[8] + 5), PLC_TEXT_BYTES - 6) << "the page reads it from its sixth character";
  EXPECT_EQ(std::strlen(g_plc_texts_k[39].text[0]), 36u);
}

// ---------------------------------------------------------------- helpers

TEST(MmiDigits, SumsDigitsWithoutChecks) {
  // Each step is value * 10 + (character - '0'), with no test for digits or overflow. "1A" gives
  // 10 + 17 = 27, "1 " gives 10 - 16 = -6, and 4294967296, which is 2^32, wraps to 0. Callers must
  // pass checked digits if they need a true number.
  struct Case {
    const char* text;
    i32 value;
  } cases[] = {{"", 0}, {"7", 7}, {"007", 7}, {"302", 302}, {"2147483647", 2147483647},
               {"4294967296", 0}, {"1A", 27}, {"1 ", -6}};
  for (const auto& c : cases) EXPECT_EQ(mmi_digits_to_int(c.text), c.value) << c.text;
}

// Both lists are compared as strings such as "13.7=d" and in order, so g_view_formats has to
// follow the order of the manifest as well as its content. Rows marked "-" or "x" are left out.
TEST(ViewFormats, TheCheckedEntriesAreTheManifestsFormats) {
  std::vector<std::string> manifest, firmware;
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/lang/viewlang-manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string a, b, w, f;
    if (!(s >> a >> b >> w >> f) || !isdigit(a[0]) || !isdigit(b[0]) || f == "-" || f == "x") continue;
    manifest.push_back(a + "." + b + "=" + f);
  }
  for (u32 i = 0; i < g_view_format_count; ++i)
    firmware.push_back(std::to_string(g_view_formats[i].section) + "." + std::to_string(g_view_formats[i].entry) + "=" +
                       g_view_formats[i].kinds);
  EXPECT_EQ(firmware, manifest);
}
