// Decimal conversions, bounded copies and wide strings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "controller/runtime/str_util.h"

namespace {

// Checks decimal parsing and formatting, the bounded copy and the wide-string conversions against
// fixed results. The 32-bit cases run from tables, and each formatted number is also parsed back.
// Several buffer tests fill the destination with a marker first, so that a write past the expected
// end shows.
struct ParseCase {
  const char* text;
  i32 value;
};

TEST(StrToInt, CaseTable) {
  // One optional minus is taken, then digits up to the first other character: "12a" gives 12, but
  // a leading space, a plus or a second minus gives 0. Text without digits also gives 0, so the
  // result alone cannot tell "abc" from "0".
  const ParseCase cases[] = {
      {"-0042", -42},        {"12a", 12},          {"", 0},
      {"-", 0},              {"0", 0},             {"7", 7},
      {"-7", -7},            {"abc", 0},           {"--5", 0},
      {" 5", 0},             {"+5", 0},            {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"-2147483647", -2147483647},
      {"2147483648", INT_MIN},  // past the range: wraps as two's complement
      {"123\r\n", 123},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(str_to_int(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(str_to_int(nullptr), 0);
}

TEST(StrToInt64, CaseTable) {
  EXPECT_EQ(str_to_int64("-9223372036854775808"), LLONG_MIN);
  EXPECT_EQ(str_to_int64("9223372036854775807"), LLONG_MAX);
  EXPECT_EQ(str_to_int64("-0042"), -42);
  // 4294967296 is 2 to the power 32, so a value gathered in 32 bits would come out as 0.
  EXPECT_EQ(str_to_int64("4294967296x"), 4294967296LL);
  EXPECT_EQ(str_to_int64(""), 0);
  EXPECT_EQ(str_to_int64("-"), 0);
}

TEST(StrFromInt, CaseTable) {
  // INT_MIN has no positive counterpart in i32, so negating it before taking its digits would
  // overflow.
  const std::pair<i32, const char*> cases[] = {
      {0, "0"}, {-7, "-7"}, {7, "7"}, {1000, "1000"}, {-10, "-10"},
      {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases) {
    char out[STR_INT_CHARS + 4];
    // The filler is not zero, so a missing terminator makes the comparison fail.
    std::memset(out, 'x', sizeof(out));
    str_from_int(value, out);
    EXPECT_STREQ(out, text);
    EXPECT_EQ(str_to_int(out), value);
  }
}

TEST(StrCopyMax, CopiesAtMost300CharactersAndTerminates) {
  std::vector<char> out(STR_COPY_MAX + 1 + 8, 'x');
  const std::string long_text(400, 'a');
  str_copy_max(out.data(), long_text.c_str());
  EXPECT_EQ(std::strlen(out.data()), 300u);
  EXPECT_EQ(out[300], 0);
  EXPECT_EQ(out[301], 'x');  // nothing past the 301-byte destination

  // The buffer still holds 300 characters, so a short copy must write its own terminator.
  str_copy_max(out.data(), "short");
  EXPECT_STREQ(out.data(), "short");
  str_copy_max(out.data(), std::string(300, 'b').c_str());
  EXPECT_EQ(std::strlen(out.data()), 300u);
  str_copy_max(out.data(), "");
  EXPECT_STREQ(out.data(), "");
  str_copy_max(out.data(), nullptr);
  EXPECT_STREQ(out.data(), "");
}

TEST(StrWideToBytes, AsciiUnitsGiveOneByteOthersTwoHighFirst) {
  const u16 text[] = {'A', 0xB0A1, 'b', 0xD6D0, 0};
  char out[160];
  str_wide_to_bytes(out, text);
  // The literal is split because "\xA1b" would be read as one hex escape.
  EXPECT_STREQ(out, "A\xB0\xA1" "b\xD6\xD0");

  // 100 units would need 200 bytes. The output stops at 158, with its terminator at index 158 and
  // index 159 untouched.
  std::vector<u16> many(100, 0xB0A1);
  many.push_back(0);
  std::vector<char> big(200, 'x');
  str_wide_to_bytes(big.data(), many.data());
  EXPECT_EQ(std::strlen(big.data()), 158u);  // 79 units of two bytes
  EXPECT_EQ(big[159], 'x');

  // The earlier text is still in the buffer, so null must write a terminator.
  str_wide_to_bytes(out, nullptr);
  EXPECT_STREQ(out, "");
}

TEST(StrWideCopy, CopiesThroughTheTerminatorAndNullGivesEmpty) {
  const u16 text[] = {'N', 0xB0A1, '1', 0};
  u16 out[6] = {9, 9, 9, 9, 9, 9};
  str_wide_copy(out, text);
  EXPECT_EQ(out[0], 'N');
  EXPECT_EQ(out[1], 0xB0A1);
  EXPECT_EQ(out[2], '1');
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 9);
  str_wide_copy(out, nullptr);
  EXPECT_EQ(out[0], 0);
  // Null writes the first unit only; the rest of the old text stays.
  EXPECT_EQ(out[1], 0xB0A1);
}

TEST(StrGbWide, RoundTripAndCutLeadByte) {
  const char* gb = "X\xB0\xA1" "1\xD6\xD0";
  u16 wide[80];
  str_gb_to_wide(wide, gb);
  const u16 expected[] = {'X', 0xB0A1, '1', 0xD6D0, 0};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(wide[i], expected[i]) << i;
  char back[160];
  str_wide_to_gb(back, wide);
  EXPECT_STREQ(back, gb);

  // A lead byte at the very end has no trail byte: the text ends before it.
  str_gb_to_wide(wide, "ab\xB0");
  EXPECT_EQ(wide[2], 0);

  // Bytes to wide: one unit per byte, high bytes kept.
  str_bytes_to_wide(wide, "a\xB0");
  EXPECT_EQ(wide[0], 'a');
  // Where char is signed, a sign-extended byte would give 0xFFB0 here.
  EXPECT_EQ(wide[1], 0xB0);
  EXPECT_EQ(wide[2], 0);
  // Units below 161 stay single bytes in GB form.
  const u16 low[] = {0xA0, 0};
  str_wide_to_gb(back, low);
  EXPECT_STREQ(back, "\xA0");
}

TEST(StrWideDecimal, SameRulesAsTheByteSisters) {
  const u16 neg[] = {'-', '0', '0', '4', '2', 0};
  const u16 min32[] = {'-', '2', '1', '4', '7', '4', '8', '3', '6', '4', '8', 0};
  const u16 lone[] = {'-', 0};
  EXPECT_EQ(str_wide_to_int(neg), -42);
  EXPECT_EQ(str_wide_to_int(min32), INT_MIN);
  EXPECT_EQ(str_wide_to_int(lone), 0);
  EXPECT_EQ(str_wide_to_int64(neg), -42);

  u16 out[STR_INT64_CHARS];
  str_wide_from_int(INT_MIN, out);
  EXPECT_EQ(str_wide_to_int(out), INT_MIN);
  EXPECT_EQ(out[0], '-');
  // "-2147483648" has 11 characters, so the terminator is at index 11; the 64-bit minimum below
  // has 20.
  EXPECT_EQ(out[11], 0);
  str_wide_from_int64(LLONG_MIN, out);
  EXPECT_EQ(str_wide_to_int64(out), LLONG_MIN);
  EXPECT_EQ(out[20], 0);
  str_wide_from_int(0, out);
  EXPECT_EQ(out[0], '0');
  EXPECT_EQ(out[1], 0);
}

}  // namespace
