// The macro store: the value layout, what each variable number reads, the
// keyword search, and retained variables that live only as long as the
// process.
#include "controller/nc/macro.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets the variable stores directly and checks what the macro functions read back. mac_read_var
// picks the store by number: locals of g_call_level, commons from #100, retained from #500, PLC
// input bits from #1000, and from #9001 the variable whose number a local holds. Numbers outside
// these ranges read as vacant. The last test runs the test program a second time to see what a
// saved image brings back.
TEST(Macro, IntegerValueSitsInTheFirstFourBytes) {
  MacroValue m{};
  m.defined = 1;
  m.is_real = 0;
  m.value.integer = -123456;
  i32 first;
  std::memcpy(&first, reinterpret_cast<const u8*>(&m.value), 4);
  EXPECT_EQ(first, -123456);
  EXPECT_EQ(mac_as_real(m), -123456.0);
  EXPECT_EQ(sizeof m.value, 8u);
}

TEST(Macro, WhatEachNumberReads) {
  g_mac_locals[0][3] = mac_real(3.0);
  g_mac_locals[2][3] = mac_real(23.0);
  g_mac_common[99] = mac_real(199.0);
  g_mac_retained[499] = mac_real(999.0);
  // 0x05 sets bits 0 and 2, read as #1000 and #1002; the top bit of the next byte is bit 15,
  // #1015.
  g_plc_g[54] = 0x05;
  g_plc_g[55] = 0x80;
  const struct {
    i32 number;
    u8 level;
    bool defined;
    f64 value;
  } cases[] = {
      {3, 0, true, 3.0},      {3, 2, true, 23.0},    {0, 0, false, 0},      {34, 0, false, 0},
      {199, 0, true, 199.0},  {200, 0, false, 0},    {999, 0, true, 999.0}, {1000, 0, true, 1.0},
      {1001, 0, true, 0.0},   {1002, 0, true, 1.0},  {1015, 0, true, 1.0},  {1016, 0, false, 0},
      {1100, 0, false, 0},    {-1, 0, false, 0},     {5000, 0, false, 0},
  };
  for (const auto& c : cases) {
    g_call_level = c.level;
    MacroValue v = mac_read_var(c.number);
    EXPECT_EQ(v.defined != 0, c.defined) << c.number;
    if (c.defined) {
      EXPECT_EQ(mac_as_real(v), c.value) << c.number;
    }
  }
  g_call_level = 0;
  EXPECT_EQ(mac_read_input_bits(999).defined, 0);

  // Indirect: #9003 reads the variable numbered by #3, chains included.
  g_mac_locals[0][3] = mac_real(199.7);
  // The number is cut, not rounded: 199.7 names #199.
  EXPECT_EQ(mac_as_real(mac_read_var(9003)), 199.0);
  g_mac_locals[0][4] = mac_real(9003);
  // Starts at 7 so that the 0 below proves the read sets the flag even when nothing overflows.
  u32 overflow = 7;
  EXPECT_EQ(mac_as_real(mac_read_var(9004, &overflow)), 199.0);
  EXPECT_EQ(overflow, 0u);
  EXPECT_EQ(mac_read_var(9010).defined, 0);  // #10 vacant
  // Too large for a variable number, so the read gives vacant.
  g_mac_locals[0][5] = mac_real(1e12);
  EXPECT_EQ(mac_read_var(9005).defined, 0);
}

TEST(Macro, IndirectChainIsBounded) {
  // #1 -> #9002 -> #2 -> #9001 -> ... never ends.
  g_mac_locals[0][1] = mac_real(9002);
  g_mac_locals[0][2] = mac_real(9001);
  u32 overflow = 0;
  EXPECT_EQ(mac_read_var(9001, &overflow).defined, 0);
  EXPECT_EQ(overflow, 1u);
  // Eight steps are followed.
  for (int n = 1; n < 8; ++n) g_mac_locals[0][n] = mac_real(9000 + n + 1);
  // #1 to #7 each point to the next local, and #8 ends the chain at #150.
  g_mac_locals[0][8] = mac_real(150);
  g_mac_common[50] = mac_real(42);
  EXPECT_EQ(mac_as_real(mac_read_var(9001, &overflow)), 42.0);
  EXPECT_EQ(overflow, 0u);
}

TEST(Macro, FindKeyword) {
  const char* text = "g01 if";
  EXPECT_EQ(mac_find_keyword(text, "IF"), text + 4);
  // The search ends at the line break, so a keyword on the next line is not found.
  EXPECT_EQ(mac_find_keyword("G01\nIF", "IF"), nullptr);
  EXPECT_EQ(mac_find_keyword("WHIL", "WHILE"), nullptr);
  const char* w = "N5 While(#1LT3)DO1";
  EXPECT_EQ(mac_find_keyword(w, "WHILE"), w + 3);
  EXPECT_EQ(mac_find_keyword("", "IF"), nullptr);
}

// Saves the image with #500 set; a fresh process that loads it reads #500
// as vacant.
TEST(Macro, RetainedVariablesAreNotInTheImage) {
  const char* folder = std::getenv("TVX_MACRO_IMAGE");
  // Set only in the second process, which does the reading half and returns before it could fork
  // again.
  if (folder != nullptr) {
    ASSERT_EQ(nv_load(folder), 0);
    EXPECT_EQ(mac_read_var(500).defined, 0);
    return;
  }
  TempDir dir;
  g_mac_retained[0] = mac_real(12.5);
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  EXPECT_EQ(mac_as_real(mac_read_var(500)), 12.5);
  // A fork alone would copy #500 in memory; only the exec below gives a process with fresh
  // variables.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TVX_MACRO_IMAGE", dir.path().c_str(), 1);
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    // Codes 3 and 4 tell a failed readlink from a failed exec, and _exit skips the parent's exit
    // handlers.
    if (n <= 0) _exit(3);
    // readlink adds no terminating zero, so the length comes from its result.
    self.resize(static_cast<size_t>(n));
    execl(self.c_str(), self.c_str(), "--gtest_filter=Macro.RetainedVariablesAreNotInTheImage",
          static_cast<char*>(nullptr));
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // The second run returns nonzero if one of its own checks fails, which brings that failure back
  // here.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
