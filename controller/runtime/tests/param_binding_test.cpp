// The parameter store's binding of the derived state: each routine of the
// bound table is called where the store's own side effects are, in the same
// section and order; without a table a change derives nothing and the pages
// may not write.
#include <string>
#include <vector>

#include "controller/firmware/param_derived.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/tests/param_fixture.h"

namespace {

std::vector<std::string> g_calls;
bool g_pages_may_write = true;

// Each routine notes its name, whether it ran inside the write's section,
// and what the F byte of the bit byte held by then.
void note(const std::string& what) { g_calls.push_back(what + (g_os_irq_enabled == 0 ? " in" : " out")); }
void derive_bit_4() { note("bit4 F" + std::to_string(g_plc_f[202])); }
u32 derive_word(u32 number) {
  note("word" + std::to_string(number) + "=" + std::to_string(g_word_params[number]));
  return number == 26 ? 315 : 0;
}
void inch_metric_switched() { note("inch"); }
bool pages_may_write() { return g_pages_may_write; }
void pulse_class(bool fast) { note(fast ? "pulse fast" : "pulse slow"); }
const char* alarm_text() { return "O0007"; }

constexpr ParDerived make_fake() {
  ParDerived d{};
  d.bit_byte[4] = derive_bit_4;
  d.word[7] = derive_word;
  d.word[8] = derive_word;
  d.word[12] = derive_word;
  d.word[26] = derive_word;
  d.word[98] = derive_word;
  d.inch_metric_switched = inch_metric_switched;
  d.pages_may_write = pages_may_write;
  d.pulse_class = pulse_class;
  d.alarm_text = alarm_text;
  return d;
}
constexpr ParDerived kFake = make_fake();

class ParamBinding : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    g_calls.clear();
    g_pages_may_write = true;
    par_bind_derived(&kFake);
  }
  // The firmware's wiring bound its table before main.
  void TearDown() override { par_bind_derived(fw_param_derived()); }
};

}  // namespace

TEST_F(ParamBinding, ABitByteCopiesItsFByteAndThenDerivesInsideTheSection) {
  par_set_bit(4, 1, 1);
  const std::vector<std::string> expected = {"bit4 F2 in"};
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(g_os_irq_enabled, 1u);
  g_calls.clear();
  par_set_bit_byte(5, 0x33);  // byte 5 has an F byte and no routine
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(g_plc_f[203], 0x33);
}

TEST_F(ParamBinding, AWordDerivesInsideTheSectionAndItsAlarmIsRaisedAfterWithTheBoundText) {
  par_set_word(26, 5);
  const std::vector<std::string> expected = {"word26=5 in"};
  EXPECT_EQ(g_calls, expected);
  AlarmNode* a = alm_find_cnc(315);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->record.text, "O0007");
  EXPECT_EQ(g_os_irq_enabled, 1u);
  g_calls.clear();
  par_set_word(26, 5);  // unchanged: nothing derived
  par_set_word(27, 5);  // no routine
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ParamBinding, OnlyAChangeOfTheInchBitSwitchesUnitsAfterTheSection) {
  par_set_bit(0, 1, 1);
  EXPECT_TRUE(g_calls.empty());
  par_set_bit(0, 0, 1);
  par_set_bit_byte(0, 0x07);  // bit 0 stays set
  par_set_bit_byte(0, 0x06);
  const std::vector<std::string> expected = {"inch out", "inch out"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(ParamBinding, ThePagesWriteOnlyWhenTheBoundGuardAllows) {
  g_pages_may_write = false;
  par_set_word_guarded(26, 9);
  par_set_bit_byte_guarded(6, 0x44);
  EXPECT_EQ(g_word_params[26], 0);
  EXPECT_EQ(g_bit_params[6], 0);
  g_pages_may_write = true;
  par_set_word_guarded(27, 9);
  par_set_bit_byte_guarded(6, 0x44);
  EXPECT_EQ(g_word_params[27], 9);
  EXPECT_EQ(g_bit_params[6], 0x44);
}

TEST_F(ParamBinding, ThePulseClassDerivesFirstThenClampsItsWords) {
  par_set_word(7, 921571875);  // above class 0's maximum
  g_calls.clear();
  par_set_pulse_class(0);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls[0], "pulse slow in");
  EXPECT_EQ(g_calls[1], "word7=491505000 in");
  EXPECT_EQ(g_word_param_limits[7].max, 491505000);
}

TEST_F(ParamBinding, WithoutATableNothingIsDerivedAndThePagesMayNotWrite) {
  par_bind_derived(nullptr);
  par_set_bit(4, 1, 1);
  par_set_word(26, 5);
  par_set_bit(0, 0, 1);
  par_set_pulse_class(1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(g_plc_f[202], 2) << "the F byte is the store's own";
  EXPECT_EQ(alm_find_cnc(315), nullptr);
  par_set_word_guarded(27, 9);
  EXPECT_EQ(g_word_params[27], 0);
}
