// The program page on the running firmware, driven by its keys: the long
// header ended on line 0, the gates of the typing keys, the shared keys in
// the two entries, the output key with the file-transfer hook, and the PLC
// pulse key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/display/ui.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "tests/support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

const std::string kO0001 = "O0001 (O0001 SHAFT)\r\nN10 G0 X100. Z5.\r\nN20 G1 X50.\r\nN30 M5\r\nM30\r\n";
const std::string kO0012 = "O0012\r\nN10 G0\r\nM30\r\n";

class ProgramPage : public DisplayFirmware {
 protected:
  std::string user() const { return (h_.base() / "nflash/rl270e/user/"); }
  void put(const std::string& name, const std::string& text) const {
    stdfs::create_directories(user());
    write_file(user() + name, text);
  }
  std::string get(const std::string& name) const { return read_file(user() + name); }
  bool has(const std::string& name) const { return stdfs::exists(user() + name); }

  // The store of the page's tests, edit mode, the program page on O0001.
  void open_page(const std::string& o0012 = kO0012) {
    put("O0001.CNC", kO0001);
    put("O0012.CNC", o0012);
    put("O9001.CNC", "O9001\r\nM30\r\n");
    boot();
    call([] {
      g_prog_write_switch = 1;
      g_auto_seq_switch = 0;
    });
    set_mode(MODE_EDIT);
    tick(100);
    to_page();
  }
  // PROG again after an alarm page.
  void to_page() {
    if (g_cur_page != PAGE_PROGRAM) press(KEY_PROG);
    ASSERT_EQ(g_cur_page, PAGE_PROGRAM);
  }
  void type(const std::string& keys) {
    for (char k : keys) press(static_cast<u8>(k));
  }
  void open_program(const char* digits) {
    press('O');
    type(digits);
    press(KEY_DOWN);
  }
  static std::string entry() {
    const char* t = ui_edit_text(g_input_line);
    return g_input_line != nullptr && t != nullptr ? t : "";
  }
  static std::string line(i32 l) { return std::string(g_edt_buf[l], strnlen(g_edt_buf[l], EDT_LINE_BYTES)); }
  // Alarms cleared as RESET would, and the alarm page they showed left.
  void clear_alarms() {
    call([] {
      alm_clear_released();
      g_alm_present = 0;
    });
    tick(100);
    to_page();
  }
};

// A header of 60 characters spans lines 0 and 1. The INPUT comment and the
// create rewrite end it on line 0 and remove the continuation line, so the
// next save writes one header line and the blocks keep their numbers.
TEST_F(ProgramPage, AHeaderRewriteEndsALongHeaderOnLineZero) {
  const std::string header = "O0012 (" + std::string(52, 'A') + ")";
  ASSERT_EQ(header.size(), 60u);
  open_page(header + "\r\nN10 G0\r\nN20 G1 X5.\r\nM30\r\n");
  open_program("12");
  ASSERT_STREQ(g_cur_prog_name, "O0012");
  ASSERT_EQ(g_edt_buf[0][EDT_LINE_CHARS], EDT_MARK_CONT);
  ASSERT_EQ(g_edt_last_line, 4);

  press(KEY_INSERT);
  type("ROUGH");
  EXPECT_EQ(entry(), "ROUGH");
  press(KEY_INPUT);
  EXPECT_EQ(line(0), "O0012 (ROUGH)\r");
  EXPECT_EQ(line(1), "N10 G0\r");
  EXPECT_EQ(g_edt_last_line, 3);
  EXPECT_EQ(g_edt_line_block[1], 1u);
  bool layout = false;
  call([&layout] { layout = edt_check_layout(); });
  EXPECT_TRUE(layout);
  EXPECT_EQ(get("O0012.CNC"), "O0012 (ROUGH)\r\nN10 G0\r\nN20 G1 X5.\r\nM30\r\n");

  // Again on the long header: the copy O0013 gets a one-line header, its
  // comment cut so that ")" and the block end fit.
  put("O0012.CNC", header + "\r\nN10 G0\r\nN20 G1 X5.\r\nM30\r\n");
  open_program("1");
  open_program("12");
  ASSERT_EQ(g_edt_last_line, 4);
  press('O');
  type("13");
  press(KEY_INSERT);
  EXPECT_STREQ(g_cur_prog_name, "O0013");
  const std::string cut = "O0013 (" + std::string(31, 'A') + ")";
  EXPECT_EQ(get("O0013.CNC"), cut + "\r\nN10 G0\r\nN20 G1 X5.\r\nM30\r\n");
  EXPECT_EQ(line(0), cut + "\r");
  call([&layout] { layout = edt_check_layout(); });
  EXPECT_TRUE(layout);
  // The program copied from keeps its file.
  EXPECT_EQ(get("O0012.CNC"), header + "\r\nN10 G0\r\nN20 G1 X5.\r\nM30\r\n");
}

// A copy that cannot be written puts the long header back whole: 307,
// nothing created, the layout kept.
TEST_F(ProgramPage, ACreateThatCannotBeWrittenPutsTheHeaderBack) {
  const std::string header = "O0012 (" + std::string(52, 'A') + ")";
  open_page(header + "\r\nN10 G0\r\nM30\r\n");
  open_program("12");
  ASSERT_EQ(g_edt_last_line, 3);
  const std::string line0 = line(0), line1 = line(1);
  press('O');
  type("13");
  call([] { g_fs_test_fail = FS_TEST_FAIL_WRITE; });
  press(KEY_INSERT);
  tick(60);
  const AlarmNode* a = alm_find_cnc(307);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.clear_mode, ALM_CLEAR_EITHER);
  EXPECT_STREQ(g_cur_prog_name, "O0012");
  EXPECT_FALSE(has("O0013.CNC"));
  EXPECT_EQ(line(0), line0);
  EXPECT_EQ(line(1), line1);
  EXPECT_EQ(g_edt_last_line, 3);
  bool layout = false;
  call([&layout] { layout = edt_check_layout(); });
  EXPECT_TRUE(layout);
}

// A rename whose save fails puts line 0 back and raises 304; nothing is
// renamed and the program stays current.
TEST_F(ProgramPage, ARenameWhoseSaveFailsKeepsTheProgram) {
  open_page();
  ASSERT_STREQ(g_cur_prog_name, "O0001");
  press('O');
  type("2");
  call([] { g_fs_test_fail = FS_TEST_FAIL_COMMIT; });
  press(KEY_ALTER);
  tick(60);
  EXPECT_NE(alm_find_cnc(304), nullptr);
  EXPECT_STREQ(g_cur_prog_name, "O0001");
  EXPECT_EQ(line(0), "O0001 (O0001 SHAFT)\r");
  EXPECT_EQ(get("O0001.CNC"), kO0001);
  EXPECT_FALSE(has("O0002.CNC"));
  EXPECT_EQ(g_edt_file_exists, 1u);
}

// Typing keys pass the alarm gate only with bit 11.3, need the program
// switch, and in memory mode reach only the number entry.
TEST_F(ProgramPage, TypingKeysPassTheirGates) {
  open_page();
  open_program("12");
  press(KEY_RIGHT);
  press(KEY_RIGHT);
  press(KEY_RIGHT);
  const std::string before = line(1);
  struct Case {
    const char* what;
    bool alarm;
    u32 bit11_3;
    u32 prog_switch;
    bool changes;
  };
  const Case cases[] = {
      {"alarm, 11.3 = 0", true, 0, 1, false},
      {"alarm, 11.3 = 1", true, 1, 1, true},
      {"program switch off", false, 0, 0, false},
      {"no alarm", false, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call([&c] {
      set_bit_param(11, 3, c.bit11_3);
      g_prog_write_switch = c.prog_switch;
      if (c.alarm) {
        g_alm_present = 1;
        alm_raise(304, 0, 0, 0, ALM_CLEAR_RESET, "TEST");
      }
    });
    to_page();
    const std::string text = line(1);
    const std::string file = get("O0012.CNC");
    type("X1");
    press(KEY_EOB);
    if (c.changes) {
      EXPECT_NE(line(1), text);
      EXPECT_NE(get("O0012.CNC"), file);
    } else {
      EXPECT_EQ(line(1), text);
      EXPECT_EQ(get("O0012.CNC"), file);
    }
    call([] {
      alm_clear_released();
      g_alm_present = 0;
      g_prog_write_switch = 1;
    });
    open_program("12");
    press(KEY_RIGHT);
    press(KEY_RIGHT);
    press(KEY_RIGHT);
  }
  EXPECT_NE(line(1), before);

  // Memory mode, not running: digits go only to the number entry; a search
  // for a missing text gives message 13.
  set_mode(MODE_AUTO);
  tick(100);
  to_page();
  const std::string text = line(1);
  type("5");
  EXPECT_EQ(line(1), text);
  press('O');
  type("12");
  EXPECT_EQ(entry(), "12");
  EXPECT_EQ(g_prg_digit_typed, 1u);
  press(KEY_CAN);
  press(KEY_INSERT);
  EXPECT_EQ(g_search_entry_active, 1u);
  type("Z9");
  press(KEY_DOWN);
  EXPECT_EQ(g_input_error, PRG_MSG_TEXT_NOT_FOUND);
  EXPECT_EQ(line(1), text);
}

// The shared keys' alternates in the text entry, the limits of both entries.
TEST_F(ProgramPage, SharedKeysAndEntryLimits) {
  open_page();
  struct Case {
    const char* what;
    u32 state;
    const char* keys;
    const char* text;
  };
  const Case cases[] = {
      {"I, I", 0, "II", "A"},
      {"I, H, I", 0, "IHI", "IHA"},
      {"state 2: - three times", 2, "---", "+"},
      {"state 0: - twice", 0, "--", " "},
      {"state 2: / three times", 2, "///", "*"},
      {"R, R then X", 0, "RRX", "VX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (g_edt_state != c.state) press(KEY_ALTER);
    press(KEY_INSERT);
    ASSERT_EQ(g_search_entry_active, 1u);
    type(c.keys);
    EXPECT_EQ(entry(), c.text);
    press(KEY_INSERT);
    ASSERT_EQ(g_search_entry_active, 0u);
  }
  while (g_edt_state != 0) press(KEY_ALTER);
  // A 21st character replaces the 20th.
  press(KEY_INSERT);
  type("12345678901234567890");
  EXPECT_EQ(entry(), "12345678901234567890");
  type("X");
  EXPECT_EQ(entry(), "1234567890123456789X");
  press(KEY_INSERT);
  // The number entry: four characters, '-' first only.
  press('O');
  type("1234");
  type("5");
  EXPECT_EQ(entry(), "1234");
  press(KEY_CAN);
  press('O');
  type("-9");
  type("-");
  EXPECT_EQ(entry(), "-9");
  EXPECT_EQ(g_o_entry_active, 1u);
  press(KEY_CAN);
}

// Key 142 in edit mode hands programs to the transfer hook.
TEST_F(ProgramPage, TheOutputKeyHandsProgramsToTheHook) {
  open_page();
  ASSERT_STREQ(g_cur_prog_name, "O0001");
  struct Case {
    const char* what;
    i8 level;
    const char* keys;   // typed after 'O'; null: no entry
    u32 calls;          // hook calls added
    u32 kind;
    const char* name;   // the request's name after the key
    const char* current;
    u32 alarm;          // 0 none
    i16 prompt;
  };
  const Case cases[] = {
      {"no entry", 3, nullptr, 1, 0, "O0001.CNC", "O0001", 0, 0},
      {"O12", 3, "12", 1, 0, "O0012.CNC", "O0012", 0, 0},
      {"O-999", 3, "-999", 1, 5, "", "O0012", 0, 0},
      {"O77 missing", 3, "77", 0, 0, "", "O0012", 0, PRG_MSG_NO_PROGRAM},
      {"O9001 at level 3", 3, "9001", 0, 0, "", "O0012", 309, 0},
      {"O9001 at level 2", 2, "9001", 1, 0, "O9001.CNC", "O9001", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call([&c] {
      g_op_level = c.level;
      g_input_error = 0;
    });
    to_page();
    const u32 before = g_hw_test_export_count.load();
    if (c.keys != nullptr) {
      press('O');
      type(c.keys);
    }
    press(KEY_PLC_PULSE);
    tick(60);  // handing all programs over waits 40 ticks
    EXPECT_EQ(g_hw_test_export_count.load() - before, c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(g_hw_test_export_kind, c.kind);
      EXPECT_STREQ(g_hw_test_export_name, c.name);
      EXPECT_STREQ(g_xfer_file.name, c.name);
      EXPECT_EQ(g_xfer_file.partition, 1u);
      EXPECT_EQ(g_xfer_file.kind, c.kind);
    }
    EXPECT_STREQ(g_cur_prog_name, c.current);
    EXPECT_EQ(g_o_entry_active, 0u);
    if (c.alarm != 0) {
      EXPECT_NE(alm_find_cnc(c.alarm), nullptr);
      call([] { alm_clear_released(); });
    }
    if (c.prompt != 0) {
      EXPECT_EQ(g_input_error, c.prompt);
    }
  }

  // Unsaved edits whose save fails: 307, the entry closed, no call.
  call([] { g_op_level = 3; });
  to_page();
  open_program("1");
  ASSERT_STREQ(g_cur_prog_name, "O0001");
  press(KEY_DOWN);
  type("X");
  ASSERT_EQ(g_edt_modified, 1u);
  call([] { g_fs_test_fail = FS_TEST_FAIL_COMMIT; });
  const u32 before = g_hw_test_export_count.load();
  press('O');
  type("12");
  press(KEY_PLC_PULSE);
  EXPECT_EQ(g_hw_test_export_count.load(), before);
  const AlarmNode* a = alm_find_cnc(307);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.clear_mode, ALM_CLEAR_EITHER);
  EXPECT_EQ(g_o_entry_active, 0u);
  EXPECT_STREQ(g_cur_prog_name, "O0001");
}

// In MDI mode the key pulses F197.1 for four display loops; in edit mode it
// clears the bit at once.
TEST_F(ProgramPage, ThePulseKeyPulsesF197InMdiMode) {
  open_page();
  set_mode(MODE_MDI);
  tick(100);
  to_page();
  const u32 before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  tick(2);
  release(KEY_PLC_PULSE);
  // The display loop takes the key within one loop.
  for (int i = 0; i < 40 && g_plc_pulse_count == 0; ++i) tick(1);
  EXPECT_TRUE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_plc_pulse_count, MMI_PULSE_LOOPS);
  tick(24 * 6);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_hw_test_export_count.load(), before);

  press(KEY_PLC_PULSE);
  ASSERT_TRUE(plc_bit(g_plc_f, 197, 1));
  set_mode(MODE_EDIT);
  tick(100);
  to_page();
  call([] { plc_set_bit(g_plc_f, 197, 1, true); g_plc_pulse_count = MMI_PULSE_LOOPS; });
  hold(KEY_PLC_PULSE);
  tick(2);
  release(KEY_PLC_PULSE);
  for (int i = 0; i < 40 && g_plc_pulse_count != 0; ++i) tick(1);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_plc_pulse_count, 0u);
}

}  // namespace

namespace {

// The MDI page in edit mode: O opens no program-number entry and DOWN selects
// nothing; letters compose nothing outside MDI mode.
TEST_F(ProgramPage, MdiPageInEditModeSelectsNothing) {
  open_page();
  // PAGE_DOWN pages the editor in edit mode; the page is drawn directly.
  call([] {
    g_page_subpage.prog = 2;
    pg_mdi_draw();
  });
  tick(60);
  ASSERT_EQ(g_cur_page, PAGE_MDI);
  const std::string before = g_cur_prog_name;
  press('O');
  EXPECT_EQ(g_o_entry_active, 0u);
  press(KEY_DOWN);
  EXPECT_EQ(std::string(g_cur_prog_name), before);
  press('X');
  EXPECT_EQ(g_mdi_word, -1);
  EXPECT_STREQ(g_mdi_block_text, "");
}

}  // namespace

namespace {

// A program whose file cannot be read opens as an empty buffer that stands
// for no file (alarm 303). Whatever the operator then does on it, the header
// comment, typing on the empty header and a save by EOB, a page change or
// another program, is refused with 303 again and never reaches the file.
TEST_F(ProgramPage, AProgramThatCannotBeReadIsNeverSavedOver) {
  const std::string kO0002 = "O0002 (KEEPME)\r\nG50 X100. Z50.\r\nG0 X20.\r\nM30\r\n";
  put("O0002.CNC", kO0002);
  open_page();
  struct Case {
    const char* what;
    std::vector<u32> keys;
  };
  const Case cases[] = {
      {"header comment", {KEY_INSERT, 'R', 'O', 'U', 'G', 'H', KEY_INPUT}},
      {"typed on the header, a page change", {KEY_UP, 'G', '0', 'X', KEY_POS, KEY_PROG}},
      {"typed on the header, EOB", {KEY_UP, 'X', '1', KEY_EOB}},
      {"typed, another program", {KEY_UP, 'X', '1', 'O', '1', KEY_DOWN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call([] { g_fs_test_fail = FS_TEST_FAIL_READ; });
    open_program("2");
    ASSERT_STREQ(g_cur_prog_name, "O0002");
    ASSERT_EQ(g_edt_last_line, 0);
    ASSERT_NE(alm_find_cnc(303), nullptr);
    // The operator clears the alarm first.
    clear_alarms();
    for (u32 k : c.keys) press(k);
    tick(60);
    EXPECT_EQ(get("O0002.CNC"), kO0002);
    const AlarmNode* a = alm_find_cnc(303);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->record.text, strnlen(a->record.text, sizeof a->record.text)), "O0002   CNC");
    clear_alarms();
    open_program("1");
    ASSERT_STREQ(g_cur_prog_name, "O0001");
  }
  // Read this time: the program is edited and saved as ever.
  open_program("2");
  ASSERT_EQ(g_edt_last_line, 3);
  press(KEY_INSERT);
  type("ROUGH");
  press(KEY_INPUT);
  EXPECT_EQ(get("O0002.CNC"), "O0002 (ROUGH)\r\nG50 X100. Z50.\r\nG0 X20.\r\nM30\r\n");
  EXPECT_EQ(alm_find_cnc(303), nullptr);
}

// A shared key's character in overwrite mode waits for a second press of
// that key; any other key steps past it first. A key the editor refuses
// changes nothing, its toggle included, so pressing it again is a first
// press that replaces no text it never typed.
TEST_F(ProgramPage, SharedKeysEditOnlyWhatTheyTyped) {
  const std::string b254 = std::string(248, '1') + "Z-25.5";
  // A full buffer: the first block's 39 characters take no further line.
  const std::string b39 = "G1 X" + std::string(29, '1') + "Z-25.5";
  std::string full = "O0014\r\n" + b39 + "\r\n";
  for (i32 l = 2; l <= EDT_LAST_LINE_MAX; ++l) full += "M1\r\n";
  const std::string files[] = {"O0010\r\nG0 X100. Z5.\r\nM30\r\n", "O0013\r\n" + b254 + "\r\nM30\r\n", full};
  open_page();
  const std::vector<u32> to_254_end = {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN,
                                       KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT,
                                       KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT};
  const std::vector<u32> to_39_end(39, KEY_RIGHT);
  const std::vector<u32> to_x = {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT};
  struct Case {
    const char* what;
    int file;                // of files
    u32 state;
    std::vector<u32> place;  // cursor keys after the open
    std::vector<u32> keys;
    std::string block;       // the saved first block
    i16 message;
  };
  const Case cases[] = {
      {"overwrite: -, 5", 0, 1, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, {'-', '5'}, "G0 X-50. Z5.", 0},
      {"overwrite: F, 2", 0, 1, to_x, {'F', '2'}, "G0 F200. Z5.", 0},
      {"overwrite: I twice, then 5", 0, 1, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, {'I', 'I', '5'},
       "G0 XA50. Z5.", 0},
      {"overwrite: H, R", 0, 1, to_x, {'H', 'R'}, "G0 HR00. Z5.", 0},
      {"overwrite: -, LEFT, 5", 0, 1, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, {'-', KEY_LEFT, '5'},
       "G0 5-00. Z5.", 0},
      {"254 characters: I, I", 1, 0, to_254_end, {'I', 'I'}, b254, EDT_MSG_BLOCK_LIMIT},
      {"254 characters, plain insert: -, -", 1, 2, to_254_end, {'-', '-'}, b254, EDT_MSG_BLOCK_LIMIT},
      {"full buffer: I, I", 2, 0, to_39_end, {'I', 'I'}, b39, EDT_MSG_BUFFER_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = files[c.file].substr(0, 5);
    put(name + ".CNC", files[c.file]);
    to_page();
    // In plain insertion O is typed; the number entry needs another state.
    while (g_edt_state == 2) press(KEY_ALTER);
    open_program(name.substr(3).c_str());
    ASSERT_STREQ(g_cur_prog_name, name.c_str());
    while (g_edt_state != c.state) press(KEY_ALTER);
    for (u32 k : c.place) press(k);
    call([] { g_input_error = 0; });
    for (u32 k : c.keys) press(k);
    EXPECT_EQ(g_input_error, c.message);
    press(KEY_POS);
    tick(60);
    const std::string file = get(name + ".CNC");
    const size_t start = file.find("\r\n") + 2;
    EXPECT_EQ(file.substr(start, file.find("\r\n", start) - start), c.block);
  }
}

// The key after a mode change is a first press. I twice makes A; memory
// mode puts the cursor at column 0, and I once more back in edit mode types
// an I there instead of replacing the end of the line above.
TEST_F(ProgramPage, ASharedKeyAfterAModeChangeIsAFirstPress) {
  open_page();
  put("O0010.CNC", "O0010\r\nG0 X100.\r\nZ5.\r\nM30\r\n");
  open_program("10");
  press(KEY_DOWN);
  for (int i = 0; i < 3; ++i) press(KEY_RIGHT);
  type("II");
  ASSERT_EQ(line(2), "Z5.0 A\r");
  set_mode(MODE_AUTO);
  tick(100);
  set_mode(MODE_EDIT);
  tick(100);
  to_page();
  ASSERT_EQ(g_edt_cursor_col, 0u);
  type("I");
  press(KEY_POS);
  tick(60);
  EXPECT_EQ(get("O0010.CNC"), "O0010\r\nG0 X100.\r\nIZ5.0 A\r\nM30\r\n");
}

}  // namespace
