// The scene's drawing on a real GL context (skipped without a display): the
// polygon filler, node transforms, the view textures and the workpiece.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "platform/glaux/glaux.h"
#include "scene/gl_draw.h"
#include "scene/model_workpiece.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The turning plane as the screen: (u, v) to (u, v, 0), facing +z.
void FlatVertex(const tagPoint2D& p, double out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = 0.0;
}

class SceneGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip in the base SetUp only marks the test and returns there, so this function must stop
    // itself; the GL calls below need the context.
    if (IsSkipped()) return;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel here, so the coordinates handed to the filler can be read back
    // directly through Filled.
    glOrtho(0, kGlSize, 0, kGlSize, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor3ub(255, 255, 255);
  }
  // Whether the pixel at GL coordinates (x, y) is lit (not the clear colour).
  bool Filled(const QImage& img, int x, int y) { return qRed(img.pixel(x, kGlSize - 1 - y)) > 0; }
};

std::vector<tagPoint2D> Circle(int n, double cx, double cy, double r) {
  std::vector<tagPoint2D> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

// A counting child entity.
struct Probe : CEntity {
  int* renders;
  int* deleted;
  Probe(int* r, int* d) : renders(r), deleted(d) {}
  ~Probe() override { ++*deleted; }
  void Render() override { ++*renders; }
  void UpdateBox() override {}
};

int StackDepth() {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

// OpenGL returns the matrix column by column, so m[12], m[13] and m[14] hold the translation and
// m[0], m[5] and m[10] the diagonal.
std::vector<double> ModelView() {
  std::vector<double> m(16);
  glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
  return m;
}

}  // namespace

TEST_F(SceneGl, ConcaveLKeepsItsNotchAndBothArmsUnderCulling) {
  // Counter-clockwise on screen, then the same L clockwise: the fill keeps
  // the polygon's turning sense, so the matching front face shows all of it.
  const std::vector<tagPoint2D> ccw = {{20, 20}, {200, 20}, {200, 80}, {80, 80}, {80, 200}, {20, 200}};
  const std::vector<tagPoint2D> cw(ccw.rbegin(), ccw.rend());
  glEnable(GL_CULL_FACE);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    glClear(GL_COLOR_BUFFER_BIT);
    // The front face follows the order of the vertices, so a filler that reversed its triangles
    // would have them culled and leave the arms black.
    glFrontFace(pass == 0 ? GL_CCW : GL_CW);
    const std::vector<tagPoint2D>& l = pass == 0 ? ccw : cw;
    DrawTessellatedPolygon(l.data(), static_cast<int>(l.size()), FlatVertex);
    const QImage img = ReadFramebuffer();
    EXPECT_FALSE(Filled(img, 150, 150));  // the notch
    EXPECT_TRUE(Filled(img, 150, 50));    // arm right of the notch
    EXPECT_TRUE(Filled(img, 50, 150));    // arm above it
    EXPECT_TRUE(Filled(img, 50, 50));     // the corner
    EXPECT_TRUE(Filled(img, 195, 25));
    EXPECT_TRUE(Filled(img, 25, 195));
  }
  // The other sense is culled whole.
  glClear(GL_COLOR_BUFFER_BIT);
  glFrontFace(GL_CCW);
  DrawTessellatedPolygon(cw.data(), static_cast<int>(cw.size()), FlatVertex);
  const QImage img = ReadFramebuffer();
  EXPECT_FALSE(Filled(img, 150, 50));
  EXPECT_FALSE(Filled(img, 50, 150));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneGl, SharedBufferUpTo2000PointsThenAHeapBlock) {
  for (int n : {2000, 2001}) {
    SCOPED_TRACE(n);
    glClear(GL_COLOR_BUFFER_BIT);
    const TessStats before = GetTessStats();
    const std::vector<tagPoint2D> pts = Circle(n, 128, 128, 100);
    DrawTessellatedPolygon(pts.data(), n, FlatVertex);
    const TessStats after = GetTessStats();
    EXPECT_EQ(after.heap_blocks - before.heap_blocks, n > kTessSharedVertices ? 1 : 0);
    const QImage img = ReadFramebuffer();
    EXPECT_TRUE(Filled(img, 128, 128));
    EXPECT_TRUE(Filled(img, 225, 128));
    EXPECT_FALSE(Filled(img, 240, 240));
  }
}

TEST_F(SceneGl, SelfIntersectingStarIsFilledThroughFreedCombineVertices) {
  std::vector<tagPoint2D> star;
  for (int i = 0; i < 5; ++i) {
    // Going two fifths of a turn a step gives 90, 234, 18, 162 and 306 degrees, which makes the
    // sides cross instead of forming a pentagon.
    const double a = M_PI / 2 + 2 * M_PI * (2 * i) / 5;
    star.push_back({128 + 110 * std::cos(a), 128 + 110 * std::sin(a)});
  }
  const TessStats before = GetTessStats();
  DrawTessellatedPolygon(star.data(), 5, FlatVertex);
  const TessStats after = GetTessStats();
  // The star's sides cross at five places, and GLU asks the combine callback for a new vertex at a
  // crossing; it may ask more often, hence no exact count.
  EXPECT_GE(after.combine_made - before.combine_made, 5);
  // These are running totals, so equality means that no combine vertex is still held once drawing
  // returns, from this polygon or an earlier one.
  EXPECT_EQ(after.combine_freed, after.combine_made);
  const QImage img = ReadFramebuffer();
  EXPECT_TRUE(Filled(img, 128, 228));   // the top point
  EXPECT_FALSE(Filled(img, 128, 128));  // the centre (odd winding)
}

TEST_F(SceneGl, HugeCoordinateReachesTheErrorCallbackAndDrawingGoesOn) {
  // GLU accepts coordinates up to 1e150 in size, so 1e151 is over the limit and has to raise the
  // error.
  const tagPoint2D pts[] = {{0, 0}, {1e151, 0}, {0, 100}};
  const TessStats before = GetTessStats();
  DrawTessellatedPolygon(pts, 3, FlatVertex);
  const TessStats after = GetTessStats();
  EXPECT_GT(after.errors, before.errors);
  EXPECT_EQ(after.last_error, static_cast<unsigned>(GLU_TESS_COORD_TOO_LARGE));
  // The filler still works afterwards.
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<tagPoint2D> square = {{10, 10}, {100, 10}, {100, 100}, {10, 100}};
  DrawTessellatedPolygon(square.data(), 4, FlatVertex);
  EXPECT_TRUE(Filled(ReadFramebuffer(), 50, 50));
}

TEST_F(SceneGl, NodeTransforms) {
  CModelNode node;
  const int depth = StackDepth();
  const std::vector<double> identity = ModelView();
  node.PushTransform();  // at the origin, angle 0: no matrix
  EXPECT_EQ(StackDepth(), depth);
  // The pop has to repeat the decision made by the push: popping a matrix that was never pushed
  // would change the depth or underflow the stack.
  node.PopTransform();
  EXPECT_EQ(StackDepth(), depth);

  node.SetAngle(30.0f);
  node.SetAxis(CVector3D(0, 0, 0));  // no axis: no rotation, nothing to push
  node.PushTransform();
  EXPECT_EQ(StackDepth(), depth);
  node.PopTransform();

  struct Case {
    float angle;
    CVector3D axis;
    bool rotates;
  } const cases[] = {{0.0f, CVector3D(0, 1, 0), false}, {30.0f, CVector3D(0, 0, 0), false}, {90.0f, CVector3D(0, 1, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    node.SetPosition(CPoint3D(10, 20, -30));
    node.SetAngle(c.angle);
    node.SetAxis(c.axis);
    node.PushTransform();
    EXPECT_EQ(StackDepth(), depth + 1);
    const std::vector<double> m = ModelView();
    // The translation comes out unturned, so the node rotates about its own position; the other
    // order of the two would give (-30, 20, -10) for the 90 degree case.
    EXPECT_DOUBLE_EQ(m[12], 10);
    EXPECT_DOUBLE_EQ(m[13], 20);
    EXPECT_DOUBLE_EQ(m[14], -30);
    // A quarter turn about y takes m[0] and m[10] to 0 and leaves m[5] at 1, so the diagonal alone
    // tells the cases apart.
    const bool upper_identity = std::fabs(m[0] - 1) < 1e-6 && std::fabs(m[5] - 1) < 1e-6 && std::fabs(m[10] - 1) < 1e-6;
    EXPECT_EQ(!upper_identity, c.rotates);
    node.PopTransform();
    EXPECT_EQ(StackDepth(), depth);
    EXPECT_EQ(ModelView(), identity);
  }
}

TEST_F(SceneGl, RenderChildrenFlag) {
  int renders = 0, deleted = 0;
  {
    // The inner block ends the node's life before deleted is checked; the probes are made with new
    // and the test itself does not delete them.
    CModelNode node;
    node.AddChild(new Probe(&renders, &deleted));
    node.AddChild(new Probe(&renders, &deleted));
    node.Render();
    EXPECT_EQ(renders, 2);
    node.SetRenderChildren(0);
    node.Render();
    EXPECT_EQ(renders, 2);
    node.SetRenderChildren(1);
    // Child drawing is back on here, so the unchanged count shows that a hidden node holds back
    // its children too.
    node.SetVisible(0);
    node.Render();
    EXPECT_EQ(renders, 2);
  }
  EXPECT_EQ(deleted, 2);  // owned
}

TEST_F(SceneGl, WorkpieceDrawsLitSolidAndNothingWhenEmpty) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-200, 200, -200, 200, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Look at the bar from the side: scene z to the right.
  glRotated(90, 0, 1, 0);
  // GL applies the later call to the vertices first, so scene (x, y, z) lands at eye (z + 150, y,
  // -x).
  glTranslated(0, 0, 150);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);

  for (uint32_t section : {0u, 1u}) {
    SCOPED_TRACE(section);
    CModelWorkPiece wp;
    wp.SetShowSection(section);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int depth = StackDepth();
    wp.Render();
    EXPECT_EQ(StackDepth(), depth);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const QImage img = ReadFramebuffer();
    // The bar spans screen x 64..192 (z -150..150 mapped); its middle is drawn.
    EXPECT_NE(img.pixel(128, 128) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0u);
  }
  CModelWorkPiece empty;
  empty.Reset();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  empty.Render();
  const QImage img = ReadFramebuffer();
  for (int y = 0; y < kGlSize; y += 8)
    for (int x = 0; x < kGlSize; x += 8) ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(SceneGl, TexturePictureBecomesTheBaseLevelTexelForTexel) {
  // 5 pixels wide: 15-byte rows padded to 16 in the file.
  const int w = 5, h = 3;
  // The 54 bytes are the 14-byte file header and the 40-byte info header; with three rows of 16
  // the file has 102 bytes.
  std::string bmp(54 + 16 * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // A positive height means rows stored bottom-up, which is also GL's row order, so the expected
  // texels need no flip.
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 24;
  std::vector<uint8_t> rgb;  // expected, rows bottom-up
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The largest values are 167, 163 and 161, so nothing wraps in a byte; the channels follow
      // different formulas, so swapped colours or flipped rows change the result.
      const uint8_t r = static_cast<uint8_t>(40 * x + 7), g = static_cast<uint8_t>(80 * y + 3), b = static_cast<uint8_t>(x * y * 20 + 1);
      bmp[54 + 16 * y + 3 * x] = static_cast<char>(b);
      bmp[54 + 16 * y + 3 * x + 1] = static_cast<char>(g);
      bmp[54 + 16 * y + 3 * x + 2] = static_cast<char>(r);
      rgb.insert(rgb.end(), {r, g, b});
    }
  TempDir dir;
  write_file(dir / "pic/tpos.bmp", bmp);
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int loaded = LoadViewTextures();
  // Going back comes before the checks on loaded, because a failed ASSERT leaves the test and
  // later tests would then run in the temporary directory.
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_EQ(loaded, 1);
  EXPECT_NE(GetViewTexture(0), 0u);
  glBindTexture(GL_TEXTURE_2D, GetViewTexture(0));
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  // The size is settled before the read-back, which writes the whole level into a buffer of 5 * 3
  // * 3 = 45 bytes; a larger texture would overrun it.
  ASSERT_EQ(tw, w);
  ASSERT_EQ(th, h);
  std::vector<uint8_t> texels(static_cast<size_t>(w * h * 3));
  // The default alignment of 4 would pad the 15-byte rows to 16 and shift the comparison; 1 packs
  // them tightly, and 4 is put back afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(texels, rgb);
  GLint unpack = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  EXPECT_EQ(unpack, 4);  // restored

  // No picture: no texture, no message.
  TempDir empty;
  ASSERT_EQ(chdir(empty.path().c_str()), 0);
  EXPECT_EQ(LoadViewTextures(), 0);
  ASSERT_EQ(chdir(old_cwd), 0);
}
