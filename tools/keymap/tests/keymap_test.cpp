// The machine-key table: the shipped one, and the faults the reader refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tools/keymap/keymap.h"

namespace {

// The macro must expand to a string literal, as it is joined to the path at compile time.
const std::string kTable = TVX_SOURCE_DIR "/data/panel/machine-keys.txt";

TEST(Keymap, TheShippedTableCoversEveryKeyAndLampAsWired) {
  keymap::Table t;
  std::vector<std::string> errors;
  // The assertion ends the test before any subscript is used on a table that failed to load.
  ASSERT_TRUE(keymap::load(kTable, &t, &errors)) << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(t.keys.size(), 42u);
  EXPECT_EQ(t.keys[0].symbol, "EDIT");
  EXPECT_EQ(t.keys[40].input.text(), "X25.0");
  EXPECT_EQ(t.keys[39].lamp.text(), "Y9.0");
  EXPECT_TRUE(t.keys[41].input.none());
  EXPECT_EQ(t.keys[39].legend[0], "FEED\nHOLD");
  EXPECT_EQ(t.lamps[0].output.text(), "Y4.7");
  // Both sit on output Y6.1, so load demands the same symbol for them.
  EXPECT_EQ(t.lamps[3].symbol, t.keys[22].symbol);
  // Comparing addresses shows that the lookup points into the table and lands on the cell of that
  // index.
  EXPECT_EQ(t.key_by_symbol("ST"), &t.keys[40]);
  EXPECT_EQ(t.key_by_symbol("TSKP"), &t.keys[20]);
  EXPECT_EQ(t.keys[20].legend[0], "TOOL\nSKIP");
  EXPECT_EQ(t.key_by_symbol("TLRS"), &t.keys[24]);
  EXPECT_EQ(t.keys[24].legend[0], "LIFE\nRESET");
  // Keys 18-21 and 23-26 have no lamp.
  for (int k : {18, 19, 20, 21, 23, 24, 25, 26}) EXPECT_TRUE(t.keys[k].lamp.none()) << k;
}

// Each case changes one place in the shipped table, then expects load to fail with a message
// containing the given text.
TEST(Keymap, AWrongInputLampSymbolOrAMissingKeyIsRefused) {
  std::ifstream in(kTable, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string good = s.str();
  struct Case {
    std::string from, to;
    const char* problem;
  };
  // The repeated EDIT and the RAP lamp pass the row checks and are caught by the comparisons
  // across rows; the other cases fail earlier.
  const Case cases[] = {
      {"key 1  | X20.1", "key 1  | X20.2", "key 1 reaches the ladder as X20.1"},
      {"key 1  | X20.1 | Y5.6", "key 1  | X20.1 | Y5.5", "the lamp of key 1 is Y5.6"},
      {"| JOG | JOG |", "| EDIT | JOG |", "share a symbol"},
      {"key 40 |", "# key 40 |", "key 40 is missing"},
      {"lamp 3 | Y6.1 | RPD", "lamp 3 | Y6.1 | RAP", "keypad lamp 3 is the lamp of key RPD"},
      {"| SOV+ |", "| SPINDLE+ |", "1-5 printable characters"},
  };
  for (const Case& c : cases) {
    std::string text = good;
    size_t at = text.find(c.from);
    // Stops the test if the spacing of the shipped table has changed and the case would no longer
    // alter anything.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    TempDir dir;
    write_file(dir / "keys.txt", text);
    keymap::Table t;
    std::vector<std::string> errors;
    EXPECT_FALSE(keymap::load(dir / "keys.txt", &t, &errors)) << c.from;
    // One change can raise several errors, so the expected text is searched in all of them joined.
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << all;
  }
}

}  // namespace
