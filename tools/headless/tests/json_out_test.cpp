// The runner's JSON numbers and files: ten significant digits, whole numbers
// without a fraction, members in the order they were set.
#include "tools/headless/json_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "tests/support/temp_dir.h"

namespace {

// Comparing the dumped text rather than the double lets a stray fraction, sign or exponent fail
// the check.
std::string text_of(double v) { return json_number(v).dump(); }

TEST(JsonNumber, TenSignificantDigitsAndWholeNumbersWithoutAFraction) {
  EXPECT_EQ(text_of(100.0), "100");
  EXPECT_EQ(text_of(-50.0), "-50");
  EXPECT_EQ(text_of(2.5), "2.5");
  // In binary doubles the sum is 0.30000000000000004; rounding to ten digits drops the tail.
  EXPECT_EQ(text_of(0.1 + 0.2), "0.3");
  EXPECT_EQ(text_of(1.0 / 3.0), "0.3333333333");
  EXPECT_EQ(text_of(-12.34567890123), "-12.3456789");
  // Thirteen nines round up at the tenth digit and carry to 100, which must then print without a
  // fraction.
  EXPECT_EQ(text_of(99.99999999999), "100");
  EXPECT_EQ(text_of(0.0001), "0.0001");
  EXPECT_EQ(text_of(-1.2e-5), "-1.2e-05");
  EXPECT_EQ(text_of(-0.0), "0");
  // The digit limit holds for whole numbers too: the final 12 is rounded away to 00.
  EXPECT_EQ(text_of(123456789012.0), "123456789000");
  EXPECT_EQ(text_of(1.5e20), "1.5e+20");
  // JSON has no token for NaN or infinity, so both become null.
  EXPECT_EQ(text_of(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(text_of(-std::numeric_limits<double>::infinity()), "null");
}

std::string read_all(const std::string& p) {
  // Binary mode stops newline translation from hiding a difference in line endings.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JsonFile, MembersInOrderIndentedByTwoWithAClosingNewline) {
  TempDir dir;
  Json doc;
  // Set before "alpha", so output sorted by name would fail the comparison.
  doc["zeta"] = 1;
  doc["alpha"]["x"] = json_number(0.5);
  doc["list"] = Json::array();
  doc["empty"] = Json::object();
  // \x01 must come out escaped, while \xff is never valid UTF-8 and is expected as U+FFFD, the
  // bytes ef bf bd.
  doc["text"] = std::string("a\"b\tc\x01") + "\xff";
  std::string error;
  ASSERT_TRUE(json_write_file(dir / "d.json", doc, error)) << error;
  EXPECT_EQ(read_all(dir / "d.json"),
            "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"x\": 0.5\n  },\n  \"list\": [],\n  \"empty\": {},\n"
            "  \"text\": \"a\\\"b\\tc\\u0001\xef\xbf\xbd\"\n}\n");
}

TEST(JsonFile, AFileThatCannotBeWrittenIsNamed) {
  TempDir dir;
  std::string error;
  // Nothing creates the "missing" directory, so the file cannot be opened.
  const std::string path = dir / "missing/d.json";
  EXPECT_FALSE(json_write_file(path, Json::object(), error));
  EXPECT_EQ(error, "cannot write \"" + path + "\"");
}

}  // namespace
