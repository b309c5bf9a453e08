// Random compensated profiles of each family through block preparation,
// checked against the independent offset model: no tool-centre point off
// its offset curve, no meeting point away from its corner, no refusal where
// the offset curves meet.
#include <gtest/gtest.h>

#include <cstdio>

#include "controller/compensation/tests/model/trc_profile_model.h"

namespace {

void expect_sound(const char* name, trc_model::Family family, uint32_t seed) {
  const trc_model::Figures f = trc_model::run(family, 1000, seed);
  const std::string line = trc_model::summary(name, f);
  std::printf("%s\n", line.c_str());
  ::testing::Test::RecordProperty("figures", line);
  std::string examples;
  for (const std::string& e : f.examples) examples += e + "\n";
  EXPECT_EQ(f.off_curve, 0) << examples;
  EXPECT_EQ(f.off_branch, 0) << examples;
  EXPECT_EQ(f.refused_solver, 0) << examples;
}

TEST(TrcRandomProfiles, Ellipses) { expect_sound("ellipses", trc_model::Family::Ellipse, 7401); }
TEST(TrcRandomProfiles, Parabolas) { expect_sound("parabolas", trc_model::Family::Parabola, 7402); }
TEST(TrcRandomProfiles, LinesAndArcs) { expect_sound("lines and arcs", trc_model::Family::LineArc, 7403); }
TEST(TrcRandomProfiles, SideChanges) { expect_sound("side changes", trc_model::Family::SideChange, 7404); }

}  // namespace
