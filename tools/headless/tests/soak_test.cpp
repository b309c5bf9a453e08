// The soak's actions: a seed gives the same actions with every compiler, so
// that a run found on one build replays on another.
#include "tools/headless/soak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string press(const char* key, int ticks) {
  return std::string("hold ") + key + "\ntick " + std::to_string(ticks) + "\nrelease " + key + "\ntick 26\n";
}

// Actions that draw twice (a machine key and how long it is held, a typed
// block and the edit key) drew in the compiler's order of a call's
// arguments: a build by GCC and one by Clang ran different soaks.
TEST(Soak, ASeedGivesTheSameActionsWithEveryCompiler) {
  const std::vector<std::string> first = {
      press("M0", 4),  "tick 838\n",  press("M2", 4), "key LEFT\n",      "type F2G42W3;\nkey INSERT\n",
      "key OFFSET\n",  press("M30", 6), "tick 802\n", press("M40", 4), "key RESET\ntick 40\n",
      press("M6", 20), press("M1", 4)};
  std::uint64_t state = 1;
  std::string all;
  for (size_t i = 0; i < 200; ++i) {
    const std::string action = soak_random_action(state, i % 2 == 0);  // in EDIT every other action
    if (i < first.size()) {
      EXPECT_EQ(action, first[i]) << "action " << i;
    }
    all += action;
  }
  // The rest through a hash of their text (FNV-1a).
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : all) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  EXPECT_EQ(all.size(), 4627u);
  EXPECT_EQ(hash, 494332421726247228ull);
}

}  // namespace
