// The section view: preparing and joining the outline, the mapping, the
// drawing, rulers, zoom and scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "measure/measure_frame.h"
#include "measure/measure_view.h"
#include "scene/model_workpiece.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives the section view, the segment list and the measurement window through real Qt widgets,
// then checks outline indices, pixel colours, scroll ranges and table texts. Most tests write a
// small part file, load it into a workpiece and hand that to the view; the list is filled after
// the view because it takes its outline from there. Expected pixels follow one mapping: (section
// value + offset) * zoom + 40, less the scroll position for client pixels. A stepped shaft serves
// as the common part, so its numbers (22 stored vertices, 40 joined, 10 elements, axis at pixel
// row 113) recur throughout.
constexpr double kPi = 3.14159265358979323846;

// Creates the one QApplication that widgets need and leaves it alive until the process ends. Later
// calls find the instance and return at once, so each test may call this in any order.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  const char* display = std::getenv("DISPLAY");
  // The platform has to be chosen before QApplication is constructed, as Qt reads the variable
  // only then. With no display set, any value already in the variable is replaced by offscreen.
  if (display == nullptr || display[0] == '\0') qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and uses argv for its whole lifetime, so these are
  // static and not locals that vanish on return.
  static int argc = 1;
  static char name[] = "measure_view_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Polls the condition about once a millisecond while running the event loop, since resizes, focus
// changes and the like arrive as events. The condition is tested before the clock, so one that
// already holds returns true without processing an event; false means the time ran out.
bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes a part file of the section pts (absolute coordinates) and loads it.
void LoadSection(CModelWorkPiece& wp, const std::vector<tagPoint2D>& pts) {
  // Builds the file image in memory field by field. The types matter as much as the order: 0.0
  // writes a double and uint32_t{0} a 32-bit integer, so dropping the explicit type of a zero
  // would shift everything after it.
  CArchive out;
  out << std::string("WORKPIECE") << 0.0 << 0.0 << -300.0 << uint32_t{0} << 1.0;
  for (int i = 0; i < 10; ++i) out << uint32_t{0};
  out << static_cast<uint32_t>(pts.size());
  for (const tagPoint2D& p : pts) out << p.x << p.y;
  // The directory object must outlive the load below, because the part is read back from a file
  // inside it.
  TempDir dir;
  const std::string path = dir / "part.mod";
  write_file(path, std::string(out.Bytes().begin(), out.Bytes().end()));
  int matched = 0;
  // A failed ASSERT leaves only this helper, not the test that called it. The caller then goes on
  // with whatever the workpiece held before, so later failures in such a test may be mere
  // consequences.
  ASSERT_EQ(wp.LoadFromFile(path.c_str(), &matched), 1);
  ASSERT_EQ(matched, 1);
}

// Angles run counter-clockwise with y upwards. For centre (-95, 35) and radius 5, 180 degrees
// gives (-100, 35) on the shoulder and 270 degrees gives (-95, 30) on the thin diameter, up to
// rounding.
tagPoint2D OnCircle(tagPoint2D centre, double radius, double degrees) {
  const double a = degrees * kPi / 180.0;
  return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

// Radius 68 over (-300, -100), radius 30 to the free end, a fillet of radius
// 5 in 16 edges between them; the chuck-side top corner first.
std::vector<tagPoint2D> SteppedShaft() {
  std::vector<tagPoint2D> pts = {{-300, 68}, {-100, 68}};
  // Both ends are included, so 16 edges need 17 vertices and the whole list has 2 + 17 + 3 = 22.
  // Each chord is about 0.49 long, above the 0.2 below which short edges are merged, so the fillet
  // keeps all its vertices.
  for (int k = 0; k <= 16; ++k) pts.push_back(OnCircle({-95, 35}, 5, 180.0 + 90.0 * k / 16));
  pts.push_back({0, 30});
  pts.push_back({0, 0});
  pts.push_back({-300, 0});
  return pts;
}

std::vector<ContourSegment> Segments(CPolygon2D& outline) {
  // The vertex count is the room needed, because records that share no edge cannot outnumber the
  // edges. The list is then cut to the number returned. This is the plain split, without the
  // mirroring that the segment list applies to a joined outline.
  std::vector<ContourSegment> segs(static_cast<size_t>(outline.GetVertexCount()));
  const int n = BuildContourSegments(&outline, segs.data(), outline.GetVertexCount());
  segs.resize(static_cast<size_t>(n));
  return segs;
}

// Every edge lies in exactly one record; false (with the reason) otherwise.
::testing::AssertionResult EveryEdgeOnce(const std::vector<ContourSegment>& segs, int n) {
  std::vector<int> seen(static_cast<size_t>(n), 0);
  for (const ContourSegment& s : segs) {
    // Checked before the walk: an end outside 0..n-1 would never be met by the wrapping index, and
    // the loop below would not stop.
    if (s.start < 0 || s.start >= n || s.end < 0 || s.end >= n)
      return ::testing::AssertionFailure() << "record " << s.start << "-" << s.end << " outside " << n;
    // Edge e runs from vertex e to vertex e + 1, wrapping at n, so a record 39-0 of 40 vertices
    // counts edge 39 alone. As the loop body runs before the test, a record whose start equals its
    // end counts as the full outline.
    int e = s.start;
    do {
      ++seen[static_cast<size_t>(e)];
      e = (e + 1) % n;
    } while (e != s.end);
  }
  for (int e = 0; e < n; ++e)
    if (seen[static_cast<size_t>(e)] != 1)
      return ::testing::AssertionFailure() << "edge " << e << " in " << seen[static_cast<size_t>(e)] << " records";
  return ::testing::AssertionSuccess();
}

QImage Grab(CMeasureView& view) {
  // Forces any pending paint through before the picture is taken. The result is in client pixels,
  // so a position from WorldToScreen fits it only while the view is scrolled to (0, 0). The fixed
  // RGB32 format lets colours be compared exactly, without an alpha value.
  view.viewport()->repaint();
  return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts exact matches only; a blended pixel is not counted. The area is clipped to the image, so
// one lying wholly outside gives 0, and an expectation of zero hits says something only if the
// area is really in the picture.
int CountColour(const QImage& img, const QRect& area, QColor colour) {
  int count = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == colour) ++count;
  return count;
}

// Fixture for the tests that build widgets: the application exists before a test body constructs
// its first view.
class MeasureView : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }

  // A shown view of w x h without a frame: its client area is that size
  // while no scroll bar is needed.
  void Show(CMeasureView& view, int w = 600, int h = 400) {
    // Without a frame the viewport is as large as the widget, which lets the tests name client
    // pixels from the requested size.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(w, h);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));
  }
  void WaitClient(CMeasureView& view, int w, int h) {
    // The viewport reaches its size only after events are handled, for instance when a new part
    // changes the scroll ranges and a scroll bar goes away. Picture tests wait here first.
    ASSERT_TRUE(WaitFor([&] { return view.viewport()->size() == QSize(w, h); }));
  }
};

}  // namespace

TEST_F(MeasureView, StartValuesAndAnEmptyPart) {
  CMeasureView view;
  // Zoom 2 belongs to a view that has had no part yet; SetPart goes to zoom 1. Tests that load a
  // part therefore start from 1.
  EXPECT_EQ(view.GetZoom(), 2);
  EXPECT_EQ(view.GetDrawingSize(), QSize(400, 200));
  EXPECT_EQ(view.GetOriginPixel(), QPoint(45, 45));
  EXPECT_TRUE(view.IsGridShown());
  EXPECT_TRUE(view.IsOriginShown());
  EXPECT_TRUE(view.IsCentreLineShown());
  EXPECT_EQ(view.GetPickMode(), 0);
  // Started at 0 and not at -1, so that the expectations below prove the call really wrote both
  // values.
  int a = 0, b = 0;
  view.GetJoinPoints(a, b);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);

  // A removed workpiece: background only.
  CModelWorkPiece wp;
  // Needed because a newly constructed workpiece already holds a blank; only the reset one has an
  // empty section.
  wp.Reset();
  Show(view);
  view.SetPart(&wp);
  WaitClient(view, 600, 400);
  CPolygon2D upper, mirrored;
  view.GetOutlines(upper, mirrored);
  EXPECT_TRUE(upper.IsEmpty());
  EXPECT_TRUE(mirrored.IsEmpty());
  const QImage img = Grab(view);
  // Counting every pixel as background also proves that rulers, grid, centre line and origin
  // marker are left out without an outline, although their flags are on.
  EXPECT_EQ(CountColour(img, img.rect(), QColor(200, 250, 250)), img.width() * img.height());
}

TEST_F(MeasureView, SteppedShaftJoinsAndSplitsIntoTenElementsFromEveryStartVertex) {
  const std::vector<tagPoint2D> shaft = SteppedShaft();
  ASSERT_EQ(shaft.size(), 22u);
  CMeasureView view;
  std::vector<tagPoint2D> first_joined;
  for (size_t s = 0; s < shaft.size(); ++s) {
    SCOPED_TRACE(s);
    std::vector<tagPoint2D> stored;
    // Rotates the stored list so that each of the 22 vertices is once the first. The shape stays
    // the same, so anything that differs between rounds comes from the numbering.
    for (size_t k = 0; k < shaft.size(); ++k) stored.push_back(shaft[(k + s) % shaft.size()]);
    CModelWorkPiece wp;
    LoadSection(wp, stored);
    view.SetPart(&wp);

    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    // Two halves of 22 vertices less the shared axis edge give 2 * 22 - 2 = 42. Both end faces are
    // radial, so each loses its vertex on the axis as well, which leaves 40.
    ASSERT_EQ(upper.GetVertexCount(), 40);
    EXPECT_TRUE(mirrored.IsEmpty());
    int j1 = 0, j2 = 0;
    view.GetJoinPoints(j1, j2);
    // Vertices 0 to 19 are the upper half and 20 to 39 the lower one. The join edges start at 19,
    // the free end's face, and at 39, the chuck-side face, which closes the outline back to vertex
    // 0.
    EXPECT_EQ(j1, 19);
    EXPECT_EQ(j2, 39);
    // The offset puts 5 units of margin beside the section: 300 + 5 to the left and 68 + 5 above.
    // Its end at x = 0 and the axis thus fall on scroll-space pixel (345, 113) at zoom 1.
    EXPECT_EQ(view.GetOffset(), QPoint(305, 73));
    EXPECT_EQ(view.GetOrigin(), CPoint2D(0, 0));
    EXPECT_EQ(view.GetDrawingSize(), QSize(400, 200));
    EXPECT_EQ(view.GetZoom(), 1);
    std::vector<tagPoint2D> joined(upper.GetVertices(), upper.GetVertices() + 40);
    if (s == 0) first_joined = joined;
    // Exact comparison is right here: the rotations only reorder the same stored numbers, so a
    // difference would be a different vertex and not rounding.
    for (size_t k = 0; k < 40; ++k) {
      EXPECT_EQ(joined[k].x, first_joined[k].x);
      EXPECT_EQ(joined[k].y, first_joined[k].y);
    }

    const auto segs = Segments(upper);
    ASSERT_EQ(segs.size(), 10u);
    EXPECT_TRUE(EveryEdgeOnce(segs, 40));
    struct Want {
      uint8_t kind;
      int start, end;
      double length;  // lines
      tagPoint2D centre;  // arcs
    };
    // Vertex k of the upper half has its mirror image at 39 - k, so the fillet 2-18 returns as
    // 21-37. The faces on the axis are single lines: 30 + 30 = 60 at the free end and 68 + 68 =
    // 136 at the chuck side.
    const Want want[10] = {
        {SEG_LINE, 0, 1, 200, {}},   {SEG_LINE, 1, 2, 33, {}},  {SEG_ARC, 2, 18, 0, {-95, 35}},
        {SEG_LINE, 18, 19, 95, {}},  {SEG_LINE, 19, 20, 60, {}}, {SEG_LINE, 20, 21, 95, {}},
        {SEG_ARC, 21, 37, 0, {-95, -35}}, {SEG_LINE, 37, 38, 33, {}}, {SEG_LINE, 38, 39, 200, {}},
        {SEG_LINE, 39, 0, 136, {}}};
    for (int i = 0; i < 10; ++i) {
      const ContourSegment& g = segs[static_cast<size_t>(i)];
      const Want& w = want[i];
      EXPECT_EQ(g.kind, w.kind) << i;
      EXPECT_EQ(g.start, w.start) << i;
      EXPECT_EQ(g.end, w.end) << i;
      if (w.kind == SEG_LINE) {
        EXPECT_NEAR(_DistOf(joined[static_cast<size_t>(g.start)], joined[static_cast<size_t>(g.end)]), w.length, 1e-6)
            << i;
      } else {
        EXPECT_NEAR(g.centre.x, w.centre.x, 1e-6) << i;
        EXPECT_NEAR(g.centre.y, w.centre.y, 1e-6) << i;
        EXPECT_NEAR(_DistOf(g.centre, joined[static_cast<size_t>(g.start)]), 5.0, 1e-6) << i;
        // The sign of the angle follows the direction of travel, so only its size, a quarter turn,
        // is compared.
        EXPECT_NEAR(std::fabs(g.angle), kPi / 2, 1e-6) << i;
      }
    }
  }
}

TEST_F(MeasureView, JoinCylinderKeepTubeApartAndCountFromTheAxisEdge) {
  CMeasureView view;
  // The solid cylinder of diameter 100 and length 300.
  {
    CModelWorkPiece wp;
    // The axis edge comes first in this list. The outline is turned by two places so that this
    // edge stands last, and joining then gives 2 * 4 - 2 = 6 less one vertex per radial face, the
    // plain rectangle of 4.
    LoadSection(wp, {{0, 0}, {300, 0}, {300, 50}, {0, 50}});
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    ASSERT_EQ(upper.GetVertexCount(), 4);
    EXPECT_TRUE(mirrored.IsEmpty());
    const tagBox2D box = upper.GetBox();
    EXPECT_EQ(box.x0, 0);
    EXPECT_EQ(box.x1, 300);
    EXPECT_EQ(box.y0, -50);
    EXPECT_EQ(box.y1, 50);
    EXPECT_EQ(view.GetDrawingSize(), QSize(400, 200));
    EXPECT_EQ(view.GetOffset(), QPoint(5, 55));
    // The origin goes to the largest x of the part, here 300, not to x = 0. With offset (5, 55)
    // its pixel is 305 + 40 = 345 across and 55 + 40 = 95 down.
    EXPECT_EQ(view.GetOrigin(), CPoint2D(300, 0));
    EXPECT_EQ(view.WorldToScreen(0, 0).y(), 95);
    EXPECT_EQ(view.GetOriginPixel(), QPoint(345, 95));
  }
  // A tube with a through bore: two outlines, the lower a drawn mirror copy.
  {
    CModelWorkPiece wp;
    ASSERT_EQ(wp.CreateBlank(300, 300, 20, 68), 1);
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    ASSERT_EQ(upper.GetVertexCount(), 4);
    ASSERT_EQ(mirrored.GetVertexCount(), 4);
    // Both outlines of a part that is not joined share their numbering: vertex k below is the
    // image of vertex k above. The mirrored segment records are copies of the upper ones with the
    // same indices and depend on this.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(mirrored.GetVertex(k).x, upper.GetVertex(k).x);
      EXPECT_EQ(mirrored.GetVertex(k).y, -upper.GetVertex(k).y);
    }
    int j1 = 0, j2 = 0;
    view.GetJoinPoints(j1, j2);
    EXPECT_EQ(j1, -1);
    EXPECT_EQ(j2, -1);
    Show(view);
    const QImage img = Grab(view);
    const QColor hatch(0, 100, 255);
    // Both rings are hatched, the bore between them is not.
    const QPoint top = view.WorldToScreen(-150, -44);
    // Radius 44 is the middle of the wall from 20 to 68. At zoom 1 the sampled boxes reach about
    // 10 to either side, so they stay inside the wall, and the one on the axis stays inside the
    // bore.
    const QPoint bottom = view.WorldToScreen(-150, 44);
    const QPoint bore = view.WorldToScreen(-150, 0);
    EXPECT_GT(CountColour(img, QRect(top - QPoint(20, 10), QSize(40, 20)), hatch), 0);
    EXPECT_GT(CountColour(img, QRect(bottom - QPoint(20, 10), QSize(40, 20)), hatch), 0);
    EXPECT_EQ(CountColour(img, QRect(bore - QPoint(20, 10), QSize(40, 20)), hatch), 0);
  }
  // A part whose free end is a cone to the axis starts, as the library
  // stores it, with its axis vertex; the join still counts from the
  // vertex after the axis edge and keeps the right face whole.
  {
    CModelWorkPiece wp;
    LoadSection(wp, {{-300, 0}, {-250, 50}, {0, 50}, {0, 0}});
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    // The axis edge runs from the last stored vertex to the first, so the outline is turned to
    // begin at (-250, 50). The radial face at x = 0 drops its axis vertex, while the cone's tip
    // has no vertical edge and stays: 6 - 1 = 5 vertices.
    const std::vector<tagPoint2D> want = {{-250, 50}, {0, 50}, {0, -50}, {-250, -50}, {-300, 0}};
    ASSERT_EQ(upper.GetVertexCount(), 5);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(upper.GetVertex(k).x, want[static_cast<size_t>(k)].x) << k;
      EXPECT_EQ(upper.GetVertex(k).y, want[static_cast<size_t>(k)].y) << k;
    }
    int j1 = 0, j2 = 0;
    view.GetJoinPoints(j1, j2);
    // Join index 1 is the edge from (0, 50) to (0, -50), the whole right face. Index 4 is the
    // cone's tip, where the two halves meet in a vertex and not in an edge.
    EXPECT_EQ(j1, 1);
    EXPECT_EQ(j2, 4);
  }
  // Counter-clockwise, the shaft joins as well, numbered from its free end.
  {
    std::vector<tagPoint2D> ccw = SteppedShaft();
    std::reverse(ccw.begin(), ccw.end());
    CModelWorkPiece wp;
    LoadSection(wp, ccw);
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    ASSERT_EQ(upper.GetVertexCount(), 40);
    int j1 = 0, j2 = 0;
    view.GetJoinPoints(j1, j2);
    // The indices equal those of the clockwise shaft, but the faces have changed places: 19-20 is
    // now the chuck-side face of 136 and the closing edge 39-0 the free end's face of 60.
    EXPECT_EQ(j1, 19);
    EXPECT_EQ(j2, 39);
    const auto segs = Segments(upper);
    EXPECT_EQ(segs.size(), 10u);
    EXPECT_TRUE(EveryEdgeOnce(segs, 40));
  }
  // Touching the axis at one vertex only is no join.
  {
    CModelWorkPiece wp;
    // Joining needs two neighbouring vertices with y exactly 0. Here only (-150, 0) lies on the
    // axis, so the halves stay two outlines of 3 vertices.
    LoadSection(wp, {{-300, 40}, {0, 40}, {-150, 0}});
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    EXPECT_EQ(upper.GetVertexCount(), 3);
    EXPECT_EQ(mirrored.GetVertexCount(), 3);
  }
}

TEST_F(MeasureView, PaintsTheSteppedShaftAndHidesMarkerCentreLineAndGrid) {
  CMeasureView view;
  Show(view);
  CModelWorkPiece wp;
  LoadSection(wp, SteppedShaft());
  view.SetPart(&wp);
  WaitClient(view, 600, 400);
  ASSERT_EQ(view.GetZoom(), 1);
  // At zoom 1 with no scrolling, client and scroll-space pixels are the same, so the fixed
  // positions below can be worked out from offset and origin alone.
  ASSERT_EQ(view.GetScrollPosition(), QPoint(0, 0));
  QImage img = Grab(view);
  if (const char* dir = std::getenv("TVX_SCREENS_DIR"); dir != nullptr && dir[0] != '\0')
    img.save(QString::fromLocal8Bit(dir) + "/section_view.png");
  const QColor background(200, 250, 250), hatch(0, 100, 255), grey(180, 180, 180);
  const QColor red(255, 0, 0), yellow(255, 255, 0), black(0, 0, 0);
  EXPECT_EQ(img.pixelColor(5, 5), background);
  // Column 145 is x = 145 - 345 = -200, on the thick diameter. Rows 45 and 181 are 68 on either
  // side of the axis row 113, so both samples lie on the outline.
  EXPECT_EQ(img.pixelColor(145, 45), black);
  EXPECT_EQ(img.pixelColor(145, 181), black);
  EXPECT_EQ(img.pixelColor(345, 113), red);
  EXPECT_EQ(img.pixelColor(348, 116), yellow);
  // Hatched inside the section (the shoulder and the step), nowhere outside.
  EXPECT_GT(CountColour(img, QRect(46, 46, 198, 134), hatch), 0);
  // This box covers x from -45 to -6 and radii 10 to 29, inside the thin diameter of radius 30.
  EXPECT_GT(CountColour(img, QRect(300, 84, 40, 20), hatch), 0);
  int outside = 0;
  // The rectangle is the section's bounding box in pixels, columns 45 to 345 and rows 45 to 181
  // with both edges included. Hatch lines that were not clipped to the outline would show up
  // beyond it.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!QRect(45, 45, 301, 137).contains(x, y) && img.pixelColor(x, y) == hatch) ++outside;
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(CountColour(img, QRect(252, 48, 88, 28), hatch), 0);  // beside the step, radius 38..65
  EXPECT_EQ(CountColour(img, QRect(252, 150, 88, 28), hatch), 0);
  // The centre line runs out left of the section.
  EXPECT_GT(CountColour(img, QRect(0, 113, 45, 1), red), 0);
  // Grid lines cross the section.
  EXPECT_GT(CountColour(img, QRect(46, 46, 198, 134), grey), 0);

  view.OnCommand(CMeasureView::ID_SHOW_CENTRE_LINE);
  view.OnCommand(CMeasureView::ID_SHOW_ORIGIN);
  EXPECT_FALSE(view.IsCommandChecked(CMeasureView::ID_SHOW_CENTRE_LINE));
  EXPECT_FALSE(view.IsCommandChecked(CMeasureView::ID_SHOW_ORIGIN));
  img = Grab(view);
  // Red must vanish altogether, as the centre line and the marker are its only sources while
  // nothing is picked. Hiding just one of them would leave some red behind.
  EXPECT_EQ(CountColour(img, img.rect(), red), 0);
  EXPECT_EQ(CountColour(img, img.rect(), yellow), 0);

  view.OnCommand(CMeasureView::ID_SHOW_GRID);
  EXPECT_FALSE(view.IsCommandChecked(CMeasureView::ID_SHOW_GRID));
  img = Grab(view);
  EXPECT_EQ(CountColour(img, QRect(46, 46, 198, 134), grey), 0);
  EXPECT_EQ(CountColour(img, QRect(246, 80, 98, 66), grey), 0);
  // The rulers stay.
  EXPECT_GT(CountColour(img, QRect(30, 40, 11, 150), grey), 0);
}

TEST_F(MeasureView, RulerTicksAndLabelsFitTheirRectangles) {
  // In each case the pixel step is the value step times the zoom, for example 2 * 10 = 20 at zoom
  // 10. Majors alternate with minor ticks at the smaller zooms, while at 33 and 40 each tick
  // carries a label.
  struct Case {
    int zoom, origin;
    int step_px, step_value;
    bool every_tick_labelled;
  };
  const Case cases[] = {{1, 345, 20, 20, false}, {10, 3090, 20, 2, false}, {40, 12240, 40, 1, true},
                        {2, 650, 20, 10, false}, {16, 4000, 16, 1, false}, {33, 500, 33, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    // Equals the scroll-space width of a drawing 400 units wide, so the ruler is tested over the
    // full length it is drawn.
    const int end = c.zoom * 400 + 50;
    const auto ticks = CMeasureView::RulerTicks(c.zoom, c.origin, end);
    ASSERT_GT(ticks.size(), 4u);
    // The first tick lies within one step of the ruler's start.
    EXPECT_GE(ticks.front().pos, 40);
    // Ticks are counted from the origin and not from the ruler's start. With the origin at 345 and
    // a step of 20 the first one falls on 345 - 300 = 45, with the value -300.
    EXPECT_LT(ticks.front().pos, 40 + c.step_px);
    bool zero_seen = false;
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_LT(ticks[i].pos, end);
      if (i > 0) {
        EXPECT_EQ(ticks[i].pos - ticks[i - 1].pos, c.step_px);
        EXPECT_EQ(ticks[i].value - ticks[i - 1].value, c.step_value);
        if (!c.every_tick_labelled) {
          EXPECT_NE(ticks[i].major, ticks[i - 1].major);
        }
      }
      if (c.every_tick_labelled) {
        EXPECT_TRUE(ticks[i].major);
      }
      if (ticks[i].pos == c.origin) {
        zero_seen = true;
        EXPECT_EQ(ticks[i].value, 0);
        EXPECT_TRUE(ticks[i].major);
      }
    }
    EXPECT_TRUE(zero_seen);
  }
  // An origin left of the rulers gives values from below zero.
  const auto left = CMeasureView::RulerTicks(1, 25, 200);
  // With the origin at pixel 25, left of where the rulers meet at 40, the ticks begin at the
  // origin itself: position 25 and value 0.
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front().pos, 25);
  EXPECT_EQ(left.front().value, 0);

  const QFontMetrics metrics(CMeasureView::MeasureFont());
  const QRect bounds = metrics.boundingRect(QStringLiteral("-1000"));
  EXPECT_LE(bounds.width(), 40);
  EXPECT_LE(metrics.height(), 17);
  EXPECT_GE(bounds.width(), 15);  // readable, not the 3.6 points
}

TEST_F(MeasureView, ZoomCommandsBandDoubleClickAndScrollSize) {
  CMeasureView view;
  Show(view, 600, 300);
  CModelWorkPiece wp;
  LoadSection(wp, SteppedShaft());
  view.SetPart(&wp);
  WaitClient(view, 600, 300);
  QComboBox combo;
  // The zoom is stored as item data. The comparisons below read that data and not the text, so an
  // item without it would not match its zoom.
  for (int z : {1, 2, 4, 8, 10}) combo.addItem(QString("%1%").arg(z * 100), z);
  view.SetZoomCombo(&combo);

  const struct {
    int id, zoom;
  } commands[] = {{32800, 1}, {32801, 2}, {32802, 4}, {32803, 8}, {32804, 10}};
  for (const auto& c : commands) {
    ASSERT_TRUE(view.OnCommand(c.id));
    EXPECT_EQ(view.GetZoom(), c.zoom);
    for (const auto& other : commands) EXPECT_EQ(view.IsCommandChecked(other.id), other.id == c.id);
    EXPECT_EQ(view.GetTotalSize(), QSize(400 * c.zoom + 50, 200 * c.zoom + 50));
    // The range is what the viewport cannot show. It is taken from the live viewport size, since a
    // visible scroll bar itself takes room away.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(0, 400 * c.zoom + 50 - view.viewport()->width()));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), std::max(0, 200 * c.zoom + 50 - view.viewport()->height()));
    EXPECT_EQ(combo.currentData().toInt(), c.zoom);
  }
  // Out of range or unchanged: nothing happens, nothing is rebuilt.
  const int builds = view.GetScreenOutlineBuilds();
  // 0 and 101 lie outside the accepted range, and 10 is the zoom already set by the last command.
  // The build counter shows that all three return before any work is done.
  for (int z : {0, 101, 10}) view.SetZoom(z);
  EXPECT_EQ(view.GetZoom(), 10);
  EXPECT_EQ(view.GetScreenOutlineBuilds(), builds);
  // Painting never rebuilds the pixel outlines.
  Grab(view);
  Grab(view);
  EXPECT_EQ(view.GetScreenOutlineBuilds(), builds);
  view.SetZoom(100);
  EXPECT_EQ(view.GetZoom(), 100);
  EXPECT_EQ(view.GetScreenOutlineBuilds(), builds + 1);

  // A band of a third of the client at zoom 1: zoom 3, the band centred.
  view.OnCommand(32800);
  ASSERT_EQ(view.GetZoom(), 1);
  WaitClient(view, 600, 300);
  // Remembered in section units before the zoom changes, because the pixel of the same point moves
  // with it.
  const CPoint2D centre = view.ScreenToWorld(QPoint(300, 150));
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(200, 100));
  QTest::mouseMove(view.viewport(), QPoint(300, 150));
  // The band measures 200 x 100 in a client of 600 x 300, a factor of 3 in both directions, so
  // zoom 1 becomes 3. The combo has no item for 3: its index goes to -1 and the placeholder shows
  // the percentage.
  QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, QPoint(400, 200));
  EXPECT_EQ(view.GetZoom(), 3);
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_EQ(combo.placeholderText(), QString("300%"));
  // Scroll-space pixel less scroll position gives the client pixel. One pixel of tolerance covers
  // the truncation in the mapping and in halving the viewport.
  QPoint at = view.WorldToScreen(centre.x, centre.y) - view.GetScrollPosition();
  EXPECT_NEAR(at.x(), view.viewport()->width() / 2, 1);
  EXPECT_NEAR(at.y(), view.viewport()->height() / 2, 1);

  // A band larger than the client keeps the zoom and only centres it.
  view.OnCommand(32802);
  ASSERT_EQ(view.GetZoom(), 4);
  // Scrolled away from the corner first, so that the centre of the band can be brought to the
  // middle without the scroll range stopping it.
  view.horizontalScrollBar()->setValue(100);
  view.verticalScrollBar()->setValue(100);
  const CPoint2D band_centre = view.ScreenToWorld(QPoint(400, 250));
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(-900, -500));
  QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, QPoint(1700, 1000));
  EXPECT_EQ(view.GetZoom(), 4);
  at = view.WorldToScreen(band_centre.x, band_centre.y) - view.GetScrollPosition();
  EXPECT_NEAR(at.x(), view.viewport()->width() / 2, 1);
  EXPECT_NEAR(at.y(), view.viewport()->height() / 2, 1);
  // A band without width changes nothing.
  const QPoint scroll = view.GetScrollPosition();
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, QPoint(100, 200));
  EXPECT_EQ(view.GetZoom(), 4);
  EXPECT_EQ(view.GetScrollPosition(), scroll);

  // The wheel scrolls down and up; a right double click gives zoom 1.
  const int v0 = view.verticalScrollBar()->value();
  // A vertical angle delta of -120 is one notch towards the user, which scrolls down. The event
  // goes to the viewport, whose events a scroll area handles, and sendEvent returns only after it
  // was processed.
  QWheelEvent down(QPointF(100, 100), view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &down);
  EXPECT_GT(view.verticalScrollBar()->value(), v0);
  QTest::mouseDClick(view.viewport(), Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_EQ(view.GetZoom(), 1);
  EXPECT_EQ(combo.currentText(), QString("100%"));

  // The combo's own selection.
  view.OnZoomComboSelected(8);
  EXPECT_EQ(view.GetZoom(), 8);
  EXPECT_EQ(view.GetTotalSize(), QSize(3250, 1650));
}

TEST_F(MeasureView, MappingModesAndEnsureVisible) {
  CMeasureView view;
  Show(view, 400, 200);
  CModelWorkPiece wp;
  LoadSection(wp, SteppedShaft());
  view.SetPart(&wp);
  view.SetZoom(3);
  // Section to pixel truncates, pixel to section keeps the fraction.
  EXPECT_EQ(view.WorldToScreen(-0.9, 0.5), QPoint(static_cast<int>((305 - 0.9) * 3 + 40), static_cast<int>((73 + 0.5) * 3 + 40)));
  view.horizontalScrollBar()->setValue(30);
  view.verticalScrollBar()->setValue(20);
  const CPoint2D p = view.ScreenToWorld(QPoint(10, 7));
  // The way back adds the scroll position and takes off the pixel of section point (0, 0), here
  // 955 and 259. Client pixel (10, 7) gives x = (40 - 955) / 3 = -305 and y = (27 - 259) / 3, a
  // fraction that has to survive.
  EXPECT_DOUBLE_EQ(p.x, (30 + 10 - (305 * 3 + 40)) / 3.0);
  EXPECT_DOUBLE_EQ(p.y, (20 + 7 - (73 * 3 + 40)) / 3.0);
  EXPECT_EQ(view.GetOriginPixel(), QPoint(305 * 3 + 40, 73 * 3 + 40));

  // EnsureVisible: right edge first, then the left edge wins.
  view.horizontalScrollBar()->setValue(100);
  view.verticalScrollBar()->setValue(100);
  // The right edge, 600 + 50 = 650, lies past the client, so the view scrolls just far enough to
  // end there. The rows from 110 to 160 are already visible and the vertical position stays.
  view.EnsureVisible(QRect(600, 110, 50, 50));
  EXPECT_EQ(view.GetScrollPosition(), QPoint(650 - view.viewport()->width(), 100));
  // Wider than the client, so both edges cannot be shown: the left one decides, and its -20 is
  // limited to scroll position 0. The top at 50 lies above the current 100 and moves the view up.
  view.EnsureVisible(QRect(-20, 50, 2000, 20));
  EXPECT_EQ(view.GetScrollPosition(), QPoint(0, 50));

  // Modes: one at a time; placing the origin switches the marker on.
  view.OnCommand(CMeasureView::ID_SHOW_ORIGIN);
  ASSERT_FALSE(view.IsOriginShown());
  view.OnCommand(CMeasureView::ID_PICK_LINE);
  EXPECT_EQ(view.GetPickMode(), 1);
  EXPECT_TRUE(view.IsCommandChecked(CMeasureView::ID_PICK_LINE));
  EXPECT_FALSE(view.IsCommandChecked(CMeasureView::ID_PICK_POINT));
  EXPECT_FALSE(view.IsOriginShown());
  view.OnCommand(CMeasureView::ID_PLACE_ORIGIN);
  EXPECT_EQ(view.GetPickMode(), 2);
  EXPECT_TRUE(view.IsOriginShown());
  EXPECT_TRUE(view.IsCommandChecked(CMeasureView::ID_PLACE_ORIGIN));
  // Already in that mode: nothing changes.
  view.OnCommand(CMeasureView::ID_SHOW_ORIGIN);
  // The marker was hidden by hand while the mode was already active. Repeating the mode command
  // must not bring it back, as only entering the mode switches it on.
  view.OnCommand(CMeasureView::ID_PLACE_ORIGIN);
  EXPECT_FALSE(view.IsOriginShown());
  view.OnCommand(CMeasureView::ID_PICK_POINT);
  EXPECT_EQ(view.GetPickMode(), 0);
  EXPECT_FALSE(view.OnCommand(32796));
  // SetPart keeps flags and mode and goes back to zoom 1.
  view.OnCommand(CMeasureView::ID_PICK_LINE);
  view.SetPart(&wp);
  EXPECT_EQ(view.GetPickMode(), 1);
  EXPECT_FALSE(view.IsOriginShown());
  EXPECT_EQ(view.GetZoom(), 1);
}

// The window's stand-in content: showing it for a part hands the part to the
// section view.
TEST_F(MeasureView, FrameShowsTheWorkpiecesSection) {
  CMeasureFrame frame;
  frame.Create("measure", nullptr);
  ASSERT_NE(frame.GetMeasureView(), nullptr);
  // Nothing is loaded on purpose: a new workpiece brings its own solid blank of radius 68, which
  // joins into 4 vertices.
  CModelWorkPiece wp;
  frame.ShowForPart(&wp);
  EXPECT_TRUE(frame.isVisible());
  CPolygon2D upper, mirrored;
  frame.GetMeasureView()->GetOutlines(upper, mirrored);
  // The default blank joined with its mirror image.
  EXPECT_EQ(upper.GetVertexCount(), 4);
  EXPECT_EQ(upper.GetBox().y0, -68);
  EXPECT_TRUE(mirrored.IsEmpty());
  frame.hide();
}

// Random sections cut from the default blank: rectangles and rounded tools
// at random places, some down to the axis. Every prepared outline is split
// with each edge in exactly one record.
TEST_F(MeasureView, RandomCutSectionsSplitIntoRecordsCoveringEveryEdgeOnce) {
  // The fixed seed repeats the same engine sequence in each run, so a failing trial number from
  // SCOPED_TRACE can be run again.
  std::mt19937 rng(6201);
  std::uniform_real_distribution<double> along(-290.0, 10.0);
  std::uniform_real_distribution<double> depth(0.0, 75.0);
  std::uniform_real_distribution<double> size(0.5, 40.0);
  std::uniform_int_distribution<int> cuts(1, 6);
  CMeasureView view;
  int joined = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    CModelWorkPiece wp;
    const int count = cuts(rng);
    for (int c = 0; c < count; ++c) {
      const double u = along(rng);
      // Two independent draws: the first decides, at 10 in 75, whether the cut goes down to the
      // axis, and otherwise the second sets the depth. The depth can therefore still be less than
      // 10 without being exactly 0.
      const double v = depth(rng) < 10.0 ? 0.0 : depth(rng);
      const double w = size(rng);
      CPolygon2D tool;
      if (rng() % 2 == 0) {
        // The rectangle starts at 90, beyond the blank's radius of 68, and reaches in to v. Its
        // vertices run clockwise, as do those of the round tool with its negative angle step.
        const tagPoint2D rect[] = {{u, 90}, {u + w, 90}, {u + w, v}, {u, v}};
        tool.Create(rect, 4);
      } else {
        // A round insert: a circle of radius w / 2 in 40 chords, centred
        // on the depth.
        std::vector<tagPoint2D> pts;
        for (int k = 0; k < 40; ++k) pts.push_back(OnCircle({u, v}, w / 2, -9.0 * k));
        tool.Create(pts.data(), static_cast<int>(pts.size()));
        tool.MoveTrack(0.0, 90.0);
      }
      wp.Cut(tool, 0.0, -0.1);
    }
    view.SetPart(&wp);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    int j1 = 0, j2 = 0;
    view.GetJoinPoints(j1, j2);
    // Cuts may leave no section at all; such a trial has no joins or records to check.
    if (upper.IsEmpty()) continue;
    if (mirrored.IsEmpty()) {
      ++joined;
      EXPECT_GE(j1, 0);
      EXPECT_LT(j1, upper.GetVertexCount());
      EXPECT_GE(j2, 0);
      EXPECT_LT(j2, upper.GetVertexCount());
    }
    EXPECT_TRUE(EveryEdgeOnce(Segments(upper), upper.GetVertexCount()));
    if (!mirrored.IsEmpty()) {
      EXPECT_TRUE(EveryEdgeOnce(Segments(mirrored), mirrored.GetVertexCount()));
    }
  }
  // Keeps the test meaningful: if joining quietly stopped working, the coverage checks alone could
  // still pass on separate halves. More than a third of the 150 trials must join.
  EXPECT_GT(joined, 50);
}

// ---- measuring tools: dimensions, the segment list, picking, the frame ----

#include <QAction>
#include <QSplitter>
#include <QToolBar>

#include "measure/line_info_view.h"

namespace {

// A missing item gives a text of its own, so an expected empty cell cannot be met by a cell that
// was never filled.
QString Cell(const CLineInfoView& list, int row, int column) {
  const QTableWidgetItem* item = list.item(row, column);
  return item == nullptr ? QString("<none>") : item->text();
}

// Ball end: radius 40 to the axis, the quarter circle in edges of 0.5.
std::vector<tagPoint2D> BallEnded() {
  std::vector<tagPoint2D> pts = {{-300, 40}, {-40, 40}};
  // The quarter circle is 62.8 long, or 125.7 pieces of 0.5, rounded up to 126 steps. The loop
  // leaves out both ends, which are entered as exact points: joining asks for y == 0.0, and a
  // rounded sine or cosine would not do for the end on the axis.
  const int steps = static_cast<int>(std::ceil(40.0 * kPi / 2.0 / 0.5));
  for (int k = 1; k < steps; ++k) pts.push_back(OnCircle({-40, 0}, 40, 90.0 - 90.0 * k / steps));
  pts.push_back({0, 0});
  pts.push_back({-300, 0});
  return pts;
}

}  // namespace

TEST(Dimensions, OffsetsLegsAndTextPlaces) {
  QPoint p(0, 0), q(10, 10);
  // Shifts both points at right angles to the segment. Along a diagonal, a distance of 10 is 10 /
  // 1.414 = 7.07 in each direction, kept as 7; the last argument chooses the side.
  OffsetSegment(p, q, 10, 0);
  EXPECT_EQ(p, QPoint(-7, 7));
  EXPECT_EQ(q, QPoint(3, 17));
  p = QPoint(0, 0), q = QPoint(10, 10);
  OffsetSegment(p, q, 10, 1);
  EXPECT_EQ(p, QPoint(7, -7));

  // (0, 0) and (100, 20) at zoom 1 with the pixel of (0, 0) at (40, 40).
  const std::vector<DimensionRecord> three =
      MeasurementDimensions(QPoint(40, 40), QPoint(140, 60), {0, 0}, {100, 20});
  // A slanted distance gives the direct length and its two legs. Texts come from the section
  // points, sqrt(100 * 100 + 20 * 20) = 101.980, while the pixel points only decide where the
  // lines and texts stand.
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].text, "101.980");
  EXPECT_EQ(three[0].side, 1);
  EXPECT_EQ(three[1].text, "100.000");
  EXPECT_EQ(three[1].side, 0);
  EXPECT_EQ(three[1].p1, QPoint(40, 60));  // the corner: smaller x, larger y
  EXPECT_EQ(three[1].d1, QPoint(40, 70));
  EXPECT_EQ(three[2].text, "20.000");
  EXPECT_EQ(three[2].side, 1);
  EXPECT_EQ(three[2].p1, QPoint(40, 60));
  EXPECT_EQ(three[2].d1, QPoint(30, 60));  // the vertical leg stands left of the corner

  const std::vector<DimensionRecord> row = MeasurementDimensions(QPoint(10, 50), QPoint(90, 50), {0, 5}, {80, 5});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].side, 0);
  EXPECT_EQ(row[0].text, "80.000");
  EXPECT_EQ(row[0].anchor, QPoint(50, 70));  // horizontal: 20 below the element
  const std::vector<DimensionRecord> face = MeasurementDimensions(QPoint(50, 10), QPoint(50, 90), {0, 0}, {0, 80});
  ASSERT_EQ(face.size(), 1u);
  EXPECT_EQ(face[0].side, 0);
  EXPECT_EQ(face[0].d1.x(), 60);
  EXPECT_EQ(face[0].anchor, QPoint(80, 50));  // vertical: 30 beside, 20 beyond the dimension line
  // For an element at column 50 the extension lines start 5 away from it, at 55, and end at 70,
  // which is 10 past the dimension line at 60.
  EXPECT_EQ(face[0].ext1[0].x(), 55);
  EXPECT_EQ(face[0].ext1[1].x(), 70);
  // Both ends fall on the same pixel, so there is no direction to draw in and no record, although
  // the section points differ by 0.1.
  EXPECT_TRUE(MeasurementDimensions(QPoint(5, 5), QPoint(5, 5), {0, 0}, {0.1, 0}).empty());

  // An arc: a vertical chord with its centre on the left gets side 1, a
  // slanted one only the legs.
  EXPECT_EQ(ArcDimensions(QPoint(50, 10), QPoint(50, 90), {0, 0}, {0, 80}, {-10, 40})[0].side, 1);
  EXPECT_EQ(ArcDimensions(QPoint(50, 10), QPoint(50, 90), {0, 0}, {0, 80}, {10, 40})[0].side, 0);
  // The direct length, about 7.071, is missing on purpose: it would be the chord and not a measure
  // of the arc.
  const auto legs = ArcDimensions(QPoint(40, 40), QPoint(45, 45), {0, 0}, {5, 5}, {0, 5});
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(legs[0].text, "5.000");
  EXPECT_EQ(legs[1].text, "5.000");
}

TEST_F(MeasureView, SegmentListOfTheShaftTheTubeAndTheBallEnd) {
  CMeasureView view;
  CLineInfoView list;
  static const char* const headers[8] = {"序号", "类型", "起点坐标", "终点坐标", "直线长度", "圆弧半径", "圆弧角度", "圆弧中心"};
  static const int widths[8] = {50, 50, 150, 150, 80, 80, 80, 150};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(list.horizontalHeaderItem(c)->text(), QString::fromUtf8(headers[c]));
    EXPECT_EQ(list.columnWidth(c), widths[c]);
  }
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(list.showGrid());
  {
    CModelWorkPiece wp;
    LoadSection(wp, SteppedShaft());
    view.SetPart(&wp);
    list.SetPart(&wp, &view);
    ASSERT_EQ(list.rowCount(), 10);
    // Cells that do not apply to the kind of record are empty: a line has no radius, angle or
    // centre, and an arc no length.
    const QStringList row1 = {"1", "直线", "(-300.000, 68.000)", "(-100.000, 68.000)", "200.000", "", "", ""};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(list, 0, c), row1[c]) << c;
    EXPECT_EQ(Cell(list, 2, 1), "圆弧");
    EXPECT_EQ(Cell(list, 2, 2), "(-100.000, 35.000)");
    EXPECT_EQ(Cell(list, 2, 3), "(-95.000, 30.000)");
    EXPECT_EQ(Cell(list, 2, 4), "");
    EXPECT_EQ(Cell(list, 2, 5), "5.000");
    EXPECT_EQ(Cell(list, 2, 6).remove('-'), "90.000");
    EXPECT_EQ(Cell(list, 2, 7), "(-95.000, 35.000)");
    EXPECT_EQ(Cell(list, 6, 7), "(-95.000, -35.000)");
    EXPECT_EQ(Cell(list, 9, 2), "(-300.000, -68.000)");
    EXPECT_EQ(Cell(list, 9, 3), "(-300.000, 68.000)");
    EXPECT_EQ(Cell(list, 9, 4), "136.000");
    // The closing edge gives the record ending at vertex 0.
    const ContourSegment closing = list.FindSegmentAt({-301, 10});
    EXPECT_EQ(closing.kind, SEG_LINE);
    EXPECT_EQ(closing.end, 0);
    // Only positions are shown relative to the origin: -300 - (-100) = -200 and 68 - 68 = 0.
    // Length, radius and angle do not depend on it and must stay.
    list.SetOrigin(-100, 68);
    EXPECT_EQ(Cell(list, 1, 2), "(0.000, 0.000)");
    EXPECT_EQ(Cell(list, 0, 2), "(-200.000, 0.000)");
    EXPECT_EQ(Cell(list, 0, 4), "200.000");
    EXPECT_EQ(Cell(list, 2, 5), "5.000");
    EXPECT_EQ(Cell(list, 2, 6).remove('-'), "90.000");
  }
  {
    CModelWorkPiece wp;
    ASSERT_EQ(wp.CreateBlank(300, 300, 20, 68), 1);
    view.SetPart(&wp);
    list.SetPart(&wp, &view);
    ASSERT_EQ(list.GetUpperSegmentCount(), 4);
    ASSERT_EQ(list.rowCount(), 8);
    for (int r = 0; r < 4; ++r) {
      const QString upper = Cell(list, r, 2);
      const QString lower = Cell(list, r + 4, 2);
      // Rows of the mirrored half follow the upper ones and the number column goes on counting,
      // from 5 to 8 here.
      EXPECT_EQ(Cell(list, r + 4, 0), QString::number(r + 5));
      EXPECT_EQ(Cell(list, r, 4), Cell(list, r + 4, 4));
      // Same x, opposite y (no zero y on a tube).
      EXPECT_EQ(upper.section(',', 0, 0), lower.section(',', 0, 0));
      EXPECT_NE(upper.section(',', 1, 1).trimmed(), lower.section(',', 1, 1).trimmed());
      EXPECT_EQ("-" + upper.section(',', 1, 1).trimmed(), lower.section(',', 1, 1).trimmed());
    }
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    // A point on the lower outer surface: its mirrored record, combined.
    const ContourSegment lower = list.FindSegmentAt({-150, -68});
    EXPECT_EQ(lower.kind, SEG_LINE);
    // Combined indices continue after the upper outline's 4 vertices, so each index on the lower
    // half is at least 4. GetCombinedVertex turns them back into points.
    EXPECT_GE(lower.start, 4);
    tagPoint2D a, b;
    ASSERT_TRUE(view.GetCombinedVertex(lower.start, a));
    ASSERT_TRUE(view.GetCombinedVertex(lower.end, b));
    EXPECT_EQ(a.y, -68);
    EXPECT_EQ(b.y, -68);
  }
  {
    CModelWorkPiece wp;
    LoadSection(wp, BallEnded());
    view.SetPart(&wp);
    list.SetPart(&wp, &view);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    ASSERT_TRUE(mirrored.IsEmpty());
    // The ball end meets the axis without a radial face, so the arc runs on across it: both
    // quarters have the same centre and form one record of 180 degrees. The other three rows are
    // the two outer surfaces and the chuck-side face.
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(Cell(list, 0, 1), "直线");
    EXPECT_EQ(Cell(list, 1, 1), "圆弧");
    EXPECT_EQ(Cell(list, 1, 5), "40.000");
    EXPECT_EQ(Cell(list, 1, 6).remove('-'), "180.000");
    EXPECT_EQ(Cell(list, 2, 1), "直线");
    EXPECT_EQ(Cell(list, 3, 1), "直线");
    EXPECT_TRUE(EveryEdgeOnce(list.GetUpperSegments(), upper.GetVertexCount()));
  }
  {
    CModelWorkPiece wp;
    // The list reads its outline from the view. With no part there it stays empty, although the
    // workpiece passed to it holds a blank, and a search then returns a record of kind 0.
    view.SetPart(nullptr);
    list.SetPart(&wp, &view);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.FindSegmentAt({0, 0}).kind, 0);
  }
}

TEST_F(MeasureView, RandomCutSectionsListEveryEdgeInExactlyOneRow) {
  std::mt19937 rng(6301);
  std::uniform_real_distribution<double> along(-290.0, 10.0);
  std::uniform_real_distribution<double> depth(0.0, 75.0);
  std::uniform_real_distribution<double> size(0.5, 40.0);
  CMeasureView view;
  CLineInfoView list;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    CModelWorkPiece wp;
    for (int c = 0; c < 3; ++c) {
      const double u = along(rng);
      const double v = depth(rng) < 15.0 ? 0.0 : depth(rng);
      const double w = size(rng);
      std::vector<tagPoint2D> pts;
      for (int k = 0; k < 40; ++k) pts.push_back(OnCircle({u, v}, w / 2, -9.0 * k));
      CPolygon2D tool;
      tool.Create(pts.data(), static_cast<int>(pts.size()));
      tool.MoveTrack(0.0, 90.0);
      wp.Cut(tool, 0.0, -0.1);
    }
    view.SetPart(&wp);
    list.SetPart(&wp, &view);
    CPolygon2D upper, mirrored;
    view.GetOutlines(upper, mirrored);
    // Unlike the earlier random test, this checks the records the list really shows, where the
    // lower half of a joined outline is split as the mirror of the upper one.
    EXPECT_TRUE(EveryEdgeOnce(list.GetUpperSegments(), upper.GetVertexCount()));
    if (!mirrored.IsEmpty()) {
      EXPECT_TRUE(EveryEdgeOnce(list.GetMirroredSegments(), mirrored.GetVertexCount()));
    }
  }
}

TEST_F(MeasureView, FrameMenuToolBarDockingZoomComboAndClosing) {
  CMeasureFrame frame;
  frame.Create(QString::fromUtf8("Turnvex - 测量剖面"), nullptr);
  EXPECT_FALSE(frame.isVisible());
  struct Item {
    int id;
    const char* text;
    bool on_tool_bar;
  };
  static const Item items[] = {
      {32794, "取点模式", true},          {32795, "取线模式", true},          {32806, "放置原点", true},
      {32799, "显示/隐藏网格", true},     {32798, "显示/隐藏原点", true},     {32805, "显示/隐藏中轴线", true},
      {59392, "工具栏(&T)", false},       {32799, "显示网格(&N)", false},     {32798, "显示原点(&O)", false},
      {32805, "显示中轴线(&L)", false},   {32794, "取点模式", false},         {32795, "取线模式", false},
      {32806, "放置原点", false},         {32800, "100%", false},             {32801, "200%", false},
      {32802, "400%", false},             {32803, "800%", false},             {32804, "1000%", false},
  };
  const QList<QAction*> tool_actions = frame.GetToolBar()->actions();
  for (const Item& it : items) {
    SCOPED_TRACE(it.id);
    const QList<QAction*> pool = it.on_tool_bar ? tool_actions : frame.MenuActions();
    bool found = false;
    for (QAction* a : pool) {
      if (a->data().toInt() != it.id) continue;
      // The same command id has different texts in the two places, such as 32799, so an entry
      // counts as found only when id and text both match. Tool bar buttons are compared by their
      // tool tip.
      if (it.on_tool_bar ? a->toolTip() == QString::fromUtf8(it.text) : a->text() == QString::fromUtf8(it.text)) {
        found = true;
        if (it.on_tool_bar) {
          EXPECT_EQ(a->icon().actualSize(QSize(16, 15)), QSize(16, 15));
        }
      }
    }
    EXPECT_TRUE(found) << it.text;
  }
  // Tool bar order: three modes, separator, three toggles, separator, combo.
  ASSERT_EQ(tool_actions.size(), 9);
  EXPECT_TRUE(tool_actions[3]->isSeparator());
  EXPECT_TRUE(tool_actions[7]->isSeparator());
  EXPECT_EQ(tool_actions[8]->data().toInt(), 32808);
  for (QToolBar* bar : {frame.GetToolBar(), frame.GetMenuToolBar()}) {
    EXPECT_EQ(frame.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_TRUE(bar->isMovable());
    EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
  }
  EXPECT_EQ(frame.GetToolBar()->iconSize(), QSize(16, 15));
  QComboBox* combo = frame.GetZoomCombo();
  ASSERT_EQ(combo->count(), 5);
  const int values[5] = {1, 2, 4, 8, 10};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(combo->itemData(k).toInt(), values[k]);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(frame.GetSplitter()->orientation(), Qt::Vertical);

  CModelWorkPiece wp;
  LoadSection(wp, SteppedShaft());
  frame.ShowForPart(&wp);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 20000));
  EXPECT_EQ(frame.GetLineInfoView()->rowCount(), 10);
  // The view and the list split the client as 500 : 100.
  const QList<int> sizes = frame.GetSplitter()->sizes();
  ASSERT_EQ(sizes.size(), 2);
  EXPECT_GT(sizes[0], 3 * sizes[1]);
  CMeasureView* view = frame.GetMeasureView();
  combo->setFocus();
  // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal is
  // sent by hand. Its argument is the index: entry 3 holds the value 8.
  emit combo->activated(3);
  EXPECT_EQ(view->GetZoom(), 8);
  EXPECT_TRUE(WaitFor([&] { return frame.focusWidget() == view; }));
  view->SetZoom(3);
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->placeholderText(), "300%");
  // Commands go to the view; the check marks follow.
  frame.OnCmdMsg(32795);
  EXPECT_EQ(view->GetPickMode(), CMeasureView::PICK_LINE);
  for (QAction* a : frame.MenuActions()) {
    if (a->data().toInt() == 32795) {
      EXPECT_TRUE(a->isChecked());
    }
  }
  frame.OnCmdMsg(59392);
  // isHidden tells whether the bar itself was hidden, whatever the state of its window, which
  // isVisible would mix in.
  EXPECT_TRUE(frame.GetToolBar()->isHidden());
  frame.OnCmdMsg(59392);
  EXPECT_FALSE(frame.GetToolBar()->isHidden());
  // Closing hides; a window disabled while hidden comes back enabled.
  frame.close();
  EXPECT_FALSE(frame.isVisible());
  frame.setEnabled(false);
  frame.ShowForPart(&wp);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(frame.isEnabled());
  frame.hide();
}

TEST_F(MeasureView, PickingPointsLinesAndTheOriginOnTheShaft) {
  CMeasureFrame frame;
  frame.Create("measure", nullptr);
  CModelWorkPiece wp;
  LoadSection(wp, SteppedShaft());
  // Large enough for the whole drawing at zoom 1, which is 450 x 250 pixels. The wait below
  // confirms this, so no click position needs a scroll correction.
  frame.resize(1000, 900);
  frame.ShowForPart(&wp);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 20000));
  CMeasureView& view = *frame.GetMeasureView();
  ASSERT_TRUE(WaitFor([&] { return view.viewport()->width() > 450 && view.viewport()->height() > 250; }));
  ASSERT_EQ(view.GetScrollPosition(), QPoint(0, 0));
  const QColor red(255, 0, 0), yellow(255, 255, 0);

  // Point mode: (-100, 68) then (0, 30).
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(245, 181));
  tagPoint2D p;
  ASSERT_TRUE(view.GetCombinedVertex(view.GetFirstPick(), p));
  EXPECT_EQ(p.x, -100);
  EXPECT_EQ(p.y, 68);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(345, 143));
  ASSERT_TRUE(view.GetCombinedVertex(view.GetSecondPick(), p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 30);
  const QRect client(view.GetScrollPosition(), view.viewport()->size());
  EXPECT_TRUE(client.contains(QRect(QPoint(337, 135), QPoint(353, 151))));
  QImage img = Grab(view);
  // A circle around the first vertex, a square outline around the second.
  EXPECT_EQ(img.pixelColor(245 - 7, 181), red);
  EXPECT_EQ(img.pixelColor(345 - 7, 143 - 7), red);
  EXPECT_EQ(img.pixelColor(345 + 7, 143 + 7), red);
  EXPECT_NE(img.pixelColor(245 - 7, 181 - 7), red);
  EXPECT_GT(CountColour(img, QRect(240, 140, 110, 50), yellow), 100);
  // Taken now because the following clicks change the drawing; the pictures are written to disk
  // only at the end.
  const QPixmap points = frame.grab();
  // With two vertices picked, a further click starts a new pair: the vertex becomes the first
  // pick, its square turns into a circle, and the old circle at (-100, 68) disappears.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(345, 143));
  EXPECT_EQ(view.GetSecondPick(), -1);
  img = Grab(view);
  EXPECT_EQ(img.pixelColor(345 - 7, 143), red);
  EXPECT_NE(img.pixelColor(345 - 7, 143 - 7), red);
  EXPECT_EQ(CountColour(img, QRect(230, 166, 30, 30), red), 0);

  // Line mode near the fillet: 16 yellow chain edges, two legs of 5.
  frame.OnCmdMsg(CMeasureView::ID_PICK_LINE);
  // Slightly off the middle of the fillet: from the centre (-95, 35) it is 3.6 in both directions,
  // a distance of about 5.09 against the radius of 5.
  const QPoint fillet = view.WorldToScreen(-98.6, 31.4);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, fillet);
  EXPECT_EQ(view.GetSelectedSegment().kind, SEG_ARC);
  EXPECT_EQ(view.GetSelectedSegment().end - view.GetSelectedSegment().start, 16);
  img = Grab(view);
  EXPECT_GT(CountColour(img, QRect(fillet - QPoint(8, 8), QSize(16, 16)), yellow), 5);
  const QPixmap arc = frame.grab();
  // The chuck-side face: one dimension of 136.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.WorldToScreen(-300.5, 10));
  ASSERT_EQ(view.GetSelectedSegment().kind, SEG_LINE);
  EXPECT_EQ(view.GetSelectedSegment().end, 0);
  const QPixmap line = frame.grab();
  // Past both outlines: nothing changes.
  const ContourSegment before = view.GetSelectedSegment();
  // Vertex 1000 lies past both outlines, so the record is refused as a whole and the former
  // selection stays.
  view.SelectSegment({SEG_LINE, 0, 1000, {0, 0}, 0});
  EXPECT_EQ(view.GetSelectedSegment().end, before.end);

  // Origin mode.
  frame.OnCmdMsg(CMeasureView::ID_PLACE_ORIGIN);
  // Column 145 is x = -200, halfway along the thick diameter and far from any vertex, which shows
  // that the origin is taken as clicked and not snapped.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(145, 181));
  EXPECT_DOUBLE_EQ(view.GetOrigin().x, -200);
  EXPECT_DOUBLE_EQ(view.GetOrigin().y, 68);
  EXPECT_EQ(view.GetOriginPixel(), QPoint(145, 181));
  EXPECT_EQ(Cell(*frame.GetLineInfoView(), 0, 2), "(-100.000, 0.000)");
  EXPECT_EQ(Cell(*frame.GetLineInfoView(), 0, 4), "200.000");
  img = Grab(view);
  EXPECT_EQ(img.pixelColor(145, 181), red);

  if (const char* dir = std::getenv("TVX_SCREENS_DIR")) {
    points.save(QString(dir) + "/measure_points.png");
    line.save(QString(dir) + "/measure_line.png");
    arc.save(QString(dir) + "/measure_arc.png");
  }
  frame.hide();
}

TEST_F(MeasureView, DoubleClickingAMirroredRowSelectsTheLowerSegment) {
  CMeasureFrame frame;
  frame.Create("measure", nullptr);
  CModelWorkPiece wp;
  ASSERT_EQ(wp.CreateBlank(300, 300, 20, 68), 1);
  frame.ShowForPart(&wp);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 20000));
  CLineInfoView& list = *frame.GetLineInfoView();
  CMeasureView& view = *frame.GetMeasureView();
  list.OnItemDblClk();  // no row selected
  EXPECT_EQ(view.GetPickMode(), CMeasureView::PICK_POINT);
  // Rows count from 0 and the first 4 belong to the upper half, so row 5 is the mirrored record 1.
  // Its own indices start at 0 and are raised by the upper outline's 4 vertices when it is
  // selected.
  list.selectRow(5);
  list.OnItemDblClk();
  EXPECT_EQ(view.GetPickMode(), CMeasureView::PICK_LINE);
  const ContourSegment s = view.GetSelectedSegment();
  EXPECT_EQ(s.kind, SEG_LINE);
  EXPECT_EQ(s.start, list.GetMirroredSegments()[1].start + 4);
  tagPoint2D a, b;
  ASSERT_TRUE(view.GetCombinedVertex(s.start, a));
  ASSERT_TRUE(view.GetCombinedVertex(s.end, b));
  EXPECT_LT(a.y, 0);
  EXPECT_LT(b.y, 0);
  const QPoint pa = view.WorldToScreen(a.x, a.y);
  const QRect client(view.GetScrollPosition(), view.viewport()->size());
  // A selected line may be longer than the client, so it is enough that its first end or some part
  // of its box is in view.
  EXPECT_TRUE(client.contains(pa) || client.intersects(QRect(pa, view.WorldToScreen(b.x, b.y)).normalized()));
  frame.hide();
}
