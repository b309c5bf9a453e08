// The machine meshes the build writes under bin/model/.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "meshkit/meshkit.h"

namespace {

const char* const kMeshes[] = {"导轨座.STL", "主轴箱.STL", "导轨.STL", "滑台导轨.STL",
                               "滑台座.STL", "滑台.STL",   "刀架盖.STL", "螺帽.STL"};

std::string MeshPath(const char* name) { return std::string(TVX_BIN_DIR) + "/model/" + name; }

}  // namespace

TEST(MachineMeshes, EachLoadsWithTriangles) {
  for (const char* name : kMeshes) {
    SCOPED_TRACE(name);
    // A new model for each file, since loading appends to the triangles already held.
    CSTLModel m;
    ASSERT_EQ(m.LoadSTLFile(MeshPath(name).c_str()), 1);
    EXPECT_GT(m.GetTriangleCount(), 0u);
    // The name is what follows the last slash, so the directory part of the path must be gone.
    EXPECT_EQ(m.GetName(), name);
    CBox3D box;
    ASSERT_EQ(m.GetBox(box), 1);
  }
}

// The text itself: solid, facets of one unit normal (agreeing with the
// winding) and three vertices, coordinates within +-10000.
TEST(MachineMeshes, FacetsAreWellFormed) {
  for (const char* name : kMeshes) {
    SCOPED_TRACE(name);
    std::ifstream in(MeshPath(name));
    ASSERT_TRUE(in.good());
    std::string word, solid;
    in >> word >> solid;
    EXPECT_EQ(word, "solid");
    // rfind at position 0 is a prefix test. A solid name beginning with "normal" would be read by
    // LoadSTLFile as the start of a facet.
    EXPECT_NE(solid.rfind("normal", 0), 0u);
    int facets = 0;
    // The word that ends the loop stays in `word`, ready for the endsolid check below.
    while (in >> word && word == "facet") {
      double n[3], v[3][3];
      std::string kw;
      in >> kw >> n[0] >> n[1] >> n[2];
      ASSERT_EQ(kw, "normal");
      in >> kw;
      ASSERT_EQ(kw, "outer");
      in >> kw;
      ASSERT_EQ(kw, "loop");
      for (auto& p : v) {
        in >> kw >> p[0] >> p[1] >> p[2];
        ASSERT_EQ(kw, "vertex");
        // Within this bound the box seeds of UpdateBox cannot show in the result.
        for (double c : p) EXPECT_LE(std::fabs(c), 10000.0);
      }
      in >> kw;
      ASSERT_EQ(kw, "endloop");
      in >> kw;
      ASSERT_EQ(kw, "endfacet");
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
      const CVector3D e1(v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]);
      const CVector3D e2(v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]);
      // The product is used as a cross product: edges (1, 0, 0) and (0, 1, 0) give (0, 0, 1),
      // whose dot product with normal (0, 0, 1) is 1. Reversed winding gives -1 and a flat
      // triangle 0, and both fail.
      const CVector3D c = e1 * e2;
      EXPECT_GT(c.x * n[0] + c.y * n[1] + c.z * n[2], 0.0);
      ++facets;
    }
    EXPECT_EQ(word, "endsolid");
    EXPECT_GT(facets, 0);
  }
}
